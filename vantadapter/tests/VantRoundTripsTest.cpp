// The requests that one framework operation sends to the server, counted
// from the stand-in's request record: what each operation costs in round
// trips, whatever the machine.  A change that adds a request to one of them
// shows here.
#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <optional>
#include <string>

#include "CountedOperations.h"
#include "ObjectStandin.h"
#include "SQLCLIProtocol.h"
#include "ZTXTransaction.h"

namespace {

using vanttest::Describe;

class VantRoundTripsTest : public vanttest::ObjectTest {
  protected:
    // The requests of `operation` by kind of message, keep-alive pings
    // aside (their number depends on the clock, not on the operation).
    std::map<int, int> RequestsOf(const std::function<void()>& operation) {
        const std::size_t from = RequestCount();
        operation();
        std::map<int, int> requests;
        const std::vector<standin::Request> log = standin_->Log().Requests();
        for (std::size_t i = from; i < log.size(); ++i) {
            if (log[i].code != MsgPing) {
                ++requests[log[i].code];
            }
        }
        return requests;
    }

    std::optional<ZTXTransaction> open_;
    ZTXObject object_;
};

TEST_F(VantRoundTripsTest, EachOperationSendsItsRequests) {
    // Requests by message: executions of statements (10), custom messages
    // of the server's object calls (23).
    using Case = CountedOperation<std::map<int, int>>;
    int made = 0;
    const Case cases[] = {
        {"an object found by its primary key",
         u"Batch",
         [] {},
         [&] {
             object_ = Class(u"Holder").GetObject(1, {ZTXData(u"H-1")}, ZTX::SearchScope(3));
             EXPECT_TRUE(object_.IsValid()) << Describe(TakeErrors());
         },
         // The object found by its key, then its values read.
         {{MsgCustom, 2}}},
        {"an object saved in ByRecord mode in an open transaction",
         u"ByRecord",
         [&] {
             object_ = Found(u"Holder", 11);
             ChangeThenBegin(object_, *connection_, open_);
         },
         [&] {
             const ZTXStatus saved = object_.Save();
             EXPECT_TRUE(saved.IsSuccess()) << Describe(saved);
         },
         // The object's class in the transaction asked, its UPDATE, its
         // values read again.
         {{MsgExecStmt, 2}, {MsgCustom, 1}}},
        {"a transaction that commits one new object in Batch mode",
         u"Batch",
         [] {},
         [&] {
             const ZTXStatus committed = CommitNewObject(
                 *connection_, Class(u"Holder"), u"N-" + ZTXMessageArgument(++made), object_);
             EXPECT_TRUE(committed.IsSuccess()) << Describe(committed);
         },
         // BEGIN, the batch stream, the new object found by its key (so
         // that it learns its record id), COMMIT.
         {{MsgExecStmt, 3}, {MsgCustom, 1}}},
    };
    ExpectCounts<std::map<int, int>>(
        cases, [this](const char16_t* mode) { SetMode(mode); },
        [this](const std::function<void()>& operation) { return RequestsOf(operation); }, open_,
        object_);
}

}  // namespace
