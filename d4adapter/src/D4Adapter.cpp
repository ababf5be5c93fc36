/*
 * Declares the adapter's properties, checks what it needs on the machine and makes connections for
 * a host. DllMain must run first, since it sets the module handle and the message file;
 * DllNewAdapter then builds the adapter. Connections are made in two steps: the object is
 * allocated, then D4Connection_Constructor runs, and vNewConnection gives out only those that are
 * valid. Failures inside go to the global error list or come back as a status, and the version
 * helpers at the end serve the check of the Java library.
 */
#include "D4Adapter.h"

#include <sys/stat.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <new>
#include <vector>

#include "ComLibrary.h"
#include "ComRegistry.h"
#include "D4Connection.h"
#include "D4Util.h"
#include "KCCommandLine.h"
#include "KCString.h"
#include "ZTXCommFailureException.h"
#include "ZTXConnection.h"
#include "ZTXStatusHelpers.h"

const char16_t D4AdapterName[] = u"Tivano";

const char16_t D4Adapter::D4HostKey[] = u"Host";
const char16_t D4Adapter::D4TimeoutKey[] = u"Timeout";
const char16_t D4Adapter::D4UserKey[] = u"User";
const char16_t D4Adapter::D4PasswordKey[] = u"Password";
const char16_t D4Adapter::D4DQXPathKey[] = u"DQXPath";
const char16_t D4Adapter::D4CompanyNumberKey[] = u"Company";
const LONG D4Adapter::D4TimeoutDefaultValue = 0;
const char16_t D4Adapter::D4HostDefaultValue[] = u"DefaultBusComponent";
const char16_t D4Adapter::D4SubscriptionIDKey[] = u"SubscriptionID";
const char16_t D4Adapter::D4RequestNumberKey[] = u"RequestNumber";

// Owned here and shared by all adapters of the process. It is null before the library is attached,
// after it is detached, and when its allocation failed, so it has to be tested before use.
ZTXMessage* D4Adapter::messageFileP_ = nullptr;
// Set when the library is attached. NewConnection uses it to find the path of this library rather
// than that of the host program.
HMODULE g_hInstance = nullptr;

