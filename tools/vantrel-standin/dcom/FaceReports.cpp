/*
 * Turns the progress of a finished store call into reports and tells them later from a thread.
 * ReportsOf builds the list; a ReportRun owns it and a thread that waits in ReportTiming::Wait,
 * then sends the whole list at once. The run's state goes from waiting through telling to
 * finished, or straight to finished when it is stopped first. ReportTiming's mutex guards the
 * delay and the hold, the run's own mutex its state.
 */
#include "FaceReports.h"

#include "FaceContext.h"
#include "TransactionNotifications.h"

namespace standin::dcom {

namespace {

constexpr SHORT kDone = 100;

}  // namespace

std::vector<FaceReport> ReportsOf(LONG handle, const std::vector<Notification>& progress,
                                  const Error& outcome) {
    std::vector<FaceReport> reports;
    for (const Notification& notification : progress) {
        // The store's values: the transaction's name, the percentage, the text.
        if (notification.id != store::kNotifyProgression || notification.values.size() < 3) {
            // Also skips notifications too short for the reads of values[1] and values[2] below.
            continue;
        }
        const SQLValue& percent = notification.values[1];
        const SQLValue& text = notification.values[2];
        reports.push_back(FaceReport{
            handle, static_cast<SHORT>(percent.IsNull() ? 0 : percent.As<SQLValueI::LONG>()),
            text.IsNull() ? KCString() : text.AsString(nullptr), false, 0});
    }
    // Progress of 30 and 60 with success gives two reports, the second completing; with a failure
    // a third follows, at 100 with the error's text and code.
    if (outcome.IsFailure() || reports.empty()) {
        reports.push_back(FaceReport{handle, kDone, outcome.IsFailure() ? outcome.text : KCString(),
                                     false, outcome.IsFailure() ? outcome.code : 0});
    }
    // The branch above leaves at least one report, so back() has one to mark.
    reports.back().complete = true;
    return reports;
}

void ReportTiming::SetDelay(std::chrono::milliseconds delay) {
    std::lock_guard lock(mutex_);
    delay_ = delay;
}

void ReportTiming::Hold() {
    std::lock_guard lock(mutex_);
    held_ = true;
}

void ReportTiming::Release() {
    {
        std::lock_guard lock(mutex_);
        held_ = false;
    }
    changed_.notify_all();
}

// The deadline is fixed on entry: with a delay of 200 ms, a wait entered 50 ms after start lasts
// 150 ms more, and a later SetDelay does not move it. `stopped` runs with mutex_ held, so it must
// not call back into this object.
bool ReportTiming::Wait(Clock::time_point start, const std::function<bool()>& stopped) {
    std::unique_lock lock(mutex_);
    if (changed_.wait_until(lock, start + delay_, stopped)) {
        return false;
    }
    // held_ is first looked at after the delay, so a Hold made during the delay still counts.
    changed_.wait(lock, [&] { return stopped() || !held_; });
    return !stopped();
}

void ReportTiming::Wake() {
    // Taken, so that a waiter between its question and its wait hears it.
    { std::lock_guard lock(mutex_); }
    changed_.notify_all();
}

// The start time is taken on the constructing thread, so a slow thread start does not lengthen the
// delay.
ReportRun::ReportRun(std::shared_ptr<FaceSession> session, std::vector<FaceReport> reports,
                     std::shared_ptr<ReportTiming> timing)
    : session_(std::move(session)),
      reports_(std::move(reports)),
      timing_(std::move(timing)),
      thread_([this, start = ReportTiming::Clock::now()] { Tell(start); }) {}

// stop_ must be set before Wake, or the woken waiter would find nothing changed and sleep on. The
// join lets a Send already begun end before the members go.
ReportRun::~ReportRun() {
    stop_ = true;
    timing_->Wake();
    thread_.join();
}

bool ReportRun::Finished() const {
    std::unique_lock lock(mutex_);
    told_.wait(lock, [this] { return state_ != State::kTelling; });
    return state_ == State::kFinished;
}

void ReportRun::Tell(ReportTiming::Clock::time_point start) {
    if (timing_->Wait(start, [this] { return stop_.load(); })) {
        {
            // Set before the sending, and the lock dropped again, so that Finished can see the
            // telling and wait on told_ meanwhile.
            std::lock_guard lock(mutex_);
            state_ = State::kTelling;
        }
        // An exception leaving the thread would end the process, and one that skipped the last
        // step would leave Finished waiting for good.
        try {
            if (SessionEvents* events = session_->Events()) {
                events->Send(reports_);
            }
        } catch (...) {
            // A client that went away loses them.
        }
    }
    {
        std::lock_guard lock(mutex_);
        state_ = State::kFinished;
    }
    told_.notify_all();
}

}  // namespace standin::dcom
