// Vectors and foreign keys against the stand-in: the objects linked to an
// object through a reference that points back (one-to-many) or through a
// link class (NN), read, counted, added and removed; references followed
// and changed; and what another connection sees after the commit.
#include <gtest/gtest.h>

#include <optional>
#include <set>

#include "ObjectStandin.h"
#include "VantTransaction.h"
#include "ZTXTransaction.h"
#include "ZTXVector.h"

namespace {

using vanttest::ContextsOf;
using vanttest::Describe;

// Customers with their orders (one-to-many), orders with their tags (NN,
// through the link class OrderTags), and a customer's reference to another
// customer.  Customer 1 "C-1" has orders 11 to 13 (numbers 1 to 3), order
// 11 has tags 21 and 22; customer 2 "C-2" has none and refers to itself.
const char kVectorSchema[] = R"(
server Vantrel
database Vectors
user Admin secret
meta Vectors 1.0
type 1 RecordID LONG ID
type 2 Text KCSTRING
type 3 Integer INT
type 4 Ref LONG FK

class 10 Customer primary CustomerKey
    field code Text required length 20
    field name Text
    field partner Ref ref Customer.id
    index CustomerKey primary unique code
    link orders Order by Order.customer number
end
class 20 Order primary OrderKey
    field customer Ref required ref Customer.id
    field number Integer required
    index OrderKey primary unique customer number
    link tags Tag nn OrderTags by Tag.orders label
end
class 30 Tag primary TagKey
    field label Text required length 20
    index TagKey primary unique label
    link orders Order nn OrderTags by Order.tags number
end
class 40 OrderTag nn OrderTags
    field order Ref required ref Order.tags
    field tag Ref required ref Tag.orders
end

objects Customer code name
1 C-1 "First"
end
objects Customer code name partner
2 C-2 "Second" 2
end
objects Order customer number
11 1 1
12 1 2
13 1 3
end
objects Tag label
21 red
22 blue
23 green
end
objects OrderTag order tag
31 11 21
32 11 22
end
)";

// The helpers come in two kinds. Get and what builds on it read through the test's own connection
// and so see its open transaction; IdsElsewhere reads through another connection, which is how the
// tests check what a commit made visible.
class VantVectorTest : public vanttest::ObjectTest {
  protected:
    std::unique_ptr<standin::StandinServer> StartServer() const override {
        return vanttest::StartStandin(kVectorSchema);
    }

    // Looks an object up by its primary key. A miss is recorded as a failure with the class name,
    // but the invalid handle is still returned, so a caller that goes on to use it should check it
    // first.
    ZTXObject Get(const char16_t* cls, std::vector<ZTXData> key) const {
        ZTXObject found = Class(cls).GetObject(1, key, ZTX::SearchScope(3));
        EXPECT_TRUE(found.IsValid()) << KCString(cls).AsUTF8();
        return found;
    }
    ZTXObject Customer(const char16_t* code) const { return Get(u"Customer", {ZTXData(code)}); }
    // The customer is fixed to record 1, because the primary key of an order is customer and
    // number together. OrderNo(3) is record 13, and it is no longer found here once that order
    // belongs to another customer.
    ZTXObject OrderNo(int number) const { return Get(u"Order", {ZTXData(1), ZTXData(number)}); }

    // The record ids of a vector value's elements, in order.
    static std::vector<LONG> Ids(const ZTXData& vector) {
        std::vector<LONG> ids;
        // May be null when the value holds no vector. The loop then yields an empty list, so
        // callers that must tell this from an empty vector check the value's type themselves.
        const ZTXVector* elements = vector.GetVectorP();
        for (unsigned i = 0; elements != nullptr && i < elements->GetNbElement(); ++i) {
            ids.push_back(Vant(elements->GetElement(i)).GetRecordID());
        }
        return ids;
    }
    // The record ids of the elements as another connection reads them.
    std::vector<LONG> IdsElsewhere(const char16_t* cls, std::vector<ZTXData> key,
                                   const char16_t* vector) {
        const ZTXObject found = FindElsewhere(cls, key);
        EXPECT_TRUE(found.IsValid());
        // The failed expectation above does not stop the helper, so an object that was not found
        // gives an empty list instead of being read through an invalid handle.
        return found.IsValid() ? Ids(found.GetData(vector)) : std::vector<LONG>();
    }
    // For comparisons where the order does not matter. It also merges duplicates, so a test that
    // cares about their number has to check the size separately.
    static std::set<LONG> AsSet(const std::vector<LONG>& ids) {
        return std::set<LONG>(ids.begin(), ids.end());
    }
};

