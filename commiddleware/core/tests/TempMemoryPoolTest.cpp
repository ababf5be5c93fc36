/*
 * Checks the memory behind results that are handed to a caller: how blocks get into a pool, how
 * they are freed or given away, and which calls share a pool. The first tests use a pool of their
 * own. The later ones take theirs from EntryResultPool, which picks a pool by tag type and calling
 * thread and empties it each time it is taken.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <thread>

#include "core/TempMemoryPool.h"

namespace {

TEST(TempMemoryPool, StringsAreCopiedWithTheirTerminator) {
    TempMemoryPool pool;
    std::u16string text = u"h\u00e9llo";
    char16_t* copy = pool.AllocateString(text.c_str());
    ASSERT_NE(copy, text.c_str());
    EXPECT_EQ(std::u16string(copy), text);
    EXPECT_EQ(pool.AllocateString(nullptr), nullptr);
    EXPECT_EQ(std::u16string(pool.AllocateString(u"")), u"");
    EXPECT_EQ(pool.Allocate(0), nullptr);
    // The copy and the empty text, which still needs its terminator, make 2 blocks; the null text
    // and the request for 0 bytes add none.
    EXPECT_EQ(pool.BlockCount(), 2u);
}

TEST(TempMemoryPool, FreeAllEmptiesAndClearWithoutFreeHandsTheBlocksOver) {
    TempMemoryPool pool;
    void* first = pool.Allocate(8);
    EXPECT_TRUE(pool.HoldsBlock(first));
    pool.FreeAll();
    EXPECT_FALSE(pool.HoldsBlock(first));
    EXPECT_EQ(pool.BlockCount(), 0u);

    auto* kept = static_cast<BYTE*>(pool.Allocate(4));
    std::memset(kept, 7, 4);
    // The pool forgets its blocks without freeing them, so the caller must do that with delete[],
    // as the unique_ptr below does.
    pool.ClearWithoutFree();
    EXPECT_EQ(pool.BlockCount(), 0u);
    std::unique_ptr<BYTE[]> owner(kept);  // the block is ours now and still readable
    EXPECT_EQ(owner[3], 7);
}

// These types are never defined; they only serve as tags that tell two pools apart.
struct FirstEntry;
struct SecondEntry;

TEST(EntryResultPool, ACallFreesOnlyTheSameEntryPointsPreviousResult) {
    TempMemoryPool& first = EntryResultPool<FirstEntry>();
    void* result = first.Allocate(16);
    TempMemoryPool& second = EntryResultPool<SecondEntry>();
    second.Allocate(16);
    EXPECT_NE(&first, &second);
    EXPECT_TRUE(first.HoldsBlock(result));

    TempMemoryPool& again = EntryResultPool<FirstEntry>();
    EXPECT_EQ(&again, &first);
    EXPECT_FALSE(again.HoldsBlock(result));
}

TEST(EntryResultPool, AnotherThreadsCallLeavesThisThreadsResult) {
    TempMemoryPool& mine = EntryResultPool<FirstEntry>();
    char16_t* result = mine.AllocateString(u"mine");
    const std::size_t threads = ThreadsWithResultPools();
    const TempMemoryPool* theirs = nullptr;
    std::size_t whileItRuns = 0;
    std::thread other([&] {
        TempMemoryPool& pool = EntryResultPool<FirstEntry>();
        pool.AllocateString(u"theirs");
        theirs = &pool;
        // The count is read inside the thread, because its pools are gone once it has been joined.
        whileItRuns = ThreadsWithResultPools();
    });
    other.join();
    EXPECT_NE(theirs, &mine);
    // The thread's pools, and their blocks, went when the thread ended.
    EXPECT_EQ(whileItRuns, threads + 1);
    EXPECT_EQ(ThreadsWithResultPools(), threads);
    EXPECT_TRUE(mine.HoldsBlock(result));
    EXPECT_EQ(std::u16string(result), u"mine");
}

}  // namespace
