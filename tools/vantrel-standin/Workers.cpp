/*
 * Runs bodies on threads of their own, kept in a mutex-guarded list until they are joined.
 */
#include "Workers.h"

#include <utility>

namespace standin {

bool Workers::Start(std::function<void()> body) {
    auto thread = std::make_unique<KCThread>(std::move(body));
    std::lock_guard<std::mutex> guard(mutex_);
    // A finished thread is joined by its destructor.
    std::erase_if(threads_, [](const std::unique_ptr<KCThread>& t) { return !t->IsRunning(); });
    if (!thread->Start()) {
        return false;
    }
    threads_.push_back(std::move(thread));
    return true;
}

void Workers::JoinAll() {
    std::vector<std::unique_ptr<KCThread>> threads;
    {
        // The list is taken under the lock but joined outside it, so a long wait holds up no
        // Start.
        std::lock_guard<std::mutex> guard(mutex_);
        threads = std::move(threads_);
        threads_.clear();
    }
    for (const auto& thread : threads) {
        thread->Join();
    }
}

}  // namespace standin
