// NXTRNHDLImpl: the SQL middleware's object behind a transaction handle.
//
// A session owns one root transaction, made with the session and living as
// long as it, and any number of transactions started under it or under each
// other (NXStartTransaction) or found by name (the session's
// NXFindTransaction).  A transaction is the parent of everything made in it;
// deleting it deletes them first, then closes it on the server when it is
// still open and was begun by this client.  A transaction that another party
// began (the root while transactions are managed, one started with the flag
// 0x40000000) is never committed, rolled back, described, locked or closed
// from here.
//
// Any transaction but the root counts its uses: one for the handle it was
// made for and one more each time the session hands it out again by name.
//
// A commit runs on the caller's thread or, asynchronously, on the
// transaction's worker thread (NXTrnWorker), which also runs non-blocking
// service calls.  While a commit or a service call runs the transaction is
// busy: a second commit, a rollback and a blocking service call are refused,
// and further non-blocking service calls wait in the transaction's queue.
//
// The server tells a transaction what happens to it through notifications,
// which the session routes here by name on whichever thread the SQL client
// reads them: the progress of a commit, the errors added to and deleted from
// the transaction, and what concerns a service call.
//
// Locks.  The transaction's lock guards its state (open, busy, restarted, the
// commit's callback and error, the error list); it is held only for reading
// or changing that state, never across a server call, a callback or another
// lock, so that notifications, which take it on the SQL client's threads
// while a request of the caller waits for them, never wait for the caller.
#ifndef SQLMIDDLEWARE_NXTRNHDLIMPL_H_
#define SQLMIDDLEWARE_NXTRNHDLIMPL_H_

#include <atomic>
#include <deque>
#include <memory>
#include <vector>

#include "KCCriticalSection.h"
#include "KCSmartPtr.h"
#include "KCString.h"
#include "NXApiTypes.h"
#include "NXRowMacros.h"
#include "SQLClient.h"
#include "WinTypes.h"
#include "condition/NXCExpr.h"
#include "core/NXAbstractImpl.h"
#include "core/NXMemPool.h"
#include "core/NXOutArray.h"
#include "transaction/NXTrnWorker.h"

class NXSERVICEImpl;
class NXSESSIONImpl;
class NXServerRequest;
class NXServiceRun;

// One error or warning of a transaction, in the order the server reported it.
struct NXTrnError {
    // The server's number of the error within the transaction; 0 for an
    // error that was downloaded or taken from an SQL error.
    INT number = 0;
    LONG code = 0;
    KCString message;
    SQLErrorI::Severity severity = SQLErrorI::SEV_ERROR;
    // Empty for an error that was downloaded or taken from an SQL error.
    KCString uniqueCode;
    // The object the error concerns; 0 for none.
    LONG objectId = 0;
    // The refusal of a statement run in the transaction, which the server
    // does not list: it wrote nothing, so it judges no commit, and a
    // commit that goes through ends it.
    bool refusal = false;
};

// A report of a commit's progress, made under the transaction's lock and
// delivered after every lock is left.
struct NXProgressReport {
    NXProgressCallback callback = nullptr;
    // The transaction's handle, the callback's last argument.
    UserWord handle = 0;
    SHORT percent = 0;
    KCString text;
    // The handle number of the transaction's session.
    LONG session = 0;

    // Calls the callback, when there is one, between the call log's
    // "__Progression__" lines; complete is 1 at 100 percent.  While it runs,
    // the calls it makes on the session, on what is under it and on its
    // server are refused (NXCommitReportsHere_SQL).  What the callback
    // throws passes to the caller.
    void Deliver() const;
    // Whether a callback that Deliver called for the transaction `handle`
    // runs on the calling thread.
    static bool RunsHere(UserWord handle);
};

class NXTRNHDLImpl : public NXAbstractImpl {
  public:
    static constexpr NXHandleKind kKind = NXHandleKind::Transaction;

    // Bits of NXStartTransaction's flags.
    static constexpr LONG kNotBegunHereFlag = 0x40000000;

