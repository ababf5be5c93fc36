/*
 * Replaces the program's global operator new and delete with versions built on malloc and free.
 * While a thread is counting, its allocations pass through the plain operator new, which raises
 * that thread's counter and throws at the chosen one. The array and nothrow forms forward there,
 * so a request is counted once whichever form it uses.
 */
#include "CountingAllocator.h"

#include <cstdlib>
#include <new>

namespace {

thread_local bool counting = false;
thread_local long allocations = 0;
thread_local long failingAllocation = 0;

}  // namespace

namespace sqlmwtest {

void StartCountingAllocations(long failing) {
    allocations = 0;
    failingAllocation = failing;
    counting = true;
}

long StopCountingAllocations() {
    counting = false;
    failingAllocation = 0;
    return allocations;
}

}  // namespace sqlmwtest

// The replacements pair malloc with free themselves; GCC cannot see that
// through the operators.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

void* operator new(std::size_t size) {
    // The counter is raised before the comparison: with 3, two allocations succeed and the third
    // throws. 0 never matches, because the first value compared is 1.
    if (counting && ++allocations == failingAllocation) {
        throw std::bad_alloc();
    }
    // malloc(0) may return null, which would be taken here for exhausted memory.
    if (void* block = std::malloc(size == 0 ? 1 : size)) {
        return block;
    }
    throw std::bad_alloc();
}
void* operator new[](std::size_t size) {
    return operator new(size);
}
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
    try {
        return operator new(size);
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
}
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept {
    return operator new(size, std::nothrow);
}
void operator delete(void* block) noexcept {
    std::free(block);
}
void operator delete(void* block, std::size_t) noexcept {
    std::free(block);
}
void operator delete[](void* block) noexcept {
    std::free(block);
}
void operator delete[](void* block, std::size_t) noexcept {
    std::free(block);
}
