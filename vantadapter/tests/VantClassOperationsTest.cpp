// A class's operations on its objects against the sample order book: the
// object a condition selects, and the deletion of objects by key and by
// condition within transactions.
#include <gtest/gtest.h>

#include <optional>
#include <set>

#include "ObjectStandin.h"
#include "ZTXCommFailureException.h"
#include "ZTXTransaction.h"
#include "ZTXVector.h"

namespace {

using vanttest::ContextsOf;
using vanttest::Describe;

// Fixture for operations on whole classes. It runs against the sample order book and adds a count
// taken through a second connection, so a test can compare what its own transaction sees with what
// is visible from outside once it has committed.
class VantClassOperationsTest : public vanttest::ObjectTest {
  protected:
    std::unique_ptr<standin::StandinServer> StartServer() const override {
        return vanttest::StartSampleStandin();
    }
    // How many objects of `cls` match `condition`, as another connection
    // counts them.
    int CountElsewhere(const char16_t* cls, const char16_t* condition) {
        // An empty condition counts the whole class. The tests compare such totals before and
        // after a commit rather than relying on a fixed number of objects in the sample.
        return Other().GetClassP(cls, true)->vGetCount(condition);
    }
};

TEST_F(VantClassOperationsTest, AConditionSelectsAnObjectOfItsOwnClass) {
    struct Case {
        const char16_t* cls;
        const char16_t* condition;
        const char16_t* foundClass;  // null: nothing found
        LONG id;
        int listed;  // 0: nothing on the global error list
    };
    // Both the unfinished condition and the empty one give no object and put message 7001 on the
    // error list. Compare vDeleteObjects, where an empty condition is accepted and stands for
    // every object of the class.
    const Case cases[] = {
        {u"Customer", u"code = \"C1101\"", u"Customer", 1101, 0},
        // Found through a base class, it is of its own class.
        {u"Party", u"code = \"K1200\"", u"KeyAccount", 1200, 0},
        {u"Customer", u"code = \"nobody\"", nullptr, -1, 0},
        // Not a Customer.
        {u"Customer", u"code = \"S1300\"", nullptr, -1, 0},
        {u"Customer", u"code = ", nullptr, -1, -1},
        {u"Customer", u"", nullptr, -1, -1},
    };
    for (const Case& c : cases) {
        const std::string what = KCString(c.condition).AsUTF8();
        const ZTXObject found = Class(c.cls).GetObject(c.condition);
        // The list is taken straight after the lookup, before the checks below call anything else.
        // Taking it in every round also keeps one row's error from being read as the next row's.
        const ZTXStatus listed = TakeErrors();
        if (c.foundClass == nullptr) {
            EXPECT_FALSE(found.IsValid()) << what;
        } else {
            // Has to be an ASSERT, because the next lines use the object's class and record id. A
            // lookup that matches nothing is no error in itself: those rows expect an invalid
            // object and an empty list.
            ASSERT_TRUE(found.IsValid()) << what << Describe(listed);
            // For K1200 the search runs on Party but the expected name is KeyAccount, so the
            // object must be built from the class stored for it and not from the class that was
            // asked.
            EXPECT_EQ(found.GetClassP()->GetName(), c.foundClass) << what;
            EXPECT_EQ(Vant(found).GetRecordID(), c.id) << what;
        }
        if (c.listed == 0) {
            EXPECT_TRUE(listed.IsSuccess()) << what << Describe(listed);
        } else {
            EXPECT_TRUE(listed.IsError() && listed.Is(c.listed)) << what << Describe(listed);
            EXPECT_EQ(listed.GetVal(0).text, VantAdapter::GetMessage(7001, c.condition)) << what;
        }
    }
}

// Runs each deletion in its own transaction and counts twice: on the same connection before the
// commit, and on the other connection after it. Refused conditions must leave both counts where
// they were.
TEST_F(VantClassOperationsTest, DeletingByConditionTakesWhatMatchesInTheTransaction) {
    struct Case {
        const char16_t* condition;
        LONG code;    // 0: success, 3037 the server's refusal, else the adapter's message
        int deleted;  // Parties gone after the commit
    };
    // The rows share one server and each commits, so their order matters. The first removes P1400
    // and the second, a text range from P1402 up to but not including Q, removes three more. P1401
    // sorts below that range and is left alone.
    const Case cases[] = {
        {u"code = \"P1400\"", 0, 1},
        {u"code >= \"P1402\" AND code < \"Q\"", 0, 3},
        {u"code = \"nobody\"", 0, 0},
        // Not parsed: nothing is deleted, rather than every party.
        {u"code = ", 7001, 0},
        {u"code = \"P1400\" OR", 7001, 0},
        // A name that is no field would be compared as a text.
        {u"colour = 1", 7060, 0},
        // The server cannot follow a text as a reference.
        {u"code.label = 1", 3037, 0},
    };
    for (const Case& c : cases) {
        const std::string what = KCString(c.condition).AsUTF8();
        // Counted afresh for each row, since the rows before it have already committed their
        // deletions. After the first two rows this number is four lower than at the start.
        const int before = CountElsewhere(u"Party", u"");
        ZTXTransaction transaction(*connection_, u"");
        ASSERT_TRUE(transaction.Begin().IsSuccess()) << what;
        const ZTXStatus status = Class(u"Party").vDeleteObjects(c.condition);
        if (c.code == 0) {
            EXPECT_TRUE(status.IsSuccess()) << what << Describe(status);
        } else if (c.code == 3037) {
            // A refusal by the server passes its own code and text along as the contexts ErrorCode
            // and ErrorMessage. The test asks that both are filled in but does not fix their
            // wording, which belongs to the server.
            EXPECT_TRUE(status.IsError() && status.Is(3037)) << what << Describe(status);
            EXPECT_NE(ContextsOf(status)[u"ErrorCode"], u"0") << what;
            EXPECT_NE(ContextsOf(status)[u"ErrorMessage"], u"") << what;
        } else {
            // Conditions the adapter turns down itself come back with code -1, so the message text
            // is what tells 7001 from 7060. That is why the text is compared in full below.
            EXPECT_TRUE(status.IsError() && status.Is(-1)) << what << Describe(status);
            // Only 7060 has places for the name and the class.
            EXPECT_EQ(status.GetVal(0).text,
                      VantAdapter::GetMessage(c.code, c.condition, u"colour", u"Party"))
                << what;
        }
        // Seen inside the transaction at once.
        EXPECT_EQ(Class(u"Party").vGetCount(u""), before - c.deleted) << what;
        ZTXObjectsStatus objects;
        // The commit must succeed after a refused deletion too: a bad condition fails its own call
        // and leaves the transaction usable.
        ASSERT_TRUE(transaction.Commit(objects).IsSuccess()) << what;
        EXPECT_EQ(CountElsewhere(u"Party", u""), before - c.deleted) << what;
    }
    // vDeleteObjects hands its failures back in the returned status. If it also put them on the
    // global error list, the refused rows above would have left something here.
    EXPECT_TRUE(TakeErrors().IsSuccess());
}

// Deletes with an empty condition, checks that the class then looks empty from inside the
// transaction, and rolls back to get every tag back. No commit takes place, so the sample data
// stays as it was.
TEST_F(VantClassOperationsTest, AnEmptyConditionDeletesEveryObjectOfTheClassUntilTheRollback) {
    const int tags = Class(u"Tag").vGetCount(u"");
    // Without at least one tag to begin with, the later count of 0 would prove nothing about the
    // deletion.
    ASSERT_GT(tags, 0);
    ZTXTransaction transaction(*connection_, u"");
    ASSERT_TRUE(transaction.Begin().IsSuccess());
    const ZTXStatus status = Class(u"Tag").vDeleteObjects(u"");
    ASSERT_TRUE(status.IsSuccess()) << Describe(status);
    EXPECT_EQ(Class(u"Tag").vGetCount(u""), 0);
    // An iteration over no objects ends at once.
    ZTXIterator none = Class(u"Tag").GetIterator(u"", u"", 0);
    // The end of an iteration is reported as an error status with code 3051, so callers must tell
    // that code from real failures. An empty result gives it on the first call, and GetObject then
    // returns an invalid object.
    const ZTXStatus end = none.GetNext();
    EXPECT_TRUE(end.IsError() && end.Is(3051)) << Describe(end);
    EXPECT_FALSE(none.GetObject().IsValid());
    ASSERT_TRUE(transaction.Rollback().IsSuccess());
    EXPECT_EQ(Class(u"Tag").vGetCount(u""), tags);
}

// Key number 0 looks an object up by its record id and key number 1 by its code. Each row commits,
// so the party it deletes is gone for the rows after it.
TEST_F(VantClassOperationsTest, DeletingByKeyTakesTheObjectFound) {
    struct Case {
        unsigned keyNo;
        std::vector<ZTXData> key;
        int code;
        const char16_t* gone;  // the code of the party gone after the commit
    };
    // A value that matches nothing and the key number 2 are both answered with 3037, and neither
    // deletes anything. Record id 1403 belongs to the party with code P1403, which is how the
    // second row can be checked by code.
    const Case cases[] = {
        {1, {ZTXData(u"P1401")}, 0, u"P1401"},    {0, {ZTXData(1403)}, 0, u"P1403"},
        {1, {ZTXData(u"nobody")}, 3037, nullptr}, {0, {ZTXData(-1)}, 3037, nullptr},
        {2, {ZTXData(u"P1404")}, 3037, nullptr},
    };
    for (const Case& c : cases) {
        const std::string what = "key " + std::to_string(c.keyNo);
        const int before = CountElsewhere(u"Party", u"");
        ZTXTransaction transaction(*connection_, u"");
        ASSERT_TRUE(transaction.Begin().IsSuccess()) << what;
        const ZTXStatus status = Class(u"Party").vDeleteObject(c.keyNo, c.key);
        if (c.code == 0) {
            EXPECT_TRUE(status.IsSuccess()) << what << Describe(status);
        } else {
            EXPECT_TRUE(status.IsError() && status.Is(c.code)) << what << Describe(status);
        }
        ZTXObjectsStatus objects;
        ASSERT_TRUE(transaction.Commit(objects).IsSuccess()) << what;
        EXPECT_EQ(CountElsewhere(u"Party", u""), before - (c.gone != nullptr ? 1 : 0)) << what;
        if (c.gone != nullptr) {
            // The total alone would also fit the deletion of a wrong party, so the code itself is
            // looked up through the other connection.
            EXPECT_FALSE(FindElsewhere(u"Party", {ZTXData(c.gone)}).IsValid()) << what;
        }
    }
}

// Both ways of deleting are called without a Begin. Each must answer 3042, and the count at the
// end shows that P1400 was not deleted before the refusal.
TEST_F(VantClassOperationsTest, DeletionsNeedATransaction) {
    const int before = Class(u"Party").vGetCount(u"");
    ZTXStatus status = Class(u"Party").vDeleteObjects(u"code = \"P1400\"");
    EXPECT_TRUE(status.IsError() && status.Is(3042)) << Describe(status);
    status = Class(u"Party").vDeleteObject(1, {ZTXData(u"P1400")});
    EXPECT_TRUE(status.IsError() && status.Is(3042)) << Describe(status);
    EXPECT_EQ(Class(u"Party").vGetCount(u""), before);
}

// Moves an order to another customer through its foreign key, and adds a new one through the
// customer's list of orders. After the commit both ends of the relation are read through the other
// connection.
TEST_F(VantClassOperationsTest, AnOrdersCustomerAndACustomersOrdersChangeForEveryConnection) {
    const unsigned toCustomer = ForeignKey(u"Order", u"customer");
    const unsigned orders = Order(u"Customer", u"orders");
    ZTXTransaction transaction(*connection_, u"");
    ASSERT_TRUE(transaction.Begin().IsSuccess());
    // The order is found by the customer's record id together with its number, so its customer is
    // part of its key. Once moved, the same order has to be looked up as 1100 and 8.
    ZTXObject moved =
        Class(u"Order").GetObject(1, {ZTXData(1104), ZTXData(8)}, ZTX::SearchScope(3));
    ASSERT_TRUE(moved.IsValid());
    EXPECT_EQ(moved.GetForeignObject(toCustomer).GetData(u"code"), ZTXData(u"C1104"));
    ZTXObject ben = Class(u"Customer").GetObject(1, {ZTXData(u"C1100")}, ZTX::SearchScope(3));
    EXPECT_EQ(ben.GetCount(orders), 7u);
    ASSERT_TRUE(moved.SetForeignKey(toCustomer, ben).IsSuccess());
    ASSERT_TRUE(moved.Save().IsSuccess());
    ZTXObject added = Class(u"Order").NewObject();
    ASSERT_TRUE(added.SetData(u"number", ZTXData(99)).IsSuccess());
    // The test does not save the new order itself. Linking it into the customer's orders and
    // committing must be enough, as the lookup below expects number 99 to be there.
    const ZTXStatus linked = ben.GetInternalP()->vAddVectorData(orders, added, 0);
    ASSERT_TRUE(linked.IsSuccess()) << Describe(linked);
    ZTXObjectsStatus objects;
    const ZTXStatus committed = transaction.Commit(objects);
    ASSERT_TRUE(committed.IsSuccess()) << Describe(committed);

    const ZTXObject seen = FindElsewhere(u"Customer", {ZTXData(u"C1100")});
    ASSERT_TRUE(seen.IsValid());
    // Seven orders before, one moved in and one added make nine.
    EXPECT_EQ(seen.GetCount(orders), 9u);
    // A set makes the comparison independent of the order in which the elements arrive. Together
    // with the count of nine above, nine distinct numbers also rule out an order listed twice.
    std::set<int> numbers;
    const ZTXData elements = seen.GetData(orders);
    for (unsigned i = 0; i < elements.GetVectorP()->GetNbElement(); ++i) {
        numbers.insert(elements.GetVectorP()->GetElement(i).GetData(u"number").AsInteger(0));
    }
    EXPECT_EQ(numbers, (std::set<int>{1, 2, 3, 4, 5, 6, 7, 8, 99}));
    EXPECT_EQ(FindElsewhere(u"Customer", {ZTXData(u"C1104")}).GetCount(orders), 7u);
    const ZTXObject order = FindElsewhere(u"Order", {ZTXData(1100), ZTXData(8)});
    ASSERT_TRUE(order.IsValid());
    EXPECT_EQ(order.GetForeignObject(toCustomer).GetData(u"code"), ZTXData(u"C1100"));
}

// What a class does when its connection breaks under it: it says so, and an
// empty answer is never taken for the server's.
enum class Operation { kFind, kCount, kIterate, kDeleteWhere, kDeleteByKey };

// Takes the sample server from the fixture above. Each operation is a test of its own, because the
// connection it breaks is of no use to the next one.
class VantLostConnectionTest : public VantClassOperationsTest,
                               public ::testing::WithParamInterface<Operation> {};

TEST_P(VantLostConnectionTest, ABrokenConnectionIsSaidNotTakenForNothing) {
    std::optional<ZTXTransaction> transaction(std::in_place, *connection_, u"");
    ASSERT_TRUE(transaction->Begin().IsSuccess());
    // The class is looked up and the error list emptied before the fault is set, so that what the
    // switch collects comes from the operation under test.
    VantClass& customers = Class(u"Customer");
    TakeErrors();
    standin_->Faults().DropConnectionAt(1);
    ZTXStatus said;
    switch (GetParam()) {
        case Operation::kFind:
            EXPECT_FALSE(customers.GetObject(u"code = \"C1001\"").IsValid());
            said = TakeErrors();
            break;
        case Operation::kCount:
            // A failed count is -1. A 0 would read as an answer from the server that nothing
            // matched.
            EXPECT_EQ(customers.vGetCount(u"creditLimit > 1"), -1);
            said = TakeErrors();
            break;
        case Operation::kIterate: {
            ZTXIterator iterator = customers.GetIterator(u"", u"code", 0);
            // The failure shows twice: on the error list when the iterator is made, and again as a
            // fatal status from GetNext. A loop that looks only at GetNext therefore does not
            // mistake the broken connection for the end of the objects.
            EXPECT_TRUE(TakeErrors().IsError());
            said = iterator.GetNext();
            EXPECT_EQ(said.GetSeverity(), ZTX::kFatal) << Describe(said);
            break;
        }
        case Operation::kDeleteWhere:
            said = customers.vDeleteObjects(u"code = \"C1001\"");
            break;
        case Operation::kDeleteByKey:
            said = customers.vDeleteObject(1, {ZTXData(u"C1001")});
            // Not "nothing found": the lookup never had an answer.
            EXPECT_FALSE(said.Is(3037)) << Describe(said);
            break;
    }
    EXPECT_TRUE(said.IsError()) << Describe(said);
    // 3051 is the code for the end of an iteration, which would amount to saying that there was
    // nothing to find.
    EXPECT_FALSE(said.Is(3051)) << Describe(said);
    // With the connection gone the rollback cannot reach the server, and it reports this by
    // throwing, not by a returned status.
    EXPECT_THROW(transaction->Rollback(), ZTXCommFailureException);
    TakeErrors();
}

INSTANTIATE_TEST_SUITE_P(Operations, VantLostConnectionTest,
                         ::testing::Values(Operation::kFind, Operation::kCount, Operation::kIterate,
                                           Operation::kDeleteWhere, Operation::kDeleteByKey));

// The hidden class _Secret under Holder has an object that the connection
// cannot show: iterations pass over it and say so.
class VantUnloadedRowTest : public vanttest::ObjectTest {};

// Walks Holder in two sort orders, so that the hidden row falls once at the end and once between
// the others. Either way the three visible objects arrive in order and one warning status remains.
TEST_F(VantUnloadedRowTest, ARowOfAClassNotLoadedIsPassedOverWithAWarning) {
    struct Case {
        const char16_t* orderBy;
        std::vector<LONG> expected;
    };
    // Last and in the middle of the rows.
    for (const Case& c : {Case{u"code", {10, 11, 12}}, Case{u"number code", {12, 10, 11}}}) {
        // Emptied for each sort order, so that the warning read after the walk belongs to this
        // walk.
        TakeErrors();
        ZTXIterator iterator = Class(u"Holder").GetIterator(u"", c.orderBy, 2);
        std::vector<LONG> walked;
        ZTXStatus moved;
        // The loop stops at the first status that is not a success. The skipped row must therefore
        // not show up here: if GetNext returned the warning itself, the second order would end
        // after one object.
        while ((moved = iterator.GetNext()).IsSuccess()) {
            ASSERT_TRUE(iterator.GetObject().IsValid());
            walked.push_back(Vant(iterator.GetObject()).GetRecordID());
        }
        EXPECT_TRUE(moved.Is(3051)) << Describe(moved);
        EXPECT_EQ(walked, c.expected) << KCString(c.orderBy).AsUTF8();
        const ZTXStatus warned = TakeErrors();
        EXPECT_EQ(warned.GetSeverity(), ZTX::kWarning) << Describe(warned);
        EXPECT_EQ(warned.GetVal(0).text, VantAdapter::GetMessage(7037, u"_Secret", u"Holder"));
    }
}

// A link class's objects are written as links and never read one by one.
class VantLinkClassTest : public vanttest::ObjectTest {};

// Every way to read or delete through a link class is tried. Deletions return 3055, reads give an
// invalid result and list 3054, and a count gives -1.
TEST_F(VantLinkClassTest, ALinkClassIsNeitherReadNorCountedNorDeletedFrom) {
    VantClass& link = LinkClass();
    // The transaction is open so that the deletions are refused because of the class, and not with
    // the 3042 they would give outside a transaction.
    ZTXTransaction transaction(*connection_, u"");
    ASSERT_TRUE(transaction.Begin().IsSuccess());
    for (const ZTXStatus& refused :
         {link.vDeleteObjects(u""), link.vDeleteObject(0, {ZTXData(1)})}) {
        EXPECT_TRUE(refused.IsError() && refused.Is(3055)) << Describe(refused);
    }
    TakeErrors();
    EXPECT_FALSE(link.GetObject(u"id = 1").IsValid());
    EXPECT_TRUE(TakeErrors().Is(3054));
    EXPECT_FALSE(link.GetObject(0, {ZTXData(1)}, ZTX::SearchScope(3)).IsValid());
    EXPECT_TRUE(TakeErrors().Is(3054));
    EXPECT_FALSE(link.GetIterator(u"", u"", 0).IsValid());
    EXPECT_TRUE(TakeErrors().Is(3054));
    EXPECT_FALSE(link.vGetIterator(0, {{ZTXData(1)}}, 0).IsValid());
    EXPECT_TRUE(TakeErrors().Is(3054));
    EXPECT_EQ(link.vGetCount(u""), -1);
    // Its objects are made all the same: a save writes them as links.
    EXPECT_TRUE(link.NewObject().IsValid());
    EXPECT_TRUE(transaction.Rollback().IsSuccess());
}

}  // namespace
