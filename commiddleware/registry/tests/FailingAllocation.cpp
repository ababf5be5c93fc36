#include "FailingAllocation.h"

#include <cstdlib>
#include <new>

namespace {

// Allocations of this thread still to come before the one that fails; 0
// fails none.
thread_local unsigned long allocationsBeforeFailure = 0;
thread_local bool failureCame = false;

}  // namespace

namespace allocationtest {

FailingAllocation::FailingAllocation(unsigned long nth) {
    allocationsBeforeFailure = nth;
    failureCame = false;
}

FailingAllocation::~FailingAllocation() {
    allocationsBeforeFailure = 0;
}

bool FailingAllocation::Came() const {
    return failureCame;
}

}  // namespace allocationtest

void* operator new(std::size_t size) {
    if (allocationsBeforeFailure != 0 && --allocationsBeforeFailure == 0) {
        failureCame = true;
        throw std::bad_alloc();
    }
    if (void* block = std::malloc(size != 0 ? size : 1)) {
        return block;
    }
    throw std::bad_alloc();
}

// The sanitizers' own nothrow form would hand out a block the replaced
// delete cannot take back.
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
    try {
        return ::operator new(size);
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
}

void operator delete(void* block) noexcept {
    std::free(block);
}

void operator delete(void* block, std::size_t) noexcept {
    std::free(block);
}
