#include "transaction/APITransaction_COM.h"

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <exception>
#include <iterator>
#include <optional>
#include <utility>

#include "NXCallLog.h"
#include "records/VSRecords.h"
#include "registry/APIManager.h"
#include "registry/Shared.h"
#include "server/ComErrors.h"
#include "server/ConnectionLoss.h"
#include "session/APISession_COM.h"

namespace {

constexpr int kDefaultCode = -2;
constexpr int kNotAlive = -3;
// No class and no NN-link index bears an empty name: refused before the
// server is asked, as a name that is no such index.
constexpr int kNoSuchLinkIndex = -2;

}  // namespace

NXTRNHDL_HDLS* APITransaction_COM::GetNewTrnHdl() {
    return NewComHandle<NXTRNHDL_HDLS>();
}

APITransaction_COM::APITransaction_COM(const APISession& session, NXTRNHDL_HDLS* handle,
                                       const OLECHAR* name)
    : APITransaction(session.GetSessionHandle(), handle,
                     name != nullptr ? KCString(name) : KCString(u"ROOT")) {}

APITransaction_COM::APITransaction_COM(KCSmartPtr<APITransaction> parent, LONG flags,
                                       const KCString& name)
    : APITransaction(std::move(parent), name) {
    auto* parentCom = dynamic_cast<APITransaction_COM*>(GetParent().get());
    com::Ptr<IKvsTransaction> parentP = parentCom != nullptr ? parentCom->GetPtr() : nullptr;
    if (!parentP) {
        StartRefused(kNotAlive);
        return;
    }
    // The server may answer its own name through the same pointer; only a
    // name it answered is its to free.
    const KCString requested = name;
    OLECHAR* inOut = const_cast<OLECHAR*>(requested.c_str());
    com::Ptr<IKvsTransaction> child;
    const HRESULT hr = ObjectResult(parentP->StartChild(&inOut, flags, child.Out()), child);
    if (inOut != requested.c_str()) {
        if (inOut != nullptr) {
            SetName(KCString(inOut));
        }
        CoTaskMemFree(inOut);
    }
    const int code = MapHRESULTToErrorCode(hr, kDefaultCode);
    if (!child) {
        StartRefused(code);
        return;
    }
    SetStartError(code);
    SetHandle(GetNewTrnHdl());
    SetPtr(child.Get());
}

APITransaction_COM::~APITransaction_COM() {
    KillDependents();
    dead_ = false;
    transaction_.Unlink();
}

KCSmartPtr<APITransaction_COM> APITransaction_COM::GetAPIObject(const KCString& name) {
    KCSmartPtr<APITransaction_COM> found;
    Shared::Instance().ForEach(ComHandleKind::Transaction, [&](APIBase& object) {
        auto* transaction = dynamic_cast<APITransaction_COM*>(&object);
        if (transaction != nullptr && transaction->GetName().Compare(name, KCString::kExact) == 0) {
            found = transaction;
        }
    });
    return found;
}

void APITransaction_COM::SetPtr(APIManager& manager, IKvsTransaction* transaction) {
    manager.SetApiMgrP(*this);
    SetPtr(transaction);
}

void APITransaction_COM::SetPtr(IKvsTransaction* transaction) {
    transaction_ = transaction;
    if (transaction != nullptr) {
        MarkAsValid();
    }
}

void APITransaction_COM::ReleaseTransaction() {
    if (IsValid()) {
        dead_ = false;
    }
    SetPtr(nullptr);
}

KCSmartPtr<APISession_COM> APITransaction_COM::GetSessionObj() const {
    return ::GetAPIObject<APISession_COM>(GetSessionHandle());
}

int APITransaction_COM::Rollback() {
    if (!IsAlive()) {
        return kNotAlive;
    }
    const HRESULT hr = OnTransaction([](IKvsTransaction& t) { return t.Rollback(); });
    // The transaction ends here whatever the server said, also when mapping
    // the answer raises an error event.
    {
        std::lock_guard<std::recursive_mutex> settling(settleLock_);
        KillDependents();
        SetPtr(nullptr);
        MakeErrorsFinal();
    }
    return MapHRESULTToErrorCode(hr, kDefaultCode);
}

int APITransaction_COM::SetDescription(const KCString& text) {
    if (!IsAlive()) {
        return kNotAlive;
    }
    return MapHRESULTToErrorCode(
        OnTransaction([&](IKvsTransaction& t) { return t.SetDescription(text.c_str()); }),
        kDefaultCode);
}

