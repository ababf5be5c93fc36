// The host's delta steps against the sample order book: a delta on the open
// orders defined and started, orders made, changed and deleted in and out of
// its filter, and what it saw listed with the values before and after; and
// what the steps say when the delta cannot be set up.
#include "HostTestSupport.h"

namespace {

using hosttest::Golden;
using hosttest::HostOutput;
using hosttest::HostSampleTest;
using hosttest::kDeliverable;
using hosttest::RunWith;

using DeltaStepsTest = HostSampleTest;

const std::string kOpenOrders =
    "DeltaName=OpenOrders DeltaClass=Order \"DeltaFilter=status = 1\" DeltaFields=status";

// Made: order 90 (open) and 91 (shipped, outside the filter); changed:
// order 3000 opened, open order 3011 closed; deleted: the orders of
// customer 1119, four of them open, after their lines, which need them.
// The second listing is empty: a listing drops what it showed.
TEST_F(DeltaStepsTest, ADeltaSeesTheOrdersMadeChangedAndDeletedWithinItsFilter) {
    const HostOutput run =
        RunWith({kDeliverable, Connect("Password=secret"), "delta " + kOpenOrders, "begin",
                 "new Order number=90 customer=1001 status=1", "save",
                 "new Order number=91 customer=1001 status=2", "save", "get Order Primary 1104 1",
                 "set status=1", "save", "get Order Primary 1117 1", "set status=3", "save",
                 "commit", "delete-where OrderLine \"order.customer = 1119\"",
                 "delete-where Order \"customer = 1119\"", "changes " + kOpenOrders,
                 "changes " + kOpenOrders, "close"});
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(WithoutPort(run.out), Golden("sample-delta.txt"));
}

TEST_F(DeltaStepsTest, DeltaStepsSayWhatTheyCannotDo) {
    ExpectSaid(
        {
            {{"delta DeltaClass=Customer"},
             1,
             "The delta was not set up:\n  error -1 [VantDelta:<line>]: The delta property "
             "DeltaName must not be empty."},
            {{"delta DeltaName=D DeltaClass=Customer \"DeltaFilter=creditLimit >= (1\""},
             1,
             "The delta property DeltaFilter holds a filter that cannot be parsed: creditLimit "
             ">= (1"},
            {{"delta DeltaName=D DeltaClass=Invoice"},
             1,
             "The server refused to follow class Invoice in the delta (fields \"\", filter "
             "\"\")."},
            {{"delta DeltaName=D DeltaClass=Customer DeltaFields=colour"},
             1,
             "The server refused to follow class Customer in the delta (fields \"colour\", "
             "filter \"\")."},
            // Abstract, without descendents: nothing to follow.
            {{"delta DeltaName=D DeltaClass=OpenOrder"},
             1,
             "The server refused to follow class OpenOrder in the delta"},
            {{"delta DeltaName=D DeltaClass=Customer Colour=red"},
             1,
             "the adapter has no delta property \"Colour\"; it has DeltaName, DeltaFilter, "
             "DeltaClass, DeltaFields"},
            {{"delta DeltaName"}, 2, "\"DeltaName\" is not written NAME=VALUE"},
            {{"changes DeltaName=D DeltaClass=Invoice"},
             1,
             "the connection has no class \"Invoice\""},
            {{"changes DeltaName=D DeltaClass=Customer DeltaFields=colour"},
             1,
             "The changes cannot be read:\n  error -1 [VantDelta:<line>]: The server refused to "
             "follow class Customer"},
        },
        {"VantDelta"});
    const HostOutput unconnected = RunWith({kDeliverable, "delta DeltaName=D DeltaClass=Order"});
    EXPECT_EQ(unconnected.status, 1);
    EXPECT_NE(unconnected.err.find("there is no connection; connect first"), std::string::npos);
}

}  // namespace
