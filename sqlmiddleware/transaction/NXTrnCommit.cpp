// Starting a transaction under another, describing it, committing it (at
// once, in two phases, with restart, on the caller's thread or the worker's)
// and rolling it back.
#include <algorithm>
#include <functional>
#include <new>
#include <utility>

#include "SQLCLIError.h"
#include "errors/NXErrors.h"
#include "server/NXSERVERImpl.h"
#include "server/NXServerRequest.h"
#include "session/NXSESSIONImpl.h"
#include "transaction/NXTRNHDLImpl.h"

namespace {

constexpr char16_t kCommitText[] =
    u"COMMIT TRANSACTION :TrnName OPTIONS PHASE: :Phase, WITHRESTART: :WithRestart, "
    u"PROGRESSION: :Progression";

// The flags of the begin statement, in the order they are set.
struct BeginFlag {
    const char16_t* param;
    LONG bit;
};
constexpr BeginFlag kBeginFlags[] = {
    {u"VersionFlag", 0x100},       {u"ReadOnlyFlag", 0x200},     {u"NoCommitFlag", 0x400},
    {u"AllowNoCommitFlag", 0x800}, {u"PersistentFlag", 0x10000}, {u"PrivateFlag", 0x1000},
    {u"ProtectedFlag", 0x2000},    {u"AdjustIfErrors", 0x4000},
};

// Phase 1 leaves the transaction open for the second.
constexpr LONG kFirstPhase = 1;

// The code a failed step answers; -2 when no error says why.
LONG CodeOf(const SQLErrorPtr& error) {
    return error != nullptr ? error->GetCode() : NXRC_UNDEFINED_ERROR;
}

// The error of a statement that lacks a parameter the middleware sets.
SQLErrorPtr MissingParameter() {
    return SQLErrorPtr(new SQLCLIError(NXRC_UNDEFINED_ERROR, KCString(), SQLErrorI::SEV_ERROR));
}

// Sets parameter `name` of `statement`; false, with the cause in `error`,
// when the statement has no such parameter or refuses the value.
bool SetParam(SQLStatementI& statement, const char16_t* name, const SQLValue& value,
              SQLErrorPtr& error) {
    SQLParamI* param = statement.FindParam(KCString(name));
    if (param == nullptr) {
        error = MissingParameter();
        return false;
    }
    return param->SetValue(value, error) && !IsFailure(error);
}

// Makes the transaction idle again when a commit or rollback ends, also when
// the event callback throws out of it.
class IdleOnExit {
  public:
    explicit IdleOnExit(std::function<void()> setIdle) : setIdle_(std::move(setIdle)) {}
    ~IdleOnExit() { setIdle_(); }
    IdleOnExit(const IdleOnExit&) = delete;
    IdleOnExit& operator=(const IdleOnExit&) = delete;

  private:
    std::function<void()> setIdle_;
};

}  // namespace

// ---- Start and description ----------------------------------------------------

NXTRNHDL_HDLS* NXTRNHDLImpl::NXStartTransaction(LONG flags, const KCString& name) {
    const KCString trnName = name.empty() ? NXSERVERImpl::GenerateTrnName() : name;
    const bool notBegunHere = (flags & kNotBegunHereFlag) != 0;
    if (!notBegunHere) {
        NXErrorISP error;
        bool begun = false;
        {
            KCSemLock<KCCriticalSection> lock(session_.StatementLock());
            SQLStatementI& begin = session_.Statement(NXSESSIONImpl::kBeginTrn);
            begun = SetParam(begin, u"TrnName", SQLValue(trnName), error) &&
                    SetParam(begin, u"UnderTrnName", SQLValue(name_), error);
            for (const BeginFlag& flag : kBeginFlags) {
                begun =
                    begun && SetParam(begin, flag.param, SQLValue((flags & flag.bit) != 0), error);
            }
            begun = begun && begin.Execute(nullptr, error) && !IsFailure(error);
        }
        // A start that succeeded leaves no cause to read, warnings or not.
        NXLastErrors::Set(NXLastErrorSlot::TransactionStart,
                          begun ? SQLErrorPtr() : static_cast<SQLErrorPtr&>(error));
        if (!begun) {
            session_.DispatchEvent(error);
            return nullptr;
        }
    }
    // The handle table owns the transaction, as a child of this one.
    auto* transaction = new NXTRNHDLImpl(session_, this, trnName, true, notBegunHere);
    return transaction->AsHandle<NXTRNHDL_HDLS>();
}