LONG APITransaction_COM::GetFlags() {
    LONG flags = 0;
    const HRESULT hr = OnTransaction([&](IKvsTransaction& t) { return t.GetFlags(&flags); });
    MapHRESULTToErrorCode(hr, kDefaultCode);
    // A refused call may have written anything: only an answer is a flag
    // word.
    return FAILED(hr) ? 0 : flags;
}

int APITransaction_COM::Link(LONG recordId1, const KCString& index, LONG recordId2) {
    if (!IsAlive()) {
        return kNotAlive;
    }
    if (index.empty()) {
        return kNoSuchLinkIndex;
    }
    return MapHRESULTToErrorCode(OnTransaction([&](IKvsTransaction& t) {
                                     return t.Link(recordId1, index.c_str(), recordId2);
                                 }),
                                 kDefaultCode);
}

int APITransaction_COM::UnLink(LONG recordId1, const KCString& index, LONG recordId2) {
    if (!IsAlive()) {
        return kNotAlive;
    }
    if (index.empty()) {
        return kNoSuchLinkIndex;
    }
    return MapHRESULTToErrorCode(OnTransaction([&](IKvsTransaction& t) {
                                     return t.Unlink(recordId1, index.c_str(), recordId2);
                                 }),
                                 kDefaultCode);
}

int APITransaction_COM::UnLinkAll(const KCString& table, const KCString& index) {
    if (!IsAlive()) {
        return kNotAlive;
    }
    if (table.empty() || index.empty()) {
        return kNoSuchLinkIndex;
    }
    KCSmartPtr<APISession_COM> session = GetSessionObj();
    com::Ptr<IKvsTable> tableP = session ? session->FindTable(table) : nullptr;
    return MapHRESULTToErrorCode(
        OnTransaction([&](IKvsTransaction& t) { return t.UnlinkAll(tableP.Get(), index.c_str()); }),
        kDefaultCode);
}

int APITransaction_COM::Lock(APITransaction* unlockWith, UINT timeout, const KCString* table) {
    auto* other = dynamic_cast<APITransaction_COM*>(unlockWith);
    com::Ptr<IKvsTransaction> otherP = other != nullptr ? other->GetPtr() : nullptr;
    const LONG limit = static_cast<LONG>(timeout);
    const HRESULT hr = OnTransaction([&](IKvsTransaction& t) {
        return table == nullptr ? t.LockDatabase(otherP.Get(), limit)
                                : t.LockTable(otherP.Get(), limit, table->c_str());
    });
    return MapHRESULTToErrorCode(hr, kDefaultCode);
}

KCString APITransaction_COM::OnExecuteScript(const KCString& script) {
    if (!IsAlive()) {
        return KCString();
    }
    OLECHAR* answer = nullptr;
    const HRESULT hr =
        OnTransaction([&](IKvsTransaction& t) { return t.ExecuteScript(script.c_str(), &answer); });
    KCString result;
    if (SUCCEEDED(hr) && answer != nullptr) {
        result = KCString(answer);
    }
    CoTaskMemFree(answer);
    MapHRESULTToErrorCode(hr, kDefaultCode);
    return result;
}

void APITransaction_COM::LoadLastErrors() {
    if (!IsValid()) {
        return;
    }
    ComRetVal<VS_ErrorInfoVector> records;
    // What the record holds decides, whatever the call answered.
    OnTransaction([&](IKvsTransaction& t) { return t.GetLastErrors(records.Out()); });
    ConvertErrors(records.Get());
}

namespace {

constexpr int kCommitInProgress = -10;

std::atomic<std::chrono::milliseconds::rep> commitProbeMs{1000};

// Told, under the tree lock, when a commit call ends: an end that waits for
// the start of an asynchronous commit looks again.
std::condition_variable commitCallEnded;

// The sessions whose transactions' progress callbacks run on this thread,
// innermost last.
thread_local std::vector<NXSESSION_HDLS*> sessionsReportingHere;

// Runs `undo` on the way out unless it was kept.
template <class Undo>
class UndoUnlessKept {
  public:
    explicit UndoUnlessKept(Undo undo) : undo_(std::move(undo)) {}
    ~UndoUnlessKept() {
        if (!kept_) {
            undo_();
        }
    }
    UndoUnlessKept(const UndoUnlessKept&) = delete;
    UndoUnlessKept& operator=(const UndoUnlessKept&) = delete;

    void Keep() { kept_ = true; }

  private:
    Undo undo_;
    bool kept_ = false;
};

}  // namespace

