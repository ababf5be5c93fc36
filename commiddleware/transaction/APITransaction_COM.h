// The transaction proxy: a transaction whose operations are calls of the
// server's transaction interface, kept as an interface cookie so that any
// apartment may call it.  It is valid while it holds the interface; a
// rollback gives the interface up, a commit that ends the transaction keeps
// it but makes the transaction dead, and every operation that changes the
// server's state refuses a dead one with -3.
//
// A reported call (a commit with a callback or an asynchronous one, a batch
// creation) registers its progress callback for its duration; the server's
// progress reports for the transaction's handle reach OnReport on a
// dispatcher's thread, or on the caller's while it flushes its session's
// waiting notifications.  No lock of the transaction is held while a
// callback runs or while notifications are delivered, so that a callback
// may call back into the transaction (poll its own commit, commit again)
// from whichever thread it runs on.  What the call's own callback throws during such a
// flush passes on to the caller once the call has settled: a commit that
// ended has ended on the client too.  So does what the session's event
// callback throws there.  What another's callback throws there (another
// transaction's, another session's) is written to the console stream, as
// on a dispatcher's thread, and the call answers its own outcome.
#ifndef COMMIDDLEWARE_TRANSACTION_APITRANSACTION_COM_H_
#define COMMIDDLEWARE_TRANSACTION_APITRANSACTION_COM_H_

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <exception>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

#include "ComSupport.h"
#include "apartment/KCComGitPtr.h"
#include "events/NotificationDispatcher.h"
#include "interfaces/VSInterfaces.h"
#include "transaction/APITransaction.h"

class APIManager;
class APISession;
class APISession_COM;

class APITransaction_COM : public APITransaction, public VSReportTarget {
  public:
    // A root of `session` under `handle` (GetNewTrnHdl), named `name`, or
    // "ROOT" when `name` is null.  SetPtr registers it.
    APITransaction_COM(const APISession& session, NXTRNHDL_HDLS* handle, const OLECHAR* name);
    // Asks the server to start a child of `parent` named `name` with `flags`.
    // A started child has a new handle, the server's name for it and is
    // registered; a refused one is not, and its code becomes the parent's
    // start error.
    APITransaction_COM(KCSmartPtr<APITransaction> parent, LONG flags, const KCString& name);
    ~APITransaction_COM() override;

    // A handle for a transaction, root or child, from the handle counter of
    // every kind (NewComHandle), never given twice.
    static NXTRNHDL_HDLS* GetNewTrnHdl();
    // The registered transaction of that exact name, the one of the highest
    // handle when several have it; null when none.
    static KCSmartPtr<APITransaction_COM> GetAPIObject(const KCString& name);

    // Keeps `transaction` (replacing what was held) and registers this when
    // it is not null.
    void SetPtr(APIManager& manager, IKvsTransaction* transaction);
    void SetPtr(IKvsTransaction* transaction);
    // The interface for the calling apartment; null without one.
    com::Ptr<IKvsTransaction> GetPtr() const { return transaction_.GetPtr(); }
    // Gives the interface up.
    void ReleaseTransaction();
    // Null when the owning session is no longer registered.
    KCSmartPtr<APISession_COM> GetSessionObj() const;

    bool IsValid() const override { return transaction_.HasInterface(); }
    bool IsAlive() const { return IsValid() && !dead_; }

    // Refused with -3, before anything changes, once a release or rollback
    // of the transaction or of one above it has begun, and with -10 while
    // another commit of it runs.
    int Commit(NXCommitFlags flags, bool async, NXProgressCallback callback,
               UserWord userData) override;
    bool QueryAsyncIsFinished() override;
    int QueryAsyncReturnCode() override;
    // Keeps the code of a completing report, then calls the registered
    // callback with the report and the transaction's handle.  A transaction
    // released meanwhile goes once its completing report has been delivered.
    void OnReport(const VS_TransactionReport& report) override;

