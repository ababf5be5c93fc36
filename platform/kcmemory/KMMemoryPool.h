// The memory-pool library: blocks come from malloc and go back to free, so a
// block is interchangeable with the C++ runtime's.
#ifndef PLATFORM_KCMEMORY_KMMEMORYPOOL_H_
#define PLATFORM_KCMEMORY_KMMEMORYPOOL_H_

#include <cstddef>

class KMMemoryPool {
public:
    // A block of at least `size` bytes, or null when the pool is exhausted.
    static void* New(std::size_t size);

    // Returns a block that New gave out; null is ignored.
    static void Delete(void* block);

    // Test hook: the n-th call of New from now on (1 = the next) fails; 0
    // cancels a pending failure.  Calls after the failing one succeed again.
    static void FailAllocationForTesting(unsigned long n);
    // Test hook: whether a failure that FailAllocationForTesting asked for
    // has yet to come.
    static bool FailurePendingForTesting();
};

#endif  // PLATFORM_KCMEMORY_KMMEMORYPOOL_H_
