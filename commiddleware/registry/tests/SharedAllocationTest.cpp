// The registry when memory runs out.  This program replaces the global
// allocation operators so that a chosen allocation of the calling thread
// fails, as the deliverable's pool does under pressure.
#include <gtest/gtest.h>

#include <cstdlib>
#include <new>

#include "registry/Shared.h"

namespace {

// Allocations of this thread still to come before the one that fails; 0
// fails none.
thread_local unsigned long allocationsBeforeFailure = 0;

class FailingAllocation {
  public:
    explicit FailingAllocation(unsigned long nth) { allocationsBeforeFailure = nth; }
    ~FailingAllocation() { allocationsBeforeFailure = 0; }
    FailingAllocation(const FailingAllocation&) = delete;
    FailingAllocation& operator=(const FailingAllocation&) = delete;
};

// Registers itself while it is made, as every client object does.
class SelfRegistering : public APIBase {
  public:
    SelfRegistering(const void* handle, int& destroyed) : destroyed_(destroyed) {
        Shared::Instance().Register(ComHandleKind::Session, handle, KCSmartPtr<APIBase>(this));
    }
    ~SelfRegistering() override { ++destroyed_; }

  private:
    int& destroyed_;
};

TEST(SharedAllocation, AnObjectWhoseRegistrationRunsOutOfMemoryIsUnmadeOnceAndNotFound) {
    const void* handle = reinterpret_cast<const void*>(std::uintptr_t{0x5150});
    Shared& registry = Shared::Instance();
    int destroyed = 0;
    {
        // The first allocation is the object itself, the second the
        // registry's entry for it.
        const FailingAllocation failing(2);
        EXPECT_THROW(new SelfRegistering(handle, destroyed), std::bad_alloc);
    }
    EXPECT_EQ(destroyed, 0) << "an object whose making failed was destroyed as if made";
    EXPECT_FALSE(registry.Find(ComHandleKind::Session, handle));

    SelfRegistering* made = new SelfRegistering(handle, destroyed);
    EXPECT_EQ(registry.Find(ComHandleKind::Session, handle).get(), made);
    EXPECT_TRUE(registry.Unregister(ComHandleKind::Session, handle));
    EXPECT_EQ(destroyed, 1);
}

}  // namespace

void* operator new(std::size_t size) {
    if (allocationsBeforeFailure != 0 && --allocationsBeforeFailure == 0) {
        throw std::bad_alloc();
    }
    if (void* block = std::malloc(size != 0 ? size : 1)) {
        return block;
    }
    throw std::bad_alloc();
}

void operator delete(void* block) noexcept {
    std::free(block);
}

void operator delete(void* block, std::size_t) noexcept {
    std::free(block);
}
