#include "ZTXAllocator.h"

#include <atomic>
#include <new>

#include "KMMemoryPool.h"

namespace {

std::atomic<unsigned long> failures{0};
// The number of the calling thread's last failure: a failure is the
// business of the call that met it.
thread_local unsigned long lastOnThread = 0;

}  // namespace

void* ZTXAllocate(std::size_t size) noexcept {
    if (size == 0) {
        return nullptr;
    }
    if (void* block = KMMemoryPool::New(size)) {
        return block;
    }
    lastOnThread = failures.fetch_add(1, std::memory_order_relaxed) + 1;
    if (std::new_handler handler = std::get_new_handler()) {
        try {
            handler();
        } catch (...) {
            // A handler may throw bad_alloc; the caller is promised null.
        }
    }
    return nullptr;
}

void ZTXRelease(void* block) noexcept {
    if (block != nullptr) {
        KMMemoryPool::Delete(block);
    }
}

unsigned long ZTXAllocationFailures() noexcept {
    return failures.load(std::memory_order_relaxed);
}

unsigned long ZTXLastAllocationFailure() noexcept {
    return lastOnThread;
}
