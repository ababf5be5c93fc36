#include "D4Delta.h"

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "BusinessStore.h"
#include "ComSystem.h"
#include "D4Class.h"
#include "D4Connection.h"
#include "D4ConnectionFixture.h"
#include "KCString.h"
#include "ManagerFixture.h"
#include "ZTXAdapter.h"

namespace {

// Seconds since 1970 at which the store's clock starts; requests close a
// minute apart.
constexpr LONG kStart = 1'800'000'000;

KCDateTime Moment(LONG seconds) {
    return KCDateTime::FromRaw(seconds);
}

// The properties of the framework's previous run.
struct Previous {
    std::vector<std::pair<ZTXString, ZTXData>> properties;

    ZTXCollection<ZTXProperty> Collection() const {
        ZTXCollection<ZTXProperty> collection;
        for (const auto& [name, value] : properties) {
            collection.Add(ZTXProperty(name, value, 3, u""));
        }
        return collection;
    }
};

ZTXData Integer(LONG number) {
    return ZTXData(number, ZTX::kInteger);
}

// The sample order book with its relay, over a store in memory whose
// clock the test moves, a connection open over it.
class D4DeltaTest : public D4ConnectionTest {
  protected:
    void SetUp() override {
        D4ConnectionTest::SetUp();
        store_ = tivano::BusinessStore::InMemory(tivano::OrderBookLibraries(),
                                                 [this] { return std::int64_t{now_} * 1000; });
        behaviour_.store = store_;
    }

    void TearDown() override {
        for (const tivano::LibraryDescription& library : tivano::OrderBookLibraries()) {
            tivano::UnregisterBusinessClasses(library);
        }
        connection_.reset();
        D4ConnectionTest::TearDown();
    }

    void Connect(std::size_t libraries = 3) {
        for (std::size_t i = 0; i < libraries; ++i) {
            const tivano::LibraryDescription& library = tivano::OrderBookLibraries()[i];
            AddLibrary(At("DQX/" + KCString(library.path).AsUTF8()), library);
            // The selection criteria a NetChange call takes are new objects.
            tivano::RegisterBusinessClasses(library, nullptr);
        }
        connection_ = Open();
        ASSERT_TRUE(connection_->vIsValid());
        TakeErrors();
    }

    // The deltas' subscription closes requests until `last` is the last
    // one closed, a minute after its change of order `request % 3 + 1`: as
    // its runs that froze a request and ended before their flush do.
    void CloseRequestsUpTo(std::int64_t last) {
        for (std::int64_t request = 1; request <= last; ++request) {
            Ship(request);
            ASSERT_EQ(store_->CloseRequest(u"SalesFeed")->number, request);
        }
    }

    // A change of an order's status, numbered by the open request.
    void Ship(std::int64_t request) {
        tivano::StoreSession session(store_);
        const std::u16string orderId(1, static_cast<char16_t>(u'1' + request % 3));
        auto found = session.Find(u"Order", {{u"OrderId", orderId, orderId}});
        const std::string status = "Shipped " + std::to_string(request);
        tivano::AsBusinessObject(found.at(0).Get())
            ->SetValue(
                u"Status",
                com::Variant(std::u16string_view(std::u16string(status.begin(), status.end()))));
        ASSERT_TRUE(session.Commit());
        now_ += 60;
    }

    std::unique_ptr<ZTXDelta> Delta(const Previous& previous) {
        return std::unique_ptr<ZTXDelta>(
            connection_->vGetDelta(previous.Collection(), ZTXConnection::kDeltaForIteration));
    }

    // Afresh: `closed` requests closed, a change in the open one, and a
    // delta of the subscription whose client read up to request 4.
    std::unique_ptr<ZTXDelta> DeltaAt4After(std::int64_t closed) {
        TearDown();
        SetUp();
        CloseRequestsUpTo(closed);
        Ship(closed + 1);
        Connect();
        return Delta(
            {{{u"SubscriptionID", ZTXData(u"SalesFeed")}, {u"RequestNumber", Integer(4)}}});
    }

    // The properties a delta gives back, by name.
    static std::map<ZTXString, ZTXData> Properties(ZTXDelta& delta, bool flush) {
        ZTXCollection<ZTXProperty> given;
        EXPECT_TRUE((flush ? delta.vFlush(given) : delta.vReset(given)).IsSuccess());
        std::map<ZTXString, ZTXData> found;
        for (const ZTXProperty& property : given) {
            found[property.Name()] = property.Value();
        }
        return found;
    }

