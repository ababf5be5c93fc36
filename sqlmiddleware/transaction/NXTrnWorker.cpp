/*
 * Runs one piece of background work at a time on a thread of its own. A start, under the mutex,
 * joins and drops the thread before it, and keeps the new one only once it has started. The thread
 * stores its id before the work runs, so a join made from inside the work can recognise itself.
 */
#include "transaction/NXTrnWorker.h"

#include <utility>

namespace {

std::atomic<int> glbFailingStarts{0};

// Takes one failure off the test counter; true when this start is to fail.
bool StartFailsForTesting() {
    int left = glbFailingStarts.load();
    while (left > 0) {
        if (glbFailingStarts.compare_exchange_weak(left, left - 1)) {
            return true;
        }
    }
    return false;
}

}  // namespace

NXTrnWorker::~NXTrnWorker() {
    Join();
}

bool NXTrnWorker::Start(std::function<void()> work) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (thread_ != nullptr) {
        thread_->Join();
        thread_.reset();
    }
    if (StartFailsForTesting()) {
        return false;
    }
    auto thread = std::make_unique<KCThread>([this, work = std::move(work)] {
        threadId_.store(KCThread::CurrentId());
        work();
    });
    if (!thread->Start()) {
        return false;
    }
    thread_ = std::move(thread);
    return true;
}

void NXTrnWorker::Join() {
    // Must come before the lock: another thread may hold the mutex while waiting for this one to
    // end.
    if (IsCurrentThread()) {
        return;
    }
    std::lock_guard<std::mutex> lock(mutex_);
    if (thread_ != nullptr) {
        thread_->Join();
    }
}

bool NXTrnWorker::IsCurrentThread() const {
    const DWORD id = threadId_.load();
    return id != 0 && id == KCThread::CurrentId();
}

void NXTrnWorker::FailStartsForTesting(int count) {
    glbFailingStarts.store(count);
}
