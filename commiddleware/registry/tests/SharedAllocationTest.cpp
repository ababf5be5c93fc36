// The registry when memory runs out (FailingAllocation.h).
#include <gtest/gtest.h>

#include <new>

#include "FailingAllocation.h"
#include "registry/Shared.h"

namespace {

using allocationtest::FailingAllocation;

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
