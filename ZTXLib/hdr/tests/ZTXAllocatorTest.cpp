#include <gtest/gtest.h>

#include <new>

#include "KMMemoryPool.h"
#include "ZTXAllocator.h"

namespace {

int handlerCalls = 0;
void CountingHandler() {
    ++handlerCalls;
}

// Installs a new-handler for one test and restores the previous one.
class NewHandlerScope {
  public:
    explicit NewHandlerScope(std::new_handler handler) : previous_(std::set_new_handler(handler)) {}
    ~NewHandlerScope() { std::set_new_handler(previous_); }

  private:
    std::new_handler previous_;
};

TEST(ZTXAllocator, ZeroBytesGivesNullWithoutCallingThePool) {
    KMMemoryPool::FailAllocationForTesting(1);
    void* none = ZTXAllocate(0);
    EXPECT_EQ(none, nullptr);
    // Callers release what they were given, null included.
    ZTXRelease(none);
    // Neither consumed the pending failure.
    EXPECT_EQ(ZTXAllocate(8), nullptr);
}

TEST(ZTXAllocator, ExhaustedPoolCallsHandlerOnceAndGivesNull) {
    NewHandlerScope scope(&CountingHandler);
    handlerCalls = 0;
    KMMemoryPool::FailAllocationForTesting(1);
    EXPECT_EQ(ZTXAllocate(64), nullptr);
    EXPECT_EQ(handlerCalls, 1);
    void* block = ZTXAllocate(64);
    EXPECT_NE(block, nullptr);
    EXPECT_EQ(handlerCalls, 1);
    ZTXRelease(block);
}

TEST(ZTXAllocator, ExhaustedPoolWithoutHandlerGivesNull) {
    NewHandlerScope scope(nullptr);
    KMMemoryPool::FailAllocationForTesting(1);
    EXPECT_EQ(ZTXAllocate(16), nullptr);
}

TEST(ZTXAllocator, ThrowingHandlerStillGivesNull) {
    NewHandlerScope scope([] { throw std::bad_alloc(); });
    KMMemoryPool::FailAllocationForTesting(1);
    EXPECT_EQ(ZTXAllocate(16), nullptr);
}

// Only a pool that gives no block counts; a size of 0 never asks it.
TEST(ZTXAllocator, CountsTheAllocationsThatFailed) {
    const unsigned long before = ZTXAllocationFailures();
    KMMemoryPool::FailAllocationForTesting(2);
    void* block = ZTXAllocate(16);
    EXPECT_EQ(ZTXAllocate(0), nullptr);
    EXPECT_EQ(ZTXAllocationFailures(), before);
    EXPECT_EQ(ZTXAllocate(16), nullptr);
    EXPECT_EQ(ZTXAllocationFailures(), before + 1);
    ZTXRelease(block);
}

}  // namespace
