// StopSignal: the server's stop, which every wait of the stand-in watches so
// that a stop never waits for a delay or a slice to run out.
#ifndef TOOLS_VANTREL_STANDIN_STOPSIGNAL_H_
#define TOOLS_VANTREL_STANDIN_STOPSIGNAL_H_

#include <chrono>
#include <condition_variable>
#include <mutex>

#include "WinTypes.h"

namespace standin {

class StopSignal {
  public:
    void Raise() {
        {
            std::lock_guard<std::mutex> guard(mutex_);
            raised_ = true;
        }
        changed_.notify_all();
    }
    void Clear() {
        std::lock_guard<std::mutex> guard(mutex_);
        raised_ = false;
    }
    bool IsRaised() const {
        std::lock_guard<std::mutex> guard(mutex_);
        return raised_;
    }
    // Waits `ms` unless the stop comes first; true when it came.
    bool WaitFor(DWORD ms) const {
        std::unique_lock<std::mutex> lock(mutex_);
        return changed_.wait_for(lock, std::chrono::milliseconds(ms), [this] { return raised_; });
    }

  private:
    mutable std::mutex mutex_;
    mutable std::condition_variable changed_;
    bool raised_ = false;
};

}  // namespace standin

#endif  // TOOLS_VANTREL_STANDIN_STOPSIGNAL_H_
