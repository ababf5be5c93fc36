// Handle objects whose construction runs out of memory.  Its own program: it
// replaces the global allocation operators.
#include <gtest/gtest.h>

#include <new>

#include "CountingAllocator.h"
#include "TestDoubles.h"

namespace {

using sqlmwtest::TestServer;
using sqlmwtest::TestTransaction;

TEST(HandleTableMemoryTest, AnObjectThatFailsToRegisterLeavesNothingBehind) {
    TestServer server(nullptr);
    // Each round asks for the failure one allocation later, until the child is built before the
    // failure is reached. Every allocation of the construction has then failed once.
    for (long failing = 1;; ++failing) {
        SCOPED_TRACE(failing);
        // A temporary object uses up one handle number, so the child is due the next: if the
        // temporary had 8, the child gets 9.
        LONG number = TestServer(nullptr).GetHandle() + 1;
        bool built = false;
        try {
            sqlmwtest::StartCountingAllocations(failing);
            TestTransaction child(&server);
            // Counting ends before the checks, whose own allocations must not be made to fail.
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

}  // namespace
