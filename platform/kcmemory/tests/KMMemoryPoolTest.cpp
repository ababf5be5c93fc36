/*
 * Checks the pool's failure countdown, its cancelling, and that pool blocks and malloc blocks can
 * be released by either side. The countdown is shared by the tests, so a test that arms it must
 * use it up or cancel it.
 */
#include <gtest/gtest.h>

#include <cstdlib>

#include "KMMemoryPool.h"

namespace {

TEST(KMMemoryPool, FailureHookFailsExactlyTheNthAllocation) {
    KMMemoryPool::FailAllocationForTesting(3);
    void* first = KMMemoryPool::New(16);
    void* second = KMMemoryPool::New(16);
    // Two calls took the count from 3 to 1, so the third is still due to fail.
    EXPECT_TRUE(KMMemoryPool::FailurePendingForTesting());
    void* third = KMMemoryPool::New(16);
    EXPECT_FALSE(KMMemoryPool::FailurePendingForTesting());
    void* fourth = KMMemoryPool::New(16);
    EXPECT_NE(first, nullptr);
    EXPECT_NE(second, nullptr);
    EXPECT_EQ(third, nullptr);
    EXPECT_NE(fourth, nullptr);
    KMMemoryPool::Delete(first);
    KMMemoryPool::Delete(second);
    KMMemoryPool::Delete(fourth);
}

TEST(KMMemoryPool, CancelledFailureNeverFires) {
    KMMemoryPool::FailAllocationForTesting(1);
    KMMemoryPool::FailAllocationForTesting(0);
    EXPECT_FALSE(KMMemoryPool::FailurePendingForTesting());
    void* block = KMMemoryPool::New(8);
    EXPECT_NE(block, nullptr);
    KMMemoryPool::Delete(block);
}

TEST(KMMemoryPool, BlocksAreInterchangeableWithTheRuntime) {
    void* block = KMMemoryPool::New(32);
    ASSERT_NE(block, nullptr);
    // Crosses the two pairs: New with free, then malloc with Delete.
    std::free(block);
    KMMemoryPool::Delete(std::malloc(32));
    KMMemoryPool::Delete(nullptr);
}

}  // namespace