    // The changes of orders the delta walks: the status after each, or
    // before a deletion, and the status the walk ended with.
    static std::vector<std::string> WalkOrders(ZTXIterator& iterator, ZTXStatus& end) {
        std::vector<std::string> seen;
        for (int step = 0; step < 50; ++step) {
            end = iterator.GetNext();
            if (!end.IsSuccess()) {
                return seen;
            }
            auto* change = dynamic_cast<ZTXDeltaObject*>(iterator.GetObject().GetInternalP());
            if (change == nullptr) {
                ADD_FAILURE() << "no delta object";
                return seen;
            }
            const ZTXObject& shown =
                change->GetAfter().IsValid() ? change->GetAfter() : change->GetBefore();
            seen.push_back(std::to_string(change->GetDeltaType()) + " " +
                           KCString(shown.GetData(u"Status").AsString()).AsUTF8());
        }
        ADD_FAILURE() << "the walk did not end";
        return seen;
    }

    std::vector<std::u16string> RequestsAsked() const {
        return journal_->CallsOf({u"getOrderChanges"});
    }

    D4Class& Orders() const {
        return *static_cast<D4Class*>(connection_->GetClassP(u"sales.Order", false));
    }

    std::shared_ptr<tivano::BusinessStore> store_;
    LONG now_ = kStart;
    ConnectionPtr connection_;
};

// The freeze, when the first walk is asked for, closes a request and sets
// the numbers by how it follows the client's: directly (the client's
// number moves on to it, From takes the period's start) or after a gap
// (both stay until the walk).
TEST_F(D4DeltaTest, TheFreezeMovesTheNumbersOnOnlyWhenTheNewRequestFollowsTheClients) {
    struct Case {
        const char* name;
        LONG client;
        std::int64_t closedBefore;
        LONG requestNumber;
        bool fromIsPeriodStart;
    };
    const Case cases[] = {
        {"4 then 5", 4, 4, 5, true},
        {"4 then 7", 4, 6, 4, false},
    };
    for (const Case& row : cases) {
        SCOPED_TRACE(row.name);
        TearDown();
        SetUp();
        CloseRequestsUpTo(row.closedBefore);
        const LONG periodStart = now_;
        now_ += 600;
        Connect();
        const std::unique_ptr<ZTXDelta> delta = Delta({{{u"SubscriptionID", ZTXData(u"SalesFeed")},
                                                        {u"RequestNumber", Integer(row.client)},
                                                        {u"From", ZTXData(Moment(1'000))},
                                                        {u"Unrelated", ZTXData(u"dropped")}}});
        ASSERT_NE(delta, nullptr);
        EXPECT_EQ(Codes(TakeErrors()), std::vector<LONG>{});
        EXPECT_TRUE(Orders().vGetIterator(*delta, u"methodName=listOrders", u"", 0).IsValid());
        const std::map<ZTXString, ZTXData> properties = Properties(*delta, false);
        EXPECT_FALSE(properties.contains(u"Unrelated"));
        EXPECT_EQ(properties.at(u"ServerRequestNumber").AsInteger(-9), row.closedBefore + 1);
        EXPECT_EQ(properties.at(u"RequestNumber").AsInteger(-9), row.requestNumber);
        EXPECT_EQ(properties.at(u"To").AsDateTime(Moment(0)), Moment(now_));
        EXPECT_EQ(properties.at(u"From").AsDateTime(Moment(0)),
                  row.fromIsPeriodStart ? Moment(periodStart) : Moment(1'000));
    }
}

// The walk asks the NetChange operation for each request from the client's
// up to the closed one, and ends with the period's start in From; the
// flush hands the closed request's number back.
TEST_F(D4DeltaTest, AWalkCoversTheRequestsUpToTheNewOneAndTheFlushKeepsItsNumber) {
    struct Case {
        const char* name;
        std::int64_t closedBefore;
        std::vector<std::u16string> asked;
        std::vector<std::string> seen;
        bool fromIsGapStart;
    };
    const Case cases[] = {
        {"4 then 5",
         4,
         {u"getOrderChanges(SalesFeed, 5, Order.listOrders, object)"},
         {"2 Shipped 5"},
         false},
        {"4 then 7",
         6,
         {u"getOrderChanges(SalesFeed, 4, Order.listOrders, object)",
          u"getOrderChanges(SalesFeed, 5, Order.listOrders, object)",
          u"getOrderChanges(SalesFeed, 6, Order.listOrders, object)",
          u"getOrderChanges(SalesFeed, 7, Order.listOrders, object)"},
         {"2 Shipped 4", "2 Shipped 5", "2 Shipped 6", "2 Shipped 7"},
         true},
    };
    for (const Case& row : cases) {
        SCOPED_TRACE(row.name);
        TearDown();
        SetUp();
        CloseRequestsUpTo(row.closedBefore);
        Ship(row.closedBefore + 1);  // numbered by the request the freeze closes
        const LONG gapStart = now_ - 60;
        Connect();
        const std::unique_ptr<ZTXDelta> delta = Delta({{{u"SubscriptionID", ZTXData(u"SalesFeed")},
                                                        {u"RequestNumber", Integer(4)},
                                                        {u"From", ZTXData(Moment(1'000))}}});
        ASSERT_NE(delta, nullptr);
        ZTXIterator iterator = Orders().vGetIterator(*delta, u"methodName=listOrders", u"", 5);
        ASSERT_TRUE(iterator.IsValid()) << Codes(TakeErrors()).size();
        const KCDateTime fromAfterFreeze =
            Properties(*delta, false).at(u"From").AsDateTime(Moment(0));

        ZTXStatus end;
        EXPECT_EQ(WalkOrders(iterator, end), row.seen);
        EXPECT_EQ(end.GetCode(), kEndOfData);
        EXPECT_EQ(RequestsAsked(), row.asked);

        std::map<ZTXString, ZTXData> properties = Properties(*delta, false);
        // Without a gap From keeps what the freeze gave it.
        EXPECT_EQ(properties.at(u"From").AsDateTime(Moment(0)),
                  row.fromIsGapStart ? Moment(gapStart) : fromAfterFreeze);
        properties = Properties(*delta, true);
        EXPECT_EQ(properties.at(u"RequestNumber").AsInteger(-9), row.closedBefore + 1);
    }
}

TEST_F(D4DeltaTest, ADeltaWithoutSubscriptionNeitherFreezesNorFlushesNorWalks) {
    Connect();
    const std::unique_ptr<ZTXDelta> delta = Delta({{{u"RequestNumber", Integer(4)}}});
    ASSERT_NE(delta, nullptr);
    EXPECT_TRUE(journal_->CallsOf({u"retrievenewrequest"}).empty());

    ZTXCollection<ZTXProperty> kept;
    kept.Add(ZTXProperty(u"RequestNumber", Integer(9), 3, u""));
    ASSERT_TRUE(delta->vFlush(kept).IsSuccess());
    ASSERT_EQ(kept.GetNbElement(), 1u);
    EXPECT_EQ(kept.GetAt(0).Value().AsInteger(-1), 9);

    EXPECT_FALSE(Orders().vGetIterator(*delta, u"methodName=listOrders", u"", 0).IsValid());
    const ZTXStatus errors = TakeErrors();
    EXPECT_EQ(Codes(errors), std::vector<LONG>{3058});
    EXPECT_EQ(errors.GetVal(0).text, D4Adapter::GetMessage(12061, u"SubscriptionID"));
}

// What the class asks of the condition before it walks: a store to name,
// a subscription and a request number from the delta when the condition
// gives none.  A term the net-change call cannot take is refused before
// any change is read, where passing it over would read every change, and
// before the freeze closes a request on the server.  A request number the
// condition gives is where the walk starts, held to the rules of the
// delta's own; a subscription it names is the delta's, whose request the
// freeze closes.
TEST_F(D4DeltaTest, TheNetChangeRequestTakesWhatTheConditionLacksFromTheDelta) {
    struct Case {
        std::u16string condition;
        std::vector<LONG> codes;
        std::vector<std::u16string> asked;
        std::u16string said = {};  // the first error's text, when one is checked
    };
    const std::u16string noOperand = D4Adapter::GetMessage(12036, u"CustomerNo");
    const std::u16string noSuchFeed = D4Adapter::GetMessage(12142, u"NoSuchFeed", u"SalesFeed");
    const std::u16string otherCase = D4Adapter::GetMessage(12142, u"salesfeed", u"SalesFeed");
    // The freeze would close request 5.
    const auto noRequest = [](const std::u16string& given) {
        return Case{u"methodName=listOrders, RequestNumber=" + given,
                    {3105},
                    {},
                    D4Adapter::GetMessage(12101, given, u"SalesFeed", 5)};
    };
    const Case cases[] = {
        {u"methodName=listOrders",
         {},
         {u"getOrderChanges(SalesFeed, 5, Order.listOrders, object)"}},
        {u"StoreID=Elsewhere", {}, {u"getOrderChanges(SalesFeed, 5, Elsewhere, object)"}},
        // From the condition's request on to the one the freeze closed.
        {u"StoreID=Elsewhere, RequestNumber=3, SubscriptionID=SalesFeed",
         {},
         {u"getOrderChanges(SalesFeed, 3, Elsewhere, object)",
          u"getOrderChanges(SalesFeed, 4, Elsewhere, object)",
          u"getOrderChanges(SalesFeed, 5, Elsewhere, object)"}},
        // The delta's own number: the request the freeze closes follows.
        {u"methodName=listOrders, RequestNumber=4",
         {},
         {u"getOrderChanges(SalesFeed, 5, Order.listOrders, object)"}},
        // Past the delta's own, past the request the freeze would close,
        // below 1.
        {u"methodName=listOrders, RequestNumber=5",
         {3105},
         {},
         D4Adapter::GetMessage(12129, u"5", u"4")},
        {u"methodName=listOrders, RequestNumber=6",
         {3105},
         {},
         D4Adapter::GetMessage(12101, u"6", u"SalesFeed", 5)},
        // Told with the requests the server knows, and what was given.
        noRequest(u"-1"),
        noRequest(u"0"),
        noRequest(u"abc"),
        noRequest(u"2.9"),
        noRequest(u"99999999999"),
        // The delta closes a request of its own subscription only.
        {u"methodName=listOrders, SubscriptionID=NoSuchFeed", {3028}, {}, noSuchFeed},
        {u"methodName=listOrders, SubscriptionID=salesfeed", {3028}, {}, otherCase},
        {u"", {3028}, {}},
        // Names that are no operand of the operation select nothing.
        {u"StoreID=Elsewhere, Price=3", {3028, 3028}, {}, D4Adapter::GetMessage(12036, u"Price")},
        {u"methodName=listOrders, CustomerNo=abc", {3028, 3028}, {}, noOperand},
        {u"methodName=listOrders, CustomerNo=2", {3028, 3028}, {}, noOperand},
        {u"CustomerNo=2", {3028, 3028}, {}, noOperand},
        {u"Bogus=1", {3028, 3028}, {}, D4Adapter::GetMessage(12036, u"Bogus")},
        {u"RequestNumber=abc", {3028}, {}, D4Adapter::GetMessage(12037, u"StoreID")},
        // A show keeps no store of changes.
        {u"methodName=showOrder",
         {3028},
         {},
         D4Adapter::GetMessage(12104, u"showOrder", u"sales.Order")},
        {u"methodName=confirmOrder", {3028}, {}},  // an operation of another class
        {u"methodName=noSuchOperation", {3028}, {}},
    };
    for (const Case& row : cases) {
        SCOPED_TRACE(KCString(row.condition).AsUTF8());
        const std::unique_ptr<ZTXDelta> delta = DeltaAt4After(4);
        ASSERT_NE(delta, nullptr);
        ZTXIterator iterator = Orders().vGetIterator(*delta, row.condition, u"", 0);
        const ZTXStatus errors = TakeErrors();
        EXPECT_EQ(Codes(errors), row.codes);
        if (!row.said.empty() && errors.GetNbStatus() > 0) {
            EXPECT_EQ(errors.GetVal(0).text, row.said);
        }
        EXPECT_EQ(iterator.IsValid(), row.codes.empty());
        if (row.codes == std::vector<LONG>{3105} || row.said == noSuchFeed ||
            row.said == otherCase) {
            EXPECT_EQ(ContextText(errors, 0, D4Adapter::GetMessage(12128)), row.condition);
            EXPECT_EQ(ContextText(errors, 0, D4Adapter::GetMessage(12103)), u"<none>");
        }
        // A refused condition closes no request on the server.
        EXPECT_EQ(journal_->CallsOf({u"retrievenewrequest"}).size(), row.codes.empty() ? 1u : 0u);
        ZTXStatus end;
        WalkOrders(iterator, end);
        EXPECT_EQ(RequestsAsked(), row.asked);
    }
}

// A request number a condition gives takes the place of the delta's own
// for the walk: it may read requests again, but never start past the
// delta's own, which would pass over changes not yet listed for good (the
// layer lets go of the changes below the requests a walk asks for).
TEST_F(D4DeltaTest, AConditionsRequestNumberMayReadAgainButNeverPassOverARequest) {
    struct Case {
        const char16_t* condition;
        std::vector<LONG> walked;  // empty: refused, with the message
        std::u16string said = {};
    };
    const Case cases[] = {
        {u"methodName=listOrders", {4, 5, 6, 7}},
        {u"methodName=listOrders, RequestNumber=2", {2, 3, 4, 5, 6, 7}},
        {u"methodName=listOrders, RequestNumber=4", {4, 5, 6, 7}},
        {u"methodName=listOrders, RequestNumber=5", {}, D4Adapter::GetMessage(12129, u"5", u"4")},
        {u"methodName=listOrders, RequestNumber=7", {}, D4Adapter::GetMessage(12129, u"7", u"4")},
        {u"methodName=listOrders, RequestNumber=8",
         {},
         D4Adapter::GetMessage(12101, u"8", u"SalesFeed", 7)},
    };
    for (const Case& row : cases) {
        SCOPED_TRACE(KCString(row.condition).AsUTF8());
        const std::unique_ptr<ZTXDelta> delta = DeltaAt4After(6);
        ASSERT_NE(delta, nullptr);
        ZTXIterator iterator = Orders().vGetIterator(*delta, row.condition, u"", 0);
        const ZTXStatus errors = TakeErrors();
        EXPECT_EQ(iterator.IsValid(), row.said.empty());
        if (!row.said.empty()) {
            ASSERT_EQ(Codes(errors), std::vector<LONG>{3105});
            EXPECT_EQ(errors.GetVal(0).text, row.said);
            EXPECT_EQ(ContextText(errors, 0, D4Adapter::GetMessage(12128)), row.condition);
            EXPECT_TRUE(journal_->CallsOf({u"retrievenewrequest"}).empty());
            continue;
        }
        ZTXStatus end;
        const std::vector<std::string> seen = WalkOrders(iterator, end);
        EXPECT_EQ(end.GetCode(), kEndOfData);
        std::vector<std::string> shipped;
        for (LONG request : row.walked) {
            shipped.push_back("2 Shipped " + std::to_string(request));
        }
        EXPECT_EQ(seen, shipped);
        EXPECT_EQ(Properties(*delta, true).at(u"RequestNumber").AsInteger(-9), 7);
    }
}

// Bad delta properties give a status or a bounded walk, never more.  A
// request number that is no request of the server is refused with the
// property's name, rather than walked from or past, which would list no
// change, and before the freeze closes a request on the server: one beyond
// the request after the subscription's last with the requests it may name.
TEST_F(D4DeltaTest, BadDeltaPropertiesGiveStatusesOrAWalkThatEndsAtTheServersRequest) {
    struct Case {
        const char* name;
        Previous previous;
        bool delta;
        std::vector<LONG> walked;           // request numbers asked
        LONG firstCode;                     // the first step's; the freeze's request has no change
        const char16_t* refused = nullptr;  // the request number a refusal names
        bool beyond = false;                // whether the refusal names the server's requests
        bool walks = true;                  // whether a delta given gives a walk
    };
    const std::vector<Case> cases = {
        // Known only when the freeze asks the server to close its request.
        {"an unknown subscription",
         {{{u"SubscriptionID", ZTXData(u"Nobody")}}},
         true,
         {},
         kEndOfData,
         nullptr,
         false,
         false},
        {"a subscription given as a number",
         {{{u"SubscriptionID", Integer(12)}, {u"RequestNumber", Integer(6)}}},
         true,
         {},
         kEndOfData,
         nullptr,
         false,
         false},
        {"a request number given as a text",
         {{{u"SubscriptionID", ZTXData(u"SalesFeed")}, {u"RequestNumber", ZTXData(u"6")}}},
         true,
         {7},
         kEndOfData},
        {"a request number that is no number",
         {{{u"SubscriptionID", ZTXData(u"SalesFeed")}, {u"RequestNumber", ZTXData(u"six")}}},
         false,
         {},
         0,
         u"six"},
        {"an empty request number",
         {{{u"SubscriptionID", ZTXData(u"SalesFeed")}, {u"RequestNumber", ZTXData(u"")}}},
         false,
         {},
         0,
         u""},
        {"a request number of 0",
         {{{u"SubscriptionID", ZTXData(u"SalesFeed")}, {u"RequestNumber", Integer(0)}}},
         false,
         {},
         0,
         u"0"},
        {"a negative request number",
         {{{u"SubscriptionID", ZTXData(u"SalesFeed")}, {u"RequestNumber", Integer(-5)}}},
         false,
         {},
         0,
         u"-5"},
        {"a request number beyond the server's",
         {{{u"SubscriptionID", ZTXData(u"SalesFeed")}, {u"RequestNumber", Integer(8)}}},
         false,
         {},
         0,
         u"8",
         true},
        {"a request number beyond 32 bits",
         {{{u"SubscriptionID", ZTXData(u"SalesFeed")},
           {u"RequestNumber", ZTXData(u"99999999999")}}},
         false,
         {},
         0,
         u"99999999999"},
        {"the server's request number",
         {{{u"SubscriptionID", ZTXData(u"SalesFeed")}, {u"RequestNumber", Integer(7)}}},
         true,
         {7},
         kEndOfData},
        {"a From that is no date",
         {{{u"SubscriptionID", ZTXData(u"SalesFeed")},
           {u"RequestNumber", Integer(6)},
           {u"From", ZTXData(u"yesterday")}}},
         true,
         {7},
         kEndOfData},
    };
    for (const Case& row : cases) {
        SCOPED_TRACE(row.name);
        TearDown();
        SetUp();
        CloseRequestsUpTo(6);
        Connect();
        const std::unique_ptr<ZTXDelta> delta = Delta(row.previous);
        const ZTXStatus errors = TakeErrors();
        ASSERT_EQ(delta != nullptr, row.delta) << Codes(errors).size();
        if (!delta) {
            EXPECT_TRUE(errors.IsError());
            if (row.refused != nullptr) {
                ASSERT_EQ(Codes(errors), std::vector<LONG>{3105});
                EXPECT_EQ(errors.GetVal(0).text,
                          row.beyond ? D4Adapter::GetMessage(12101, ZTXString(row.refused),
                                                             u"SalesFeed", 7)
                                     : D4Adapter::GetMessage(12102, ZTXString(row.refused)));
                EXPECT_EQ(ContextText(errors, 0, D4Adapter::GetMessage(12103)), u"RequestNumber");
                EXPECT_TRUE(RequestsAsked().empty());
                // The store's own count of requests: the next one closed.
                EXPECT_EQ(store_->CloseRequest(u"SalesFeed")->number, 7);
            }
            continue;
        }
        ZTXIterator iterator = Orders().vGetIterator(*delta, u"methodName=listOrders", u"", 0);
        EXPECT_EQ(iterator.IsValid(), row.walks);
        EXPECT_EQ(TakeErrors().IsError(), !row.walks);
        const ZTXStatus first = iterator.GetNext();
        EXPECT_EQ(first.GetCode(), row.firstCode);
        ZTXStatus end;
        WalkOrders(iterator, end);
        std::vector<LONG> walked;
        for (const std::u16string& call : RequestsAsked()) {
            const std::size_t comma = call.find(u", ");
            walked.push_back(std::stol(KCString(call.substr(comma + 2)).AsUTF8()));
        }
        EXPECT_EQ(walked, row.walked);
    }
}

// Without the server's last request the freeze hands the client's number
// to the server as the previous request: one that is no number from 1 on
// is refused before the server is asked anything.  Whether a number lies
// beyond the server's requests is known only from the request the freeze
// closes.
TEST_F(D4DeltaTest, WithoutTheServersLastRequestABadRequestNumberIsRefusedBeforeTheFreeze) {
    struct Case {
        const char* name;
        ZTXData number;
        const char16_t* refused;  // the request number the refusal names; null for none
        bool beyond = false;      // refused after the freeze, naming the server's requests
    };
    const Case cases[] = {
        {"no number", ZTXData(u"six"), u"six"},
        {"empty", ZTXData(u""), u""},
        {"0", Integer(0), u"0"},
        {"negative", Integer(-5), u"-5"},
        {"the client's last", Integer(6), nullptr},
        {"beyond the request the freeze closes", Integer(8), u"8", true},
    };
    for (const Case& row : cases) {
        SCOPED_TRACE(row.name);
        TearDown();
        SetUp();
        behaviour_.failures[u"retrieveLastRequestNumber"] =
            tivano::JavaException{u"com.vorlan.dqx.DQXException: the store does not answer"};
        CloseRequestsUpTo(6);
        Connect();
        const std::unique_ptr<ZTXDelta> delta =
            Delta({{{u"SubscriptionID", ZTXData(u"SalesFeed")}, {u"RequestNumber", row.number}}});
        ZTXStatus errors = TakeErrors();
        bool walks = false;
        if (delta != nullptr) {
            walks = Orders().vGetIterator(*delta, u"methodName=listOrders", u"", 0).IsValid();
            errors.Add(TakeErrors());
        }
        const bool frozen = row.refused == nullptr || row.beyond;
        EXPECT_EQ(journal_->CallCount(u"retrieveLastRequestNumber"), frozen);
        EXPECT_EQ(journal_->CallsOf({u"retrievenewrequest"}).size(), frozen ? 1u : 0u);
        if (row.refused == nullptr) {
            EXPECT_TRUE(walks);
            EXPECT_EQ(Codes(errors), std::vector<LONG>{});
            continue;
        }
        // Refused with the delta, or, beyond the request closed, with the
        // walk the freeze was for.
        EXPECT_EQ(delta != nullptr, row.beyond);
        EXPECT_FALSE(walks);
        ASSERT_EQ(Codes(errors), std::vector<LONG>{3105});
        EXPECT_EQ(errors.GetVal(0).text,
                  row.beyond ? D4Adapter::GetMessage(12101, ZTXString(row.refused), u"SalesFeed", 7)
                             : D4Adapter::GetMessage(12102, ZTXString(row.refused)));
        EXPECT_EQ(ContextText(errors, 0, D4Adapter::GetMessage(12103)), u"RequestNumber");
    }
}

TEST_F(D4DeltaTest, MemoryThatRunsOutDuringTheFreezeIsAStatusAndNoWalk) {
    behaviour_.answers[u"retrievenewrequest"] = [](std::span<const VARIANT>) -> com::Variant {
        throw std::bad_alloc();
    };
    CloseRequestsUpTo(4);
    Connect();
    std::unique_ptr<ZTXDelta> delta;
    ASSERT_NO_THROW(delta = Delta({{{u"SubscriptionID", ZTXData(u"SalesFeed")},
                                    {u"RequestNumber", Integer(4)}}}));
    ASSERT_NE(delta, nullptr);
    ZTXIterator iterator;
    ASSERT_NO_THROW(iterator = Orders().vGetIterator(*delta, u"methodName=listOrders", u"", 0));
    EXPECT_FALSE(iterator.IsValid());
    const ZTXStatus errors = TakeErrors();
    ASSERT_EQ(Codes(errors), std::vector<LONG>{-1});
    EXPECT_EQ(errors.GetVal(0).text, com::SystemMessage(E_OUTOFMEMORY));
}

TEST_F(D4DeltaTest, DeltaSupportIsProbedOnceOnTheRelaysStores) {
    Connect();
    EXPECT_TRUE(connection_->vHasDeltaSupport());
    EXPECT_TRUE(connection_->vHasDeltaSupport());
    EXPECT_EQ(journal_->CallCount(u"listStores"), 1);
    EXPECT_TRUE(Orders().vHasDeltaSupport());

    TearDown();
    SetUp();
    Connect(2);  // no relay: no stores to list
    EXPECT_FALSE(connection_->vHasDeltaSupport());
    EXPECT_FALSE(Orders().vHasDeltaSupport());
    EXPECT_EQ(Codes(TakeErrors()), std::vector<LONG>{});
}

}  // namespace