bool APITransaction_COM::ProgressCallbackRunsHere(NXSESSION_HDLS* session) {
    return std::find(sessionsReportingHere.begin(), sessionsReportingHere.end(), session) !=
           sessionsReportingHere.end();
}

bool APITransaction_COM::AnyProgressCallbackRunsHere() {
    return !sessionsReportingHere.empty();
}

bool APITransaction_COM::ProgressCallbackRunsHere(NXSERVER_HDLS* server) {
    return std::any_of(sessionsReportingHere.begin(), sessionsReportingHere.end(),
                       [server](NXSESSION_HDLS* session) {
                           const KCSmartPtr<APISession> found = ::GetAPIObject<APISession>(session);
                           return found && found->GetServerHandle() == server;
                       });
}

void APITransaction_COM::SetCommitProbeInterval(std::chrono::milliseconds interval) {
    commitProbeMs.store(interval.count());
}

bool APITransaction_COM::RegisterCallback(NXProgressCallback callback) {
    std::lock_guard<std::mutex> hold(callbackLock_);
    if (callback_ != nullptr) {
        return false;
    }
    callback_ = callback;
    if (callback != nullptr) {
        reportsOutstanding_ = true;
    }
    return true;
}

void APITransaction_COM::UnregisterCallback() {
    ReleaseCallback();
    std::unique_lock<std::mutex> hold(callbackLock_);
    AwaitCallbacksElsewhere(hold, reportsBegun_);
    reportsOutstanding_ = false;
}

void APITransaction_COM::ReleaseCallback() {
    std::lock_guard<std::mutex> hold(callbackLock_);
    callback_ = nullptr;
}

void APITransaction_COM::EndUnreported() {
    std::lock_guard<std::mutex> hold(callbackLock_);
    callback_ = nullptr;
    reportsOutstanding_ = false;
}

void APITransaction_COM::AwaitCallbacksElsewhere() {
    std::unique_lock<std::mutex> hold(callbackLock_);
    AwaitCallbacksElsewhere(hold, reportsBegun_);
}

void APITransaction_COM::AwaitCallbacksElsewhere(std::unique_lock<std::mutex>& hold,
                                                 std::uint64_t begun) {
    const std::thread::id self = std::this_thread::get_id();
    callbackLeft_.wait(hold, [this, self, begun] {
        return std::none_of(reportsRunning_.begin(), reportsRunning_.end(),
                            [self, begun](const RunningReport& report) {
                                return report.thread != self && report.order <= begun;
                            });
    });
}

bool APITransaction_COM::CallbackRegistered() {
    std::lock_guard<std::mutex> hold(callbackLock_);
    return callback_ != nullptr;
}

bool APITransaction_COM::CallbackRunsHere() {
    const std::thread::id self = std::this_thread::get_id();
    std::lock_guard<std::mutex> hold(callbackLock_);
    return std::any_of(reportsRunning_.begin(), reportsRunning_.end(),
                       [self](const RunningReport& report) { return report.thread == self; });
}

bool APITransaction_COM::SynchronousReportedCallRuns() {
    return CallbackRegistered() && !AsyncCommitRuns();
}

APITransaction_COM::CommitStart APITransaction_COM::BeginCommitCall(bool async) {
    // Each of them is held by the one below it while the lock is held.
    std::vector<KCSmartPtr<APITransaction_COM>> line;
    std::lock_guard<std::mutex> tree(TreeLock());
    for (auto* above = this; above != nullptr;
         above = dynamic_cast<APITransaction_COM*>(above->GetParent().get())) {
        if (above->ending_) {
            return CommitStart::kEnding;
        }
        line.emplace_back(above);
    }
    // A registered callback is another commit's that runs, or a batch
    // creation's.
    const bool running =
        CallbackRegistered() ||
        std::any_of(commitCalls_.begin(), commitCalls_.end(),
                    [this](const CommitCall& call) { return call.transaction == this; });
    if (running) {
        return CommitStart::kRunning;
    }
    if (AsyncCommitWithoutCallbackRuns()) {
        return CommitStart::kUnpolled;
    }
    for (const KCSmartPtr<APITransaction_COM>& counted : line) {
        counted->commitCalls_.push_back({this, std::this_thread::get_id(), async});
    }
    commitLine_ = std::move(line);
    return CommitStart::kBegun;
}

