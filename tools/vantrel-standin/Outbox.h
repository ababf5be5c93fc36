// Outbox: the frames waiting to go out on one launcher connection.  Only the
// connection's own thread touches its socket; other threads (a test pushing a
// notification) post frames here, and the connection thread sends them in
// the order posted.
#ifndef TOOLS_VANTREL_STANDIN_OUTBOX_H_
#define TOOLS_VANTREL_STANDIN_OUTBOX_H_

#include <deque>
#include <mutex>
#include <utility>
#include <vector>

namespace standin {

using FrameBytes = std::vector<unsigned char>;

class Outbox {
  public:
    void Post(FrameBytes frame) {
        std::lock_guard<std::mutex> guard(mutex_);
        frames_.push_back(std::move(frame));
    }

    std::deque<FrameBytes> TakeAll() {
        std::lock_guard<std::mutex> guard(mutex_);
        return std::exchange(frames_, {});
    }

    // Asks the connection to close, for a session that moved to another one.
    void RequestClose() {
        std::lock_guard<std::mutex> guard(mutex_);
        closeRequested_ = true;
    }
    bool CloseRequested() {
        std::lock_guard<std::mutex> guard(mutex_);
        return closeRequested_;
    }

  private:
    std::mutex mutex_;
    std::deque<FrameBytes> frames_;
    bool closeRequested_ = false;
};

}  // namespace standin

#endif  // TOOLS_VANTREL_STANDIN_OUTBOX_H_
