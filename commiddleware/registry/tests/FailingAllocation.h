// A program that links this (FailingAllocation.cpp) has its global
// allocation operators replaced, so that a chosen allocation of the calling
// thread fails, as the deliverable's pool fails one under pressure.
#ifndef COMMIDDLEWARE_REGISTRY_TESTS_FAILINGALLOCATION_H_
#define COMMIDDLEWARE_REGISTRY_TESTS_FAILINGALLOCATION_H_

namespace allocationtest {

// While it lives, the n-th allocation of this thread from its making on
// throws std::bad_alloc.
class FailingAllocation {
  public:
    explicit FailingAllocation(unsigned long nth);
    ~FailingAllocation();
    FailingAllocation(const FailingAllocation&) = delete;
    FailingAllocation& operator=(const FailingAllocation&) = delete;

    // Whether the failing allocation came.
    bool Came() const;
};

}  // namespace allocationtest

#endif  // COMMIDDLEWARE_REGISTRY_TESTS_FAILINGALLOCATION_H_