void APITransaction_COM::EndCommitCall() {
    // Let go of once the lock is left: one of them may go with it.
    std::vector<KCSmartPtr<APITransaction_COM>> line;
    {
        std::lock_guard<std::mutex> tree(TreeLock());
        for (const KCSmartPtr<APITransaction_COM>& counted : commitLine_) {
            std::erase_if(counted->commitCalls_,
                          [this](const CommitCall& call) { return call.transaction == this; });
        }
        line.swap(commitLine_);
    }
    commitCallEnded.notify_all();
}

APITransaction_COM::EndStart APITransaction_COM::BeginEnd(std::uint64_t& begun, bool& commitRuns) {
    KCSmartPtr<APITransaction> parent;
    std::unique_lock<std::mutex> tree(TreeLock());
    // A commit call on this thread is one whose error event or callback
    // ends the transaction: it cannot be waited for.
    const std::thread::id self = std::this_thread::get_id();
    for (;;) {
        if (ending_) {
            return EndStart::kGone;
        }
        const bool refused =
            CallbackRunsHere() ||
            std::any_of(commitCalls_.begin(), commitCalls_.end(), [self](const CommitCall& call) {
                return call.thread == self || !call.async;
            });
        if (refused) {
            return EndStart::kRefused;
        }
        if (commitCalls_.empty()) {
            break;
        }
        commitCallEnded.wait(tree);
    }
    if (SynchronousReportedCallRuns()) {
        return EndStart::kRefused;
    }
    // Out of its parent on the caller's thread, whose tree that is: a
    // delivery that frees it later touches nothing but its own.
    ending_ = true;
    DetachLocked(parent);
    // A commit runs until its completing report has been delivered, also
    // once a poll, or a callback that asks for its code, has taken it in.
    bool reportsPending = false;
    {
        std::lock_guard<std::mutex> hold(callbackLock_);
        begun = reportsBegun_;
        reportsPending = reportsOutstanding_ || !reportsRunning_.empty();
    }
    commitRuns = reportsPending || AsyncCommitRuns();
    return EndStart::kTaken;
}

int APITransaction_COM::ReleaseHandle() {
    std::uint64_t begun = 0;
    bool commitRuns = false;
    switch (BeginEnd(begun, commitRuns)) {
        case EndStart::kRefused:
            return kCommitInProgress;
        case EndStart::kGone:
            return kNotAlive;
        case EndStart::kTaken:
            break;
    }
    FreeOnceReported(begun);
    return NXRC_OK;
}

void APITransaction_COM::RollbackAndRelease() {
    // A thread that never entered COM cannot reach the server; the
    // transaction stays whole for one that can.
    if (IsAlive() && !GetPtr()) {
        MapHRESULTToErrorCode(CO_E_OBJNOTCONNECTED, kDefaultCode);
        return;
    }
    std::uint64_t begun = 0;
    bool commitRuns = false;
    if (BeginEnd(begun, commitRuns) != EndStart::kTaken) {
        return;
    }
    if (commitRuns) {
        FreeOnceReported(begun);
        return;
    }
    // The handle goes whatever the server answers, also when its failure is
    // thrown as an error event for want of a process-wide callback.
    try {
        Rollback();
    } catch (...) {
        FreeTransaction();
        throw;
    }
    FreeTransaction();
}

void APITransaction_COM::FreeOnceReported(std::uint64_t begun) {
    bool kept = false;
    {
        std::unique_lock<std::mutex> hold(callbackLock_);
        AwaitCallbacksElsewhere(hold, begun);
        kept = reportsOutstanding_ || !reportsRunning_.empty();
        releaseAsked_ = kept;
    }
    if (!kept) {
        FreeTransaction();
    }
}

void APITransaction_COM::FreeTransaction() {
    // Freed with its parent or its session, it is ending as if released: a
    // commit that looked it up before its handle went is refused.
    {
        std::lock_guard<std::mutex> tree(TreeLock());
        ending_ = true;
    }
    std::lock_guard<std::recursive_mutex> settling(settleLock_);
    APITransaction::FreeTransaction();
}

bool APITransaction_COM::AsyncCommitRuns() {
    std::lock_guard<std::mutex> hold(completionLock_);
    return asyncRuns_;
}

bool APITransaction_COM::AsyncCommitWithoutCallbackRuns() {
    std::lock_guard<std::mutex> hold(completionLock_);
    return asyncRuns_ && asyncWithoutCallback_;
}

