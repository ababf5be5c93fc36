#include "D4Discovery.h"

#include <cctype>
#include <memory>
#include <optional>
#include <string_view>
#include <unordered_set>

#include "ComLibrary.h"
#include "ComSupport.h"
#include "D4Adapter.h"
#include "D4Util.h"
#include "KCFile.h"
#include "KCPath.h"
#include "KCTokenizer.h"
#include "ZTXAdapter.h"

namespace {

constexpr char16_t kDiscoverySource[] = u"D4Discovery";
constexpr char16_t kInitialize[] = u"initialize";
constexpr WORD kFirstDocument = 100;
constexpr WORD kLastDocument = 199;

[[noreturn]] void Raise(HRESULT hr, std::u16string_view where) {
    throw ZTXComException(ZTXComError(hr), ZTXString(where));
}

// `where` is a view, so that a literal costs no memory when the call
// succeeded: the holders below check in their constructors, and running out
// there would leak what the call gave out.  A text built from parts is built
// on every call; its caller owns the call's result first.
void Check(HRESULT hr, std::u16string_view where) {
    if (FAILED(hr)) {
        Raise(hr, where);
    }
}

// A library list names a few libraries, a line each; a file far larger is
// some other file, which is not read whole into memory.
constexpr std::size_t kMaxListBytes = std::size_t{1} << 20;

bool HasExtension(const KCString& path, const char16_t* extension) {
    return KCPath(path).GetExtension().Compare(extension, KCString::kNoCase) == 0;
}

// What a path names that is no manager library, "a folder", "a named pipe"
// and the like, for messages.
ZTXString KindText(KCFileKind kind) {
    switch (kind) {
        case KCFileKind::kFolder:
            return D4Adapter::GetMessage(12110);
        case KCFileKind::kPipe:
            return D4Adapter::GetMessage(12111);
        case KCFileKind::kDevice:
            return D4Adapter::GetMessage(12112);
        case KCFileKind::kSocket:
            return D4Adapter::GetMessage(12113);
        case KCFileKind::kBrokenLink:
            return D4Adapter::GetMessage(12114);
        case KCFileKind::kFile:
            return D4Adapter::GetMessage(12134);
        default:
            return D4Adapter::GetMessage(12115);
    }
}

void AddFatal(unsigned line, const ZTXString& text) {
    ZTXAdapter::gAddError(ZTXFatalStr(kDiscoverySource, line, 3059, text));
}

// A fault of kind `kind` named `name`, whose status alone `single` makes;
// the faults of a kind are told together.
template <class Single>
void AddFault(D4Faults& faults, LONG kind, Single single, const ZTXString& name) {
    faults.Add(kind, 0, ZTXString(), single, [&] { return name; });
}

// The type attributes of a type, released at the end of the scope.
class TypeAttrHolder {
  public:
    explicit TypeAttrHolder(ITypeInfo* info) : info_(info) {
        Check(info->GetTypeAttr(&attributes_), u"ITypeInfo::GetTypeAttr");
    }
    ~TypeAttrHolder() { info_->ReleaseTypeAttr(attributes_); }
    TypeAttrHolder(const TypeAttrHolder&) = delete;
    TypeAttrHolder& operator=(const TypeAttrHolder&) = delete;

    const TYPEATTR* operator->() const { return attributes_; }

  private:
    ITypeInfo* info_;
    TYPEATTR* attributes_ = nullptr;
};

// A function's description, released at the end of the scope.
class FuncDescHolder {
  public:
    FuncDescHolder(ITypeInfo* info, UINT index) : info_(info) {
        Check(info->GetFuncDesc(index, &function_), u"ITypeInfo::GetFuncDesc");
    }
    ~FuncDescHolder() { info_->ReleaseFuncDesc(function_); }
    FuncDescHolder(const FuncDescHolder&) = delete;
    FuncDescHolder& operator=(const FuncDescHolder&) = delete;

    const FUNCDESC* operator->() const { return function_; }

