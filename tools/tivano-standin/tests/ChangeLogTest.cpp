// The store's change log as the layer's subscriptions read it: what each
// commit did, numbered by the request open at the time, in one history that
// every process of the file shares.
#include <gtest/gtest.h>

#include <chrono>
#include <limits>
#include <set>
#include <string>
#include <vector>

#include "BusinessStore.h"
#include "ManagerFixture.h"
#include "ZTXTempFolder.h"

namespace tivano {
namespace {

BusinessObject& BusinessOf(const com::Ptr<IDispatch>& object) {
    return *AsBusinessObject(object.Get());
}

Criterion MemberEquals(std::u16string member, std::u16string value) {
    return {std::move(member), value, value};
}

void SetStatus(StoreSession& session, const std::u16string& orderId, std::u16string_view status) {
    BusinessOf(session.Find(u"Order", {MemberEquals(u"OrderId", orderId)}).at(0))
        .SetValue(u"Status", com::Variant(status));
}

class ChangeLogTest : public ::testing::Test {
  protected:
    // A store over the shared file, as another process opens it; its clock
    // reads `now_`.  The file's first store starts the log at the system's
    // time, before `now_`.
    std::shared_ptr<BusinessStore> Open() {
        std::string error;
        auto store = BusinessStore::InFile(OrderBookLibraries(), path_, &error);
        EXPECT_NE(store, nullptr) << error;
        if (store) {
            store->SetClock([this] { return now_; });
        }
        return store;
    }

    // Shipped order 2, a new order, order 3 removed: one commit.
    void EditTheOrderBook(const std::shared_ptr<BusinessStore>& store) {
        StoreSession editing(store);
        SetStatus(editing, u"2", u"Shipped");
        // Read and left as it was: no change.
        editing.Find(u"Order", {MemberEquals(u"OrderId", u"1")});
        editing.Remove(editing.Find(u"Order", {MemberEquals(u"OrderId", u"3")}).at(0).Get());
        com::Ptr<IDispatch> made = editing.NewObject(u"Order");
        BusinessOf(made).SetValue(u"Status", com::Variant(std::u16string_view(u"New")));
        editing.Add(made.Get());
        ASSERT_TRUE(editing.Commit());
    }