    // Whether a progress callback of a call of a transaction of `session`,
    // or of any session of `server`, runs on the calling thread.  Such a
    // session cannot be released from there: its release waits for the
    // callbacks that run.
    static bool ProgressCallbackRunsHere(NXSESSION_HDLS* session);
    static bool ProgressCallbackRunsHere(NXSERVER_HDLS* server);
    // Whether any progress callback runs on the calling thread.
    static bool AnyProgressCallbackRunsHere();

    // How long a synchronous commit with a callback waits for its completing
    // report, without news of a lost connection (ConnectionLoss.h), before
    // it asks whether the server can still be reached.
    static void SetCommitProbeInterval(std::chrono::milliseconds interval);

    // Whatever the server answers, the dependents are freed and the
    // interface given up.
    int Rollback() override;
    // Gives the handle up (FreeTransaction), unless the transaction cannot
    // go now: -10 from inside a progress callback of it, which the release
    // would have to wait for, while a synchronous commit of it or of one
    // under it runs, or a batch creation of it with a callback, and -3 once
    // another release or rollback has taken it.  The start of an
    // asynchronous commit is waited for.  An asynchronous commit with a
    // callback keeps the transaction and its handle until its completing
    // report has been delivered, so that the commit goes on and its
    // callback hears it end; the call waits only for the callbacks that run
    // as it begins.
    int ReleaseHandle();
    // Rolls back, then gives the handle up.  Where no rollback can be made
    // nothing happens: where ReleaseHandle refuses, and on a thread that
    // cannot reach the server, as its error event tells.  A committing
    // transaction is not rolled back; its handle goes as ReleaseHandle
    // takes it.
    void RollbackAndRelease();
    // From now on no commit of it begins.  Under the settling lock, so that
    // a free never meets a poll that takes a commit's outcome in.
    void FreeTransaction() override;
    int SetDescription(const KCString& text) override;
    LONG GetFlags() override;
    int Link(LONG recordId1, const KCString& index, LONG recordId2) override;
    int UnLink(LONG recordId1, const KCString& index, LONG recordId2) override;
    // A class that the session does not know goes to the server as no
    // table, for the server to answer.
    int UnLinkAll(const KCString& table, const KCString& index) override;
    int Lock(APITransaction* unlockWith, UINT timeout, const KCString* table) override;
    KCString OnExecuteScript(const KCString& script) override;

    // Rows that are not one value per field, flags that are not one per row
    // and sides of different lengths are refused with -2, unsent.
    int CreateNewObjects(const KCString& className, const std::vector<KCString>& fields,
                         const std::vector<std::vector<RecordField>>& rows,
                         const std::vector<bool>& rowFlags, NXProgressCallback callback,
                         ULONG& created) override;
    int CreateNewLinks(ULONG& created, const KCString& index, const std::vector<LONG>& left,
                       const std::vector<LONG>& right, bool searchIfExists,
                       NXProgressCallback callback) override;
    int CreateNewLinks(ULONG& created, const KCString& leftClass, const KCString& index,
                       const KCString& rightClass,
                       const std::vector<KCSmartPtr<APICondition>>& left,
                       const std::vector<KCSmartPtr<APICondition>>& right, bool searchIfExists,
                       NXProgressCallback callback) override;

  protected:
    void LoadLastErrors() override;
    // Takes the server's errors as the last ones; `end` ends the
    // transaction (its dependents freed, dead).  Under the settling lock.
    void PostCommit(const VS_ErrorInfoVector& record, bool end);
    // Registers `callback` unless one is registered (false then); a null
    // callback registers nothing.
    bool RegisterCallback(NXProgressCallback callback);
    // Releases the registration, then waits until the callback runs on no
    // other thread (ReleaseCallback, AwaitCallbacksElsewhere).
    void UnregisterCallback();
    // The session's waiting notifications, delivered on the calling thread.
    // What this transaction's callback or its session's event callback
    // throws there is kept in `thrown` (the first only), so that the call
    // settles what it does before it passes the exception on (RethrowKept);
    // what any other callback throws is written to the console stream.
    void ProcessWaitingNotifications(std::exception_ptr& thrown);
    static void RethrowKept(const std::exception_ptr& thrown);
    // Each reported call (a commit, a batch creation) starts with this, so
    // that a report that completed an earlier call is not taken for its own.
    void ClearCompletion();
    // The handle word that the server addresses this transaction's reports
    // to.
    LONG ReportHandle() const;