void APITransaction_COM::ProcessWaitingNotifications(std::exception_ptr& thrown) {
    // Only what is this call's own passes on to it: its session's events and
    // its transaction's reports.
    const NotificationDispatcher::Caller caller(
        static_cast<LONG>(reinterpret_cast<std::uintptr_t>(GetSessionHandle())), ReportHandle());
    try {
        if (KCSmartPtr<APISession_COM> session = GetSessionObj()) {
            session->ProcessWaitingNotifications();
        }
    } catch (...) {
        if (!thrown) {
            thrown = std::current_exception();
        }
    }
}

void APITransaction_COM::RethrowKept(const std::exception_ptr& thrown) {
    if (thrown) {
        std::rethrow_exception(thrown);
    }
}

void APITransaction_COM::ClearCompletion() {
    std::lock_guard<std::mutex> hold(completionLock_);
    completed_ = false;
    completionCode_ = 0;
    lossHeard_ = false;
}

void APITransaction_COM::HearConnectionLoss() {
    std::lock_guard<std::mutex> hold(completionLock_);
    lossHeard_ = true;
    completionChanged_.notify_all();
}

LONG APITransaction_COM::ReportHandle() const {
    return static_cast<LONG>(reinterpret_cast<std::uintptr_t>(GetHandle()));
}

void APITransaction_COM::PostCommit(const VS_ErrorInfoVector& record, bool end) {
    std::lock_guard<std::recursive_mutex> settling(settleLock_);
    ConvertErrors(record);
    if (end) {
        KillDependents();
        dead_ = true;
    }
    MakeErrorsFinal();
}

bool APITransaction_COM::CommitKindExists(NXCommitFlags flags) {
    // One that does not exist commits nothing, rather than a plain commit
    // the caller never asked for.
    return flags >= NXCF_COMMIT && flags <= NXCF_SECOND_PHASE;
}

int APITransaction_COM::RefusedCommit(NXCommitFlags flags) const {
    if (!IsAlive()) {
        return kNotAlive;
    }
    if (!CommitKindExists(flags)) {
        return NXRC_UNDEFINED_ERROR;
    }
    // A thread that never entered COM cannot reach the server: refused
    // before anything changes, so that the transaction stays whole for a
    // thread that can.
    if (!GetPtr()) {
        return MapHRESULTToErrorCode(CO_E_OBJNOTCONNECTED, kDefaultCode);
    }
    return NXRC_OK;
}

int APITransaction_COM::Commit(NXCommitFlags flags, bool async, NXProgressCallback callback,
                               UserWord userData) {
    // What the caller alone decides is refused at once; the transaction is
    // looked at only once the call is counted, when no end of it can run
    // any more.
    if (dead_) {
        return kNotAlive;
    }
    if (!CommitKindExists(flags)) {
        return NXRC_UNDEFINED_ERROR;
    }
    switch (BeginCommitCall(async)) {
        case CommitStart::kBegun:
            break;
        case CommitStart::kEnding:
            return kNotAlive;
        case CommitStart::kRunning:
            return kCommitInProgress;
        case CommitStart::kUnpolled: {
            // An asynchronous commit without a callback registers nothing,
            // yet the transaction is its own until it has ended: sent now,
            // this commit would be refused by the server and take the place
            // of that commit's outcome.  Once it has ended, this call takes
            // its outcome in as a poll would.
            if (const int refused = RefusedCommit(flags); refused != NXRC_OK) {
                return refused;
            }
            std::exception_ptr thrown;
            return PollCommit(thrown) ? QueryAsyncReturnCode() : kCommitInProgress;
        }
    }
    // The call runs until it returns, whichever way: a release or rollback
    // meanwhile is refused, or waits for the start of an asynchronous one.
    UndoUnlessKept callEnds([this] { EndCommitCall(); });
    if (const int refused = RefusedCommit(flags); refused != NXRC_OK) {
        return refused;
    }
    if (!RegisterCallback(callback)) {
        return kCommitInProgress;
    }
    // The commit writes every object made in the transaction, as over SQL,
    // where an object is made on the server when it is made; one the server
    // cannot make refuses the commit, which sends nothing then.
    if (const int made = MakeNewObjects(); made != 0) {
        if (callback != nullptr) {
            UnregisterCallback();
        }
        return made;
    }
    // The four kinds of commit are the server's, by the same numbers.
    const auto kind = static_cast<LONG>(flags);
    const bool ends = flags != NXCF_FIRST_PHASE;
    if (!async && callback == nullptr) {
        ComRetVal<VS_ErrorInfoVector> errors;
        const int code = MapHRESULTToErrorCode(
            OnTransaction([&](IKvsTransaction& t) { return t.Commit(kind, errors.Out()); }),
            kDefaultCode);
        PostCommit(errors.Get(), ends && code != NXRC_TRN_RESTARTED);
        return CommitAnswer(code);
    }
    std::exception_ptr thrown;
    const int code = CommitReported(kind, ends, async, callback, userData, thrown);
    RethrowKept(thrown);
    return code;
}