    // Registers the transaction under `parent` (its session for a root or a
    // found transaction, else the enclosing transaction) and in the
    // session's map, replacing any transaction of the same name there.
    // `errorsPushed`: the server reports the transaction's errors as they
    // happen.  `notBegunHere`: another party began the transaction, so this
    // client never ends it.
    NXTRNHDLImpl(NXSESSIONImpl& session, NXAbstractImpl* parent, const KCString& name,
                 bool errorsPushed, bool notBegunHere);
    // Waits for the background work of this transaction and of those under
    // it, deletes what is open under it, leaves the session's map and closes
    // it on the server when it is still open and was begun here.
    ~NXTRNHDLImpl() override;

    // The transaction behind a handle, kept while the reference is held;
    // none for an unknown handle and for a handle of another kind.
    static NXHandleRef<NXTRNHDLImpl> FromHandle(NXTRNHDL_HDLS* handle);

    NXSESSIONImpl& Session() const { return session_; }
    const KCString& Name() const { return name_; }
    bool NotBegunHere() const { return notBegunHere_; }
    bool IsRoot() const;
    // The transaction this one was started under; null for a root or found
    // transaction.
    NXTRNHDLImpl* ParentTransaction() const { return parentTransaction_; }
    // Whether this is `ancestor` or lies under it.
    bool IsWithin(const NXTRNHDLImpl& ancestor) const;
    // The thread of the transaction's background work.
    const std::shared_ptr<NXTrnWorker>& Worker() const { return worker_; }
    // Whether a commit or rollback runs that a release cannot wait for: one
    // on the caller's thread of another call, or the worker's commit when
    // the caller is the worker itself or the commit's progress callback,
    // which the worker waits for.
    bool CommitBlocksRelease() const;

    // One more holder of the handle.
    void AddUse();
    // One holder fewer; the holders left.
    LONG DropUse();
    LONG UseCount() const;

    // ---- Start, commit and rollback (NXTrnCommit.cpp) ---------------------
    //
    // A server error gives its code (a warning is success) and reaches the
    // session's event dispatch.

    // Starts a transaction under this one, named `name` or, when that is
    // empty, a name made up for it.  Null on failure, whose error is the
    // process's start-transaction error.  With kNotBegunHereFlag nothing is
    // sent.
    NXTRNHDL_HDLS* NXStartTransaction(LONG flags, const KCString& name);
    // -2 for a transaction not begun here.
    LONG NXSetDescription(const KCString& description);
    // 0, 1037 (committed with warnings), 1038 (restarted), -2 (errors left
    // in the transaction, or flags of no commit), -3 (closed or the root),
    // -10 (a commit runs), or the server's code.  Nothing is sent
    // for a transaction not begun here, which answers 0.  Asynchronously the
    // commit runs on the worker thread and 0 means it started; -2 also when
    // no thread can be had, nothing sent then.  A synchronous commit that
    // closes the transaction deletes what was open in it.
    LONG NXCommit(NXCommitFlags flags, bool asynchronous, NXProgressCallback callback);
    // 1 when no commit runs; a closed transaction then deletes what was open
    // in it.
    int NXAsyncCommitIsFinished();
    // What the last commit answered, or would have answered had it run
    // synchronously; 0 before any commit.
    LONG NXGetAsyncCommitReturnCode() const;
    // Rolls back an open transaction that was begun here, is not the root
    // and has no commit running; anything else is left alone.  A rollback
    // the server accepts closes the transaction and deletes what was open in
    // it; a refused one leaves it open.  What the event callback throws
    // passes to the caller.
    void NXRollback();

    // ---- Errors, flags, locks and the caller's word (NXTrnErrors.cpp) -------

    // The errors and warnings in `pool`, read from the server first while
    // the server does not push them.
    NXOutArray<ErrorInfo> NXGetLastErrors(NXMemPool& pool);
    int NXHasWarnings();
    int NXHasErrors();
    // The server's flags of the transaction; 0 for one not begun here and
    // when the server refuses.
    LONG NXGetFlags();
    // Read from the server once; false while it cannot be read.
    bool IsVersion();
    NXSESSION_HDLS* NXGetTransactionSession() const;
    UserWord NXTransactionGetUserData() const { return userData_.load(); }
    void NXTransactionSetUserData(UserWord word) { userData_.store(word); }
    // -2 for a transaction not begun here, -3 without an unlock transaction.
    LONG NXLockDatabase(const NXTRNHDLImpl* unlockTransaction, UINT timeout);
    LONG NXLockTable(const NXTRNHDLImpl* unlockTransaction, UINT timeout,
                     const KCString& className);
    // Appends `error` and, depth first, its transaction errors, as
    // refusals, which stay listed when the server's errors are read again.
    // Called on the thread that owns the handle.
    void AddSQLError(const SQLErrorPtr& error);