// Positions count from 0 and the count is an upper limit: asking for 5 elements from position 1
// gives the two that remain, 12 and 13. Starting at 3, just past the last order, is a valid
// request with an empty result, not an error.
TEST_F(VantVectorTest, AVectorGivesItsElementsFromAPosition) {
    struct Case {
        const char16_t* vector;
        unsigned first;
        unsigned count;
        std::vector<LONG> expected;
    };
    const Case cases[] = {
        {u"orders", 0, kZTXAllElements, {11, 12, 13}},
        {u"orders", 1, 1, {12}},
        {u"orders", 1, 5, {12, 13}},
        {u"orders", 3, kZTXAllElements, {}},
        {u"orders", 0, 0, {}},
    };
    const ZTXObject customer = Customer(u"C-1");
    for (const Case& c : cases) {
        const std::string what = std::to_string(c.first) + "+" + std::to_string(c.count);
        // Noted just before the read, so the difference afterwards is the number of requests this
        // one read caused.
        const std::size_t from = RequestCount();
        const ZTXData read = customer.GetData(c.vector, c.first, c.count);
        EXPECT_EQ(read.GetType(), ZTX::kVector) << what;
        EXPECT_EQ(Ids(read), c.expected) << what;
        // Nothing was asked for, so the answer must be an empty vector without a trip to the
        // server.
        if (c.count == 0) {
            EXPECT_EQ(RequestCount(), from) << what;
        }
    }
    // Tags come in label order, blue before red, which would be 22 and then 21; as a set the check
    // concerns the links alone.
    EXPECT_EQ(AsSet(Ids(OrderNo(1).GetData(u"tags"))), (std::set<LONG>{21, 22}));
    EXPECT_TRUE(Ids(OrderNo(2).GetData(u"tags")).empty());
    // A new object has no elements to ask the server for.
    const ZTXObject fresh = New(u"Customer");
    const std::size_t from = RequestCount();
    EXPECT_TRUE(Ids(fresh.GetData(u"orders")).empty());
    EXPECT_EQ(RequestCount(), from);
    EXPECT_TRUE(TakeErrors().IsSuccess());
}

// The count takes an attribute number. A plain field, a number the class does not have and the
// vector of a new object all count as 0, so a caller cannot tell these apart by the count alone.
TEST_F(VantVectorTest, CountingTakesOnlyVectors) {
    const ZTXObject customer = Customer(u"C-1");
    struct Case {
        const ZTXObject* object;
        unsigned attribute;
        unsigned expected;
    };
    const ZTXObject order = OrderNo(1);
    const ZTXObject fresh = New(u"Customer");
    const Case cases[] = {
        {&customer, Order(u"Customer", u"orders"), 3}, {&order, Order(u"Order", u"tags"), 2},
        {&customer, Order(u"Customer", u"name"), 0},   {&customer, 999, 0},
        {&fresh, Order(u"Customer", u"orders"), 0},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.object->GetInternalP()->vGetCount(c.attribute), c.expected) << c.attribute;
    }
}