int APITransaction_COM::CommitReported(LONG kind, bool ends, bool async,
                                       NXProgressCallback callback, UserWord userData,
                                       std::exception_ptr& thrown) {
    // A registration is released on every way out, a thrown error event
    // included; only a started asynchronous commit keeps it for the polling
    // to release.  Were it kept, every later commit of the transaction
    // would be refused.
    UndoUnlessKept registration([this, callback] {
        if (callback != nullptr) {
            UnregisterCallback();
        }
    });
    ClearCompletion();
    // Heard from before the start, so that a loss met meanwhile still ends
    // the wait.
    std::optional<ConnectionLossWatch> lossWatch;
    if (!async) {
        lossWatch.emplace([this] { HearConnectionLoss(); });
    }
    // An asynchronous commit runs from before the server is asked: its
    // reports may reach its callback, which may ask for its code, before
    // the start has returned here.
    UndoUnlessKept unstarted([this, async] {
        if (async) {
            std::lock_guard<std::mutex> hold(completionLock_);
            asyncRuns_ = false;
        }
    });
    if (async) {
        std::lock_guard<std::mutex> hold(completionLock_);
        asyncRuns_ = true;
        asyncWithoutCallback_ = callback == nullptr;
    }
    int code = MapHRESULTToErrorCode(OnTransaction([&](IKvsTransaction& t) {
                                         return t.CommitWithReports(kind, userData, ReportHandle());
                                     }),
                                     kDefaultCode);
    if (async) {
        if (code == 0) {
            registration.Keep();
            unstarted.Keep();
        }
        return code;
    }
    if (code != 0) {
        return code;
    }
    const Waited waited = WaitForCompletion(code, thrown);
    if (waited == Waited::kLost) {
        return code;
    }
    ProcessWaitingNotifications(thrown);
    if (waited == Waited::kUnreported) {
        return SettleUnreported(ends);
    }
    FinishCommit(ends);
    return CommitAnswer(code);
}

int APITransaction_COM::CommitAnswer(int code) const {
    // Written while it holds errors: no plain success.  Written with
    // warnings: a success that says so, so that the caller reads them.
    if (code != NXRC_OK) {
        return code;
    }
    return KeepsErrors() ? NXRC_UNDEFINED_ERROR : KeepsWarnings() ? NXRC_COMMIT_WARNINGS : NXRC_OK;
}

int APITransaction_COM::RunReported(NXProgressCallback callback,
                                    const std::function<HRESULT(LONG)>& call) {
    if (!RegisterCallback(callback)) {
        return kCommitInProgress;
    }
    std::exception_ptr thrown;
    int code = 0;
    {
        UndoUnlessKept registration([this, callback] {
            if (callback != nullptr) {
                UnregisterCallback();
            }
        });
        if (callback != nullptr) {
            ClearCompletion();
        }
        code = MapHRESULTToErrorCode(call(callback != nullptr ? ReportHandle() : 0), kDefaultCode);
        ProcessWaitingNotifications(thrown);
        // A pull-mode session's poller may not yet have fetched the reports
        // of a call that has returned, and the registration goes next: they
        // would be dropped, the completing one with them.  The wait is
        // bounded, for a server that does not complete its reports.
        if (callback != nullptr && code == 0 && AwaitCompletion()) {
            ProcessWaitingNotifications(thrown);
        }
    }
    RethrowKept(thrown);
    return code;
}

bool APITransaction_COM::AwaitCompletion() {
    std::unique_lock<std::mutex> hold(completionLock_);
    completionChanged_.wait_for(hold, std::chrono::milliseconds(commitProbeMs.load()),
                                [this] { return completed_ || lossHeard_; });
    return completed_;
}