LONG NXTRNHDLImpl::NXSetDescription(const KCString& description) {
    if (notBegunHere_) {
        return NXRC_UNDEFINED_ERROR;
    }
    KCSemLock<KCCriticalSection> lock(session_.StatementLock());
    SQLStatementI& describe = session_.Statement(NXSESSIONImpl::kSetTrnDescription);
    NXServerRequest request(session_.Connection(), session_);
    auto set = [&](const char16_t* name, const KCString& value) {
        SQLParamI* param = describe.FindParam(KCString(name));
        return param != nullptr && request.SetValue(*param, SQLValue(value));
    };
    if (!set(u"TrnName", name_) || !set(u"TrnDescr", description) || !request.Execute(describe)) {
        return request.FailureCode();
    }
    return NXRC_OK;
}

// ---- Commit -------------------------------------------------------------------

LONG NXTRNHDLImpl::ClaimIdle() {
    // Judged together: a commit that ended the transaction between the two
    // would otherwise let a second one run, whose outcome the first one's
    // poll would then read.
    KCSemLock<KCCriticalSection> lock(lock_);
    if (!open_) {
        return NXRC_INVALID_HANDLE;
    }
    if (busy_) {
        return NXRC_COMMIT_IN_PROGRESS;
    }
    busy_ = true;
    return NXRC_OK;
}

void NXTRNHDLImpl::SetIdle() {
    KCSemLock<KCCriticalSection> lock(lock_);
    progressCallback_ = nullptr;
    busy_ = false;
    onWorker_ = false;
}

bool NXTRNHDLImpl::CommitBlocksRelease() const {
    KCSemLock<KCCriticalSection> lock(lock_);
    return busy_ && (!onWorker_ || worker_->IsCurrentThread() ||
                     NXProgressReport::RunsHere(static_cast<UserWord>(GetHandle())));
}

bool NXTRNHDLImpl::BindCommit(SQLStatementI& statement, LONG phase, bool restart, bool progression,
                              SQLErrorPtr& error) {
    return SetParam(statement, u"TrnName", SQLValue(name_), error) &&
           SetParam(statement, u"Phase", SQLValue::Of<SQLValueI::LONG>(phase), error) &&
           SetParam(statement, u"WithRestart", SQLValue(restart), error) &&
           SetParam(statement, u"Progression", SQLValue(progression), error);
}

SQLStatementI* NXTRNHDLImpl::AsyncCommitStatement(SQLErrorPtr& error) {
    if (asyncCommitStatement_ == nullptr) {
        KCSmartPtr<SQLStatementI> prepared =
            session_.Connection().Prepare(KCString(kCommitText), error);
        if (prepared == nullptr || IsFailure(error)) {
            return nullptr;
        }
        asyncCommitStatement_ = prepared;
    }
    return asyncCommitStatement_.get();
}