// The vectors of an object the server no longer has cannot be counted: the
// count fails, which an answer of none would hide.
TEST_F(VantVectorTest, CountingTheVectorOfAnObjectGoneFromTheServerFails) {
    const ZTXObject customer = Customer(u"C-2");
    {
        ZTXTransaction elsewhere(Other(), u"");
        ASSERT_TRUE(elsewhere.Begin().IsSuccess());
        // The deletion goes through the second connection, so the handle taken above still exists
        // on the first one and knows nothing of it.
        ZTXObject same = FindElsewhere(u"Customer", {ZTXData(u"C-2")});
        ASSERT_TRUE(same.Delete().IsSuccess()) << Describe(TakeErrors());
        ZTXObjectsStatus objects;
        ASSERT_TRUE(elsewhere.Commit(objects).IsSuccess());
    }
    // In a transaction of its own the object asks the server for it again.
    ZTXTransaction transaction(*connection_, u"");
    ASSERT_TRUE(transaction.Begin().IsSuccess());
    // Drops whatever was reported so far, so that the status taken after the count holds the
    // count's own errors.
    TakeErrors();
    // The returned 0 looks like an empty vector. What marks the failure is the error 3021 reported
    // beside it, and a caller has to look at both.
    EXPECT_EQ(customer.GetInternalP()->vGetCount(Order(u"Customer", u"orders")), 0u);
    const ZTXStatus said = TakeErrors();
    EXPECT_TRUE(said.IsError() && said.Is(3021)) << Describe(said);
    EXPECT_TRUE(transaction.Rollback().IsSuccess());
}

// The vector attribute tells which class to search, but its owner does not narrow the search. Key
// number 1 is the primary key, here customer 1 and number 2 for record 12; key number 0 takes the
// record id itself, so 13 finds record 13.
TEST_F(VantVectorTest, AnElementIsFoundByKeyInItsWholeClass) {
    const ZTXObject customer = Customer(u"C-2");
    const unsigned orders = Order(u"Customer", u"orders");
    ZTXInternalObject& owner = *customer.GetInternalP();
    // Not among C-2's orders, but an order all the same.
    const ZTXObject found = owner.vGetVectorData(orders, 1, {ZTXData(1), ZTXData(2)});
    ASSERT_TRUE(found.IsValid()) << Describe(TakeErrors());
    EXPECT_EQ(Vant(found).GetRecordID(), 12);
    EXPECT_EQ(Vant(owner.vGetVectorData(orders, 0, {ZTXData(13)})).GetRecordID(), 13);

    struct Case {
        unsigned attribute;
        unsigned keyNo;
        int listed;
    };
    // Two kinds of miss are kept apart: 3021 when no element has the key, and 3071 when the
    // attribute is no vector or does not exist.
    const Case misses[] = {
        {orders, 1, 3021},
        {orders, 0, 3021},
        {Order(u"Customer", u"name"), 1, 3071},
        {999, 1, 3071},
    };
    for (const Case& c : misses) {
        // Cleared for each case, because an error left by the previous one could satisfy the check
        // below.
        TakeErrors();
        EXPECT_FALSE(owner.vGetVectorData(c.attribute, c.keyNo, {ZTXData(7), ZTXData(7)}).IsValid())
            << c.attribute;
        EXPECT_TRUE(TakeErrors().Is(c.listed)) << c.attribute;
    }
}

