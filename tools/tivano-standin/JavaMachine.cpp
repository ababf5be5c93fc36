/*
 * Sets up a folder and the registry as the given description of a Java machine asks, replacing any
 * library already there, so that each part can be present or absent on its own.
 */
#include "JavaMachine.h"

#include <filesystem>
#include <system_error>

#include "ComGuid.h"
#include "ComLibrary.h"
#include "ComRegistry.h"
#include "Layer.h"

namespace tivano {

bool InstallJavaMachine(const std::string& folder, const JavaMachine& machine, std::string* error) {
    std::error_code failure;
    std::filesystem::create_directories(folder, failure);
    if (failure) {
        *error = "cannot make " + folder + ": " + failure.message();
        return false;
    }
    const std::string path = folder + "/msjava.dll";
    std::filesystem::remove(path, failure);
    if (machine.library) {
        com::ManagerLibrary library;
        if (machine.versionBlock) {
            com::VersionDescription version;
            // Without the root entry the version block is still written, only with a zero
            // signature.
            version.fixed.dwSignature = machine.rootEntry ? 0xFEEF04BD : 0;
            version.fixed.dwStrucVersion = 0x00010000;
            // Each half packs two numbers, the first in the high word: 5, 0, 3167, 0 gives
            // 0x00050000 and 0x0C5F0000. Widening to DWORD comes before the shift.
            version.fixed.dwFileVersionMS = DWORD{machine.version[0]} << 16 | machine.version[1];
            version.fixed.dwFileVersionLS = DWORD{machine.version[2]} << 16 | machine.version[3];
            version.fixed.dwProductVersionMS = version.fixed.dwFileVersionMS;
            version.fixed.dwProductVersionLS = version.fixed.dwFileVersionLS;
            version.tables.push_back({0x0409, 0x04B0, {{u"FileDescription", u"Java machine"}}});
            library.version = version;
        }
        if (!com::WriteManagerLibraryFile(path, library)) {
            *error = "cannot write " + path;
            return false;
        }
    }
    // When false, this only skips the write; a key set earlier stays.
    if (machine.javaKey) {
        com::SetRegistryValue(u"", u"SOFTWARE\\Classes\\java\\CLSID", u"",
                              com::GuidText(kJavaMonikerParserClsid));
    }
    return true;
}

}  // namespace tivano
