// A test thread with a message queue: it makes its queue, runs its set-up,
// tells its id and then runs its body.  It is joined before it goes.
#ifndef PLATFORM_COM_TESTS_QUEUETHREAD_H_
#define PLATFORM_COM_TESTS_QUEUETHREAD_H_

#include <functional>
#include <future>
#include <thread>

#include "ComThreads.h"

namespace com::testing {

class QueueThread {
  public:
    explicit QueueThread(std::function<void()> body, std::function<void()> setUp = {})
        : thread_([this, body = std::move(body), setUp = std::move(setUp)] {
              MSG msg;
              PeekMessageW(&msg, nullptr, 0, 0, PM_NOREMOVE);
              if (setUp) {
                  setUp();
              }
              id_.set_value(GetCurrentThreadId());
              body();
          }) {
        threadId_ = id_.get_future().get();
    }
    ~QueueThread() { Join(); }
    QueueThread(const QueueThread&) = delete;
    QueueThread& operator=(const QueueThread&) = delete;

    void Join() {
        if (thread_.joinable()) {
            thread_.join();
        }
    }
    // Posts WM_QUIT to a thread that runs a message loop, and joins it.
    void Quit() {
        if (thread_.joinable()) {
            PostThreadMessageW(threadId_, WM_QUIT, 0, 0);
            thread_.join();
        }
    }
    DWORD Id() const { return threadId_; }

  private:
    std::promise<DWORD> id_;
    DWORD threadId_ = 0;
    std::thread thread_;
};

}  // namespace com::testing

#endif  // PLATFORM_COM_TESTS_QUEUETHREAD_H_
