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

extern "C" __attribute__((visibility("default"))) int* ProbeNewInt() {
    return new int(7);
}

extern "C" __attribute__((visibility("default"))) void ProbeDelete(void* block) {
    ::operator delete(block);
}
