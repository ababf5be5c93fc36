// A transaction's errors and warnings, its flags as the server lists them,
// and the locks it installs.
#include <initializer_list>

#include "core/NXResultColumn.h"
#include "core/NXSqlText.h"
#include "errors/NXErrors.h"
#include "server/NXServerRequest.h"
#include "session/NXSESSIONImpl.h"
#include "transaction/NXTRNHDLImpl.h"

namespace {

// A bool column of the server's list of transactions and its bit of the
// flag word.
struct FlagColumn {
    const char16_t* name;
    LONG bit;
};
constexpr FlagColumn kFlagColumns[] = {
    {u"IsVersion", 0x100},      {u"IsReadOnly", 0x200},   {u"IsNoCommit", 0x400},
    {u"IsPrivate", 0x1000},     {u"IsProtected", 0x2000}, {u"IsLogging", 0x8000},
    {u"IsPersistent", 0x10000}, {u"IsLocked", 0x20000},
};

// The API's severity of a record: 0 warning, 1 error, 2 graver.
SHORT ApiSeverity(SQLErrorI::Severity severity) {
    switch (static_cast<int>(severity)) {
        case SQLErrorI::SEV_WARNING:
        case 3:
            return 0;
        case SQLErrorI::SEV_GRAVE:
            return 2;
        default:
            return 1;
    }
}

// `error` and then, depth first, its transaction errors, as records of a
// transaction that the server did not number.
void AppendUnnumbered(SQLErrorI& error, std::vector<NXTrnError>& out) {
    out.push_back(NXTrnError{0, error.GetCode(), error.AsString(), error.GetSeverity(), {}, 0});
    for (const SQLErrorPtr& nested : error.GetTrnErrors()) {
        if (nested != nullptr) {
            AppendUnnumbered(*nested, out);
        }
    }
}

}  // namespace

// ---- The error list ---------------------------------------------------------------

void NXTRNHDLImpl::DownloadTrnErrors() {
    if (ErrorsPushed()) {
        return;
    }
    std::vector<NXTrnError> downloaded;
    NXErrorISP error;
    {
        KCSemLock<KCCriticalSection> lock(session_.StatementLock());
        SQLStatementI& download = session_.Statement(NXSESSIONImpl::kGetTrnErrors);
        SQLParamI* param = download.FindParam(KCString(u"TrnName"));
        const bool set = param != nullptr && param->SetValue(SQLValue(name_), error) &&
                         (!error || error->GetSeverity() == SQLErrorI::SEV_WARNING);
        // The server answers with an error that carries the transaction's
        // errors and warnings.
        if (set) {
            download.Execute(nullptr, error);
            if (error) {
                for (const SQLErrorPtr& nested : error->GetTrnErrors()) {
                    if (nested != nullptr) {
                        downloaded.push_back(NXTrnError{0,
                                                        nested->GetCode(),
                                                        nested->AsString(),
                                                        nested->GetSeverity(),
                                                        {},
                                                        0});
                    }
                }
            }
        }
    }
    session_.DispatchEvent(error);
    KCSemLock<KCCriticalSection> lock(lock_);
    // Notifications that came meanwhile are the newer word.  The server
    // lists no refusal of a statement: they stay, ahead of its errors.
    if (!errorsPushed_) {
        std::erase_if(errors_, [](const NXTrnError& kept) { return !kept.refusal; });
        errors_.insert(errors_.end(), downloaded.begin(), downloaded.end());
    }
}

NXOutArray<ErrorInfo> NXTRNHDLImpl::NXGetLastErrors(NXMemPool& pool) {
    DownloadTrnErrors();
    const std::vector<NXTrnError> errors = Errors();
    const auto count = static_cast<ULONG>(errors.size());
    auto* array = pool.AllocArray<ErrorInfo>(count);
    for (ULONG i = 0; i < count; ++i) {
        const NXTrnError& error = errors[i];
        array[i].number = error.code;
        array[i].code = error.code;
        array[i].severity = ApiSeverity(error.severity);
        array[i].uniqueCode = pool.AllocUniqueCodeAndMessage(error.uniqueCode, error.message);
        array[i].id = error.objectId;
    }
    return {array, count, NXRC_OK};
}

template <class Matches>
int NXTRNHDLImpl::AnyError(Matches&& matches) {
    DownloadTrnErrors();
    KCSemLock<KCCriticalSection> lock(lock_);
    for (const NXTrnError& error : errors_) {
        if (matches(error.severity)) {
            return 1;
        }
    }
    return 0;
}

