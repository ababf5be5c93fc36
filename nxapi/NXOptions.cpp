/*
 * Turns two option texts into the process-wide settings of the client API. During static
 * initialisation the environment text is parsed into one constant record, from which the unknown
 * names are reported and the file-name and COM globals are copied. Later, each NXSetOptions call
 * parses its own text and stores only the keys it finds into the atomics, or passes a column name
 * on to the profiling columns.
 */
#include "NXOptions.h"

#include <algorithm>
#include <cstdlib>
#include <iostream>
#include <iterator>
#include <string>

#include "KCCommandLine.h"
#include "NXApi.h"
#include "NXProfilingColumns.h"
#include "NXStrArg.h"
#include "SQLCommandLine.h"
#include "WinServices.h"

namespace {

// Must list every name that NXReadEnvironmentOptions looks up: one missing here would take effect
// and still be reported as ignored. The message in NXSayUnknownOptions spells out the same names.
constexpr const char16_t* kEnvironmentOptionNames[] = {u"LogFile", u"ProfilingFile", u"UseCOM",
                                                       u"COM"};

bool IsAmong(const std::vector<KCString>& names, const KCString& name) {
    return std::any_of(names.begin(), names.end(), [&](const KCString& known) {
        return known.Compare(name, KCString::kNoCase) == 0;
    });
}

}  // namespace

NXEnvironmentOptions NXReadEnvironmentOptions(const KCString& text,
                                              const KCString& processIdentity) {
    const KCCommandLine options(text, u"/-", u":", false);
    NXEnvironmentOptions read;
    // An absent option falls back to an empty name, which holds no "%s" and so comes back
    // unchanged.
    read.logFileName = NXBuildLogFileName(options.GetArg(u"LogFile", KCString()), processIdentity);
    read.profilingFileName =
        NXBuildLogFileName(options.GetArg(u"ProfilingFile", KCString()), processIdentity);
    read.useCOM = options.IsArgPresent(u"UseCOM") || options.IsArgPresent(u"COM");
    const std::vector<KCString> known(std::begin(kEnvironmentOptionNames),
                                      std::end(kEnvironmentOptionNames));
    for (const KCString& name : options.OptionNames()) {
        // The second test drops repeats without regard to case: "/Foo -foo" is kept once, in its
        // first spelling.
        if (!IsAmong(known, name) && !IsAmong(read.unknownNames, name)) {
            read.unknownNames.push_back(name);
        }
    }
    return read;
}

void NXSayUnknownOptions(const NXEnvironmentOptions& options, std::ostream& err) {
    for (const KCString& name : options.unknownNames) {
        err << "REZEZUVIV_OPTIONS: the client API has no option \"" << name.AsUTF8()
            << "\" (it reads LogFile, ProfilingFile, UseCOM and COM); it is ignored.\n";
    }
}

KCString NXProcessIdentity(std::string_view executablePath, DWORD processId) {
    std::string_view name = executablePath;
    std::size_t separator = name.find_last_of("/\\");
    if (separator != std::string_view::npos) {
        name.remove_prefix(separator + 1);
    }
    // Executables here rarely carry an extension; only a real one (".exe")
    // is dropped, so that a short or extension-less name stays whole.
    constexpr std::size_t kExtensionLength = 4;
    // "host.exe" has 8 characters and a dot at index 4, so it becomes "host"; "run.py" has "n" at
    // index 2 and stays whole. The size test also keeps the unsigned subtraction from wrapping.
    if (name.size() > kExtensionLength && name[name.size() - kExtensionLength] == '.') {
        name.remove_suffix(kExtensionLength);
    }
    return KCString::FromUTF8(std::string(name) + "-" + std::to_string(processId));
}

KCString NXProcessIdentity() {
    return NXProcessIdentity(win::ExecutablePath(), GetCurrentProcessId());
}

KCString NXBuildLogFileName(const KCString& configured, const KCString& processIdentity) {
    std::size_t placeholder = configured.Find(u"%s");
    if (placeholder == KCString::npos) {
        return configured;
    }
    // For "nx-%s.log" and "host-1234" the placeholder is at 3, so Left(3) gives "nx-" and Mid(5)
    // gives ".log": "nx-host-1234.log".
    return configured.Left(placeholder) + processIdentity + configured.Mid(placeholder + 2);
}

namespace {

KCString EnvironmentText() {
    const char* text = std::getenv("REZEZUVIV_OPTIONS");
    return text == nullptr ? KCString() : KCString::FromUTF8(text);
}

// Has to stay above the constants and globals that read it, since dynamic initialisation within a
// source file runs in order of definition.
const NXEnvironmentOptions kOptionsAtLoad =
    NXReadEnvironmentOptions(EnvironmentText(), NXProcessIdentity());

// Said here, once a process: the variable is read only at load.
const bool kUnknownOptionsSaid = (NXSayUnknownOptions(kOptionsAtLoad, std::cerr), true);

// Sets `target` from an integer key, nonzero meaning on, when the key is given.
void SetSwitch(const SQLCommandLine& options, const char16_t* key, std::atomic<bool>& target) {
    // Without this test, a call that leaves the key out would reset the switch to off.
    if (options.IsArgPresent(key)) {
        target.store(options.GetArg(key, 0) != 0, std::memory_order_release);
    }
}

}  // namespace

KCString glbLogFileName = kOptionsAtLoad.logFileName;
KCString glbProfilingFileName = kOptionsAtLoad.profilingFileName;
bool glbUseCOM = kOptionsAtLoad.useCOM;

// These start from constants, so they hold their values before any dynamic initialiser runs.
std::atomic<bool> glbSQLManagedTrnPragma{false};
std::atomic<int> glbNullPtrPragma{-1};
std::atomic<bool> glbSimpleCursorFields{false};
std::atomic<bool> glbDisableCursorOrderBy{false};
std::atomic<bool> glbCommErrorToSessionCB{false};

void NXSetOptions(const NXChar* prmOptionsP) {
    const SQLCommandLine options{NXStrArg(prmOptionsP)};
    SetSwitch(options, u"SQLManagedTrn", glbSQLManagedTrnPragma);
    // Stored as the number given, not reduced to on or off, so it does not go through SetSwitch.
    if (options.IsArgPresent(u"NullPointer")) {
        glbNullPtrPragma.store(options.GetArg(u"NullPointer", 0), std::memory_order_release);
    }
    SetSwitch(options, u"SimpleCursorFields", glbSimpleCursorFields);
    SetSwitch(options, u"DisableCursorOrderBy", glbDisableCursorOrderBy);
    SetSwitch(options, u"CommErrorToSessionCallback", glbCommErrorToSessionCB);
    // Acts on the profiling columns each time the key is given, instead of setting a value that
    // later calls overwrite.
    if (options.IsArgPresent(u"NewProfilingColName")) {
        glbProfilingColumns.NameOrAddColumn(options.GetArg(u"NewProfilingColName", KCString()));
    }
}