APITransaction_COM::Waited APITransaction_COM::WaitForCompletion(int& code,
                                                                 std::exception_ptr& thrown) {
    for (;;) {
        {
            std::unique_lock<std::mutex> hold(completionLock_);
            completionChanged_.wait_for(hold, std::chrono::milliseconds(commitProbeMs.load()),
                                        [this] { return completed_ || lossHeard_; });
            lossHeard_ = false;
        }
        // Read before the flush: a road that has ended queued all it will
        // ever bring before it ended.
        const bool canArrive = ReportsCanArrive();
        // The dispatcher's thread may be gone (it did not start, or it was
        // shut down), and then nothing but this delivers the queued reports.
        ProcessWaitingNotifications(thrown);
        if (TakeCompletion(code)) {
            return Waited::kReported;
        }
        if (!canArrive) {
            return Waited::kUnreported;
        }
        // A loss heard of, which may be another server's, or a long
        // silence: the server is asked for something cheap, and a
        // connection that is gone ends the wait.
        LONG flags = 0;
        const HRESULT hr = OnTransaction([&](IKvsTransaction& t) { return t.GetFlags(&flags); });
        if (IsConnectionLost(hr)) {
            code = MapHRESULTToErrorCode(hr, kDefaultCode);
            return Waited::kLost;
        }
    }
}

bool APITransaction_COM::ReportsCanArrive() const {
    const KCSmartPtr<APISession_COM> session = GetSessionObj();
    return session && session->NotificationsCanArrive();
}

bool APITransaction_COM::TakeCompletion(int& code) {
    std::lock_guard<std::mutex> hold(completionLock_);
    if (completed_) {
        code = completionCode_;
    }
    return completed_;
}

bool APITransaction_COM::FinishCommit(bool mayEnd, HRESULT* answer) {
    ComRetVal<VS_ErrorInfoVector> errors;
    BYTE finished = 0;
    HRESULT commitResult = S_OK;
    // The finished byte decides, whatever the call answered.
    const HRESULT hr = OnTransaction([&](IKvsTransaction& t) {
        return t.IsCommitFinished(errors.Out(), &finished, &commitResult);
    });
    if (answer != nullptr) {
        *answer = hr;
    }
    if (finished == 0) {
        return false;
    }
    bool reported = false;
    {
        std::lock_guard<std::mutex> hold(completionLock_);
        reported = completed_;
    }
    // Without its completing report the commit has the code of what the
    // server answered for it, mapped as the plain commit's answer is.
    const int unreported = reported ? 0 : MapHRESULTToErrorCode(commitResult, kDefaultCode);
    int code = 0;
    {
        std::lock_guard<std::mutex> hold(completionLock_);
        if (!completed_) {
            completed_ = true;
            completionCode_ = unreported;
        }
        code = completionCode_;
    }
    PostCommit(errors.Get(), mayEnd && code != NXRC_TRN_RESTARTED);
    // From here on the code is what the commit answers.
    const int committed = CommitAnswer(code);
    std::lock_guard<std::mutex> hold(completionLock_);
    completionCode_ = committed;
    return true;
}

int APITransaction_COM::SettleUnreported(bool mayEnd) {
    for (;;) {
        HRESULT hr = S_OK;
        int code = 0;
        if (FinishCommit(mayEnd, &hr) && TakeCompletion(code)) {
            return code;
        }
        if (FAILED(hr)) {
            return MapHRESULTToErrorCode(hr, kDefaultCode);
        }
        std::unique_lock<std::mutex> hold(completionLock_);
        completionChanged_.wait_for(hold, std::chrono::milliseconds(commitProbeMs.load()),
                                    [this] { return lossHeard_; });
        lossHeard_ = false;
    }
}

bool APITransaction_COM::QueryAsyncIsFinished() {
    std::exception_ptr thrown;
    const bool finished = PollCommit(thrown);
    RethrowKept(thrown);
    return finished;
}

bool APITransaction_COM::PollCommit(std::exception_ptr& thrown) {
    const bool registered = CallbackRegistered();
    // A callback registered without an asynchronous commit is another
    // call's, a synchronous commit or a batch creation that runs: its own
    // caller takes its outcome in.
    if (registered && !AsyncCommitRuns()) {
        return false;
    }
    // As the synchronous wait: the queue is delivered here, and once no
    // report can come the server settles the commit.  It is delivered
    // before the outcome is looked at and outside every lock of the
    // transaction, since a callback that runs meanwhile, here or on a
    // dispatcher's thread, may poll this commit itself.
    bool canArrive = false;
    if (registered) {
        canArrive = ReportsCanArrive();
        ProcessWaitingNotifications(thrown);
    }
    const bool finished = SettlePolled(canArrive);
    // The commit has ended for the caller once its callback runs nowhere
    // else any more.
    if (finished) {
        AwaitCallbacksElsewhere();
    }
    return finished;
}

