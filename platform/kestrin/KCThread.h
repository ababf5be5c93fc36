// KCThread: one thread that runs one body.
//
// The body runs inside a catch-all: an exception that escapes it ends the
// thread quietly (EndedByException tells) instead of ending the process.
// The owner joins the thread before it lets go of what the body uses; the
// destructor joins as a last resort.  A thread that cannot be joined, because
// its owner goes on that very thread, is detached instead: the body and the
// thread's flags then belong to the thread, so its KCThread may go at once.
//
// A thread runs its body inside COM when the process's COM model for new
// threads (InitializeCOM) asked for it at the thread's start.
#ifndef PLATFORM_KESTRIN_KCTHREAD_H_
#define PLATFORM_KESTRIN_KCTHREAD_H_

#include <atomic>
#include <functional>
#include <memory>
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
    // started, is joined already or was detached.  Never called from the body
    // itself: the thread cannot wait for itself.
    void Join();
    // Lets the thread end on its own: nobody joins it any more, and the
    // KCThread may be destroyed, from the body too, while the body runs on.
    // The body must keep alive whatever it still uses.
    void Detach();
    // Started and the body has not returned yet.
    bool IsRunning() const { return run_->running.load(std::memory_order_acquire); }
    bool EndedByException() const { return run_->endedByException.load(std::memory_order_acquire); }

    // A number that names the calling thread for as long as it lives;
    // never 0.  Ids are not reused within a process.
    static DWORD CurrentId();

    // The COM model of the threads started from now on: kNoCOM, or
    // kMultiThreaded or kApartmentThreaded, which initialise COM so before
    // the body and uninitialise it after.  Returns the previous model.
    static constexpr int kNoCOM = 0;
    static constexpr int kMultiThreaded = 1;
    static constexpr int kApartmentThreaded = 2;
    static int InitializeCOM(int model);
    static int COMModel();

  private:
    // What the thread uses, shared with it so that a detached thread keeps
    // it.
    struct Run {
        explicit Run(Body b) : body(std::move(b)) {}
        Body body;
        int comModel = kNoCOM;
        std::atomic<bool> running{false};
        std::atomic<bool> endedByException{false};
    };

    static void RunBody(const std::shared_ptr<Run>& run);

    std::shared_ptr<Run> run_;
    std::thread thread_;
    bool started_ = false;
};

#endif  // PLATFORM_KESTRIN_KCTHREAD_H_
