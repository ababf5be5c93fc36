// Net lists: the changes of a class within a period, read from the audit
// trail of the integration layer's stand-in.
#include "D4NetList.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "AuditTrail.h"
#include "BusinessObjects.h"
#include "BusinessStore.h"
#include "D4Class.h"
#include "D4ConnectionFixture.h"
#include "KCString.h"
#include "ZTXAdapter.h"

namespace {

// 2026-03-01 10:00:00 UTC.
constexpr std::int64_t kTen = 1772359200;

// Picks the class by position: the first class of the first manager in the second library.
// Reordering those descriptions would silently change which class the records below are made of.
const tivano::ClassDescription& OrderDescription() {
    return tivano::OrderBookLibraries()[1].managers[0].classes[0];
}

// Makes an order outside the store with just its number and status set, which is enough for the
// key ranges and the comparison of images.
com::Ptr<IDispatch> Order(LONG id, const std::u16string& status) {
    com::Ptr<tivano::BusinessObject> made = tivano::BusinessObject::New(OrderDescription());
    made->SetValue(u"OrderId", com::Variant(id));
    made->SetValue(u"Status", com::Variant(std::u16string_view(status)));
    return com::Ptr<IDispatch>(made.Get());
}

// A record of the order `id` at `seconds` after ten o'clock; an update
// from the status "open" to `status`.
tivano::AuditRecord Record(std::int64_t seconds, LONG status, LONG id,
                           const std::u16string& after = u"shipped") {
    // Both images start as null and are filled below according to the kind of change.
    tivano::AuditRecord record{kTen + seconds, status, nullptr, nullptr};
    // The kind comes from the adapter's own mapping. An insertion gets no original and a deletion
    // no current object; whatever maps to another kind gets both, even a status that is no change
    // of the class.
    const ZTXDeltaObject::ZTXDeltaType kind = mapToDeltaType(status);
    if (kind != ZTXDeltaObject::kInserted) {
        record.original = Order(id, u"open");
    }
    if (kind != ZTXDeltaObject::kDeleted) {
        record.current = Order(id, after);
    }
    return record;
}

// A change as a walk sees it: its kind and its order's number (-1 for a
// step without object).
struct Change {
    // The ZTXDeltaType as a number. The tests below expect 1 for the record statuses 2 and 4, 2
    // for status 1, and 3 for statuses 3 and 0.
    int kind;
    LONG id;
    bool operator==(const Change&) const = default;
};

// Found by GoogleTest when it prints a failed comparison, which then shows readable pairs.
std::ostream& operator<<(std::ostream& out, const Change& change) {
    return out << "{" << change.kind << ", " << change.id << "}";
}

// Collects steps until the first error status. The end of the data arrives as such a status too,
// so a caller who must tell a normal end from a failure passes `end` and looks at its code.
std::vector<Change> WalkAll(ZTXIterator& iterator, ZTXStatus* end = nullptr) {
    std::vector<Change> changes;
    // The bound turns an iterator that does not end into a test failure instead of a hang; a
    // test's records must stay below 50 steps.
    for (int i = 0; i < 50; ++i) {
        const ZTXStatus status = iterator.GetNext();
        if (status.IsError()) {
            if (end != nullptr) {
                *end = status;
            }
            return changes;
        }
        const ZTXObject object = iterator.GetObject();
        auto* change = dynamic_cast<ZTXDeltaObject*>(object.GetInternalP());
        // A step can succeed without giving a change; it is noted as {-1, -1} so that the expected
        // lists can count it.
        if (change == nullptr) {
            changes.push_back({-1, -1});
            continue;
        }
        // A deletion has no object after it, so its number is read from the object before.
        const ZTXObject& image =
            change->GetAfter().IsValid() ? change->GetAfter() : change->GetBefore();
        changes.push_back({change->GetDeltaType(), image.GetData(u"OrderId").AsInteger(-1)});
    }
    ADD_FAILURE() << "the walk did not end";
    return changes;
}

// The order book served from a store in memory, and the audit trail that
// the test writes.
class D4NetListTest : public D4ConnectionTest {
  protected:
    // The store and the libraries have to be in place before Open, since the connection builds its
    // classes from them. The audit source is registered before it as well.
    void SetUp() override {
        D4ConnectionTest::SetUp();
        behaviour_.store = tivano::BusinessStore::InMemory(tivano::OrderBookLibraries());
        for (const tivano::LibraryDescription& library : tivano::OrderBookLibraries()) {
            AddLibrary(At("DQX/" + KCString(library.path).AsUTF8()), library);
            tivano::RegisterBusinessClasses(library, nullptr);
        }
        // The source reads records_ when it is called, not when it is registered, so a test can
        // set the records later. It captures this fixture, which is why TearDown unregisters it.
        tivano::RegisterAuditClasses([this](const tivano::ClassDescription& described) {
            ++readers_;
            return described.id == u"Order" ? records_ : std::vector<tivano::AuditRecord>{};
        });
        connection_ = Open();
        ASSERT_TRUE(connection_->vIsValid());
        order_ = static_cast<D4Class*>(connection_->GetClassP(u"sales.Order", false));
        ASSERT_NE(order_, nullptr);
        // Drops whatever opening the connection reported, so that a test's own TakeErrors shows
        // just what the test caused.
        TakeErrors();
    }

