// A parse that runs out of memory: whichever allocation fails, the parse
// gives no tree and says so, and keeps nothing.  Its own program: it
// replaces the global allocation operators.
#include <gtest/gtest.h>

#include <cstdlib>
#include <new>

#include "condition/NXCParser.h"

namespace {

// The allocation of the calling thread that fails (1 is the next one); 0
// while none is to fail.
thread_local int failingAllocation = 0;
thread_local int allocations = 0;

}  // namespace

// The replacements pair malloc with free themselves; GCC cannot see that
// through the operators.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

void* operator new(std::size_t size) {
    if (failingAllocation != 0 && ++allocations == failingAllocation) {
        throw std::bad_alloc();
    }
    if (void* block = std::malloc(size == 0 ? 1 : size)) {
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

namespace {

TEST(ParserMemoryTest, EveryAllocationThatFailsFailsTheParseAsOutOfMemory) {
    // Nested parses of native forms, strings, chains and numbers.
    const KCString text(
        u"a.b = 1.5 AND x.Contains(@@5@c + 1@3@5@1@d@1@0@@@1@e@4@1@2@\"f@0@) OR g % \"h\"\"\"");
    NXCParser parser;
    ASSERT_TRUE(parser.Parse(text)) << parser.ErrorText().AsUTF8();
    int failing = 1;
    for (;; ++failing) {
        allocations = 0;
        failingAllocation = failing;
        const bool parsed = static_cast<bool>(parser.Parse(text));
        failingAllocation = 0;
        if (parsed) {
            break;
        }
        SCOPED_TRACE(failing);
        EXPECT_EQ(parser.GetErrorCode(), NXCParser::kOutOfMemory);
        EXPECT_EQ(parser.ErrorText().AsUTF8(), "out of memory");
    }
    // Enough allocations failed one by one to reach into the native form.
    EXPECT_GT(failing, 20);
}

}  // namespace
