// How a transaction's reported call (a commit with reports, a batch
// creation) tells its progress: the store runs the call at once, and its
// progress notifications become reports addressed to the handle that the
// client gave the call, told to the session's client from a thread of
// their own once the face's report delay has passed (and a test no longer
// holds them), as a server tells them while the call goes on.  The call
// counts as running until then.
#ifndef TOOLS_VANTREL_STANDIN_DCOM_FACEREPORTS_H_
#define TOOLS_VANTREL_STANDIN_DCOM_FACEREPORTS_H_

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "FaceNotifications.h"

namespace standin::dcom {

class FaceSession;

// When the reports of a face's reported calls are told.
class ReportTiming {
  public:
    using Clock = std::chrono::steady_clock;

    // Reports wait `delay` after their call's start (none at first).
    void SetDelay(std::chrono::milliseconds delay);
    // While held, reports wait on after their delay until Release.
    void Hold();
    void Release();

    // Waits out the delay from `start` and any hold; false when `stopped`
    // answers true first.  Wake makes every waiter ask `stopped` again.
    bool Wait(Clock::time_point start, const std::function<bool()>& stopped);
    void Wake();

  private:
    std::mutex mutex_;
    std::condition_variable changed_;
    std::chrono::milliseconds delay_{0};
    bool held_ = false;
};

// The reports of a call that the store ran: one per progress notification
// (108), in order, the last of them completing the call when it succeeded;
// a call that failed, or told no progress, completes with a report of its
// own.  The completing report carries the store's code, 0 for success.
std::vector<FaceReport> ReportsOf(LONG handle, const std::vector<Notification>& progress,
                                  const Error& outcome);

class ReportRun {
  public:
    ReportRun(std::shared_ptr<FaceSession> session, std::vector<FaceReport> reports,
              std::shared_ptr<ReportTiming> timing);
    // A run whose owner goes tells nothing more.
    ~ReportRun();
    ReportRun(const ReportRun&) = delete;
    ReportRun& operator=(const ReportRun&) = delete;

    // True once the reports were told (or will never be); while they are
    // being told, waits until they were, so that a client that learns the
    // call finished has had every report.
    bool Finished() const;

  private:
    void Tell(ReportTiming::Clock::time_point start);

    const std::shared_ptr<FaceSession> session_;
    const std::vector<FaceReport> reports_;
    const std::shared_ptr<ReportTiming> timing_;
    std::atomic<bool> stop_{false};
    enum class State { kWaiting, kTelling, kFinished };
    mutable std::mutex mutex_;
    mutable std::condition_variable told_;
    State state_ = State::kWaiting;
    // Last, so that it starts once the rest is made.
    std::thread thread_;
};

}  // namespace standin::dcom

#endif  // TOOLS_VANTREL_STANDIN_DCOM_FACEREPORTS_H_