LONG NXTRNHDLImpl::NXCommit(NXCommitFlags flags, bool asynchronous, NXProgressCallback callback) {
    if (notBegunHere_) {
        return NXRC_OK;
    }
    if (IsRoot() || !IsOpen()) {
        return NXRC_INVALID_HANDLE;
    }
    // A kind of commit that does not exist commits nothing, rather than a
    // plain commit the caller never asked for.  An asynchronous commit needs
    // no callback: its caller polls it.
    if (flags < NXCF_COMMIT || flags > NXCF_SECOND_PHASE) {
        return NXRC_UNDEFINED_ERROR;
    }
    // An end that another thread claimed before this may already have
    // waited for the transaction's worker, and the commit would run on what
    // goes: it is refused before anything changes.  An end claimed after
    // this waits for this call, which holds the transaction, and then for
    // the worker it started.
    if (EndClaimedElsewhere()) {
        return NXRC_INVALID_HANDLE;
    }
    if (const LONG claimed = ClaimIdle(); claimed != NXRC_OK) {
        return claimed;
    }
    {
        KCSemLock<KCCriticalSection> lock(lock_);
        if (restarted_) {
            errors_.clear();
            restarted_ = false;
        }
        commitError_ = nullptr;
        commitOutcome_ = NXRC_OK;
    }
    const LONG phase = flags == NXCF_FIRST_PHASE ? 1 : flags == NXCF_SECOND_PHASE ? 2 : 0;
    const bool restart = flags == NXCF_COMMIT_RESTART;

    if (!asynchronous) {
        IdleOnExit idle([this] { SetIdle(); });
        NXErrorISP error;
        {
            // The session's commit statement serves every transaction of it:
            // its parameters are set and it runs under the statements' lock.
            KCSemLock<KCCriticalSection> lock(session_.StatementLock());
            SQLStatementI& commit = session_.Statement(NXSESSIONImpl::kCommitTrn);
            if (!BindCommit(commit, phase, restart, callback != nullptr, error)) {
                session_.DispatchEvent(error);
                return CodeOf(error);
            }
            {
                KCSemLock<KCCriticalSection> state(lock_);
                progressCallback_ = callback;
            }
            commit.Execute(nullptr, error);
        }
        FinishCommit(error, restart, phase);
        if (!IsOpen()) {
            // What the transaction held goes with its handle when this
            // cannot be done for want of memory; the outcome stands.
            try {
                DeleteOpenContents();
            } catch (const std::bad_alloc&) {
                // Released with the transaction's handle.
            }
        }
        KCSemLock<KCCriticalSection> state(lock_);
        return commitOutcome_;
    }

    // The worker runs the commit on a statement of the transaction's own,
    // set here: the caller may meanwhile commit other transactions of the
    // session with the session's statement.
    NXErrorISP error;
    SQLStatementI* commit = AsyncCommitStatement(error);
    if (commit == nullptr || !BindCommit(*commit, phase, restart, true, error)) {
        SetIdle();
        session_.DispatchEvent(error);
        return CodeOf(error);
    }
    {
        KCSemLock<KCCriticalSection> state(lock_);
        progressCallback_ = callback;
        onWorker_ = true;
    }
    const bool started = worker_->Start([this, commit, restart, phase] {
        IdleOnExit idle([this] { SetIdle(); });
        NXErrorISP commitError;
        commit->Execute(nullptr, commitError);
        FinishCommit(commitError, restart, phase);
    });
    if (!started) {
        // Nothing was sent: the transaction stays open and idle, ready for a
        // commit that can run.
        SetIdle();
        return NXRC_UNDEFINED_ERROR;
    }
    return NXRC_OK;
}

void NXTRNHDLImpl::FinishCommit(const SQLErrorPtr& error, bool restart, LONG phase) {
    // The commit's progress and errors reach the transaction before the
    // outcome is judged.  Memory that runs out while they are fetched loses
    // them, but not the server's answer: a commit the server made is never
    // reported as refused, nor one it refused as made.
    try {
        session_.Server().FlushNotifQueue();
    } catch (const std::bad_alloc&) {
        // Judged by the server's answer alone.
    }
    // A transaction that the server still lists after a commit with restart
    // stays open.  It answers 1038 when the commit went through; one the
    // server refused answers the server's code, so that a refusal never
    // reads as a commit.
    const bool restarted = restart && StillListed();
    NXErrorISP restartError;
    if (restarted && !IsFailure(error)) {
        static_cast<SQLErrorPtr&>(restartError) =
            new SQLCLIError(NXRC_TRN_RESTARTED, KCString(), SQLErrorI::SEV_WARNING);
    }
    NXProgressCallback callback = nullptr;
    {
        KCSemLock<KCCriticalSection> lock(lock_);
        restarted_ = restarted;
        // The refusals were told while the transaction ran; the commit that
        // took its writes ends them.
        if (!IsFailure(error)) {
            std::erase_if(errors_, [](const NXTrnError& kept) { return kept.refusal; });
        }
        if (restarted) {
            commitError_ = restartError ? static_cast<SQLErrorPtr&>(restartError) : error;
        } else {
            commitError_ = error;
            if (phase != kFirstPhase) {
                open_ = false;
            }
        }
        callback = progressCallback_;
    }
    const LONG outcome = CommitOutcome();
    {
        KCSemLock<KCCriticalSection> lock(lock_);
        commitOutcome_ = outcome;
    }
    // Dispatched once the outcome stands, so that what the event callback
    // throws cannot leave the commit unjudged.
    if (IsFailure(error)) {
        session_.DispatchEvent(error);
    }
    // The last report comes once the outcome stands, and whatever the
    // caller's callback throws at it cannot undo the commit: the commit
    // answers what it did, not the failure of a call that did not reach
    // the server, lest its caller do the work again.
    try {
        NXProgressReport{callback, static_cast<UserWord>(GetHandle()), 100, KCString(),
                         session_.GetHandle()}
            .Deliver();
    } catch (...) {
        // The outcome stands.
    }
}

