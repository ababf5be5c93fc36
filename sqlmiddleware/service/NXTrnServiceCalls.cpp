// The transaction's side of services: making service handles, starting
// calls, running them one after the other, and hearing what the server
// reports of the call that runs.
//
// Locks.  The transaction's lock guards which call is current, the queue and
// the busy state; it is never held across a server call, so that the
// notifications about the call, which take it on the SQL client's threads
// while the call's own request waits for them, never wait for the call.
#include <cstdint>
#include <utility>

#include "KCFormatContext.h"
#include "KCTimeZone.h"
#include "SQLCLIError.h"
#include "core/NXSqlValueRead.h"
#include "errors/NXErrors.h"
#include "server/NXSERVERImpl.h"
#include "service/NXSERVICEImpl.h"
#include "service/NXServiceCallText.h"
#include "service/NXServiceRun.h"
#include "session/NXSESSIONImpl.h"
#include "transaction/NXTRNHDLImpl.h"

namespace {

// How long a non-blocking call waits for the server's word before it makes
// sure that the connection still stands: a connection lost meanwhile would
// otherwise leave the call, and whoever releases its transaction, waiting
// for ever.
constexpr DWORD kLivenessCheckMs = 200;

// The code a call answers for the error it left: 0 for none.
LONG CallCodeOf(const SQLErrorPtr& error) {
    return error != nullptr ? error->GetCode() : NXRC_OK;
}

// The error of a step that failed without the server saying why.
SQLErrorPtr UndefinedStepError() {
    return SQLErrorPtr(new SQLCLIError(NXRC_UNDEFINED_ERROR, KCString(), SQLErrorI::SEV_ERROR));
}

// The first column of the row a result stands on; null when there is none.
const SQLValueI* FirstValue(const KCSmartPtr<SQLCursorI>& cursor) {
    if (cursor == nullptr || cursor->End() || cursor->GetColumns().empty()) {
        return nullptr;
    }
    return &cursor->GetColumns()[0]->GetValue();
}

}  // namespace

// ---- Handles and starts ---------------------------------------------------------

LONG NXTRNHDLImpl::NXCreateServiceInstance(const KCString& name, NXSERVICE_HDLS** out) {
    if (notBegunHere_ || out == nullptr) {
        return NXRC_UNDEFINED_ERROR;
    }
    NXSERVERImpl& server = session_.Server();
    if (!server.DownloadServices()) {
        return NXRC_UNDEFINED_ERROR;
    }
    NXService* service = server.FindService(name);
    if (service == nullptr) {
        return NXRC_UNDEFINED_ERROR;
    }
    // The handle table owns the service, as a child of this transaction.
    auto* handle = new NXSERVICEImpl(*this, *service);
    *out = handle->AsHandle<NXSERVICE_HDLS>();
    return NXRC_OK;
}

LONG NXTRNHDLImpl::SvcStartService(NXSERVICEImpl& service, NXArray<SvcArgVal> args) {
    if (notBegunHere_) {
        return NXRC_UNDEFINED_ERROR;
    }
    const NXService& record = service.Service();
    if (!session_.Server().DownloadServiceArgs(record.name)) {
        return NXRC_UNDEFINED_ERROR;
    }
    // The count's 32 bits read as a signed number: a negative one asks for
    // a blocking call with that many arguments.
    bool blocking = record.isBlocking != 0;
    std::int64_t count = static_cast<LONG>(args.count);
    if (count < 0) {
        blocking = true;
        count = -count;
    }
    if (!IsOpen()) {
        return NXRC_INVALID_HANDLE;
    }
    if (count > static_cast<std::int64_t>(record.args.size())) {
        return NXRC_UNDEFINED_ERROR;
    }
    // Values promised without an array to hold them cannot be read.
    if (count != 0 && args.data == nullptr) {
        return NXRC_UNDEFINED_ERROR;
    }
    const NXArgumentConditions conditions(args.data, static_cast<ULONG>(count));
    if (!NXArgumentsHoldValues(args.data, static_cast<ULONG>(count))) {
        return NXRC_INVALID_ARGUMENT;
    }
    for (std::int64_t i = 0; i < count; ++i) {
        const NXServiceArg& declared = *record.args[static_cast<std::size_t>(i)];
        if (!NXArgumentFits(args.data[i],
                            declared.type != nullptr ? declared.type->fieldType : NXFieldType{},
                            conditions)) {
            return NXRC_INVALID_ARGUMENT;
        }
    }
    {
        KCSemLock<KCCriticalSection> lock(lock_);
        if (busy_ && (currentService_ == nullptr || blocking)) {
            return NXRC_COMMIT_IN_PROGRESS;
        }
    }
    const KCString text = NXServiceCallText(record, args.data, static_cast<ULONG>(count), blocking,
                                            &session_, conditions);
    return blocking ? StartBlockingCall(service.Run(), text)
                    : StartNonBlockingCall(service.Run(), text);
}

