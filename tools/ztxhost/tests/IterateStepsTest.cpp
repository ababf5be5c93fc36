// The host's steps over many objects against the sample order book: an
// iteration with a filter and an order, counts, a deletion by condition, a
// reference followed and a vector listed; and what they say when they
// cannot.
#include "HostTestSupport.h"

namespace {

using hosttest::Golden;
using hosttest::HostOutput;
using hosttest::HostSampleTest;
using hosttest::kDeliverable;
using hosttest::RunWith;

// The deletion changes the order book: each test has a stand-in of its own.
class IterateStepsTest : public HostSampleTest {
  protected:
    // The steps after a connect to the stand-in.
    HostOutput Steps(const std::vector<std::string>& steps) const {
        std::vector<std::string> arguments = {kDeliverable, Connect("Password=secret")};
        arguments.insert(arguments.end(), steps.begin(), steps.end());
        return RunWith(arguments);
    }
};

TEST_F(IterateStepsTest, IteratesCountsDeletesFollowsAndListsElements) {
    const HostOutput run = Steps(hosttest::kIterateSteps);
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(WithoutPort(run.out), Golden("sample-iterate.txt"));
}

TEST_F(IterateStepsTest, WhatTheStepsCannotDoIsSaid) {
    ExpectSaid(
        {
            {{"iterate"}, 2, "iterate wants a class, and may take a filter, an order and a fetch"},
            {{"iterate Customer \"\" \"\" ten"}, 2, "\"ten\" is no number"},
            {{"iterate Nowhere"}, 1, "the connection has no class \"Nowhere\""},
            {{"iterate Customer \"creditLimit >\""},
             1,
             "The iteration was not begun:\n  error -1 [VantClass:<line>]: The condition "
             "\"creditLimit >\" cannot be parsed."},
            {{"iterate Customer \"colour = 1\""},
             1,
             "The condition \"colour = 1\" names colour, which is no attribute of class Customer"},
            {{"iterate Customer \"\" nosuch"}, 1, "ErrorCode = 9011"},
            {{"count Customer \"creditLimit >\""},
             1,
             "the objects of Customer where creditLimit > cannot be counted"},
            {{"count"}, 2, "count wants a class, and may take a filter"},
            {{"delete-where Party"}, 2, "delete-where wants a class and a filter"},
            {{"delete-where Party \"code =\""}, 1, "The condition \"code =\" cannot be parsed."},
            {{"follow customer"}, 1, "there is no object; get or make one first"},
            {{"get Order Primary 1104 1", "follow nothing"},
             1,
             "class Order has no reference \"nothing\""},
            {{"get Customer Primary C1001", "elements name"},
             1,
             "class Customer has no vector \"name\""},
            {{"get Customer Primary C1001", "elements orders -1"}, 2, "\"-1\" is no number"},
        },
        {"VantClass"});
    // A deletion that cannot run leaves every object.
    EXPECT_EQ(Steps({"delete-where Party \"colour = 1\"", "count Party"}).status, 1);
    const HostOutput after = Steps({"count Party"});
    EXPECT_NE(after.out.find("Party: 57 object(s)"), std::string::npos) << after.out;
}

}  // namespace
