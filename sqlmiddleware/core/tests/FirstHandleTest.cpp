// Numbering from the start of a process: its own program, so that no other
// test has made a handle before.
#include <gtest/gtest.h>

#include "testing/TestDoubles.h"

namespace {

TEST(FirstHandleTest, TheFirstObjectOfTheProcessGetsOneAndZeroIsNoHandle) {
    EXPECT_EQ(NXAbstractImpl::GetPtrFromHdl(0), nullptr);
    sqlmwtest::TestServer server(nullptr);
    sqlmwtest::TestSession session(&server);
    EXPECT_EQ(server.GetHandle(), 1);
    EXPECT_EQ(session.GetHandle(), 2);
    EXPECT_EQ(NXAbstractImpl::GetPtrFromHdl(0), nullptr);
}

}  // namespace