    // ---- Objects found by condition (object/NXObjectSearch.cpp) ----------

    // For a value given as a condition: the record id of the object of
    // `className` that `condition` (null: none) finds.  When none is found,
    // a condition is reported to the server as an error of the
    // transaction, and the answer is 0.
    LONG FindRecordId(const KCSmartPtr<NXCExpr>& condition, const KCString& className);

    // ---- Service calls (service/NXTrnServiceCalls.cpp) ---------------------
    //
    // One service call runs at a time.  Non-blocking calls that come while
    // one runs wait in the queue and then run, in order, on the thread of
    // the call before them.  A server error gives its code (a warning is
    // success) and reaches the session's event dispatch.

    // Makes a handle for the catalogue's service `name` and stores it
    // through `out`: 0, or -2 for a transaction not begun here, a catalogue
    // that cannot be read, an unknown name or no `out`.
    LONG NXCreateServiceInstance(const KCString& name, NXSERVICE_HDLS** out);
    // Starts a call of `service` (see NXSERVICEImpl::NXStartService).
    LONG SvcStartService(NXSERVICEImpl& service, NXArray<SvcArgVal> args);
    // Takes the calls of `run` out of the queue: they never run.
    void ForgetServiceCalls(const NXServiceRun& run);
    // Takes every call out of the queue, before the transaction waits for
    // its worker and goes: what waits never runs.
    void DropQueuedServiceCalls();

    // ---- Notifications of the server ------------------------------------
    //
    // Called by the session with its transaction lock held, which keeps the
    // transaction from going meanwhile.

    // A progress report for the callback of the commit or of the batch
    // being saved; empty when neither has one, the progress of a service
    // call running in the transaction then being kept with the call.
    NXProgressReport OnProgression(SHORT percent, const KCString& text);
    // The callback of a batch being saved in the transaction, for as long as
    // the save runs; null clears it.
    void SetProgressCallback(NXProgressCallback callback);
    // The lock and run status of a service call; without a service call
    // running in the transaction they change nothing.
    void OnLockStatus(NXSvcLockStatus status, const KCString& text);
    void OnRunStatus(NXSvcStatus status);
    void OnErrorAddedInTrn(LONG code, INT number, const KCString& message,
                           SQLErrorI::Severity severity, const KCString& uniqueCode, LONG objectId);
    // Removes the first error of that number, if any.
    void OnErrorDeletedFromTrn(INT number);

    // Copies taken under the transaction's lock.
    std::vector<NXTrnError> Errors() const;
    bool ErrorsPushed() const;
    bool IsOpen() const;
    bool IsBusy() const;

  protected:
    // Waits for the background work of this transaction and of those under
    // it, whose callbacks may still look the handle up.
    void FinishPendingWork() override;

  private:
    // The end of a commit whose statement left `error`: judges the outcome
    // (closed, open for the second phase, restarted), keeps the code it
    // answers and reports 100 percent to the commit's callback.  Runs on the
    // caller's thread or the worker's; the caller makes the transaction idle
    // afterwards.
    void FinishCommit(const SQLErrorPtr& error, bool restart, LONG phase);
    // Whether the server still lists the transaction after a commit with
    // restart.
    bool StillListed();
    // What a commit answers once it has ended: its error's code, else -2 for
    // errors left in the transaction, 1037 for warnings, else 0.
    LONG CommitOutcome();
    // The statement of asynchronous commits, prepared at the first one; null
    // when the server refuses it.
    SQLStatementI* AsyncCommitStatement(SQLErrorPtr& error);
    // Sets the commit's parameters on `statement`.
    bool BindCommit(SQLStatementI& statement, LONG phase, bool restart, bool progression,
                    SQLErrorPtr& error);
    // Claims the open transaction for a commit: 0, or -10 when a commit
    // runs, or -3 when it is no longer open.
    LONG ClaimIdle();
    // Clears the busy state and the commit's callback.
    void SetIdle();
    // Deletes everything made in the transaction, after waiting for the
    // background work of the transactions under it and for the calls that
    // other threads make on what goes.
    void DeleteOpenContents();
    // Waits for the workers of the transactions beneath this one.
    void JoinWorkersBeneath();