  private:
    // The result of `call` on the interface of the calling apartment;
    // CO_E_OBJNOTCONNECTED when the apartment cannot have it.
    template <class Call>
    HRESULT OnTransaction(Call call) const {
        com::Ptr<IKvsTransaction> transaction = GetPtr();
        return transaction ? call(*transaction.Get()) : CO_E_OBJNOTCONNECTED;
    }

    // What a commit whose code is `code` answers once its errors are taken
    // in, synchronously and as the return code of an asynchronous one: the
    // code, else -2 while the transaction keeps an error (a statement the
    // server refused), else 1037 while it keeps a warning, as on the SQL
    // road.
    int CommitAnswer(int code) const;
    // The road of Commit with a registered callback or asynchronous: an
    // asynchronous commit starts; a synchronous one waits for its outcome
    // and ends as the plain road does.
    int CommitReported(LONG kind, bool ends, bool async, NXProgressCallback callback,
                       UserWord userData, std::exception_ptr& thrown);
    // QueryAsyncIsFinished but for passing on what a callback threw.
    bool PollCommit(std::exception_ptr& thrown);
    // The part of PollCommit that takes in how the commit ended, once for
    // every poll that looks at the same time; `canArrive` was read before
    // the poll delivered what was queued.
    bool SettlePolled(bool canArrive);
    bool CallbackRegistered();
    // From now on no call of the registered callback begins.
    void ReleaseCallback();
    // ReleaseCallback for a call that ended without its completing report,
    // which is awaited no more.
    void EndUnreported();
    // Waits until the reports that other threads deliver as it begins have
    // been delivered; a callback that calls back into its transaction is not
    // waited for by the call it makes, nor is a report that begins later.
    void AwaitCallbacksElsewhere();
    // The same for the reports begun by the time `begun` was counted.
    void AwaitCallbacksElsewhere(std::unique_lock<std::mutex>& hold, std::uint64_t begun);
    // Whether a report of this transaction is delivered on the calling
    // thread.
    bool CallbackRunsHere();
    // A synchronous commit with a callback or a batch creation runs, which
    // its own caller ends.
    bool SynchronousReportedCallRuns();
    // FreeTransaction now, or once the completing report of the running
    // asynchronous commit has been delivered; after the reports begun by
    // `begun` that run elsewhere.
    void FreeOnceReported(std::uint64_t begun);

    // How a commit call's start went: begun (it runs until EndCommitCall),
    // refused, or left to take in the outcome of the asynchronous commit
    // without a callback that runs.
    enum class CommitStart { kBegun, kEnding, kRunning, kUnpolled };
    // Counts the call in this transaction and every one above it, unless a
    // release or rollback of one of them has begun, or another commit of
    // this one runs.
    CommitStart BeginCommitCall(bool async);
    void EndCommitCall();
    // What refuses a commit of `flags` before anything changes (0 when
    // nothing does): a transaction that is not alive, a kind of commit that
    // does not exist, a thread that cannot reach the server.
    int RefusedCommit(NXCommitFlags flags) const;
    static bool CommitKindExists(NXCommitFlags flags);
    // How an end (a release, a rollback) goes: refused, too late for a
    // transaction that another end has taken, or taken: from now on no
    // commit of it or of one under it begins, and it has left its parent.
    enum class EndStart { kRefused, kGone, kTaken };
    // Waits for the start of an asynchronous commit of this transaction or
    // of one under it on another thread.  A taken end has in `begun` the
    // count of the reports begun, and in `commitRuns` whether an
    // asynchronous commit of the transaction still runs, which no rollback
    // may undo.
    EndStart BeginEnd(std::uint64_t& begun, bool& commitRuns);
    // Counts the calling thread among those that deliver a report; the
    // callback to call, null when none is registered.
    NXProgressCallback EnterReport();
    // Counts it out again; true when the transaction is to be freed now.
    bool LeaveReport(bool completing);
    bool AsyncCommitRuns();
    // An asynchronous commit runs that registered no callback, and so
    // nothing refuses another commit but this.
    bool AsyncCommitWithoutCallbackRuns();

