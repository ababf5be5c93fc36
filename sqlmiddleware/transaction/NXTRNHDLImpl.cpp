/*
 * Keeps the local state of a transaction and turns what the server reports into changes of it. The
 * constructor registers the object with its session and the destructor undoes this in a fixed
 * order: wait for workers, delete children, leave the session, then close on the server if that is
 * still due. Progress takes two steps: OnProgression builds a report under the transaction's lock,
 * and Deliver later calls the callback without it. While a callback runs, a per-thread list
 * records it, so that calls made from inside it can be recognised.
 */
#include "transaction/NXTRNHDLImpl.h"

#include <algorithm>
#include <vector>

#include "NXCallLog.h"
#include "NXMiddlewareRows.h"
#include "server/NXServerRequest.h"
#include "service/NXServiceRun.h"
#include "session/NXSESSIONImpl.h"

namespace {

// The kind is checked before the downcast, so a session as parent gives null, which ends the chain
// that IsWithin climbs.
NXTRNHDLImpl* EnclosingTransaction(NXAbstractImpl* parent) {
    if (parent == nullptr || parent->GetKind() != NXTRNHDLImpl::kKind) {
        return nullptr;
    }
    return static_cast<NXTRNHDLImpl*>(parent);
}

// The progress callbacks that run on this thread, innermost last: the
// transaction each reports on, and that transaction's session.
struct RunningReport {
    UserWord transaction;
    LONG session;
};
// Being per thread, the list needs no lock, and a callback running on another thread is not seen
// here.
thread_local std::vector<RunningReport> reportsHere;

// Counts a report's callback as running on this thread while it lives.
class ReportingHere {
  public:
    explicit ReportingHere(const NXProgressReport& report) {
        reportsHere.push_back({report.handle, report.session});
    }
    ~ReportingHere() { reportsHere.pop_back(); }
    ReportingHere(const ReportingHere&) = delete;
    ReportingHere& operator=(const ReportingHere&) = delete;
};

}  // namespace

void NXProgressReport::Deliver() const {
    if (callback == nullptr) {
        return;
    }
    NXMemPool pool;
    // The text lives in the local pool, so the callback's pointer to it is good only until Deliver
    // returns.
    const NXChar* apiText = pool.AllocString(text);
    const INT complete = percent == 100 ? 1 : 0;
    // The guard's destructor removes the entry even when the callback throws; otherwise the thread
    // would go on counting as inside a report.
    const ReportingHere running(*this);
    NXLogProgression(percent, apiText, complete,
                     [&] { callback(percent, apiText, complete, handle); });
}

bool NXProgressReport::RunsHere(UserWord handle) {
    return std::any_of(reportsHere.begin(), reportsHere.end(),
                       [handle](const RunningReport& report) {
                           return report.transaction == handle;
                       });
}

// Both branches compare handle numbers by climbing to an owner: a handle below the server is
// traced up to its session, while for a server each running report's session is traced up to its
// server.
bool NXCommitReportsHere_SQL(NXHandleKind kind, const void* handle) {
    if (reportsHere.empty()) {
        return false;
    }
    const LONG number = NXAbstractImpl::NumberOf(handle);
    if (kind != NXHandleKind::Server) {
        const LONG session = NXAbstractImpl::OwnerOf(number, kind, NXHandleKind::Session);
        return std::any_of(reportsHere.begin(), reportsHere.end(),
                           [session](const RunningReport& report) {
                               // An owner of 0 must not match, since 0 is also the session number
                               // of a report that was never filled in.
                               return session != 0 && report.session == session;
                           });
    }
    return std::any_of(
        reportsHere.begin(), reportsHere.end(), [number](const RunningReport& report) {
            return NXAbstractImpl::OwnerOf(report.session, NXHandleKind::Session,
                                           NXHandleKind::Server) == number;
        });
}

NXTRNHDLImpl::NXTRNHDLImpl(NXSESSIONImpl& session, NXAbstractImpl* parent, const KCString& name,
                           bool errorsPushed, bool notBegunHere)
    : NXAbstractImpl(kKind, parent),
      session_(session),
      parentTransaction_(EnclosingTransaction(parent)),
      name_(name),
      notBegunHere_(notBegunHere),
      errorsPushed_(errorsPushed) {
    // Registration comes last, when the members are set, because from then on the session can
    // route notifications here.
    session_.AddTransaction(*this);
}