bool NXTRNHDLImpl::StillListed() {
    KCSemLock<KCCriticalSection> lock(session_.StatementLock());
    SQLStatementI& list = session_.Statement(NXSESSIONImpl::kListTransactions);
    SQLErrorPtr dropped;
    if (!SetParam(list, u"TrnName", SQLValue(name_), dropped) || !list.Execute(nullptr, dropped) ||
        IsFailure(dropped)) {
        return false;
    }
    KCSmartPtr<SQLCursorI> cursor = list.GetCursor();
    return cursor != nullptr && !cursor->End();
}

LONG NXTRNHDLImpl::CommitOutcome() {
    SQLErrorPtr error;
    {
        KCSemLock<KCCriticalSection> lock(lock_);
        error = commitError_;
    }
    if (error != nullptr) {
        return error->GetCode();
    }
    // Only what the server lists judges the commit: a refused statement
    // wrote nothing that the commit could have taken.
    DownloadTrnErrors();
    const std::vector<NXTrnError> listed = Errors();
    const auto any = [&](bool warning) {
        return std::any_of(listed.begin(), listed.end(), [warning](const NXTrnError& kept) {
            return !kept.refusal && (kept.severity == SQLErrorI::SEV_WARNING) == warning;
        });
    };
    if (any(false)) {
        return NXRC_UNDEFINED_ERROR;
    }
    return any(true) ? NXRC_COMMIT_WARNINGS : NXRC_OK;
}

int NXTRNHDLImpl::NXAsyncCommitIsFinished() {
    // Nothing ever runs on a transaction that another party began.
    if (notBegunHere_) {
        return 1;
    }
    bool open = true;
    bool busy = false;
    {
        KCSemLock<KCCriticalSection> lock(lock_);
        open = open_;
        busy = busy_;
    }
    if (!open) {
        DeleteOpenContents();
    }
    return busy ? 0 : 1;
}

LONG NXTRNHDLImpl::NXGetAsyncCommitReturnCode() const {
    KCSemLock<KCCriticalSection> lock(lock_);
    return commitOutcome_;
}

// ---- Rollback -----------------------------------------------------------------

void NXTRNHDLImpl::NXRollback() {
    if (notBegunHere_ || IsRoot()) {
        return;
    }
    {
        KCSemLock<KCCriticalSection> lock(lock_);
        if (!open_ || busy_) {
            return;
        }
        busy_ = true;
    }
    IdleOnExit idle([this] { SetIdle(); });
    bool rolledBack = false;
    {
        KCSemLock<KCCriticalSection> lock(session_.StatementLock());
        SQLStatementI& rollback = session_.Statement(NXSESSIONImpl::kRollbackTrn);
        NXServerRequest request(session_.Connection(), session_);
        SQLParamI* param = rollback.FindParam(KCString(u"TrnName"));
        rolledBack = param != nullptr && request.SetValue(*param, SQLValue(name_)) &&
                     request.Execute(rollback);
    }
    if (rolledBack) {
        DeleteOpenContents();
        KCSemLock<KCCriticalSection> lock(lock_);
        open_ = false;
    }
}

void NXTRNHDLImpl::DeleteOpenContents() {
    // Waited for while the handles still answer: a worker's callbacks may
    // look them up meanwhile.
    JoinWorkersBeneath();
    // A commit that a call beneath began meanwhile left a worker, which
    // ends before its transaction goes.
    DestroyChildren([this] { JoinWorkersBeneath(); });
}

void NXTRNHDLImpl::JoinWorkersBeneath() {
    for (const std::shared_ptr<NXTrnWorker>& worker : session_.TransactionWorkers(this)) {
        if (worker != worker_) {
            worker->Join();
        }
    }
}