// Runs the same steps in the three modes. An addition works on one side of the relation: for
// orders it sets the reference in the element, for tags it makes a link object. Both must be
// visible to the other connection after the commit, and both are removed again so that the next
// mode starts from the same data.
TEST_F(VantVectorTest, AnAddedElementIsLinkedInEachModeAndSeenAfterTheCommit) {
    int number = 10;
    for (const char16_t* mode : {u"Direct", u"ByRecord", u"Batch"}) {
        const std::string what = KCString(mode).AsUTF8();
        SetMode(mode);
        // Gives the modes the order numbers 11, 12 and 13, so an order found after the commit
        // cannot be one left by an earlier mode.
        ++number;
        ZTXTransaction transaction(*connection_, u"");
        ASSERT_TRUE(transaction.Begin().IsSuccess()) << what;
        // A new order of C-2's, and a tag of C-1's first order.
        ZTXObject customer = Customer(u"C-2");
        ZTXObject order = New(u"Order");
        // Just the number is set. The customer, which is required and part of the key, is left for
        // the addition to fill in.
        ASSERT_TRUE(order.SetData(u"number", ZTXData(number)).IsSuccess()) << what;
        ZTXStatus added = customer.GetInternalP()->vAddVectorData(u"orders", order, 0);
        ASSERT_TRUE(added.IsSuccess()) << what << Describe(added);
        // Follows the reference back before the commit: the addition itself must have pointed the
        // new order at C-2.
        EXPECT_EQ(order.GetForeignObject(ForeignKey(u"Order", u"customer")).GetData(u"code"),
                  ZTXData(u"C-2"))
            << what;
        const ZTXObject first = OrderNo(1);
        const ZTXObject green = Get(u"Tag", {ZTXData(u"green")});
        // A negative position is accepted when adding, in contrast to removal, where -2 is
        // refused.
        added = first.GetInternalP()->vAddVectorData(u"tags", green, -7);
        ASSERT_TRUE(added.IsSuccess()) << what << Describe(added);
        ZTXObjectsStatus objects;
        const ZTXStatus committed = transaction.Commit(objects);
        ASSERT_TRUE(committed.IsSuccess()) << what << Describe(committed);

        const std::vector<LONG> orders = IdsElsewhere(u"Customer", {ZTXData(u"C-2")}, u"orders");
        // Exactly one order is expected, as C-2 starts with none and the cleanup of the previous
        // mode deleted its order. The assertion also guards the access to the first element below.
        ASSERT_EQ(orders.size(), 1u) << what;
        const ZTXObject made = FindElsewhere(u"Order", {ZTXData(2), ZTXData(number)});
        ASSERT_TRUE(made.IsValid()) << what;
        EXPECT_EQ(Vant(made).GetRecordID(), orders[0]) << what;
        EXPECT_EQ(AsSet(IdsElsewhere(u"Order", {ZTXData(1), ZTXData(1)}, u"tags")),
                  (std::set<LONG>{21, 22, 23}))
            << what;
        // Taken back out for the next mode.
        ZTXTransaction cleanup(*connection_, u"");
        ASSERT_TRUE(cleanup.Begin().IsSuccess());
        // Green stands between blue and red.
        ASSERT_TRUE(OrderNo(1).GetInternalP()->vDelVectorData(u"tags", 1).IsSuccess()) << what;
        // Position -1 removes all elements, and for a one-to-many vector this deletes the orders
        // themselves. Without it the next mode would find two orders instead of one.
        ASSERT_TRUE(Customer(u"C-2").GetInternalP()->vDelVectorData(u"orders", -1).IsSuccess());
        ASSERT_TRUE(cleanup.Commit(objects).IsSuccess());
    }
    EXPECT_TRUE(TakeErrors().IsSuccess()) << Describe(TakeErrors());
}

// The element is checked as well as the attribute: an empty handle or an object of the wrong class
// gives 3027, while an attribute that is no vector or is unknown gives 3071.
TEST_F(VantVectorTest, WhatCannotBeAddedIsSaid) {
    ZTXTransaction transaction(*connection_, u"");
    ASSERT_TRUE(transaction.Begin().IsSuccess());
    ZTXObject customer = Customer(u"C-1");
    const ZTXObject tag = Get(u"Tag", {ZTXData(u"red")});
    const ZTXObject other = Customer(u"C-2");
    struct Case {
        const char16_t* attribute;
        const ZTXObject* element;
        int code;
    };
    const ZTXObject none;
    const Case cases[] = {
        {u"orders", &none, 3027},
        // A tag is no order, and a customer no tag.
        {u"orders", &tag, 3027},
        {u"orders", &other, 3027},
        {u"name", &tag, 3071},
        {u"nothing", &tag, 3071},
    };
    for (const Case& c : cases) {
        const ZTXStatus status =
            customer.GetInternalP()->vAddVectorData(c.attribute, *c.element, 0);
        EXPECT_TRUE(status.IsError() && status.Is(c.code))
            << KCString(c.attribute).AsUTF8() << Describe(status);
    }
    // The same refusal through the overload that takes the attribute's number instead of its name.
    EXPECT_TRUE(customer.GetInternalP()->vAddVectorData(999u, tag, 0).Is(3071));
    EXPECT_TRUE(transaction.Rollback().IsSuccess());
}

