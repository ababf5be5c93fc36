/*
 * Holds the state of a service call behind one mutex and wakes the threads that wait for it to
 * change. A call normally goes through MakeCurrent, Prepared, the server's reports and Finish;
 * Abandon and Leave take it out of the current place without a normal end. That order is up to the
 * callers, as nothing here checks it. The waits look at the run status, the error and the current
 * flag, so a method whose change to one of these can end a wait must notify changed_. Methods
 * named Locked expect the mutex to be held already.
 */
#include "service/NXServiceRun.h"

#include <chrono>
#include <utility>

#include "KCThread.h"

namespace {

constexpr SHORT kNoPercentage = -1;
constexpr SHORT kDone = 100;

SQLValue NullValue() {
    SQLValue value;
    value.SetNull(true);
    return value;
}

}  // namespace

NXServiceRun::NXServiceRun(const KCSmartPtr<NXService>& service)
    : service_(service), returnValue_(NullValue()) {}

void NXServiceRun::MakeCurrent() {
    std::lock_guard<std::mutex> lock(mutex_);
    current_ = true;
    runner_ = KCThread::CurrentId();
}

// Without this, WaitWhileCurrent would let the thread that prepared the call through at once and
// make the thread that now runs it wait for itself.
void NXServiceRun::TakeOver() {
    std::lock_guard<std::mutex> lock(mutex_);
    runner_ = KCThread::CurrentId();
}

void NXServiceRun::Prepared(bool blocking, const KCSmartPtr<SQLStatementI>& statement) {
    // The last call's statement is let go after the lock is left: releasing
    // it tells the server, a request that may wait for notifications whose
    // delivery needs this lock.
    KCSmartPtr<SQLStatementI> last = statement;
    // Has to stay declared after `last`: locals are destroyed in reverse order, so the lock is
    // released first and the old statement after it.
    std::lock_guard<std::mutex> lock(mutex_);
    std::swap(last, statement_);
    serviceNumber_ = 0;
    blocking_ = blocking;
    runStatus_ = NXSS_PREPARED;
    lockStatus_ = NXSvcLockStatus{};
    lockText_ = KCString();
    // The error is not reset here. ClearError does that, and until then Failed and the waits go on
    // seeing an earlier call's error.
    finished_ = false;
    returnValue_ = NullValue();
}

void NXServiceRun::Finish() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // A call that the server refused before it ran did nothing, whatever
        // an earlier call reported; one that ended well without a report
        // has done all.
        if (FailedLocked() && runStatus_ == NXSS_PREPARED) {
            // A 40 left over from an earlier call becomes -1 here.
            percentage_ = kNoPercentage;
        } else if (percentage_ < 0 && !FailedLocked()) {
            // Only a missing percentage is filled in: -1 becomes 100, while a reported 60 stays
            // 60.
            percentage_ = kDone;
        }
        finished_ = true;
        current_ = false;
    }
    changed_.notify_all();
}

// Takes only the text of the error; Error and Failed change through SetError alone.
void NXServiceRun::Abandon(const SQLErrorPtr& error) {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        runStatus_ = NXSS_FAILED;
        percentage_ = kNoPercentage;
        completionText_ = error != nullptr ? error->AsString() : KCString();
        current_ = false;
    }
    changed_.notify_all();
}

void NXServiceRun::Leave() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        current_ = false;
    }
    changed_.notify_all();
}

void NXServiceRun::SetError(const SQLErrorPtr& error) {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        error_ = error;
    }
    // A warning wakes the waiting threads too, but their conditions do not count it as a failure,
    // so it does not end a wait by itself.
    changed_.notify_all();
}

void NXServiceRun::ClearError() {
    std::lock_guard<std::mutex> lock(mutex_);
    error_ = nullptr;
}

void NXServiceRun::SetServiceNumber(LONG number) {
    std::lock_guard<std::mutex> lock(mutex_);
    serviceNumber_ = number;
}