    enum class Waited {
        kReported,    // the completing report came
        kLost,        // the server can no longer be reached
        kUnreported,  // no report can come any more
    };
    // Waits for the completing report and gives its code, or the failure's
    // when the server can no longer be reached.  At every probe interval
    // it delivers what the session has queued itself, since no dispatcher
    // thread may be left to do it.  News of a lost connection makes it ask
    // at once.
    Waited WaitForCompletion(int& code, std::exception_ptr& thrown);
    // Whether the session's road can still bring the transaction's reports.
    bool ReportsCanArrive() const;
    // The code of the completing report, when it came.
    bool TakeCompletion(int& code);
    // Wakes the wait to ask its server.
    void HearConnectionLoss();
    // Waits one probe interval at most for the completing report; false
    // when it did not come.
    bool AwaitCompletion();
    // Asks the server once whether the commit finished, with its errors,
    // which become the last ones; a finished commit ends when `mayEnd` and
    // it was not restarted, and its completion code becomes its answer
    // (CommitAnswer).  A commit whose completing report never came takes its
    // code from what the server tells that the commit answered.  False when
    // the server says it has not finished or cannot say (*answer holds the
    // server's answer).
    bool FinishCommit(bool mayEnd, HRESULT* answer = nullptr);
    // Asks the server at every probe interval until the commit finished
    // and gives its code, or the failure's when the server cannot say.
    int SettleUnreported(bool mayEnd);
    // Registers `callback`, runs `call` with the report word (0 without a
    // callback), then delivers the session's waiting notifications; the
    // registration is released on every way out, and what a callback threw
    // passes on after that.
    int RunReported(NXProgressCallback callback, const std::function<HRESULT(LONG)>& call);

    KCComGitPtr<IKvsTransaction> transaction_;
    std::atomic<bool> dead_{false};

    // Guards the registration of the callback and the threads inside it.
    // Taken last and never held while anything else is called.
    std::mutex callbackLock_;
    std::condition_variable callbackLeft_;
    NXProgressCallback callback_ = nullptr;
    // Each report being delivered: its thread, and its place among the
    // reports begun.
    struct RunningReport {
        std::thread::id thread;
        std::uint64_t order;
    };
    std::vector<RunningReport> reportsRunning_;
    std::uint64_t reportsBegun_ = 0;
    // From the registration of a callback until the completing report of its
    // call has been delivered, or the call ended without one.
    bool reportsOutstanding_ = false;
    // The handle was released while reports were outstanding: it goes once
    // they have been delivered.
    bool releaseAsked_ = false;

    // Held while what the transaction holds changes with a commit's outcome
    // or with its end (a poll's taking the outcome in, a rollback, a free),
    // never while notifications are delivered.  Recursive: taking the
    // outcome in may raise an error event whose callback polls again.
    std::recursive_mutex settleLock_;

    // Under the tree lock: a release or rollback has taken the transaction,
    // or it is being freed.
    bool ending_ = false;
    // Under the tree lock: the commit calls that run on this transaction or
    // on one under it, each with its thread and whether it only starts an
    // asynchronous commit.
    struct CommitCall {
        const APITransaction_COM* transaction;
        std::thread::id thread;
        bool async;
    };
    std::vector<CommitCall> commitCalls_;
    // Under the tree lock: where this transaction's running commit call is
    // counted, itself first.
    std::vector<KCSmartPtr<APITransaction_COM>> commitLine_;

    std::mutex completionLock_;
    std::condition_variable completionChanged_;
    bool completed_ = false;
    int completionCode_ = 0;
    bool lossHeard_ = false;
    // An asynchronous commit started that no poll has yet seen end.
    bool asyncRuns_ = false;
    // That commit was made without a callback.
    bool asyncWithoutCallback_ = false;
};

#endif  // COMMIDDLEWARE_TRANSACTION_APITRANSACTION_COM_H_