// Adding to a one-to-many vector includes saving the element. When that save fails, the addition
// itself must return the error, and the other connection must see as many orders as before.
TEST_F(VantVectorTest, AnElementWhoseSaveDoesNotHoldIsNotAdded) {
    struct Case {
        const char* name;
        const char16_t* mode;
        bool inTransaction;
        const char16_t* customer;
        int number;
    };
    const Case cases[] = {
        {"no transaction to save in", u"Batch", false, u"C-2", 50},
        // C-1 has an order numbered 1 already: the server refuses the save.
        {"a save the server refuses", u"ByRecord", true, u"C-1", 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SetMode(c.mode);
        // Optional, so that one loop can run with and without a transaction. Where there is one,
        // it lives until the end of the pass and is rolled back before the orders are counted
        // again.
        std::optional<ZTXTransaction> transaction;
        if (c.inTransaction) {
            transaction.emplace(*connection_, u"");
            ASSERT_TRUE(transaction->Begin().IsSuccess());
        }
        // Counted through the other connection before the attempt, since C-1 already has three
        // orders and C-2 has none.
        const std::size_t before =
            IdsElsewhere(u"Customer", {ZTXData(c.customer)}, u"orders").size();
        ZTXObject customer = Customer(c.customer);
        ZTXObject order = New(u"Order");
        ASSERT_TRUE(order.SetData(u"number", ZTXData(c.number)).IsSuccess());
        const ZTXStatus added = customer.GetInternalP()->vAddVectorData(u"orders", order, 0);
        EXPECT_TRUE(added.IsError()) << Describe(added);
        if (transaction) {
            EXPECT_TRUE(transaction->Rollback().IsSuccess());
        }
        EXPECT_EQ(IdsElsewhere(u"Customer", {ZTXData(c.customer)}, u"orders").size(), before);
        // The failures are expected here, so what they reported is discarded before the next case.
        TakeErrors();
    }
}

// What a removal by position takes away depends on the kind of vector, so each case checks two
// things: which elements the vector has left and how many objects of the element's class still
// exist.
TEST_F(VantVectorTest, RemovingByPositionTakesTheLinkOrTheElement) {
    struct Case {
        const char16_t* cls;
        std::vector<ZTXData> key;
        const char16_t* vector;
        int position;
        std::set<LONG> left;           // the vector's elements afterwards
        const char16_t* elementClass;  // whose objects are counted
        int elementsLeft;
    };
    // With the tags in the order 22, 21, removing position 0 takes blue and leaves {21}, while the
    // three tags all remain. Removing position 1 of the orders 11, 12, 13 deletes order 12, so two
    // orders are left in the class as well.
    const Case cases[] = {
        // An NN element stays, only its link goes; tags are in label order.
        {u"Order", {ZTXData(1), ZTXData(1)}, u"tags", 0, {21}, u"Tag", 3},
        {u"Order", {ZTXData(1), ZTXData(1)}, u"tags", -1, {}, u"Tag", 3},
        // A one-to-many element is deleted.
        {u"Customer", {ZTXData(u"C-1")}, u"orders", 1, {11, 13}, u"Order", 2},
        {u"Customer", {ZTXData(u"C-1")}, u"orders", -1, {}, u"Order", 0},
        // Beyond the last: nothing to remove.
        {u"Customer", {ZTXData(u"C-1")}, u"orders", 3, {11, 12, 13}, u"Order", 3},
    };
    for (const Case& c : cases) {
        const std::string what = KCString(c.vector).AsUTF8() + " " + std::to_string(c.position);
        ZTXTransaction transaction(*connection_, u"");
        ASSERT_TRUE(transaction.Begin().IsSuccess()) << what;
        ZTXObject owner = Get(c.cls, c.key);
        const ZTXStatus removed = owner.GetInternalP()->vDelVectorData(c.vector, c.position);
        // Position 3 occurs in a single case, the one past the last of three orders, and so serves
        // as the mark for the expected failure.
        if (c.position == 3) {
            EXPECT_TRUE(removed.IsError() && removed.Is(3037)) << what << Describe(removed);
            // The status also carries the error code as a context value, which must be set to
            // something other than 0.
            EXPECT_NE(ContextsOf(removed)[u"ErrorCode"], u"0") << what;
        } else {
            EXPECT_TRUE(removed.IsSuccess()) << what << Describe(removed);
        }
        // Seen in the transaction, and undone by its rollback.
        EXPECT_EQ(AsSet(Ids(Get(c.cls, c.key).GetData(c.vector))), c.left) << what;
        EXPECT_EQ(Class(c.elementClass).vGetCount(u""), c.elementsLeft) << what;
        // Undoes the removal, so every case starts again with three orders and two tags on order
        // 11; the checks after the loop confirm that the data is back.
        ASSERT_TRUE(transaction.Rollback().IsSuccess()) << what;
    }
    EXPECT_EQ(Ids(Customer(u"C-1").GetData(u"orders")), (std::vector<LONG>{11, 12, 13}));
    EXPECT_EQ(AsSet(Ids(OrderNo(1).GetData(u"tags"))), (std::set<LONG>{21, 22}));
}

// Differs from removal by position in NN vectors: with a key the tag object is deleted, not just
// its link, so two of the three tags remain. The element is looked up by its primary key for key
// number 1 or by its record id for key number 0.
TEST_F(VantVectorTest, RemovingByKeyDeletesTheElementObject) {
    struct Case {
        const char16_t* cls;
        std::vector<ZTXData> key;
        const char16_t* vector;
        unsigned keyNo;
        std::vector<ZTXData> elementKey;
        int code;
        const char16_t* elementClass;
        int elementsLeft;
    };
    // A code of 0 stands for success. The key of customer 1 and number 9 matches no order and
    // gives 3037, and a field that is no vector gives 3071; in both cases the three orders must
    // still be there.
    const Case cases[] = {
        // Even through an NN vector the element object itself goes.
        {u"Order", {ZTXData(1), ZTXData(1)}, u"tags", 1, {ZTXData(u"red")}, 0, u"Tag", 2},
        {u"Customer", {ZTXData(u"C-1")}, u"orders", 0, {ZTXData(13)}, 0, u"Order", 2},
        {u"Customer", {ZTXData(u"C-1")}, u"orders", 1, {ZTXData(1), ZTXData(9)}, 3037, u"Order", 3},
        {u"Customer", {ZTXData(u"C-1")}, u"name", 0, {ZTXData(13)}, 3071, u"Order", 3},
    };
    for (const Case& c : cases) {
        const std::string what = KCString(c.vector).AsUTF8() + " " + std::to_string(c.code);
        ZTXTransaction transaction(*connection_, u"");
        ASSERT_TRUE(transaction.Begin().IsSuccess()) << what;
        ZTXObject owner = Get(c.cls, c.key);
        const ZTXStatus removed =
            owner.GetInternalP()->vDelVectorData(c.vector, c.keyNo, c.elementKey);
        if (c.code == 0) {
            EXPECT_TRUE(removed.IsSuccess()) << what << Describe(removed);
        } else {
            EXPECT_TRUE(removed.IsError() && removed.Is(c.code)) << what << Describe(removed);
        }
        // Checked after failures too, to show that a refused removal has deleted nothing.
        EXPECT_EQ(Class(c.elementClass).vGetCount(u""), c.elementsLeft) << what;
        ASSERT_TRUE(transaction.Rollback().IsSuccess()) << what;
    }
}

// The preconditions of a removal, one by one: without a transaction 3042, on an object that is not
// on the server 3021, on something other than a vector 3071.
TEST_F(VantVectorTest, RemovalsNeedATransactionAServerObjectAndAVector) {
    ZTXObject customer = Customer(u"C-1");
    EXPECT_TRUE(customer.GetInternalP()->vDelVectorData(u"orders", 0).Is(3042));
    ZTXTransaction transaction(*connection_, u"");
    ASSERT_TRUE(transaction.Begin().IsSuccess());
    EXPECT_TRUE(New(u"Customer").GetInternalP()->vDelVectorData(u"orders", 0).Is(3021));
    EXPECT_TRUE(customer.GetInternalP()->vDelVectorData(u"name", 0).Is(3071));
    EXPECT_TRUE(customer.GetInternalP()->vDelVectorData(999u, 0).Is(3071));
    // Of the negative positions tried here, -1 means all elements, but -2 is refused as a position
    // that does not exist and must not be taken for "all".
    EXPECT_TRUE(customer.GetInternalP()->vDelVectorData(u"orders", -2).Is(3037));
    EXPECT_TRUE(transaction.Rollback().IsSuccess());
    // Read again at the end to show that none of the refused calls removed an order.
    EXPECT_EQ(Ids(Customer(u"C-1").GetData(u"orders")), (std::vector<LONG>{11, 12, 13}));
}

// Changing a reference takes three steps: SetForeignKey changes the object in hand, Save writes it
// and Commit makes it visible to others. The order changes its key on the way, because the
// customer is part of it.
TEST_F(VantVectorTest, AReferenceLeadsToItsObjectAndItsChangeIsSeenAfterTheCommit) {
    for (const char16_t* mode : {u"Direct", u"ByRecord", u"Batch"}) {
        const std::string what = KCString(mode).AsUTF8();
        SetMode(mode);
        const unsigned toCustomer = ForeignKey(u"Order", u"customer");
        ZTXTransaction transaction(*connection_, u"");
        ASSERT_TRUE(transaction.Begin().IsSuccess()) << what;
        ZTXObject order = OrderNo(3);
        const ZTXObject first = order.GetForeignObject(toCustomer);
        ASSERT_TRUE(first.IsValid()) << what << Describe(TakeErrors());
        EXPECT_EQ(first.GetData(u"code"), ZTXData(u"C-1")) << what;
        const ZTXObject second = Customer(u"C-2");
        ASSERT_TRUE(order.SetForeignKey(toCustomer, second).IsSuccess()) << what;
        // Followed before the save, the reference must already lead to the new customer and not to
        // the one fetched a few lines above.
        EXPECT_EQ(order.GetForeignObject(toCustomer).GetData(u"code"), ZTXData(u"C-2")) << what;
        ASSERT_TRUE(order.Save().IsSuccess()) << what;
        ZTXObjectsStatus objects;
        const ZTXStatus committed = transaction.Commit(objects);
        ASSERT_TRUE(committed.IsSuccess()) << what << Describe(committed);

        // Nothing was added to the vector of C-2. It lists order 13 because a one-to-many vector
        // consists of the orders whose reference points at the customer.
        EXPECT_EQ(IdsElsewhere(u"Customer", {ZTXData(u"C-2")}, u"orders"), (std::vector<LONG>{13}))
            << what;
        // The order has to be looked up under its new key, customer 2 and number 3.
        const ZTXObject seen = FindElsewhere(u"Order", {ZTXData(2), ZTXData(3)});
        ASSERT_TRUE(seen.IsValid()) << what;
        EXPECT_EQ(seen.GetForeignObject(toCustomer).GetData(u"code"), ZTXData(u"C-2")) << what;
        // Back to C-1 for the next mode.
        ZTXTransaction back(*connection_, u"");
        ASSERT_TRUE(back.Begin().IsSuccess());
        ZTXObject moved = Get(u"Order", {ZTXData(2), ZTXData(3)});
        // Needed because the next pass fetches the order with OrderNo(3), which searches under
        // customer 1.
        ASSERT_TRUE(moved.SetForeignKey(toCustomer, Customer(u"C-1")).IsSuccess());
        ASSERT_TRUE(moved.Save().IsSuccess());
        ASSERT_TRUE(back.Commit(objects).IsSuccess());
    }
    EXPECT_TRUE(TakeErrors().IsSuccess()) << Describe(TakeErrors());
}

// Setting a reference to its present target must not mark the object as modified. The second half
// sets a different target, which proves that the flag does react to a real change.
TEST_F(VantVectorTest, PointingAReferenceWhereItPointsChangesNothing) {
    SetMode(u"Batch");
    const unsigned toCustomer = ForeignKey(u"Order", u"customer");
    ZTXObject order = OrderNo(1);
    ASSERT_TRUE(order.SetForeignKey(toCustomer, Customer(u"C-1")).IsSuccess());
    EXPECT_FALSE(order.GetInternalP()->vIsModified());
    ASSERT_TRUE(order.SetForeignKey(toCustomer, Customer(u"C-2")).IsSuccess());
    EXPECT_TRUE(order.GetInternalP()->vIsModified());
}

// Customer 2 refers to itself. Following that reference must give the very same internal object,
// not a second copy whose changes could drift apart from the first.
TEST_F(VantVectorTest, AReferenceToItselfGivesTheSameObject) {
    for (const char16_t* mode : {u"Direct", u"Batch"}) {
        SetMode(mode);
        ZTXObject second = Customer(u"C-2");
        const ZTXObject partner = second.GetForeignObject(ForeignKey(u"Customer", u"partner"));
        EXPECT_EQ(partner.GetInternalP(), second.GetInternalP()) << KCString(mode).AsUTF8();
    }
    // Held only by its own cache, the object is freed (the sanitizer build
    // sees a leak otherwise).
    const unsigned partnerKey = ForeignKey(u"Customer", u"partner");
    {
        ZTXObject second = Customer(u"C-2");
        second.GetForeignObject(partnerKey);
        // Repeated so that the reference is also followed once its target is already known. The
        // handle goes out of scope right after; if the object kept itself alive through its own
        // reference, it would never be freed.
        second.GetForeignObject(partnerKey);
    }
    ZTXObject first = Customer(u"C-1");
    // Customer 1 has no partner. An unset reference gives an invalid handle, and this is no error,
    // as the check below confirms.
    EXPECT_FALSE(first.GetForeignObject(partnerKey).IsValid());
    EXPECT_TRUE(TakeErrors().IsSuccess());
}

// GetForeignObject returns a handle, so its error has to be taken from the reported ones, whereas
// both forms of SetForeignKey, with an object and with a condition text, return the status
// directly.
TEST_F(VantVectorTest, ForeignKeyNumbersTheClassDoesNotHaveGiveAStatus) {
    ZTXObject order = OrderNo(1);
    TakeErrors();
    EXPECT_FALSE(order.GetForeignObject(7).IsValid());
    EXPECT_TRUE(TakeErrors().Is(3071));
    EXPECT_TRUE(order.SetForeignKey(7, Customer(u"C-2")).Is(3071));
    EXPECT_TRUE(order.SetForeignKey(7, ZTXString(u"code = \"C-2\"")).Is(3071));
}

// The target is given as a condition instead of an object, so the test itself never fetches
// customer 2 before setting the reference.
TEST_F(VantVectorTest, AReferenceSetToAConditionLeadsToWhatTheConditionSelects) {
    SetMode(u"Batch");
    const unsigned toCustomer = ForeignKey(u"Order", u"customer");
    ZTXTransaction transaction(*connection_, u"");
    ASSERT_TRUE(transaction.Begin().IsSuccess());
    ZTXObject order = OrderNo(2);
    ASSERT_TRUE(order.SetForeignKey(toCustomer, ZTXString(u"code = \"C-2\"")).IsSuccess());
    // Followed, it is the object the condition selects; the condition stays
    // what the save writes.
    EXPECT_EQ(order.GetForeignObject(toCustomer).GetData(u"code"), ZTXData(u"C-2"));
    ASSERT_TRUE(order.Save().IsSuccess());
    ZTXObjectsStatus objects;
    const ZTXStatus committed = transaction.Commit(objects);
    ASSERT_TRUE(committed.IsSuccess()) << Describe(committed);
    // The order is found under customer 2 and number 2, which shows that the condition was
    // resolved to the record it selects when the change was written.
    EXPECT_TRUE(FindElsewhere(u"Order", {ZTXData(2), ZTXData(2)}).IsValid());
}

}  // namespace