bool NXTRNHDLImpl::ClaimForService(const std::shared_ptr<NXServiceRun>& run, bool onWorker) {
    KCSemLock<KCCriticalSection> lock(lock_);
    if (busy_) {
        return false;
    }
    busy_ = true;
    onWorker_ = onWorker;
    if (restarted_) {
        errors_.clear();
        restarted_ = false;
    }
    // Current while it is being prepared, so that calls coming meanwhile
    // queue behind it.
    currentService_ = run;
    run->MakeCurrent();
    return true;
}

LONG NXTRNHDLImpl::StartNonBlockingCall(const std::shared_ptr<NXServiceRun>& run,
                                        const KCString& text) {
    {
        KCSemLock<KCCriticalSection> lock(lock_);
        if (busy_) {
            if (currentService_ == nullptr) {
                return NXRC_COMMIT_IN_PROGRESS;
            }
            serviceQueue_.push_back({run, text});
            return NXRC_OK;
        }
        ClaimForService(run, true);
    }
    NXErrorISP error;
    if (!PrepareCurrentCall(*run, false, text, error)) {
        // Calls that queued behind this one meanwhile still run.
        if (std::shared_ptr<NXServiceRun> next = NextServiceCall(false)) {
            StartServiceWorker(next);
        }
        return CallCodeOf(error);
    }
    if (!StartServiceWorker(run)) {
        return NXRC_UNDEFINED_ERROR;
    }
    run->WaitUntilReported();
    const SQLErrorPtr failure = run->Error();
    if (IsFailure(failure) && run->RunStatus() == NXSS_PREPARED) {
        KCSemLock<KCCriticalSection> lock(lock_);
        errors_.push_back(NXTrnError{0, failure->GetCode(), failure->AsString(),
                                     failure->GetSeverity(), KCString(), 0});
    }
    return CallCodeOf(failure);
}

LONG NXTRNHDLImpl::StartBlockingCall(const std::shared_ptr<NXServiceRun>& run,
                                     const KCString& text) {
    if (!ClaimForService(run, false)) {
        return NXRC_COMMIT_IN_PROGRESS;
    }
    NXErrorISP error;
    if (!PrepareCurrentCall(*run, true, text, error)) {
        // Calls that queued behind this one meanwhile run here, as they
        // would have after it.
        CallService(NextServiceCall(false));
        return CallCodeOf(error);
    }
    CallService(run);
    return CallCodeOf(run->Error());
}

bool NXTRNHDLImpl::PrepareServiceCall(NXServiceRun& run, bool blocking, const KCString& text,
                                      SQLErrorPtr& error) {
    run.ClearError();
    KCSmartPtr<SQLStatementI> statement = session_.Connection().Prepare(text, error);
    bool prepared = statement != nullptr && !IsFailure(error);
    if (prepared) {
        SQLParamI* param = statement->FindParam(KCString(u"TrnName"));
        prepared = param != nullptr && param->SetValue(SQLValue(name_), error) && !IsFailure(error);
    }
    if (!prepared) {
        if (!IsFailure(error)) {
            error = UndefinedStepError();
        }
        run.SetError(error);
        session_.DispatchEvent(error);
        return false;
    }
    {
        KCSemLock<KCCriticalSection> lock(lock_);
        progressCallback_ = nullptr;
    }
    run.Prepared(blocking, statement);
    return true;
}

bool NXTRNHDLImpl::PrepareCurrentCall(NXServiceRun& run, bool blocking, const KCString& text,
                                      SQLErrorPtr& error) {
    try {
        return PrepareServiceCall(run, blocking, text, error);
    } catch (...) {
        AbandonServiceCalls(IsFailure(error) ? error : UndefinedStepError());
        throw;
    }
}

bool NXTRNHDLImpl::StartServiceWorker(const std::shared_ptr<NXServiceRun>& run) {
    if (worker_->Start([this, run] { CallService(run); })) {
        return true;
    }
    AbandonServiceCalls(UndefinedStepError());
    return false;
}

// ---- Running the calls ------------------------------------------------------------

void NXTRNHDLImpl::CallService(std::shared_ptr<NXServiceRun> run) {
    try {
        while (run != nullptr) {
            RunServiceCall(*run);
            run = NextServiceCall(true);
        }
    } catch (...) {
        // Whatever cut the calls short, the transaction may not stay busy.
        AbandonServiceCalls(UndefinedStepError());
        throw;
    }
}

void NXTRNHDLImpl::RunServiceCall(NXServiceRun& run) {
    run.TakeOver();
    const KCSmartPtr<SQLStatementI> statement = run.Statement();
    const bool blocking = run.IsBlocking();
    {
        NXErrorISP error;
        const bool executed = statement->Execute(nullptr, error) && !IsFailure(error);
        run.SetError(error);
        if (!executed) {
            session_.DispatchEvent(error);
        } else if (!blocking) {
            const SQLValueI* number = FirstValue(statement->GetCursor());
            run.SetServiceNumber(
                number != nullptr ? static_cast<LONG>(nxsqlvalue::IntegerOf(*number)) : 0);
            AwaitServiceEnd(run);
        }
    }
    if (run.RunStatus() != NXSS_FAILED && !run.Failed() && run.Service().returnType != nullptr) {
        ReadReturnValue(run, *statement);
    }
    // The call's last progress and status reach it before it is finished.
    session_.Server().FlushNotifQueue();
}

