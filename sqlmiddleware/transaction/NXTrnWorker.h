// NXTrnWorker: the thread on which a transaction runs work in the background:
// an asynchronous commit, or non-blocking service calls one after the other
// (the transaction keeps their queue; one piece of work drains it).
//
// A transaction starts new work only when none runs, so there is at most one
// thread at a time.  Start joins the previous thread first: by then it has
// finished its work and is ending, so that costs no wait to speak of.  The
// owner joins before it lets go of what the work uses; the destructor joins
// as a last resort.
#ifndef SQLMIDDLEWARE_NXTRNWORKER_H_
#define SQLMIDDLEWARE_NXTRNWORKER_H_

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>

#include "KCThread.h"
#include "WinTypes.h"

class NXTrnWorker {
  public:
    NXTrnWorker() = default;
    ~NXTrnWorker();
    NXTrnWorker(const NXTrnWorker&) = delete;
    NXTrnWorker& operator=(const NXTrnWorker&) = delete;

    // Runs `work` on a new thread.  False when the system gives no thread;
    // `work` is then never run.  What `work` throws ends it quietly.
    bool Start(std::function<void()> work);
    // Waits for the thread to end.  Any thread may wait, several at once;
    // on the worker thread itself it returns at once, since a thread cannot
    // wait for itself.
    void Join();
    // Whether the caller runs on the thread of the latest work.
    bool IsCurrentThread() const;

    // Makes the next `count` starts fail as when the system gives no thread.
    static void FailStartsForTesting(int count);

  private:
    // Guards the thread against a start and joins running at once.
    std::mutex mutex_;
    std::unique_ptr<KCThread> thread_;
    // The id of the latest work's thread, set by that thread before the
    // work runs; 0 before any.
    std::atomic<DWORD> threadId_{0};
};

#endif  // SQLMIDDLEWARE_NXTRNWORKER_H_
