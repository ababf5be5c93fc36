// The deliverables' allocation over the memory pool.
//
// Each deliverable replaces the global allocation operators with these
// (ZTXGlobalOperators.cpp, compiled into the shared library only and kept
// out of its exports), so that every object it creates comes from
// KMMemoryPool and is returned there.  The pool allocates with malloc, so a
// block is also interchangeable with the C++ runtime's.
#ifndef ZTXLIB_HDR_ZTXALLOCATOR_H_
#define ZTXLIB_HDR_ZTXALLOCATOR_H_

#include <cstddef>

// A block of `size` bytes from the pool.  A size of 0 gives null without
// calling the pool.  When the pool fails, the installed new-handler, if any,
// is called once and null is returned: the allocation is not retried and no
// exception is thrown, so callers test the result.
void* ZTXAllocate(std::size_t size) noexcept;

// How many allocations of ZTXAllocate have failed in this library so far.
unsigned long ZTXAllocationFailures() noexcept;
// The number (as ZTXAllocationFailures counted it) of the last failure on
// the calling thread; 0 when none.  Code whose callee turns a failed
// allocation into a plain failure value (the client API's entry points do)
// compares it with a reading of ZTXAllocationFailures made before the call
// to tell that failure from a regular one; what another thread met
// meanwhile does not count.
unsigned long ZTXLastAllocationFailure() noexcept;

// Returns a block to the pool; null is ignored.
void ZTXRelease(void* block) noexcept;

#endif  // ZTXLIB_HDR_ZTXALLOCATOR_H_