    // A service call waiting in the queue: the handle's run and its text.
    struct QueuedService {
        std::shared_ptr<NXServiceRun> run;
        KCString text;
    };

    // Service calls (service/NXTrnServiceCalls.cpp).
    LONG StartNonBlockingCall(const std::shared_ptr<NXServiceRun>& run, const KCString& text);
    LONG StartBlockingCall(const std::shared_ptr<NXServiceRun>& run, const KCString& text);
    // Claims the idle transaction for the call `run`; false when it is busy.
    bool ClaimForService(const std::shared_ptr<NXServiceRun>& run, bool onWorker);
    // Prepares the call and binds its transaction; false, with the cause
    // dispatched and kept in `error` and in the run, when that fails.
    bool PrepareServiceCall(NXServiceRun& run, bool blocking, const KCString& text,
                            SQLErrorPtr& error);
    // PrepareServiceCall for the current call; an exception that cuts it
    // short (an event callback's, on a broken connection) abandons the
    // calls before it goes on, so that no call stays current without a
    // thread that runs it: its handle's release would wait for it for ever.
    bool PrepareCurrentCall(NXServiceRun& run, bool blocking, const KCString& text,
                            SQLErrorPtr& error);
    // Runs `run` on the worker, and what queues behind it; false when no
    // thread can be had, every call then abandoned.
    bool StartServiceWorker(const std::shared_ptr<NXServiceRun>& run);
    // Runs `run` and every call queued behind it, on the calling thread.
    void CallService(std::shared_ptr<NXServiceRun> run);
    void RunServiceCall(NXServiceRun& run);
    // Waits for the server to report the end of the non-blocking call.
    void AwaitServiceEnd(NXServiceRun& run);
    void ReadReturnValue(NXServiceRun& run, SQLStatementI& statement);
    // Ends the current call (finished, or left without having run) and
    // prepares the next queued call that can be prepared, which becomes
    // current; null when none is left, the transaction then idle.
    std::shared_ptr<NXServiceRun> NextServiceCall(bool finished);
    // Ends the current call and every queued one as failed; the
    // transaction becomes idle.
    void AbandonServiceCalls(const SQLErrorPtr& error);

    // Reads the error list from the server while it does not push it.
    void DownloadTrnErrors();
    // 1 when any error has a severity for which `matches` is true.
    template <class Matches>
    int AnyError(Matches&& matches);
    // The server's row of this transaction in its list of transactions,
    // asked through `request`; null when there is none.  Runs under the
    // session's statement lock.
    KCSmartPtr<SQLCursorI> ListRow(NXServerRequest& request);
    LONG InstallLock(const NXTRNHDLImpl* unlockTransaction, UINT timeout,
                     const KCString* className);

    NXSESSIONImpl& session_;
    NXTRNHDLImpl* const parentTransaction_;
    const KCString name_;
    const bool notBegunHere_;
    std::atomic<LONG> useCount_{1};
    std::atomic<UserWord> userData_{0};
    // -1 unknown, else 0 or 1.
    std::atomic<int> versionState_{-1};

    const std::shared_ptr<NXTrnWorker> worker_ = std::make_shared<NXTrnWorker>();
    // Used by the worker only, one commit at a time.
    KCSmartPtr<SQLStatementI> asyncCommitStatement_;

    mutable KCCriticalSection lock_;
    bool errorsPushed_;
    std::vector<NXTrnError> errors_;
    bool open_ = true;
    bool busy_ = false;
    // The running commit is the worker's.
    bool onWorker_ = false;
    bool restarted_ = false;
    NXProgressCallback progressCallback_ = nullptr;
    SQLErrorPtr commitError_;
    LONG commitOutcome_ = NXRC_OK;
    // The service call that runs or is being prepared, and those that wait.
    std::shared_ptr<NXServiceRun> currentService_;
    std::deque<QueuedService> serviceQueue_;
};

#endif  // SQLMIDDLEWARE_NXTRNHDLIMPL_H_
