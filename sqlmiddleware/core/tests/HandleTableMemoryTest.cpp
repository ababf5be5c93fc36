// Handle objects whose construction runs out of memory.  Its own program: it
// replaces the global allocation operators.
#include <gtest/gtest.h>

#include <memory>
#include <new>
#include <vector>

#include "CountingAllocator.h"
#include "testing/TestDoubles.h"

namespace {

using sqlmwtest::TestServer;
using sqlmwtest::TestTransaction;

TEST(HandleTableMemoryTest, AnObjectThatFailsToRegisterLeavesNothingBehind) {
    TestServer server(nullptr);
    // Each round lets one more allocation succeed than the last, so every allocation of the
    // construction fails once. The first round that asks for a failure beyond the last of them
    // builds the child and ends the loop.
    for (long failing = 1;; ++failing) {
        SCOPED_TRACE(failing);
        LONG number = TestServer(nullptr).GetHandle() + 1;
        bool built = false;
        try {
            sqlmwtest::StartCountingAllocations(failing);
            TestTransaction child(&server);
            // Counting ends before the checks: if construction makes four allocations, the fifth
            // round would otherwise throw in the first allocation of a check.
            sqlmwtest::StopCountingAllocations();
            built = true;
            EXPECT_EQ(child.GetHandle(), number);
            EXPECT_EQ(NXAbstractImpl::GetPtrFromHdl(number), &child);
        } catch (const std::bad_alloc&) {
            sqlmwtest::StopCountingAllocations();
            EXPECT_EQ(NXAbstractImpl::GetPtrFromHdl(number), nullptr);
        }
        if (built) {
            break;
        }
    }
}

TEST(HandleTableMemoryTest, AMoveThatRunsOutOfMemoryLeavesTheObjectWhereItWas) {
    std::vector<LONG> deleted;
    auto left = std::make_unique<TestServer>(nullptr);
    TestServer right(nullptr);
    auto* moved = new TestTransaction(left.get(), &deleted);

    sqlmwtest::StartCountingAllocations(1);
    EXPECT_THROW(moved->SetParent(&right), std::bad_alloc);
    sqlmwtest::StopCountingAllocations();
    EXPECT_EQ(moved->GetParent(), left.get());

    LONG number = moved->GetHandle();
    // Ending the old parent has to delete the object, which shows that the parent's side of the
    // link survived the failed move too.
    left.reset();
    EXPECT_EQ(deleted, std::vector<LONG>{number});
}

}  // namespace