int NXTRNHDLImpl::NXHasWarnings() {
    return AnyError([](SQLErrorI::Severity s) { return s == SQLErrorI::SEV_WARNING; });
}

int NXTRNHDLImpl::NXHasErrors() {
    return AnyError([](SQLErrorI::Severity s) { return s != SQLErrorI::SEV_WARNING; });
}

void NXTRNHDLImpl::AddSQLError(const SQLErrorPtr& error) {
    if (error == nullptr) {
        return;
    }
    std::vector<NXTrnError> records;
    AppendUnnumbered(*error, records);
    for (NXTrnError& record : records) {
        record.refusal = true;
    }
    KCSemLock<KCCriticalSection> lock(lock_);
    errors_.insert(errors_.end(), records.begin(), records.end());
}

// ---- Flags ------------------------------------------------------------------------

KCSmartPtr<SQLCursorI> NXTRNHDLImpl::ListRow(NXServerRequest& request) {
    SQLStatementI& list = session_.Statement(NXSESSIONImpl::kListTransactions);
    SQLParamI* param = list.FindParam(KCString(u"TrnName"));
    if (param == nullptr || !request.SetValue(*param, SQLValue(name_)) || !request.Query(list) ||
        request.End()) {
        return nullptr;
    }
    return list.GetCursor();
}

LONG NXTRNHDLImpl::NXGetFlags() {
    if (notBegunHere_) {
        return 0;
    }
    KCSemLock<KCCriticalSection> lock(session_.StatementLock());
    NXServerRequest request(session_.Connection(), session_);
    KCSmartPtr<SQLCursorI> row = ListRow(request);
    if (row == nullptr) {
        return 0;
    }
    LONG flags = 0;
    // A column the server's list lacks sets no bit.
    for (const FlagColumn& column : kFlagColumns) {
        if (NXResultColumn(*row, KCString(column.name)).Bool()) {
            flags |= column.bit;
        }
    }
    return flags;
}

bool NXTRNHDLImpl::IsVersion() {
    if (versionState_.load() < 0) {
        KCSemLock<KCCriticalSection> lock(session_.StatementLock());
        NXServerRequest request(session_.Connection(), session_);
        if (KCSmartPtr<SQLCursorI> row = ListRow(request)) {
            versionState_.store(NXResultColumn(*row, KCString(u"IsVersion")).Bool() ? 1 : 0);
        }
    }
    return versionState_.load() == 1;
}

// ---- Locks ----------------------------------------------------------------------

LONG NXTRNHDLImpl::NXLockDatabase(const NXTRNHDLImpl* unlockTransaction, UINT timeout) {
    return InstallLock(unlockTransaction, timeout, nullptr);
}

LONG NXTRNHDLImpl::NXLockTable(const NXTRNHDLImpl* unlockTransaction, UINT timeout,
                               const KCString& className) {
    return InstallLock(unlockTransaction, timeout, &className);
}

LONG NXTRNHDLImpl::InstallLock(const NXTRNHDLImpl* unlockTransaction, UINT timeout,
                               const KCString* className) {
    if (notBegunHere_) {
        return NXRC_UNDEFINED_ERROR;
    }
    if (unlockTransaction == nullptr) {
        return NXRC_INVALID_HANDLE;
    }
    // Names go in as literals with their quotes doubled, so that no name can
    // end its literal and add text of its own.  The time-out is written as
    // the server reads it, signed.
    const KCString timeoutText = KCString::FromInt(static_cast<INT>(timeout));
    const KCString sql =
        className == nullptr
            ? NXFormatSql(
                  u"CALL InstallLock( TrnName: %s, ToTrnName: %s, Timeout: %s )",
                  {NXQuoteString(name_), NXQuoteString(unlockTransaction->Name()), timeoutText})
            : NXFormatSql(
                  u"CALL InstallLock( TrnName: %s, ToTrnName: %s, Timeout: %s, ClassName: %s )",
                  {NXQuoteString(name_), NXQuoteString(unlockTransaction->Name()), timeoutText,
                   NXQuoteString(*className)});
    NXServerRequest request(session_.Connection(), session_);
    if (!request.Execute(sql)) {
        return request.FailureCode();
    }
    return NXRC_OK;
}
