// A stand-in deliverable: a shared library that compiles the global
// operators and exports one function, as the real deliverables do.
#include <cstddef>
#include <new>

#include "KMMemoryPool.h"

// The library has its own copy of the pool, as a deliverable does.
extern "C" __attribute__((visibility("default"))) void ProbeFailAllocation(unsigned long n) {
    KMMemoryPool::FailAllocationForTesting(n);
}

extern "C" __attribute__((visibility("default"))) void* ProbeAllocate(std::size_t size) {
    return ::operator new(size, std::nothrow);
}

extern "C" __attribute__((visibility("default"))) int* ProbeNewIntOrNull() {
    return new (std::nothrow) int(7);
}

// 1 when `new int` threw std::bad_alloc, 0 when it gave a block (freed).
extern "C" __attribute__((visibility("default"))) int ProbeNewIntThrows() {
    try {
        delete new int(7);
        return 0;
    } catch (const std::bad_alloc&) {
        return 1;
    }
}

extern "C" __attribute__((visibility("default"))) void ProbeDelete(void* block) {
    ::operator delete(block);
}
