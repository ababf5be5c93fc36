/*
 * Checks a vector of flags at the sizes and indexes where its storage could go wrong: around
 * multiples of 32, past the end, after a change of size, and in copies. WithFlags builds most of
 * the vectors by sizing one and then setting the listed indexes.
 */
#include <gtest/gtest.h>

#include "BoolVector.h"

namespace {

BoolVector WithFlags(unsigned size, std::initializer_list<unsigned> set) {
    BoolVector flags;
    flags.Init(size);
    for (unsigned i : set) {
        flags.Set(i, true);
    }
    return flags;
}

TEST(BoolVector, EmptyVectorIsFalseAndCountsNothing) {
    BoolVector flags;
    EXPECT_FALSE(static_cast<bool>(flags));
    EXPECT_EQ(flags.CountOf(true), 0u);
    EXPECT_EQ(flags.CountOf(false), 0u);
    EXPECT_FALSE(flags[0]);
}

TEST(BoolVector, InlineAndArrayStorageAgree) {
    // The sizes lie on both sides of 32 and 64. Size 33, for example, sets flags 0, 16 and 32,
    // which leaves 30 false.
    for (unsigned size : {31u, 32u, 33u, 64u, 65u, 100u}) {
        BoolVector flags = WithFlags(size, {0, size / 2, size - 1});
        EXPECT_TRUE(flags[0]) << size;
        EXPECT_TRUE(flags[size / 2]) << size;
        EXPECT_TRUE(flags[size - 1]) << size;
        EXPECT_EQ(flags.CountOf(true), 3u) << size;
        EXPECT_EQ(flags.CountOf(false), size - 3) << size;
        flags.Set(size - 1, false);
        EXPECT_FALSE(flags[size - 1]) << size;
    }
}

TEST(BoolVector, CountOfFalseWithThreeOfFortySet) {
    // Counting the spare bits of a second 32-bit word as well would give 61 instead of 37.
    EXPECT_EQ(WithFlags(40, {1, 20, 39}).CountOf(false), 37u);
}

TEST(BoolVector, IndexesBeyondTheSizeChangeNothingAndReadFalse) {
    BoolVector flags = WithFlags(33, {});
    // Index 33 is the first one past the end, yet it would still fit in a second 32-bit word, so a
    // check by whole words would let it through.
    flags.Set(33, true);
    flags.Set(1000, true);
    EXPECT_FALSE(flags[33]);
    EXPECT_FALSE(static_cast<bool>(flags));
}

TEST(BoolVector, InitWithPresentSizeClearsAndAnotherSizeDropsFlags) {
    BoolVector flags = WithFlags(40, {3, 35});
    flags.Init(40);
    EXPECT_EQ(flags.size(), 40u);
    EXPECT_FALSE(static_cast<bool>(flags));

    flags.Set(35, true);
    flags.Init(10);
    EXPECT_EQ(flags.size(), 10u);
    EXPECT_FALSE(static_cast<bool>(flags));
    // Growing again after the drop to 10 must not bring old flags back.
    flags.Init(33);
    EXPECT_FALSE(flags[32]);
}

TEST(BoolVector, CopiesAreDeepAndCompareBySizeAndFlags) {
    BoolVector original = WithFlags(70, {2, 69});
    BoolVector copy(original);
    EXPECT_TRUE(copy == original);
    copy.Set(2, false);
    EXPECT_TRUE(original[2]);
    EXPECT_FALSE(copy == original);

    BoolVector small = WithFlags(8, {2});
    small = original;
    EXPECT_TRUE(small == original);
    BoolVector& alias = small;
    // This is self-assignment through a reference. An operator that freed its own array before
    // copying would lose flag 69.
    small = alias;
    EXPECT_TRUE(small[69]);

    // Neither vector has a flag set, so only the size tells them apart.
    EXPECT_FALSE(WithFlags(32, {}) == WithFlags(33, {}));
}

}  // namespace