void NXServiceRun::SetReturnValue(const SQLValue& value) {
    std::lock_guard<std::mutex> lock(mutex_);
    returnValue_ = value;
}

void NXServiceRun::OnRunStatus(NXSvcStatus status) {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        runStatus_ = status;
    }
    changed_.notify_all();
}

// No wait depends on the lock status or the progress, so neither report notifies.
void NXServiceRun::OnLockStatus(NXSvcLockStatus status, const KCString& text) {
    std::lock_guard<std::mutex> lock(mutex_);
    lockStatus_ = status;
    lockText_ = text;
}

void NXServiceRun::OnProgression(SHORT percent, const KCString& text) {
    std::lock_guard<std::mutex> lock(mutex_);
    percentage_ = percent;
    completionText_ = text;
}

// Must not lock by itself: its callers hold the mutex, which is not recursive.
bool NXServiceRun::FailedLocked() const {
    return error_ != nullptr && error_->GetSeverity() != SQLErrorI::SEV_WARNING;
}

bool NXServiceRun::EndedLocked() const {
    return runStatus_ == NXSS_FINISHED || runStatus_ == NXSS_FAILED;
}

void NXServiceRun::WaitUntilReported() const {
    std::unique_lock<std::mutex> lock(mutex_);
    // The condition is tested before the thread sleeps, so a report that came in earlier is not
    // missed.
    changed_.wait(lock,
                  [this] { return runStatus_ != NXSS_PREPARED || FailedLocked() || !current_; });
}

bool NXServiceRun::WaitUntilEnded(DWORD limitMs) const {
    std::unique_lock<std::mutex> lock(mutex_);
    // The current flag plays no part here, so Leave alone does not end this wait, whereas Abandon
    // does through the failed status.
    return changed_.wait_for(lock, std::chrono::milliseconds(limitMs),
                             [this] { return EndedLocked() || FailedLocked(); });
}

void NXServiceRun::WaitWhileCurrent() const {
    std::unique_lock<std::mutex> lock(mutex_);
    if (runner_ == KCThread::CurrentId()) {
        return;
    }
    changed_.wait(lock, [this] { return !current_; });
}

bool NXServiceRun::IsBlocking() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return blocking_;
}

bool NXServiceRun::IsCurrent() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return current_;
}

// The returned pointer holds its own reference, so the statement outlives a Prepared that replaces
// it meanwhile.
KCSmartPtr<SQLStatementI> NXServiceRun::Statement() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return statement_;
}

SQLErrorPtr NXServiceRun::Error() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return error_;
}

bool NXServiceRun::Failed() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return FailedLocked();
}

LONG NXServiceRun::ServiceNumber() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return serviceNumber_;
}

NXSvcStatus NXServiceRun::ReportedStatus() const {
    std::lock_guard<std::mutex> lock(mutex_);
    // Keeps a caller who sees the finished status from reading the return value before it has been
    // stored. RunStatus gives the raw status, so the two differ in that interval.
    if (runStatus_ == NXSS_FINISHED && !finished_) {
        return NXSS_RUNNING;
    }
    // A call that failed without the server's word on its end has ended all
    // the same: a caller who asks until the status says so would otherwise
    // ask for ever.
    if (finished_ && FailedLocked() && !EndedLocked()) {
        return NXSS_FAILED;
    }
    return runStatus_;
}

NXSvcStatus NXServiceRun::RunStatus() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return runStatus_;
}

SHORT NXServiceRun::Percentage() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return percentage_;
}

KCString NXServiceRun::CompletionText() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return completionText_;
}

NXSvcLockStatus NXServiceRun::LockStatus(KCString& text) const {
    std::lock_guard<std::mutex> lock(mutex_);
    // Text and status are copied under one lock, so they come from the same report.
    text = lockText_;
    return lockStatus_;
}

SQLValue NXServiceRun::ReturnValue() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return returnValue_;
}
