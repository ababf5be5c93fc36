// The block list of a pool that holds a large result.  Its own program: it
// counts allocations through the global allocation operators.
#include <gtest/gtest.h>

#include "CountingAllocator.h"
#include "core/NXMemPool.h"

namespace {

TEST(MemPoolGrowthTest, RecordingABlockRarelyMovesTheList) {
    constexpr long kBlocks = 10000;
    NXMemPool pool;
    sqlmwtest::StartCountingAllocations();
    for (long i = 0; i < kBlocks; ++i) {
        ASSERT_NE(pool.Alloc(8), nullptr);
    }
    long allocations = sqlmwtest::StopCountingAllocations();
    // One per block, and a few for the list growing by doubling.
    EXPECT_LE(allocations, kBlocks + 16);
    EXPECT_EQ(pool.BlockCount(), static_cast<std::size_t>(kBlocks));

    // An emptied pool keeps its list's room.
    pool.FreeAll();
    sqlmwtest::StartCountingAllocations();
    for (long i = 0; i < kBlocks; ++i) {
        pool.Alloc(8);
    }
    EXPECT_EQ(sqlmwtest::StopCountingAllocations(), kBlocks);
}

}  // namespace