bool APITransaction_COM::SettlePolled(bool canArrive) {
    std::lock_guard<std::recursive_mutex> settling(settleLock_);
    // A callback registered and no completing report heard: only the server
    // can tell that the commit ended, and until it has, the registration
    // stays, so that other commits are refused and the return code says
    // that the commit runs.
    bool awaitsServer = false;
    if (CallbackRegistered()) {
        int code = 0;
        const bool reported = TakeCompletion(code);
        if (!reported && canArrive) {
            return false;
        }
        if (reported) {
            ReleaseCallback();
        }
        awaitsServer = !reported;
    }
    // Released once the server has told, also when what it told cannot be
    // taken in (the mapping of a failure throws its event without a
    // process-wide callback).
    UndoUnlessKept registration([this, awaitsServer] {
        if (awaitsServer) {
            EndUnreported();
        }
    });
    UndoUnlessKept ended([this] {
        std::lock_guard<std::mutex> hold(completionLock_);
        asyncRuns_ = false;
    });
    if (!IsAlive()) {
        return true;
    }
    HRESULT hr = S_OK;
    if (FinishCommit(true, &hr)) {
        return true;
    }
    if (SUCCEEDED(hr)) {
        registration.Keep();
        ended.Keep();
        return false;
    }
    // The server cannot say, so no later poll could learn more: the commit
    // ends with the failure, as the synchronous wait does.
    const int code = MapHRESULTToErrorCode(hr, kDefaultCode);
    std::lock_guard<std::mutex> hold(completionLock_);
    if (!completed_) {
        completed_ = true;
        completionCode_ = code;
    }
    return true;
}

int APITransaction_COM::QueryAsyncReturnCode() {
    // Once its callback has been told that the commit completed, the commit
    // is taken in as a poll takes it in, and the code is its outcome; a
    // thread that cannot reach the server leaves it for one that can.
    if (CallbackRegistered()) {
        int code = 0;
        if (!AsyncCommitRuns() || !TakeCompletion(code) || !GetPtr()) {
            return kDefaultCode;
        }
        SettlePolled(false);
    }
    std::lock_guard<std::mutex> completion(completionLock_);
    return completionCode_;
}

void APITransaction_COM::OnReport(const VS_TransactionReport& report) {
    // Counted among the running reports before the waiter is woken, so that
    // the completing report reaches the callback before the caller's
    // release of the registration returns.
    const NXProgressCallback callback = EnterReport();
    const bool completing = report.complete != 0;
    std::exception_ptr thrown;
    try {
        // The completing code is kept also without a callback, so that an
        // asynchronous commit without one still learns how it ended.
        if (completing) {
            std::lock_guard<std::mutex> hold(completionLock_);
            completed_ = true;
            completionCode_ = report.result1;
            completionChanged_.notify_all();
        }
        if (callback != nullptr) {
            sessionsReportingHere.push_back(GetSessionHandle());
            UndoUnlessKept left([] { sessionsReportingHere.pop_back(); });
            const NXChar* text = report.text != nullptr ? report.text : u"";
            const auto handle = reinterpret_cast<UserWord>(GetHandle());
            // The text is wide in either string mode, so the log must not
            // read it as an API string.
            NXLogProgression(report.percent, KCString(text), completing ? 1 : 0,
                             [&] { callback(report.percent, text, completing ? 1 : 0, handle); });
        }
    } catch (...) {
        thrown = std::current_exception();
    }
    if (LeaveReport(completing)) {
        FreeTransaction();
    }
    RethrowKept(thrown);
}

NXProgressCallback APITransaction_COM::EnterReport() {
    std::lock_guard<std::mutex> hold(callbackLock_);
    reportsRunning_.push_back({std::this_thread::get_id(), ++reportsBegun_});
    return callback_;
}

bool APITransaction_COM::LeaveReport(bool completing) {
    const std::thread::id self = std::this_thread::get_id();
    std::lock_guard<std::mutex> hold(callbackLock_);
    // The innermost of this thread's reports is the one that leaves.
    const auto leaving =
        std::find_if(reportsRunning_.rbegin(), reportsRunning_.rend(),
                     [self](const RunningReport& report) { return report.thread == self; });
    reportsRunning_.erase(std::next(leaving).base());
    if (completing) {
        reportsOutstanding_ = false;
    }
    callbackLeft_.notify_all();
    const bool free = releaseAsked_ && !reportsOutstanding_ && reportsRunning_.empty();
    if (free) {
        releaseAsked_ = false;
    }
    return free;
}