  private:
    ITypeInfo* info_;
    FUNCDESC* function_ = nullptr;
};

std::u16string NameOf(ITypeInfo* info, MEMBERID member) {
    com::BStr name;
    Check(info->GetDocumentation(member, name.Out(), nullptr, nullptr, nullptr),
          u"ITypeInfo::GetDocumentation");
    return name.Text();
}

bool IsInitialize(ITypeInfo* interfaceInfo, UINT index) {
    const FuncDescHolder function(interfaceInfo, index);
    return function->invkind == INVOKE_FUNC && function->cParams == 1 &&
           function->lprgelemdescParam[0].tdesc.vt == VT_BSTR &&
           function->elemdescFunc.tdesc.vt == VT_VOID &&
           NameOf(interfaceInfo, function->memid) == kInitialize;
}

// "100, language 0" or "META, language 7".
ZTXString ResourceName(LPCWSTR name, WORD language) {
    const ZTXString id =
        IS_INTRESOURCE(name)
            ? ZTXMessageArgument(static_cast<WORD>(reinterpret_cast<std::uintptr_t>(name)))
            : ZTXString(name);
    return id + u", language " + ZTXMessageArgument(language);
}

void AddDocument(HMODULE module, LPCWSTR name, WORD language,
                 std::vector<D4MetadataDocument>& documents) {
    HRSRC resource = FindResourceExW(module, RT_RCDATA, name, language);
    if (resource == nullptr) {
        return;
    }
    const DWORD size = SizeofResource(module, resource);
    const char* bytes = static_cast<const char*>(LockResource(LoadResource(module, resource)));
    const std::string_view whole(bytes, bytes != nullptr ? size : 0);
    const std::size_t end = whole.rfind('>');
    documents.push_back({end != std::string_view::npos ? whole.substr(0, end + 1) : whole,
                         ResourceName(name, language)});
}

BOOL EnumLangProc(HMODULE module, LPCWSTR, LPCWSTR name, WORD language, LONG_PTR parameter) {
    AddDocument(module, name, language,
                *reinterpret_cast<std::vector<D4MetadataDocument>*>(parameter));
    return TRUE;
}

BOOL EnumResNamesCallback(HMODULE module, LPCWSTR type, LPWSTR name, LONG_PTR parameter) {
    if (IS_INTRESOURCE(name)) {
        const auto number = static_cast<WORD>(reinterpret_cast<std::uintptr_t>(name));
        if (number < kFirstDocument || number > kLastDocument) {
            return TRUE;
        }
    }
    EnumResourceLanguagesW(module, type, name, EnumLangProc, parameter);
    return TRUE;
}

BOOL EnumResTypesCallback(HMODULE module, LPWSTR type, LONG_PTR parameter) {
    if (IS_INTRESOURCE(type) && reinterpret_cast<std::uintptr_t>(type) == RT_RCDATA_NUMBER) {
        EnumResourceNamesW(module, type, EnumResNamesCallback, parameter);
    }
    return TRUE;
}

}  // namespace

const char16_t D4LibrarySearch::kDefaultFolder[] = u"DQX";
const char16_t D4LibrarySearch::kListFile[] = u"dqx.lst";
const char16_t D4LibrarySearch::kExtension[] = u"dll";

D4LibrarySearch::D4LibrarySearch(const KCString& deliverablePath, const KCString& folderText,
                                 D4Faults& faults)
    : deliverableFolder_(KCPath(deliverablePath).GetDirectory()),
      listFile_(KCPath(deliverableFolder_, KCString(kListFile)).GetCompletePath()) {
    const KCPath deliverable(deliverablePath);
    const std::vector<KCString> pieces = KCTokenizer(folderText, KCString(u";,")).Tokenize();
    for (const KCString& piece : pieces) {
        KCPath folder(piece);
        if (!folder.HasDrive() && folder.IsAbsolute()) {
            folder.SetDrive(deliverable.GetDrive());
        }
        folder.ChangeDirectory(deliverableFolder_);
        const KCString complete = folder.GetCompletePath();
        const KCFileKind kind = KCFile::KindOf(complete);
        if (kind == KCFileKind::kFolder) {
            folders_.push_back(complete);
        } else if (kind != KCFileKind::kNothing) {
            AddFault(
                faults, 12135,
                [&] {
                    ZTXStatus warning =
                        ZTXWarningStr(kDiscoverySource, __LINE__,
                                      D4Adapter::GetMessage(12135, complete.str(), KindText(kind)));
                    warning.SetContext(D4Adapter::GetMessage(12051),
                                       ZTXData(complete.c_str(), ZTX::kCopy));
                    return warning;
                },
                complete.str());
        } else {
            AddFault(
                faults, 12014,
                [&] {
                    ZTXStatus warning =
                        ZTXWarningStr(kDiscoverySource, __LINE__, D4Adapter::GetMessage(12014));
                    warning.SetContext(D4Adapter::GetMessage(12051),
                                       ZTXData(complete.c_str(), ZTX::kCopy));
                    return warning;
                },
                complete.str());
        }
    }
    // Folders the user named and none of which is one are no reason to
    // search one the user did not name.
    if (pieces.empty()) {
        folders_.push_back(KCPath(deliverableFolder_, KCString(kDefaultFolder)).GetCompletePath());
    }
}

KCString D4LibrarySearch::GetLastFolder() const {
    return folders_.back();
}

bool D4LibrarySearch::HasListFile() const {
    // Whatever stands there is meant as the list: a folder or a pipe of
    // that name is told, not passed over for a search of the folders.
    return KCFile::KindOf(listFile_) != KCFileKind::kNothing;
}