NXTRNHDLImpl::~NXTRNHDLImpl() {
    // Waited for before the handle table's lock is taken to delete the
    // children: a worker's callbacks may look handles up meanwhile.
    session_.WaitForTransactionWorkers(this);
    DeleteChildren();
    session_.RemoveTransaction(*this);
    if (!IsOpen() || notBegunHere_ || session_.Ending()) {
        return;
    }
    // The server hears of the end as best it can; a callback's exception
    // cannot leave a destructor.
    try {
        // The lock is taken before the close statement is fetched and is released after the
        // request is destroyed, so the session's shared statement is not rebound halfway.
        KCSemLock<KCCriticalSection> lock(session_.StatementLock());
        SQLStatementI& close = session_.Statement(NXSESSIONImpl::kCloseTrn);
        NXServerRequest request(session_.Connection(), session_);
        SQLParamI* param = close.FindParam(KCString(u"TrnName"));
        if (param != nullptr && request.SetValue(*param, SQLValue(name_))) {
            request.Execute(close);
        }
    } catch (...) {
    }
}

NXHandleRef<NXTRNHDLImpl> NXTRNHDLImpl::FromHandle(NXTRNHDL_HDLS* handle) {
    return NXAbstractImpl::Find<NXTRNHDLImpl>(handle);
}

void NXTRNHDLImpl::FinishPendingWork() {
    session_.WaitForTransactionWorkers(this);
}

bool NXTRNHDLImpl::IsRoot() const {
    return session_.RootTransaction() == this;
}

// The climb starts at the transaction itself, so each one is within itself. With B started under
// A, B.IsWithin(A) is true after one step, and A.IsWithin(B) is false.
bool NXTRNHDLImpl::IsWithin(const NXTRNHDLImpl& ancestor) const {
    for (const NXTRNHDLImpl* above = this; above != nullptr; above = above->parentTransaction_) {
        if (above == &ancestor) {
            return true;
        }
    }
    return false;
}

void NXTRNHDLImpl::AddUse() {
    useCount_.fetch_add(1);
}

LONG NXTRNHDLImpl::DropUse() {
    // fetch_sub returns the count before the decrement: with 2 holders it gives 2, and the answer
    // is 1.
    return useCount_.fetch_sub(1) - 1;
}

LONG NXTRNHDLImpl::UseCount() const {
    return useCount_.load();
}

NXSESSION_HDLS* NXTRNHDLImpl::NXGetTransactionSession() const {
    return session_.AsHandle<NXSESSION_HDLS>();
}

// ---- Notifications -------------------------------------------------------------

NXProgressReport NXTRNHDLImpl::OnProgression(SHORT percent, const KCString& text) {
    KCSemLock<KCCriticalSection> lock(lock_);
    if (progressCallback_ == nullptr) {
        if (currentService_ != nullptr) {
            currentService_->OnProgression(percent, text);
        }
        return {};
    }
    // The report carries its own copy of the callback, so a SetProgressCallback(nullptr) that
    // comes later does not stop a report already made.
    return {progressCallback_, static_cast<UserWord>(GetHandle()), percent, text,
            session_.GetHandle()};
}

void NXTRNHDLImpl::SetProgressCallback(NXProgressCallback callback) {
    KCSemLock<KCCriticalSection> lock(lock_);
    progressCallback_ = callback;
}

void NXTRNHDLImpl::OnErrorAddedInTrn(LONG code, INT number, const KCString& message,
                                     SQLErrorI::Severity severity, const KCString& uniqueCode,
                                     LONG objectId) {
    KCSemLock<KCCriticalSection> lock(lock_);
    // One such notification shows that the server pushes errors, so the flag is set here even if
    // the constructor was given false.
    errorsPushed_ = true;
    errors_.push_back(NXTrnError{number, code, message, severity, uniqueCode, objectId});
}

void NXTRNHDLImpl::OnErrorDeletedFromTrn(INT number) {
    KCSemLock<KCCriticalSection> lock(lock_);
    errorsPushed_ = true;
    auto found = std::find_if(errors_.begin(), errors_.end(), [number](const NXTrnError& error) {
        // Refusals are passed over because the server does not number them: their number may be
        // the default 0, and a deletion must not remove them by a chance match.
        return !error.refusal && error.number == number;
    });
    if (found != errors_.end()) {
        errors_.erase(found);
    }
}

std::vector<NXTrnError> NXTRNHDLImpl::Errors() const {
    KCSemLock<KCCriticalSection> lock(lock_);
    return errors_;
}

bool NXTRNHDLImpl::ErrorsPushed() const {
    KCSemLock<KCCriticalSection> lock(lock_);
    return errorsPushed_;
}

bool NXTRNHDLImpl::IsOpen() const {
    KCSemLock<KCCriticalSection> lock(lock_);
    return open_;
}

bool NXTRNHDLImpl::IsBusy() const {
    KCSemLock<KCCriticalSection> lock(lock_);
    return busy_;
}