void NXTRNHDLImpl::AwaitServiceEnd(NXServiceRun& run) {
    while (!run.WaitUntilEnded(kLivenessCheckMs)) {
        NXErrorISP error;
        if (!session_.RenewNotifRegistration(error) || IsFailure(error)) {
            if (!IsFailure(error)) {
                static_cast<SQLErrorPtr&>(error) = UndefinedStepError();
            }
            run.SetError(error);
            session_.DispatchEvent(error);
            return;
        }
    }
}

void NXTRNHDLImpl::ReadReturnValue(NXServiceRun& run, SQLStatementI& statement) {
    if (run.IsBlocking()) {
        // The blocking call answers with its return value.
        if (const SQLValueI* value = FirstValue(statement.GetCursor())) {
            run.SetReturnValue(SQLValue(*value));
        }
        return;
    }
    NXErrorISP error;
    const KCSmartPtr<SQLCursorI> cursor =
        session_.Connection().Execute(NXReturnValueText(run.ServiceNumber()), nullptr, error);
    run.SetError(error);
    if (IsFailure(error)) {
        session_.DispatchEvent(error);
        return;
    }
    const SQLValueI* text = FirstValue(cursor);
    if (text == nullptr) {
        return;
    }
    // The server writes the value as text, its times in UTC.
    const SQLValueI::Kind kind = run.Service().returnType->kind;
    SQLValue value(kind == SQLValueI::OBJECTP ? SQLValueI::LONG : kind);
    KCFormatContext format = session_.Connection().GetFormatContext();
    format.SetTimeZone(KCTimeZone::GetPredefined(KCTimeZone::UTC));
    const KCExecContext context(format);
    if (!value.FromString(nxsqlvalue::TextOf(*text), &context)) {
        value.SetNull(true);
    }
    run.SetReturnValue(value);
}

std::shared_ptr<NXServiceRun> NXTRNHDLImpl::NextServiceCall(bool finished) {
    SQLErrorPtr refused;
    bool ending = true;
    for (;;) {
        QueuedService next;
        {
            KCSemLock<KCCriticalSection> lock(lock_);
            if (currentService_ != nullptr) {
                if (!ending) {
                    currentService_->Abandon(refused);
                } else if (finished) {
                    currentService_->Finish();
                } else {
                    currentService_->Leave();
                }
            }
            ending = false;
            currentService_ = nullptr;
            // Decided under the same lock as a start's choice to queue, so
            // that no call can queue behind a transaction that goes idle.
            if (serviceQueue_.empty()) {
                progressCallback_ = nullptr;
                busy_ = false;
                onWorker_ = false;
                return nullptr;
            }
            next = std::move(serviceQueue_.front());
            serviceQueue_.pop_front();
            currentService_ = next.run;
            currentService_->MakeCurrent();
        }
        NXErrorISP error;
        if (PrepareCurrentCall(*next.run, false, next.text, error)) {
            return next.run;
        }
        refused = error;
    }
}

void NXTRNHDLImpl::AbandonServiceCalls(const SQLErrorPtr& error) {
    KCSemLock<KCCriticalSection> lock(lock_);
    if (currentService_ != nullptr) {
        currentService_->Abandon(error);
        currentService_ = nullptr;
    }
    for (const QueuedService& queued : serviceQueue_) {
        queued.run->Abandon(error);
    }
    serviceQueue_.clear();
    progressCallback_ = nullptr;
    busy_ = false;
    onWorker_ = false;
}

void NXTRNHDLImpl::ForgetServiceCalls(const NXServiceRun& run) {
    KCSemLock<KCCriticalSection> lock(lock_);
    std::erase_if(serviceQueue_,
                  [&run](const QueuedService& queued) { return queued.run.get() == &run; });
}

void NXTRNHDLImpl::DropQueuedServiceCalls() {
    KCSemLock<KCCriticalSection> lock(lock_);
    serviceQueue_.clear();
}

// ---- Notifications ------------------------------------------------------------------

void NXTRNHDLImpl::OnLockStatus(NXSvcLockStatus status, const KCString& text) {
    KCSemLock<KCCriticalSection> lock(lock_);
    if (currentService_ != nullptr) {
        currentService_->OnLockStatus(status, text);
    }
}

void NXTRNHDLImpl::OnRunStatus(NXSvcStatus status) {
    KCSemLock<KCCriticalSection> lock(lock_);
    if (currentService_ != nullptr) {
        currentService_->OnRunStatus(status);
    }
}