std::vector<KCString> D4LibrarySearch::GetLibraries(D4Faults& faults) const {
    std::vector<KCString> libraries =
        HasListFile() ? ListedLibraries(faults) : FoundLibraries(faults);
    // A library named twice, or found in a folder named twice, would give
    // its managers a second time, each refused for the first.
    std::unordered_set<std::u16string> seen;
    std::erase_if(libraries, [&](const KCString& library) {
        if (seen.insert(library.str()).second) {
            return false;
        }
        AddFault(
            faults, 12124,
            [&] {
                return ZTXWarningStr(kDiscoverySource, __LINE__,
                                     D4Adapter::GetMessage(12124, library.str()));
            },
            library.str());
        return true;
    });
    return libraries;
}

std::vector<KCString> D4LibrarySearch::FoundLibraries(D4Faults& faults) const {
    std::vector<KCString> libraries;
    for (const KCString& folder : folders_) {
        for (const KCString& file : KCDirectory(folder, false).GetFileNames(KCString(u"*"))) {
            if (!HasExtension(file, kExtension)) {
                continue;
            }
            // Only a file is read as a library: a pipe would hold the
            // connection until someone writes to it, and a device might
            // never end.  Nobody named it as a library: it is told and
            // passed over, and the connection opens with the others.
            const KCFileKind kind = KCFile::KindOf(file);
            if (kind == KCFileKind::kFile) {
                libraries.push_back(file);
            } else {
                AddFault(
                    faults, 12109,
                    [&] {
                        return ZTXWarningStr(
                            kDiscoverySource, __LINE__, 3059,
                            D4Adapter::GetMessage(12109, file.str(), KindText(kind)));
                    },
                    file.str() + u" (" + KindText(kind) + u")");
            }
        }
    }
    return libraries;
}

std::vector<KCString> D4LibrarySearch::ListedLibraries(D4Faults& faults) const {
    std::vector<KCString> libraries;
    const KCFile::Contents list = KCFile::Read(listFile_, kMaxListBytes);
    switch (list.outcome) {
        case KCFile::Contents::kRead:
            break;
        case KCFile::Contents::kNotAFile:
            AddFatal(__LINE__, D4Adapter::GetMessage(12105, listFile_.str(), KindText(list.kind)));
            return libraries;
        case KCFile::Contents::kTooLarge:
            AddFatal(__LINE__, D4Adapter::GetMessage(12106, listFile_.str(), kMaxListBytes));
            return libraries;
        default:
            AddFatal(__LINE__, D4Adapter::GetMessage(12107, listFile_.str()));
            return libraries;
    }
    for (const D4LibraryListEntry& entry : D4ReadLibraryList(list.bytes)) {
        // The system would read the path up to the NUL alone, and load a
        // library that the line does not name.
        if (entry.holdsNul) {
            const ZTXString line = KCString::FromInt(entry.line).str();
            AddFault(
                faults, 12090,
                [&] {
                    return ZTXFatalStr(kDiscoverySource, __LINE__, 3059,
                                       D4Adapter::GetMessage(12090, line, listFile_.str()));
                },
                u"line " + line);
            continue;
        }
        // A relative path is read as the folders of DQXPath are: from the
        // deliverable's folder, whatever the process's current folder.
        KCPath path(entry.path);
        path.ChangeDirectory(deliverableFolder_);
        const KCString complete = path.GetCompletePath();
        switch (const KCFileKind kind = KCFile::KindOf(complete)) {
            case KCFileKind::kFile:
                libraries.push_back(complete);
                break;
            case KCFileKind::kNothing:
                AddFault(
                    faults, 12071,
                    [&] {
                        return ZTXFatalStr(kDiscoverySource, __LINE__, 3059,
                                           D4Adapter::GetMessage(12071, complete.str()));
                    },
                    complete.str());
                break;
            case KCFileKind::kFolder:
                AddFault(
                    faults, 12092,
                    [&] {
                        return ZTXFatalStr(
                            kDiscoverySource, __LINE__, 3059,
                            D4Adapter::GetMessage(12092, listFile_.str(), complete.str()));
                    },
                    complete.str());
                break;
            default:
                AddFault(
                    faults, 12108,
                    [&] {
                        return ZTXFatalStr(kDiscoverySource, __LINE__, 3059,
                                           D4Adapter::GetMessage(12108, listFile_.str(),
                                                                 complete.str(), KindText(kind)));
                    },
                    complete.str() + u" (" + KindText(kind) + u")");
                break;
        }
    }
    return libraries;
}