namespace {

constexpr char16_t kAdapterSource[] = u"D4Adapter";
constexpr ULONG kDeclared = ZTXProperty::kReadable | ZTXProperty::kWritable;
constexpr char16_t kAccessForCom[] = u"java:com.vorlan.d4.AccessForCom";
constexpr char16_t kJavaLibrary[] = u"msjava.dll";
// Units of the system folder's name, as the system gives it at most.
constexpr UINT kMaxPath = 260;

bool FileExists(const ZTXString& path) {
    struct stat info {};
    // A failed stat for whatever reason counts as no file, and so does a folder.
    return ::stat(KCString(path).AsUTF8().c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

// A whole signed number that fits a LONG, with nothing around it.
bool ReadInteger(const ZTXString& text, LONG* value) {
    // The target is written only on success, so a caller can put its default there beforehand.
    std::size_t at = 0;
    bool negative = false;
    if (!text.empty() && (text[0] == u'-' || text[0] == u'+')) {
        negative = text[0] == u'-';
        at = 1;
    }
    // Catches the empty text as well as a lone sign.
    if (at == text.size()) {
        return false;
    }
    std::int64_t number = 0;
    for (; at < text.size(); ++at) {
        if (text[at] < u'0' || text[at] > u'9') {
            return false;
        }
        number = number * 10 + (text[at] - u'0');
        // Checked after each digit, so the 64-bit number cannot overflow however long the text is.
        // 2147483648 itself still passes here, because with a minus sign it is the smallest LONG.
        if (number > (std::int64_t{1} << 31)) {
            return false;
        }
    }
    number = negative ? -number : number;
    // Refuses 2147483648 without a minus sign, which the check in the loop let through.
    if (number > INT32_MAX) {
        return false;
    }
    *value = static_cast<LONG>(number);
    return true;
}

// An allocation that fails under one of the adapter's entry points ends in
// the entry point's own failure.
ZTXStatus OutOfMemory(unsigned line) {
    return D4OutOfMemory(kAdapterSource, line);
}

template <class Result, class Work>
Result OrWhenOutOfMemory(Result failure, unsigned line, Work work) {
    // Only a lack of memory is turned into the failure value; other exceptions pass on to the
    // caller. The line number is the caller's, so the error names the entry point and not this
    // helper.
    try {
        return work();
    } catch (const std::bad_alloc&) {
        // Building and storing the report takes memory too. If that fails as well, the report is
        // dropped and the caller still gets its failure value.
        try {
            ZTXAdapter::gAddError(OutOfMemory(line));
        } catch (const std::bad_alloc&) {
        }
        return failure;
    }
}

}  // namespace

D4Adapter::D4Adapter() : ZTXAdapter(D4AdapterName) {
    const ZTXStatus prerequisites = D4CheckDependants();
    // The object exists even when something is missing, but it declares no properties then. The
    // reasons are on the global error list.
    if (!prerequisites.IsSuccess()) {
        gAddError(prerequisites);
        return;
    }
    const ZTXString host = getDefaultBusComponentName(D4HostDefaultValue);
    vAddConnectProperty(ZTXProperty(D4HostKey, ZTXData(host.c_str(), ZTX::kCopy),
                                    kDeclared | ZTXProperty::kRequired, GetMessage(12054)));
    if (ZTXProperty* declared = connectProperties_.GetP(D4HostKey)) {
        // The one empty choice tells vEvalConnectProperties that the list
        // has not been filled yet.
        declared->SetChoice({u""});
    }
    vAddConnectProperty(ZTXProperty(D4TimeoutKey, ZTXData(D4TimeoutDefaultValue, ZTX::kInteger),
                                    kDeclared, GetMessage(12055)));
    vAddConnectProperty(
        ZTXProperty(D4UserKey, ZTXData(u"", ZTX::kCopy), kDeclared, GetMessage(12080)));
    vAddConnectProperty(ZTXProperty(D4PasswordKey, ZTXData(u"", ZTX::kCopy),
                                    kDeclared | ZTXProperty::kHidden, GetMessage(12081)));
    vAddConnectProperty(
        ZTXProperty(D4DQXPathKey, ZTXData(u"", ZTX::kCopy), kDeclared, GetMessage(12082)));
    // Closed only after the last addition, since no new names are taken from here on.
    // ConnectPropertiesFor depends on this to keep out names that the adapter does not declare.
    connectProperties_.SetModifiable(false);

    vAddDeltaProperty(ZTXProperty(D4SubscriptionIDKey, ZTXData(u"", ZTX::kCopy),
                                  kDeclared | ZTXProperty::kRequired, GetMessage(12062)));
    // The requests are numbered from 1 on: a first run reads from the
    // first, where 0 would be refused as no request of the server.
    vAddDeltaProperty(ZTXProperty(D4RequestNumberKey, ZTXData(LONG{1}, ZTX::kInteger), kDeclared,
                                  GetMessage(12063)));
    deltaProperties_.SetModifiable(false);
}

D4Adapter::~D4Adapter() {
    ExitDateConverter();
}

ZTXStatus D4Adapter::vSetLanguage(const ZTXString& language) {
    try {
        // Without a message file the language is still passed on to the base class.
        if (messageFileP_ != nullptr) {
            messageFileP_->SetLanguage(language);
        }
        return ZTXAdapter::vSetLanguage(language);
    } catch (const std::bad_alloc&) {
        return OutOfMemory(__LINE__);
    }
}

ZTXConnection* D4Adapter::vNewConnection(const ZTXString& name,
                                         const ZTXCollection<ZTXProperty>& properties) {
    return OrWhenOutOfMemory<ZTXConnection*>(nullptr, __LINE__, [&]() -> ZTXConnection* {
        // The properties given are laid over the declared ones first, so the connection sees a
        // value for each declared name.
        ZTXConnection* connection = NewConnection(name, ConnectPropertiesFor(properties));
        if (connection == nullptr) {
            return nullptr;
        }
        if (!connection->vIsValid()) {
            // The reasons are on the global error list.  Nobody else holds
            // the connection, so the maker's reference is the last one:
            // releasing it frees the connection instead of leaving it
            // behind.
            connection->ClearClasses();
            connection->Release();
            return nullptr;
        }
        return connection;
    });
}

ZTXConnection* D4Adapter::vNewConnection(const ZTXString& name, const char16_t* optionText) {
    // Reading the option text takes memory, so it happens inside the guard. The other overload has
    // a guard of its own and answers null itself, so one failure is not reported twice.
    return OrWhenOutOfMemory<ZTXConnection*>(
        nullptr, __LINE__, [&] { return vNewConnection(name, OptionProperties(optionText)); });
}

ZTXConnection* D4Adapter::NewConnection(const ZTXString& name,
                                        const ZTXCollection<ZTXProperty>& properties) {
    char16_t path[kMaxPath + 1] = {};
    // A failure answers 0 units and gives an empty path. A path that is too long answers the full
    // buffer size of 261, which the min below cuts to 260.
    const DWORD units = GetModuleFileNameW(g_hInstance, path, kMaxPath + 1);
    auto* connection = new (std::nothrow)
        D4Connection(*this, name, properties, KCString(path, std::min<DWORD>(units, kMaxPath)));
    if (connection == nullptr) {
        gAddError(OutOfMemory(__LINE__));
        return nullptr;
    }
    // The second step can fail after the object exists. The failure is only recorded here and the
    // connection is returned all the same; vNewConnection asks it whether it is valid and releases
    // it if not.
    try {
        connection->D4Connection_Constructor();
    } catch (const ZTXCommFailureException& failure) {
        gAddError(failure.GetStatus());
    } catch (const std::bad_alloc&) {
        gAddError(OutOfMemory(__LINE__));
    }
    return connection;
}

ZTXStatus D4Adapter::vEvalConnectProperties(ZTXCollection<ZTXProperty>& properties) {
    try {
        ZTXProperty* host = properties.GetP(D4HostKey);
        // Exactly one empty choice is the mark set by the constructor. Once the default name has
        // replaced it, or if the list holds other choices, the list is left as it is.
        if (host != nullptr && host->GetChoice().size() == 1 && host->GetChoice().front().empty()) {
            host->SetChoice({getDefaultBusComponentName(D4HostDefaultValue)});
        }
        return ZTXStatus();
    } catch (const std::bad_alloc&) {
        return OutOfMemory(__LINE__);
    }
}

ZTXCollection<ZTXProperty> D4Adapter::OptionProperties(const char16_t* optionText) {
    // The first word stands where a command line has its program name.
    KCString line(u"dummy ");
    if (optionText != nullptr) {
        line += optionText;
    }
    const KCCommandLine options(line, u"/-", u":", false);
    ZTXCollection<ZTXProperty> properties;
    // An option that is not present is left out rather than added empty, so the declared default
    // stays in force when ConnectPropertiesFor merges the two.
    for (const char16_t* name : {D4HostKey, D4TimeoutKey, D4UserKey, D4PasswordKey, D4DQXPathKey}) {
        if (!options.IsArgPresent(KCString(name))) {
            continue;
        }
        const ZTXString value = options.GetArg(KCString(name), KCString(u"")).str();
        if (ZTXString(name) == D4TimeoutKey) {
            LONG seconds = D4TimeoutDefaultValue;
            // A text that is no whole number, such as "30s", leaves the default of 0 in place.
            ReadInteger(value, &seconds);
            properties.Add(ZTXProperty(name, ZTXData(seconds, ZTX::kInteger), kDeclared, u""));
        } else {
            properties.Add(ZTXProperty(name, ZTXData(value.c_str(), ZTX::kCopy), kDeclared, u""));
        }
    }
    return properties;
}

ZTXCollection<ZTXProperty> D4Adapter::ConnectPropertiesFor(
    const ZTXCollection<ZTXProperty>& given) const {
    // Works on a copy, so the values of one connection do not change the adapter's own defaults.
    ZTXCollection<ZTXProperty> properties = connectProperties_;
    // The copy takes no new names: those the adapter does not declare fail
    // to be added, and that failure is no concern of the connection.
    properties.Set(given);
    return properties;
}

void D4Adapter::InitMessageFile() {
    // Frees an earlier file first, so a second call does not lose it.
    CloseMessageFile();
    messageFileP_ = new (std::nothrow) ZTXMessage(u"", u"ZTXATivanoMsgFile", u"ENU");
}

void D4Adapter::CloseMessageFile() {
    delete messageFileP_;
    messageFileP_ = nullptr;
}

// Gathers the failures instead of stopping at the first, so a host learns of a missing file,
// registry key, version and object in one run. Only a missing system folder ends it early, because
// the library's path is built from that.
ZTXStatus D4CheckDependants() {
    char16_t folder[kMaxPath + 1] = {};
    const UINT units = GetSystemDirectoryW(folder, kMaxPath);
    // The system answers 0 on failure and the size it needs when the buffer is too small. In
    // neither case does the buffer hold a usable name.
    if (units == 0 || units > kMaxPath) {
        return ZTXGetLastError(kAdapterSource, __LINE__);
    }
    const ZTXString library = ZTXString(folder, units) + u"/" + kJavaLibrary;
    ZTXStatus status;
    if (!FileExists(library)) {
        status.Add(
            ZTXErrorStr(kAdapterSource, __LINE__, 3009, D4Adapter::GetMessage(12001, library)));
    }
    HKEY key = nullptr;
    // Only the presence of the key counts, so it is closed again without reading a value.
    if (RegOpenKeyExW(HKEY_CLASSES_ROOT, u"java", 0, KEY_READ, &key) != ERROR_SUCCESS) {
        status.Add(
            ZTXErrorStr(kAdapterSource, __LINE__, 3009, D4Adapter::GetMessage(12002, library)));
    } else {
        RegCloseKey(key);
    }
    try {
        // Reading the version throws when the library has none to read, so a missing library can
        // add a second entry beside the one above.
        const ZTXVersion found(library);
        const ZTXVersion required(5, 0, 3165, 0);
        // The required version itself is enough: 5.0.3165.0 passes, 5.0.3164.9 does not.
        if (ZTXVersion::compare(found, required) < 0) {
            ZTXStatus old =
                ZTXErrorStr(kAdapterSource, __LINE__, 3009, D4Adapter::GetMessage(12003, library));
            old.SetContext(D4Adapter::GetMessage(12064), found.AsData());
            old.SetContext(D4Adapter::GetMessage(12065), required.AsData());
            status.Add(old);
        }
    } catch (const ZTXStatus& unreadable) {
        status.Add(unreadable);
    }
    try {
        // The bound object is not kept; the call only shows whether the class can be reached. It
        // can fail with a status or with a COM exception, and both become entries of the result.
        BindToObject(kAccessForCom);
    } catch (const ZTXStatus& unbound) {
        // The caught status is const, so the context is added to a copy.
        ZTXStatus reason = unbound;
        reason.SetContext(D4Adapter::GetMessage(12078), ZTXData(D4Adapter::GetMessage(12004)));
        status.Add(reason);
    } catch (const ZTXCOMExceptionWithStack& error) {
        status.Add(ZTXSetComContext(
            error, ZTXD4MapComStatus(kAdapterSource, __LINE__, error, nullptr), nullptr));
    }
    return status;
}

ZTXVersion::ZTXVersion(const ZTXString& path) {
    DWORD handle = 0;
    const DWORD size = GetFileVersionInfoSizeW(path.c_str(), &handle);
    // A constructor has no return value for a failure, so the status is thrown; D4CheckDependants
    // catches it by that type.
    if (size == 0) {
        throw ZTXGetLastError(kAdapterSource, __LINE__);
    }
    std::vector<BYTE> block(size);
    if (!GetFileVersionInfoW(path.c_str(), handle, size, block.data())) {
        throw ZTXGetLastError(kAdapterSource, __LINE__);
    }
    void* fixed = nullptr;
    UINT length = 0;
    if (!VerQueryValueW(block.data(), u"\\", &fixed, &length) ||
        length < sizeof(VS_FIXEDFILEINFO)) {
        // A block without its root entry names no version either.
        SetLastError(ERROR_RESOURCE_DATA_NOT_FOUND);
        throw ZTXGetLastError(kAdapterSource, __LINE__);
    }
    VS_FIXEDFILEINFO info;
    // The pointer leads into the block, so the structure is copied out before the block is freed
    // at the end of the constructor.
    std::memcpy(&info, fixed, sizeof info);
    // Each 32-bit word holds two parts, the higher one in the upper half. MS 0x00050000 and LS
    // 0x0C5D0000 give 5, 0, 3165 and 0.
    parts_[0] = static_cast<int>(info.dwFileVersionMS >> 16);
    parts_[1] = static_cast<int>(info.dwFileVersionMS & 0xFFFF);
    parts_[2] = static_cast<int>(info.dwFileVersionLS >> 16);
    parts_[3] = static_cast<int>(info.dwFileVersionLS & 0xFFFF);
}

int ZTXVersion::compare(const ZTXVersion& a, const ZTXVersion& b) {
    for (int part = 0; part < 4; ++part) {
        // The first part that differs decides, and later ones are not looked at. 5.0.3165.0
        // against 5.0.3200.0 gives -35, so callers should test the sign and not for -1. Parts read
        // from a file have 16 bits, so their difference cannot overflow.
        if (a.parts_[part] != b.parts_[part]) {
            return a.parts_[part] - b.parts_[part];
        }
    }
    return 0;
}

ZTXString ZTXVersion::AsString() const {
    ZTXString text;
    for (int part = 0; part < 4; ++part) {
        // The dot goes before each part but the first, which gives "5.0.3165.0".
        text += (part == 0 ? u"" : u".") + KCString::FromInt(parts_[part]).str();
    }
    return text;
}

ZTXData ZTXVersion::AsData() const {
    return ZTXData(AsString().c_str(), ZTX::kCopy);
}

ZTXStatus ZTXErrorStr(const char16_t* file, unsigned line, LONG code, const ZTXString& text) {
    return ZTXErrorCondition(ZTX::kError, code, file, line, text);
}

ZTXStatus ZTXWarningStr(const char16_t* file, unsigned line, const ZTXString& text) {
    // A warning without a code of its own gets -1.
    return ZTXErrorCondition(ZTX::kWarning, -1, file, line, text);
}

ZTXStatus ZTXWarningStr(const char16_t* file, unsigned line, LONG code, const ZTXString& text) {
    return ZTXErrorCondition(ZTX::kWarning, code, file, line, text);
}

ZTXStatus ZTXFatalStr(const char16_t* file, unsigned line, LONG code, const ZTXString& text) {
    return ZTXErrorCondition(ZTX::kFatal, code, file, line, text);
}

ZTXStatus ZTXGetLastError(const char16_t* file, unsigned line) {
    // The error is taken before anything else runs, because later system calls can overwrite it.
    // Callers must likewise come here straight after the call that failed. The condition keeps the
    // plain system code; the HRESULT form is used only to look up the text.
    const DWORD error = GetLastError();
    return ZTXErrorCondition(ZTX::kError, static_cast<LONG>(error), file, line,
                             com::SystemMessage(HRESULT_FROM_WIN32(error)));
}

BOOL DllMain(HMODULE instance, DWORD reason, void*) {
    // Only the two process reasons matter; thread notifications fall through. The load succeeds
    // even if the message file could not be allocated.
    if (reason == kProcessAttach) {
        g_hInstance = instance;
        D4Adapter::InitMessageFile();
    } else if (reason == kProcessDetach) {
        // A message file that found no text file is freed too: it holds
        // memory all the same, which a library unloaded and loaded again
        // would otherwise lose each time.
        D4Adapter::CloseMessageFile();
    }
    return TRUE;
}

ZTXAdapter* DllNewAdapter() {
    // The host gets an adapter or null, never an exception.
    try {
        // An allocation that fails gives null through nothrow, while the catch covers what the
        // constructor throws. An adapter whose prerequisites are missing is still returned, with
        // its errors on the global list.
        return new (std::nothrow) D4Adapter();
    } catch (...) {
        return nullptr;
    }
}
