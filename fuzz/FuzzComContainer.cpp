// The COM stand-in's reading of a manager library ("ZTXMLIB 1"): whatever
// the bytes, the reader refuses them or reads them whole, never past their
// end; what it reads serves a type library and a version block that can be
// walked to the last function and the last string.  The bytes are also
// read as a version block.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

#include "ComLibrary.h"
#include "ComSupport.h"

namespace {

void WalkTypeLibrary(com::LibraryDescription description) {
    com::Ptr<ITypeLib> library =
        com::Ptr<ITypeLib>::Attach(com::NewTypeLib(std::move(description)));
    if (!library) {
        return;
    }
    for (UINT i = 0; i < library->GetTypeInfoCount(); ++i) {
        com::Ptr<ITypeInfo> info;
        if (FAILED(library->GetTypeInfo(i, info.Out()))) {
            continue;
        }
        TYPEATTR* attributes = nullptr;
        if (FAILED(info->GetTypeAttr(&attributes))) {
            continue;
        }
        for (UINT f = 0; f < attributes->cFuncs; ++f) {
            FUNCDESC* function = nullptr;
            if (SUCCEEDED(info->GetFuncDesc(f, &function))) {
                com::BStr name;
                info->GetDocumentation(function->memid, name.Out(), nullptr, nullptr, nullptr);
                info->ReleaseFuncDesc(function);
            }
        }
        for (UINT t = 0; t < attributes->cImplTypes; ++t) {
            HREFTYPE reference = 0;
            com::Ptr<ITypeInfo> implemented;
            if (SUCCEEDED(info->GetRefTypeOfImplType(t, &reference))) {
                info->GetRefTypeInfo(reference, implemented.Out());
            }
        }
        info->ReleaseTypeAttr(attributes);
    }
}

void QueryVersion(const com::VersionDescription& version) {
    std::string block = com::VersionBlock(version);
    void* value = nullptr;
    UINT length = 0;
    VerQueryValueW(block.data(), u"\\", &value, &length);
    VerQueryValueW(block.data(), u"\\VarFileInfo\\Translation", &value, &length);
    for (const com::VersionStrings& table : version.tables) {
        for (const auto& entry : table.entries) {
            static constexpr char16_t kDigits[] = u"0123456789ABCDEF";
            std::u16string path = u"\\StringFileInfo\\";
            std::uint32_t code = (std::uint32_t{table.language} << 16) | table.codePage;
            for (int shift = 28; shift >= 0; shift -= 4) {
                path += kDigits[(code >> shift) & 0xF];
            }
            path += u"\\" + entry.first;
            VerQueryValueW(block.data(), path.c_str(), &value, &length);
        }
    }
}

}  // namespace

// The bytes as a version block of their own, when the length they state
// fits them: VerQueryValueW reads nothing past that length.
void QueryRawBlock(const std::uint8_t* data, std::size_t size) {
    std::uint32_t stated = 0;
    if (size < sizeof stated) {
        return;
    }
    std::memcpy(&stated, data, sizeof stated);
    if (stated > size) {
        return;
    }
    std::string block(reinterpret_cast<const char*>(data), stated);
    block.resize(std::max<std::size_t>(stated, sizeof stated));
    void* value = nullptr;
    UINT length = 0;
    VerQueryValueW(block.data(), u"\\", &value, &length);
    VerQueryValueW(block.data(), u"\\VarFileInfo\\Translation", &value, &length);
    VerQueryValueW(block.data(), u"\\StringFileInfo\\040904B0\\ZTXAdapterName", &value, &length);
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    QueryRawBlock(data, size);
    com::ManagerLibrary library;
    std::string error;
    std::string_view bytes(reinterpret_cast<const char*>(data), size);
    if (!com::ReadManagerLibrary(bytes, &library, &error)) {
        return 0;
    }
    if (library.typeLibrary) {
        WalkTypeLibrary(std::move(*library.typeLibrary));
    }
    if (library.version) {
        QueryVersion(*library.version);
    }
    return 0;
}