    void TearDown() override {
        tivano::UnregisterAuditClasses();
        for (const tivano::LibraryDescription& library : tivano::OrderBookLibraries()) {
            tivano::UnregisterBusinessClasses(library);
        }
        connection_.reset();
        D4ConnectionTest::TearDown();
    }

    // The method name stands first because "methodName" chooses the operation only as the first
    // pair; the caller's pairs follow it.
    ZTXIterator NetList(const std::u16string& pairs) {
        return order_->vGetIterator(u"methodName=NetList, " + pairs, u"", 10);
    }

    // Handed out for the class Order alone; the source returns an empty trail for other classes.
    std::vector<tivano::AuditRecord> records_;
    // Counts the calls of the audit source, which shows when and how often a trail is read.
    int readers_ = 0;
    ConnectionPtr connection_;
    D4Class* order_ = nullptr;
};

TEST_F(D4NetListTest, ThePeriodAndTheKeyRangesChooseTheChanges) {
    // Seconds relative to ten o'clock, record status and order number. The first record lies ten
    // seconds before ten, so it shows up only in the cases that start at nine.
    records_ = {Record(-10, 2, 1), Record(0, 2, 2),  Record(10, 1, 2),
                Record(20, 3, 3),  Record(30, 4, 4), Record(40, 0, 5)};
    struct Case {
        const char16_t* pairs;
        std::vector<Change> changes;
    };
    // Both ends of the period belong to it: from 10:00:00 takes the record at second 0, and to
    // 10:00:20 takes the one at second 20 but not the one at 30. Key ranges include their bounds
    // too, so 2 to 4 gives orders 2, 3 and 4. Names match in either case, as From and FROMORDERID
    // show, and a bare OrderId=3 sets both bounds.
    const Case cases[] = {
        {u"from=\"2026-03-01 10:00:00Z\"", {{1, 2}, {2, 2}, {3, 3}, {1, 4}, {3, 5}}},
        {u"From=\"2026-03-01 10:00:00Z\", To=\"2026-03-01 10:00:20Z\"", {{1, 2}, {2, 2}, {3, 3}}},
        {u"from=\"2026-03-01 09:00:00Z\", fromOrderId=2, toOrderId=4",
         {{1, 2}, {2, 2}, {3, 3}, {1, 4}}},
        {u"from=\"2026-03-01 09:00:00Z\", FROMORDERID=4", {{1, 4}, {3, 5}}},
        {u"from=\"2026-03-01 09:00:00Z\", toOrderId=1", {{1, 1}}},
        {u"from=\"2026-03-01 09:00:00Z\", OrderId=3", {{3, 3}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(KCString(c.pairs).AsUTF8());
        ZTXIterator iterator = NetList(c.pairs);
        ASSERT_TRUE(iterator.IsValid());
        ZTXStatus end;
        EXPECT_EQ(WalkAll(iterator, &end), c.changes);
        EXPECT_EQ(end.GetCode(), kEndOfData);
        // Reaching the end is told by the step's status alone and leaves nothing on the error
        // list.
        EXPECT_EQ(Codes(TakeErrors()), std::vector<LONG>{});
    }
}

TEST_F(D4NetListTest, AChangeShowsItsObjectsBeforeAndAfter) {
    // Status 1 gives an update from "open" to "paid", status 0 a deletion that has just its object
    // before.
    records_ = {Record(0, 1, 7, u"paid"), Record(1, 0, 8)};
    ZTXIterator iterator = NetList(u"from=\"2026-03-01 10:00:00Z\"");
    ASSERT_TRUE(iterator.GetNext().IsSuccess());
    auto* update = dynamic_cast<ZTXDeltaObject*>(iterator.GetObject().GetInternalP());
    ASSERT_NE(update, nullptr);
    EXPECT_EQ(update->GetBefore().GetData(u"Status").AsString(), u"open");
    EXPECT_EQ(update->GetAfter().GetData(u"Status").AsString(), u"paid");
    ASSERT_TRUE(iterator.GetNext().IsSuccess());
    auto* removal = dynamic_cast<ZTXDeltaObject*>(iterator.GetObject().GetInternalP());
    ASSERT_NE(removal, nullptr);
    EXPECT_EQ(removal->GetBefore().GetData(u"OrderId").AsInteger(-1), 8);
    EXPECT_FALSE(removal->GetAfter().IsValid());
}

TEST_F(D4NetListTest, TheStoresChangeLogIsTheTrail) {
    tivano::BusinessStore& store = *behaviour_.store;
    // Takes the place of the source from SetUp, so records_ and readers_ play no part in this
    // test.
    tivano::RegisterAuditClasses(tivano::StoreAuditSource(behaviour_.store));
    for (std::int64_t at : {-60, 5}) {
        // The store's clock counts milliseconds while kTen is in seconds. The two commits are thus
        // stamped 09:59:00 and 10:00:05, one on either side of the start of the period.
        store.SetClock([at] { return (kTen + at) * 1000; });
        tivano::StoreSession session(behaviour_.store);
        const std::u16string id = at < 0 ? u"1" : u"2";
        // The same value as lower and upper bound finds exactly the one order.
        const auto found = session.Find(u"Order", {{u"OrderId", id, id}});
        ASSERT_EQ(found.size(), 1u);
        tivano::AsBusinessObject(found[0].Get())
            ->SetValue(u"Status", com::Variant(std::u16string_view(u"shipped")));
        ASSERT_TRUE(session.Commit());
    }
    // Order 1 was changed a minute before the period, so order 2 is the single change expected.
    ZTXIterator iterator = NetList(u"from=\"2026-03-01 10:00:00Z\"");
    ASSERT_TRUE(iterator.GetNext().IsSuccess());
    auto* update = dynamic_cast<ZTXDeltaObject*>(iterator.GetObject().GetInternalP());
    ASSERT_NE(update, nullptr);
    EXPECT_EQ(update->GetDeltaType(), ZTXDeltaObject::kUpdated);
    EXPECT_EQ(update->GetBefore().GetData(u"OrderId").AsInteger(-1), 2);
    EXPECT_EQ(update->GetBefore().GetData(u"Status").AsString(), u"Status 2");
    EXPECT_EQ(update->GetAfter().GetData(u"Status").AsString(), u"shipped");
    EXPECT_EQ(iterator.GetNext().GetCode(), kEndOfData);
    EXPECT_EQ(Codes(TakeErrors()), std::vector<LONG>{});
}

TEST_F(D4NetListTest, RecordsThatAreNoChangeOfTheClassAreSkipped) {
    // The statuses 5, 6, 7 and -1 are known but are no change of the class: their records leave no
    // step at all.
    records_ = {Record(0, 5, 1), Record(1, 6, 2), Record(2, 7, 3),
                // An update that leaves every value as it was.
                Record(3, 1, 4, u"open"), Record(4, -1, 5), Record(5, 2, 6)};
    ZTXIterator iterator = NetList(u"from=\"2026-03-01 10:00:00Z\"");
    // The record without a change is a step without object.
    EXPECT_EQ(WalkAll(iterator), (std::vector<Change>{{-1, -1}, {1, 6}}));
    EXPECT_EQ(Codes(TakeErrors()), std::vector<LONG>{});
}

TEST_F(D4NetListTest, AResetReadsTheTrailAgain) {
    records_ = {Record(0, 2, 1)};
    ZTXIterator iterator = NetList(u"from=\"2026-03-01 10:00:00Z\"");
    // Making the iterator checks the condition but does not read the trail; the first step does.
    EXPECT_EQ(readers_, 0) << "read before the first step";
    EXPECT_EQ(WalkAll(iterator), (std::vector<Change>{{1, 1}}));
    // A step past the end repeats the end and does not read again, as the count of two at the
    // close of the test confirms.
    EXPECT_EQ(iterator.GetNext().GetCode(), kEndOfData);
    records_.push_back(Record(1, 3, 1));
    // The record added after the first walk appears because the reset makes the next step ask the
    // source anew.
    iterator.Reset();
    EXPECT_EQ(WalkAll(iterator), (std::vector<Change>{{1, 1}, {3, 1}}));
    EXPECT_EQ(readers_, 2);
}

TEST_F(D4NetListTest, ConditionsItCannotTakeGiveNoIterator) {
    struct Case {
        const char16_t* pairs;
        std::vector<LONG> codes;
        const char16_t* text;  // of the last code's message
    };
    // 3028 stands for a condition that does not fit the class, such as a missing start or an
    // attribute outside the key; 3030 for a value that cannot be read. 1.5 is refused because the
    // order number is an integer. Cases without a text check the codes alone.
    const Case cases[] = {
        {u"to=\"2026-03-01 10:00:00Z\"",
         {3028},
         u"The net list condition needs the value \"from\"."},
        {u"from=the day before", {3030}, nullptr},
        {u"from=\"2026-03-01 10:00:00Z\", to=soon", {3030}, nullptr},
        {u"from=\"2026-03-01 10:00:00Z\", Status=open",
         {3028},
         u"\"Status\" is no key attribute of the class."},
        {u"from=\"2026-03-01 10:00:00Z\", fromStatus=a",
         {3028},
         u"\"fromStatus\" is no key attribute of the class."},
        // A key bound is read as its attribute's value, and a value that is
        // none is told once, however many bounds it gives.
        {u"from=\"2026-03-01 10:00:00Z\", fromOrderId=abc",
         {3030},
         u"The value \"abc\" cannot be read as a value of data type 2."},
        {u"from=\"2026-03-01 10:00:00Z\", toOrderId=1.5", {3030}, nullptr},
        {u"from=\"2026-03-01 10:00:00Z\", OrderId=abc", {3030}, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(KCString(c.pairs).AsUTF8());
        EXPECT_FALSE(NetList(c.pairs).IsValid());
        const ZTXStatus errors = TakeErrors();
        EXPECT_EQ(Codes(errors), c.codes);
        if (c.text != nullptr) {
            EXPECT_EQ(errors.GetVal(0).text, c.text);
        }
    }
    // The conditions were refused while the iterator was being made, before the trail was touched.
    EXPECT_EQ(readers_, 0);
}

TEST_F(D4NetListTest, ARecordStatusOutsideTheKnownOnesFailsTheStepAndEndsTheWalk) {
    for (LONG status : {8, -2, 1000}) {
        SCOPED_TRACE(status);
        // The second record is written out by hand, because Record would choose its images by the
        // very mapping that does not know these statuses.
        records_ = {Record(0, 2, 1), {kTen + 1, status, Order(2, u"open"), nullptr}};
        ZTXIterator iterator = NetList(u"from=\"2026-03-01 10:00:00Z\"");
        ASSERT_TRUE(iterator.GetNext().IsSuccess());
        // The valid first record is delivered before the bad one fails. That failure must carry a
        // code other than the end of data, and the step after it reports the end instead of trying
        // the record again.
        const ZTXStatus failed = iterator.GetNext();
        EXPECT_TRUE(failed.IsError());
        EXPECT_NE(failed.GetCode(), kEndOfData);
        EXPECT_FALSE(TakeErrors().IsSuccess()) << "the failure is on the global error list";
        EXPECT_EQ(iterator.GetNext().GetCode(), kEndOfData);
    }
}

}  // namespace