std::vector<D4LibraryListEntry> D4ReadLibraryList(std::string_view bytes) {
    // A line may be of any length: a long path is read whole, and the lines
    // after it are still read.
    std::vector<D4LibraryListEntry> entries;
    std::size_t from = 0;
    unsigned number = 0;
    while (from < bytes.size()) {
        ++number;
        std::size_t end = bytes.find('\n', from);
        if (end == std::string_view::npos) {
            end = bytes.size();
        }
        std::string_view line = bytes.substr(from, end - from);
        from = end + 1;
        while (!line.empty() && std::isspace(static_cast<unsigned char>(line.front()))) {
            line.remove_prefix(1);
        }
        while (!line.empty() && std::isspace(static_cast<unsigned char>(line.back()))) {
            line.remove_suffix(1);
        }
        // Absolute paths begin with "/" here, so only "//" begins a comment
        // of that kind.
        if (line.empty() || line.front() == '#' || line.front() == ';' || line.starts_with("//")) {
            continue;
        }
        entries.push_back(
            {number, KCString::FromUTF8(line), line.find('\0') != std::string_view::npos});
    }
    return entries;
}

D4MetadataLibrary::D4MetadataLibrary(const KCString& libraryPath)
    : module_(LoadLibraryExW(libraryPath.c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE)) {
    if (module_ == nullptr) {
        const DWORD error = GetLastError();
        Raise(error == 0 ? S_OK : HRESULT_FROM_WIN32(error),
              u"LoadLibraryExW " + libraryPath.str());
    }
    try {
        EnumResourceTypesW(module_, EnumResTypesCallback, reinterpret_cast<LONG_PTR>(&documents_));
    } catch (...) {
        FreeLibrary(module_);
        throw;
    }
}

D4MetadataLibrary::~D4MetadataLibrary() {
    FreeLibrary(module_);
}

void LoadMetaInformation(ZTXConnection& connection, const ZTXString& libraryPath,
                         D4TableBuilder::Managers& managers, D4Faults& faults,
                         D4TableBuilder::ReadCoclasses coclasses) {
    // The library stays loaded until its documents are parsed.
    std::optional<D4MetadataLibrary> library(std::in_place, KCString(libraryPath));
    const std::vector<D4MetadataDocument>& documents = library->GetDocuments();
    if (documents.empty()) {
        return;
    }
    std::vector<std::string_view> views;
    std::vector<ZTXString> resources;
    for (const D4MetadataDocument& document : documents) {
        views.push_back(document.bytes);
        resources.push_back(document.resource);
    }
    D4TableBuilder(connection, libraryPath, managers, views, std::move(resources), &faults,
                   std::move(coclasses), [&] { library.reset(); })
        .BuildManagerData();
}

bool IsManager(ITypeInfo* coclass, UINT implemented) {
    if (implemented != 1) {
        return false;
    }
    HREFTYPE reference = 0;
    Check(coclass->GetRefTypeOfImplType(0, &reference), u"ITypeInfo::GetRefTypeOfImplType");
    ITypeInfo* raw = nullptr;
    const HRESULT found = coclass->GetRefTypeInfo(reference, &raw);
    const auto interfaceInfo = com::Ptr<ITypeInfo>::Attach(raw);
    Check(found, u"ITypeInfo::GetRefTypeInfo");
    const TypeAttrHolder attributes(interfaceInfo.Get());
    for (UINT index = 0; index < attributes->cFuncs; ++index) {
        if (IsInitialize(interfaceInfo.Get(), index)) {
            return true;
        }
    }
    return false;
}

bool IsClass(ITypeInfo*, UINT implemented) {
    return implemented == 1;
}

void D4ReadCoclasses(const ZTXString& libraryPath, D4Coclasses& coclasses) {
    // Each reference a call hands out is owned before the call is checked:
    // the failure's text is built from the heap, and running out there
    // would leak it.
    ITypeLib* raw = nullptr;
    const HRESULT loaded = LoadTypeLib(libraryPath.c_str(), &raw);
    const auto library = com::Ptr<ITypeLib>::Attach(raw);
    Check(loaded, u"LoadTypeLib " + libraryPath);
    const UINT count = library->GetTypeInfoCount();
    for (UINT index = 0; index < count; ++index) {
        ITypeInfo* rawInfo = nullptr;
        const HRESULT got = library->GetTypeInfo(index, &rawInfo);
        const auto info = com::Ptr<ITypeInfo>::Attach(rawInfo);
        Check(got, u"ITypeLib::GetTypeInfo");
        const TypeAttrHolder attributes(info.Get());
        if (attributes->typekind != TKIND_COCLASS) {
            continue;
        }
        const ZTXString name = NameOf(info.Get(), MEMBERID_NIL);
        if (IsManager(info.Get(), attributes->cImplTypes)) {
            coclasses.push_back(
                {trimSuffix(name, D4Manager::managerSuffix), attributes->guid, true});
        } else if (IsClass(info.Get(), attributes->cImplTypes)) {
            coclasses.push_back({name, attributes->guid, false});
        }
    }
}
