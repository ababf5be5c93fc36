/*
 * Carries out the calls on a service handle that belongs to a transaction. Descriptions come from
 * the shared service entry in the catalogue, while everything about an execution, such as status,
 * percentage, texts and return value, is read from a separate run object. Starting is left to the
 * transaction, which is handed this handle. Results with text or arrays are allocated in the
 * caller's pool and stay valid no longer than that pool.
 */
#include "service/NXSERVICEImpl.h"

#include "SQLCLIError.h"
#include "errors/NXErrors.h"
#include "server/NXSERVERImpl.h"
#include "session/NXSESSIONImpl.h"
#include "transaction/NXTRNHDLImpl.h"

// The run is held by a shared pointer so that a call still in progress can keep its state after
// the handle is gone.
NXSERVICEImpl::NXSERVICEImpl(NXTRNHDLImpl& transaction, NXService& service)
    : NXAbstractImpl(kKind, &transaction),
      transaction_(transaction),
      run_(std::make_shared<NXServiceRun>(KCSmartPtr<NXService>(&service))) {}

// Pending work ends before the children are deleted, while the handle is still whole.
NXSERVICEImpl::~NXSERVICEImpl() {
    FinishPendingWork();
    DeleteChildren();
}

void NXSERVICEImpl::FinishPendingWork() {
    // A call that waits is forgotten; one that runs is waited for, unless
    // this thread runs it (its own callbacks): the call keeps its state
    // then, and never touches the handle.
    transaction_.ForgetServiceCalls(*run_);
    run_->WaitWhileCurrent();
}

NXHandleRef<NXSERVICEImpl> NXSERVICEImpl::FromHandle(NXSERVICE_HDLS* handle) {
    return NXAbstractImpl::Find<NXSERVICEImpl>(handle);
}

NXOutArray<SvcArgInfo> NXSERVICEImpl::NXGetServiceArgsDesc(NXMemPool& pool) {
    // Arguments are fetched on demand. A failure gives an empty result, whereas a service without
    // arguments gives a count of 0 with NXRC_OK.
    if (!transaction_.Session().Server().DownloadServiceArgs(Service().name)) {
        return {};
    }
    const NXService::ArgVector& args = Service().args;
    const auto count = static_cast<ULONG>(args.size());
    auto* infos = pool.AllocArray<SvcArgInfo>(count);
    for (ULONG i = 0; i < count; ++i) {
        const NXServiceArg& arg = *args[i];
        // An argument may have no known type; it then gets the zero value of NXFieldType.
        infos[i] = {pool.AllocString(arg.name), arg.isMandatory != 0 ? 1 : 0,
                    arg.type != nullptr ? arg.type->fieldType : NXFieldType{},
                    arg.isArray != 0 ? 1 : 0};
    }
    return {infos, count, NXRC_OK};
}

int NXSERVICEImpl::NXIsServiceBlockingMode() const {
    return Service().isBlocking != 0 ? 1 : 0;
}

int NXSERVICEImpl::NXIsServiceHasReturns() const {
    return Service().returnType != nullptr ? 1 : 0;
}

int NXSERVICEImpl::NXIsServicePrivate() const {
    return Service().isPrivate != 0 ? 1 : 0;
}

int NXSERVICEImpl::NXCanExecuteService() {
    NXServiceAccess root = NXSA_REFUSED;
    NXServiceAccess version = NXSA_REFUSED;
    // A failed query counts as a refusal. Otherwise the transaction decides which answer applies,
    // the one for versions or the one for the root.
    if (transaction_.Session().NXGetServiceAccess(Service().name, root, version) != NXRC_OK) {
        return 0;
    }
    const NXServiceAccess access = transaction_.IsVersion() ? version : root;
    return access == NXSA_GRANTED ? 1 : 0;
}

NXFieldType NXSERVICEImpl::NXGetServiceReturnType() const {
    const KCSmartPtr<NXType>& type = Service().returnType;
    return type != nullptr ? type->fieldType : NXFieldType{};
}

LONG NXSERVICEImpl::NXStartService(NXArray<SvcArgVal> args) {
    return transaction_.SvcStartService(*this, args);
}

NXSvcStatus NXSERVICEImpl::NXGetServiceStatus() {
    NXSESSIONImpl& session = transaction_.Session();
    NXErrorISP error;
    if (!session.RenewNotifRegistration(error) || IsFailure(error)) {
        // The renewal can fail without naming an error. A general one is put in, so that the run
        // and the session's event both carry a failure.
        if (!IsFailure(error)) {
            static_cast<SQLErrorPtr&>(error) =
                new SQLCLIError(NXRC_UNDEFINED_ERROR, KCString(), SQLErrorI::SEV_ERROR);
        }
        // Kept with the call, so that a call waiting for the server's word
        // over a connection that is gone stops waiting.
        run_->SetError(error);
        session.DispatchEvent(error);
        return NXSS_FAILED;
    }
    return run_->ReportedStatus();
}

SHORT NXSERVICEImpl::NXGetCompletionPercentage() const {
    const SHORT percentage = run_->Percentage();
    // A negative percentage is reported as 0, so -1 never reaches the caller.
    return percentage < 0 ? 0 : percentage;
}

const NXChar* NXSERVICEImpl::NXGetLastCompletionText(NXMemPool& pool) const {
    return pool.AllocString(run_->CompletionText());
}

const SvcArgVal* NXSERVICEImpl::NXGetServiceReturnValue(NXMemPool& pool) const {
    const KCSmartPtr<NXType>& type = Service().returnType;
    // Without a return type there is no field type to convert to, so the caller gets null.
    if (type == nullptr) {
        return nullptr;
    }
    auto* value = pool.AllocArray<SvcArgVal>(1);
    value->isArray = 0;
    pool.FillRecordFieldFromSQLValue(run_->ReturnValue(), type->fieldType, value->scalar);
    return value;
}

const NXChar* NXSERVICEImpl::NXGetLockStatusInfo(NXMemPool& pool, NXSvcLockStatus* status) const {
    KCString text;
    const NXSvcLockStatus lockStatus = run_->LockStatus(text);
    // The status is optional; the text is returned either way.
    if (status != nullptr) {
        *status = lockStatus;
    }
    return pool.AllocString(text);
}
