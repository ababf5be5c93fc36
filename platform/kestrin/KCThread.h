// KCThread: one thread that runs one body.
//
// The body runs inside a catch-all: an exception that escapes it ends the
// thread quietly (EndedByException tells) instead of ending the process.
// The owner joins the thread before it lets go of what the body uses; the
// destructor joins as a last resort.
#ifndef PLATFORM_KESTRIN_KCTHREAD_H_
#define PLATFORM_KESTRIN_KCTHREAD_H_

#include <atomic>
#include <functional>
#include <thread>

#include "WinTypes.h"

class KCThread {
  public:
    using Body = std::function<void()>;

    explicit KCThread(Body body);
    ~KCThread();
    KCThread(const KCThread&) = delete;
    KCThread& operator=(const KCThread&) = delete;

    // Starts the body on a new thread, once.  False when it was started
    // before, there is no body, or the system gives no thread.
    bool Start();
    // Waits for the body to end; returns at once when the thread was never
    // started or is joined already.  Never called from the body itself (nor
    // is the KCThread destroyed there): the thread cannot wait for itself.
    void Join();
    // Started and the body has not returned yet.
    bool IsRunning() const { return running_.load(std::memory_order_acquire); }
    bool EndedByException() const { return endedByException_.load(std::memory_order_acquire); }

    // A number that names the calling thread for as long as it lives;
    // never 0.  Ids are not reused within a process.
    static DWORD CurrentId();

  private:
    void RunBody();

    Body body_;
    std::thread thread_;
    bool started_ = false;
    std::atomic<bool> running_{false};
    std::atomic<bool> endedByException_{false};
};

#endif  // PLATFORM_KESTRIN_KCTHREAD_H_
