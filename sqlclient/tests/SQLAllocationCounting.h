// Counting what a stretch of code allocates on the calling thread.  Included
// by one source of a test program, which it gives replacements of the
// global allocation operators: such a program is a program of its own.
#ifndef SQLCLIENT_TESTS_SQLALLOCATIONCOUNTING_H_
#define SQLCLIENT_TESTS_SQLALLOCATIONCOUNTING_H_

#include <cstdlib>
#include <new>

namespace sqlallocation {

inline thread_local bool counting = false;
inline thread_local int allocations = 0;

// Counts the allocations of the calling thread while it lives; other
// threads (a server's, for one) are not counted.
class AllocationCounter {
  public:
    AllocationCounter() {
        allocations = 0;
        counting = true;
    }
    ~AllocationCounter() { counting = false; }
    AllocationCounter(const AllocationCounter&) = delete;
    AllocationCounter& operator=(const AllocationCounter&) = delete;

    int Count() const { return allocations; }
};

}  // namespace sqlallocation

namespace sqlallocation {

inline void* Allocate(std::size_t size) noexcept {
    if (counting) {
        ++allocations;
    }
    return std::malloc(size == 0 ? 1 : size);
}

}  // namespace sqlallocation

// The replacements pair malloc with free themselves; GCC cannot see that
// through the operators.  Every form is replaced, the standard library's
// non-throwing ones (a stable sort's buffer) among them, so that no block
// is made by one allocator and freed by another.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

void* operator new(std::size_t size) {
    if (void* block = sqlallocation::Allocate(size)) {
        return block;
    }
    throw std::bad_alloc();
}
void* operator new[](std::size_t size) {
    return operator new(size);
}
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
    return sqlallocation::Allocate(size);
}
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept {
    return sqlallocation::Allocate(size);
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
void operator delete(void* block, const std::nothrow_t&) noexcept {
    std::free(block);
}
void operator delete[](void* block, const std::nothrow_t&) noexcept {
    std::free(block);
}

#endif  // SQLCLIENT_TESTS_SQLALLOCATIONCOUNTING_H_
