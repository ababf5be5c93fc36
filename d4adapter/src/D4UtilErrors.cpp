// The mapping of COM errors onto framework statuses.
#include <iterator>

#include "ComSystem.h"
#include "D4Adapter.h"
#include "D4Util.h"
#include "ZTXCommFailureException.h"
#include "ZTXConnection.h"
#include "ZTXStatusHelpers.h"
#include "ZTXTextHelpers.h"

namespace {

constexpr char16_t kUtilErrorsSource[] = u"D4Util";

// What a text in an error's description tells: the framework code, the
// hint to give and whether the connection is lost.  The texts are searched
// exactly as written, in this order; several begin inside a word, so that
// either letter case of its first letter matches.
struct DescriptionRule {
    const char16_t* text;
    LONG code;
    LONG hint;  // 0: none
    bool connectionLost;
};

constexpr DescriptionRule kRules[] = {
    {u"java.io.IOException: Error opening socket: java.net.ConnectException: Connection refused",
     3034, 12044, true},
    {u"ould not find the object with identifier", 3034, 12045, false},
    {u"he attribute \"companynumber\" is optional and was not specified", 3034, 12046, false},
    {u"urrent package combination", 3034, 12074, false},
    {u"BusTimeOutException", 3016, 12047, true},
    {u"Did not receive BusDoc before timer expired", 3016, 12047, true},
    {u"DirectoryException", 3034, 12048, true},
    {u"able does not exists", 3018, 0, false},
};

constexpr HRESULT kClassNotRegistered = REGDB_E_CLASSNOTREG;

ZTXString Hint(LONG message) {
    return D4Adapter::GetMessage(message);
}

void SetTextContext(ZTXStatus& status, LONG nameMessage, const ZTXString& value) {
    status.SetContext(D4Adapter::GetMessage(nameMessage), ZTXData(value.c_str(), ZTX::kCopy));
}

}  // namespace

com::Error ZTXComError(HRESULT hr) {
    IErrorInfo* info = nullptr;
    if (GetErrorInfo(0, &info) != S_OK) {
        info = nullptr;
    }
    return com::Error(hr, info);
}

ZTXCOMExceptionWithStack ZTXComException(const com::Error& error, const ZTXString& stack) {
    return ZTXCOMExceptionWithStack(error.Code(), error.Description(), error.Source(), stack);
}

ZTXStatus ZTXD4MapComStatus(const char16_t* file, unsigned line,
                            const ZTXCOMExceptionWithStack& error, ZTXConnection* connection) {
    const HRESULT hr = error.GetResult();
    const ZTXString& description = error.GetDescription();
    if (hr == kClassNotRegistered) {
        ZTXStatus status = ZTXFatal(file, line, 3016);
        SetTextContext(status, 12078, Hint(12079));
        return status;
    }
    if (hr == E_UNEXPECTED || hr == E_FAIL || description.empty()) {
        return ZTXFatal(file, line, 3016);
    }
    const DescriptionRule* rule = nullptr;
    for (const DescriptionRule& candidate : kRules) {
        if (description.find(candidate.text) != ZTXString::npos) {
            rule = &candidate;
            break;
        }
    }
    ZTXStatus status = ZTXFatal(file, line, rule == nullptr ? 3016 : rule->code);
    if (rule != nullptr && rule->hint != 0) {
        SetTextContext(status, 12078, Hint(rule->hint));
    }
    if (rule != nullptr && rule->connectionLost && connection != nullptr) {
        throw ZTXCommFailureException(&connection->GetAdapter(), connection, status);
    }
    return status;
}

ZTXStatus ZTXD4MapComStatus(const char16_t* file, unsigned line, const com::Error& error,
                            ZTXConnection* connection) {
    return ZTXD4MapComStatus(file, line, ZTXComException(error, ZTXString()), connection);
}

ZTXStatus ZTXSetComContext(const ZTXCOMExceptionWithStack& error, const ZTXStatus& status,
                           ZTXConnection* connection) {
    // Only for the exception it raises when the connection is lost.
    ZTXD4MapComStatus(u"", 0, error, connection);
    ZTXStatus completed = status;
    const HRESULT hr = error.GetResult();
    if (!FAILED(hr)) {
        return completed;
    }
    if (completed.IsSuccess()) {
        completed = ZTXError(kUtilErrorsSource, __LINE__, 3016);
    }
    completed.SetContext(D4Adapter::GetMessage(12040),
                         ZTXData(ZTXFmtErrorCode(static_cast<ULONG>(hr)).c_str(), ZTX::kCopy));
    SetTextContext(completed, 12041, com::SystemMessage(hr));
    completed.SetContext(u"Stack", ZTXData(error.GetStack().c_str(), ZTX::kCopy));
    if (!error.GetDescription().empty()) {
        SetTextContext(completed, 12042, error.GetDescription());
    }
    if (!error.GetSource().empty()) {
        SetTextContext(completed, 12043, error.GetSource());
    }
    return completed;
}

ZTXStatus D4OutOfMemory(const char16_t* file, unsigned line) {
    return ZTXErrorStr(file, line, -1, com::SystemMessage(E_OUTOFMEMORY));
}

ZTXStatus ZTXSetComContext(HRESULT hr, const ZTXStatus& status, ZTXConnection* connection) {
    return ZTXSetComContext(ZTXComException(com::Error(hr), ZTXString()), status, connection);
}
