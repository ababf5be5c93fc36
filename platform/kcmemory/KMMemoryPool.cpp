/*
 * Passes blocks through from malloc and free, with one atomic countdown, shared by the whole
 * process, in front of malloc so that a test can make a chosen allocation return null.
 */
#include "KMMemoryPool.h"

#include <atomic>
#include <cstdlib>

namespace {

// Counts down to the allocation that must fail; 0 means none is pending.
std::atomic<unsigned long> allocationsUntilFailure{0};

bool ShouldFail() {
    unsigned long remaining = allocationsUntilFailure.load(std::memory_order_relaxed);
    while (remaining != 0) {
        // A failed exchange reloads `remaining`, so racing callers take different counts; the one
        // that moves 1 to 0 fails.
        if (allocationsUntilFailure.compare_exchange_weak(remaining, remaining - 1,
                                                          std::memory_order_relaxed)) {
            return remaining == 1;
        }
    }
    return false;
}

}  // namespace

void* KMMemoryPool::New(std::size_t size) {
    if (ShouldFail()) {
        return nullptr;
    }
    return std::malloc(size);
}

void KMMemoryPool::Delete(void* block) { std::free(block); }

void KMMemoryPool::FailAllocationForTesting(unsigned long n) {
    allocationsUntilFailure.store(n, std::memory_order_relaxed);
}

bool KMMemoryPool::FailurePendingForTesting() {
    return allocationsUntilFailure.load(std::memory_order_relaxed) != 0;
}