    ztxtest::TempFolder folder_;
    std::string path_ = folder_.Path() + "/orders.store";
    // An hour ahead of the system's clock.
    const std::int64_t base_ = std::chrono::duration_cast<std::chrono::milliseconds>(
                                   std::chrono::system_clock::now().time_since_epoch())
                                   .count() +
                               3'600'000;
    std::int64_t now_ = base_;
};

TEST_F(ChangeLogTest, ACommitRecordsWhatItAddedChangedAndRemovedForEveryProcessToRead) {
    auto writer = Open();
    auto reader = Open();
    now_ = base_ + 500'000;
    EditTheOrderBook(writer);

    const std::vector<StoredChange> changes = reader->Changes();
    ASSERT_EQ(changes.size(), 3u);
    std::map<char16_t, const StoredChange*> byAction;
    for (const StoredChange& change : changes) {
        EXPECT_EQ(change.request, 1);
        EXPECT_EQ(change.time, base_ + 500'000);
        byAction[change.action] = &change;
    }
    ASSERT_EQ(byAction.size(), 3u);
    const StoredChange& changed = *byAction[StoredChange::kChanged];
    EXPECT_EQ(changed.before.values.at(u"Status"), u"Status 2");
    EXPECT_EQ(changed.after.values.at(u"Status"), u"Shipped");
    // The lines stay linked in both images.
    EXPECT_EQ(changed.before.links, changed.after.links);
    const StoredChange& added = *byAction[StoredChange::kAdded];
    EXPECT_TRUE(added.before.classId.empty());
    EXPECT_EQ(added.after.values.at(u"Status"), u"New");
    const StoredChange& removed = *byAction[StoredChange::kRemoved];
    EXPECT_EQ(removed.before.values.at(u"OrderId"), u"3");
    EXPECT_TRUE(removed.after.classId.empty());
    // The file keeps every image whole.
    EXPECT_EQ(Open()->Changes(), changes);
}

TEST_F(ChangeLogTest, ClosingARequestEndsItsPeriodAndNumbersLaterCommitsByTheNext) {
    auto store = Open();
    ASSERT_TRUE(store->Subscribe(u"Audit"));
    EXPECT_EQ(Open()->LastRequestOf(kSampleSubscription), 0);

    now_ = base_ + 2'000'000;
    EditTheOrderBook(store);
    now_ = base_ + 3'000'000;
    const std::optional<ClosedRequest> first = Open()->CloseRequest(kSampleSubscription);
    ASSERT_TRUE(first);
    EXPECT_EQ(first->number, 1);
    EXPECT_LT(first->from, base_);  // when the store was made
    EXPECT_EQ(first->to, base_ + 3'000'000);

    StoreSession later(store);
    SetStatus(later, u"1", u"Paid");
    ASSERT_TRUE(later.Commit());
    now_ = base_ + 4'000'000;
    // Another subscription closes the next request: the first finds it
    // closed when it closes its own.
    ASSERT_EQ(store->CloseRequest(u"Audit")->number, 2);
    now_ = base_ + 5'000'000;
    const std::optional<ClosedRequest> third = store->CloseRequest(kSampleSubscription);
    ASSERT_TRUE(third);
    EXPECT_EQ(third->number, 3);
    EXPECT_EQ(third->from, base_ + 4'000'000);
    EXPECT_EQ(third->to, base_ + 5'000'000);

    // A clock set back ends a period where it started, not before.
    now_ = base_;
    const std::optional<ClosedRequest> fourth = store->CloseRequest(kSampleSubscription);
    ASSERT_TRUE(fourth);
    EXPECT_EQ(fourth->from, base_ + 5'000'000);
    EXPECT_EQ(fourth->to, base_ + 5'000'000);

    auto reader = Open();
    EXPECT_EQ(reader->ChangesOf(1).size(), 3u);
    ASSERT_EQ(reader->ChangesOf(2).size(), 1u);
    EXPECT_EQ(reader->ChangesOf(2)[0].after.values.at(u"Status"), u"Paid");
    EXPECT_TRUE(reader->ChangesOf(3).empty());
    EXPECT_EQ(reader->LastRequestOf(kSampleSubscription), 4);
    EXPECT_EQ(reader->LastRequestOf(u"Audit"), 2);
}

TEST_F(ChangeLogTest, ASubscriptionTheStoreDoesNotKnowClosesNothing) {
    auto store = Open();
    for (const char16_t* unknown : {u"", u"salesfeed", u"Nobody"}) {
        EXPECT_FALSE(store->LastRequestOf(unknown));
        EXPECT_FALSE(store->CloseRequest(unknown));
    }
    EXPECT_EQ(Open()->CloseRequest(kSampleSubscription)->number, 1);
}

TEST_F(ChangeLogTest, ALineChangedThroughItsOrderIsLoggedAsAChangeOfTheLineAlone) {
    auto store = Open();
    StoreSession editing(store);
    BusinessObject& order =
        BusinessOf(editing.Find(u"Order", {MemberEquals(u"OrderId", u"2")}).at(0));
    ASSERT_EQ(order.Elements(u"OrderLine").size(), 2u);
    BusinessOf(order.Elements(u"OrderLine")[1]).SetValue(u"Quantity", com::Variant(LONG{99}));
    ASSERT_TRUE(editing.Commit());

    const std::vector<StoredChange> changes = Open()->Changes();
    ASSERT_EQ(changes.size(), 1u);
    EXPECT_EQ(changes[0].action, StoredChange::kChanged);
    EXPECT_EQ(changes[0].after.classId, u"OrderLine");
    EXPECT_EQ(changes[0].after.values.at(u"Quantity"), u"99");
    // The order's delta sees none of it: its lines are the same objects.
    StoreSession reading(store);
    EXPECT_TRUE(reading.Changes(u"Order", 1).empty());
    EXPECT_EQ(reading.Changes(u"OrderLine", 1).size(), 1u);
}

// The request numbers of the changes that the log holds.
std::set<std::int64_t> Requests(const std::shared_ptr<BusinessStore>& store) {
    std::set<std::int64_t> requests;
    for (const StoredChange& change : store->Changes()) {
        requests.insert(change.request);
    }
    return requests;
}

TEST_F(ChangeLogTest, TheLogLetsGoOfTheRequestsThatEverySubscriptionHasWalkedPast) {
    auto store = Open();
    ASSERT_TRUE(store->Subscribe(u"Audit"));
    // Requests 1 to 3, each with a change, each walked by the sample
    // subscription as soon as it is closed.
    for (int request = 1; request <= 3; ++request) {
        StoreSession editing(store);
        SetStatus(editing, u"1", u"Round " + std::u16string(1, u'0' + request));
        ASSERT_TRUE(editing.Commit());
        ASSERT_EQ(store->CloseRequest(kSampleSubscription)->number, request);
        store->NoteWalk(kSampleSubscription, request);
    }
    // Audit has walked nothing yet: it may still ask for every request.
    EXPECT_EQ(Requests(Open()), (std::set<std::int64_t>{1, 2, 3}));

    // Audit closes request 4 and walks up from its request number 2.
    ASSERT_EQ(store->CloseRequest(u"Audit")->number, 4);
    for (std::int64_t request : {2, 3, 4}) {
        store->NoteWalk(u"Audit", request);
    }
    EXPECT_EQ(Requests(Open()), (std::set<std::int64_t>{2, 3}));

    // A run of the sample subscription that failed did not move its
    // number on: the next walks from 3 again, which the log still holds.
    ASSERT_EQ(store->CloseRequest(kSampleSubscription)->number, 5);
    store->NoteWalk(kSampleSubscription, 3);
    EXPECT_EQ(Open()->ChangesOf(3).size(), 1u);

    // Numbers below 1 and unknown subscriptions take nothing; a number
    // beyond the last request the subscription closed counts as that one.
    auto other = Open();
    other->NoteWalk(u"Audit", 0);
    other->NoteWalk(u"Audit", -7);
    other->NoteWalk(u"Nobody", 99);
    EXPECT_EQ(Requests(Open()), (std::set<std::int64_t>{2, 3}));
    ASSERT_EQ(other->CloseRequest(u"Audit")->number, 6);
    other->NoteWalk(u"Audit", std::numeric_limits<std::int64_t>::max());
    // The sample subscription still asks from 3.
    EXPECT_EQ(Requests(Open()), (std::set<std::int64_t>{3}));
}

// The managers answer from the log: the subscriptions manager closes
// requests, a NetChange operation gives the changes a request numbers as
// business objects with their images before.
class ChangeAnswersTest : public ChangeLogTest {
  protected:
    com::Ptr<IDispatch> Manager(std::size_t library) {
        ManagerBehaviour behaviour;
        behaviour.store = store_;
        return NewFakeManager(OrderBookLibraries()[library].managers[0], behaviour, journal_);
    }

    static com::Variant Call(const com::Ptr<IDispatch>& object, std::u16string_view name,
                             std::vector<com::Variant> arguments) {
        DISPID id = -1;
        EXPECT_EQ(com::LookUpName(object.Get(), name, &id), S_OK);
        return com::Invoke(object.Get(), id, DISPATCH_METHOD, arguments);
    }

    static com::Variant Text(std::u16string_view text) { return com::Variant(text); }

    std::shared_ptr<BusinessStore> store_ = Open();
    std::shared_ptr<ManagerJournal> journal_ = std::make_shared<ManagerJournal>();
};

TEST_F(ChangeAnswersTest, TheSubscriptionsManagerClosesRequestsAndTellsTheLastOne) {
    const com::Ptr<IDispatch> subscriptions = Manager(2);
    now_ = base_ + 7'000'000;
    const com::Variant period = Call(subscriptions, u"retrievenewrequest",
                                     {Text(kSampleSubscription), com::Variant(LONG{0})});
    ASSERT_EQ(period.Type(), VT_DISPATCH);
    BusinessObject& closed = *AsBusinessObject(period.Get().pdispVal);
    EXPECT_EQ(closed.Value(u"NewRequestNumber").Get().lVal, 1);
    // 1970-01-01 is day 25569 of the layer's dates.
    EXPECT_DOUBLE_EQ(closed.Value(u"NewCommitTimeTo").Get().date,
                     25569.0 + static_cast<double>(base_ + 7'000'000) / 86.4e6);
    EXPECT_LT(closed.Value(u"NewCommitTimeFrom").Get().date,
              closed.Value(u"NewCommitTimeTo").Get().date);

    const com::Variant last =
        Call(subscriptions, u"retrieveLastRequestNumber", {Text(kSampleSubscription)});
    ASSERT_EQ(last.Type(), VT_DISPATCH);
    EXPECT_EQ(
        Call(com::Ptr<IDispatch>(last.Get().pdispVal), u"getLastRequestNumber", {}).Get().lVal, 1);

    for (std::u16string_view method : {u"retrieveLastRequestNumber", u"retrievenewrequest"}) {
        std::vector<com::Variant> arguments{Text(u"Nobody")};
        if (method == u"retrievenewrequest") {
            arguments.push_back(com::Variant(LONG{1}));
        }
        try {
            Call(subscriptions, method, arguments);
            ADD_FAILURE() << "an unknown subscription was answered";
        } catch (const com::Error& error) {
            EXPECT_NE(error.Description().find(u"no such subscription: Nobody"),
                      std::u16string::npos);
        }
    }
    EXPECT_EQ(store_->LastRequestOf(kSampleSubscription), 1);
}

TEST_F(ChangeAnswersTest, ANetChangeOperationGivesTheChangesOfItsClassThatARequestNumbers) {
    EditTheOrderBook(store_);
    StoreSession lines(store_);
    BusinessOf(lines.Find(u"OrderLine", {MemberEquals(u"OrderId", u"1")}).at(0))
        .SetValue(u"Quantity", com::Variant(LONG{99}));
    ASSERT_TRUE(lines.Commit());
    ASSERT_TRUE(store_->CloseRequest(kSampleSubscription));
    const com::Ptr<IDispatch> orders = Manager(1);

    struct Case {
        com::Variant request;
        std::vector<std::u16string> seen;  // action, status now, status before
    };
    std::vector<Case> cases;
    // The line changed in the same request is no change of an order.
    const std::vector<std::u16string> first = {u"U Shipped Status 2", u"I New -",
                                               u"D Status 3 Status 3"};
    cases.push_back({com::Variant(LONG{1}), first});
    cases.push_back({Text(u"1"), first});
    cases.push_back({com::Variant(LONG{2}), {}});
    cases.push_back({com::Variant(LONG{-1}), {}});
    for (const Case& c : cases) {
        const com::Variant enumeration =
            Call(orders, u"getOrderChanges",
                 {Text(kSampleSubscription), com::Variant(c.request), Text(u"Order.listOrders"),
                  com::Variant(static_cast<IDispatch*>(nullptr))});
        ASSERT_EQ(enumeration.Type(), VT_DISPATCH);
        const com::Ptr<IDispatch> walk(enumeration.Get().pdispVal);
        std::vector<std::u16string> seen;
        std::vector<com::Ptr<IDispatch>> changes;
        while (Call(walk, u"hasMoreElements", {}).Get().boolVal != VARIANT_FALSE) {
            const com::Variant element = Call(walk, u"nextElement", {});
            const com::Ptr<IDispatch> change(element.Get().pdispVal);
            const std::u16string action = Call(change, u"getActionType", {}).Get().bstrVal;
            const com::Variant previous = Call(change, u"getOrder", {});
            std::u16string text = action + u" " + BusinessOf(change).Value(u"Status").Get().bstrVal;
            text += previous.Get().pdispVal == nullptr
                        ? u" -"
                        : u" " + std::u16string(AsBusinessObject(previous.Get().pdispVal)
                                                    ->Value(u"Status")
                                                    .Get()
                                                    .bstrVal);
            seen.push_back(text);
            changes.push_back(change);
        }
        EXPECT_EQ(seen, c.seen) << seen.size();
        if (!changes.empty()) {
            // The images link the lines the store holds.
            EXPECT_EQ(BusinessOf(changes[0]).Elements(u"OrderLine").size(), 2u);
        }
    }
    EXPECT_THROW(Call(orders, u"getOrderChanges",
                      {Text(u"Nobody"), com::Variant(LONG{1}), Text(u"Order.listOrders"),
                       com::Variant(static_cast<IDispatch*>(nullptr))}),
                 com::Error);
    // Asking for the next request tells the store that the subscription,
    // its only one, will not ask for request 1 again.
    ASSERT_TRUE(store_->CloseRequest(kSampleSubscription));
    Call(orders, u"getOrderChanges",
         {Text(kSampleSubscription), com::Variant(LONG{2}), Text(u"Order.listOrders"),
          com::Variant(static_cast<IDispatch*>(nullptr))});
    EXPECT_TRUE(Open()->ChangesOf(1).empty());
}

}  // namespace
}  // namespace tivano
