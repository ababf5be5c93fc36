/*
 * Checks the business store and its sessions on the sample order book, first in memory and then
 * through a file. The file tests open the same path several times; each opening is a store object
 * of its own, so what one sees of another's work has come through the file. Changes are made on
 * objects found or made by a session and count for others only after its Commit. The expected
 * values rest on the generated book of three customers and three orders with two lines each.
 */
#include "BusinessStore.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ZTXTempFolder.h"

namespace tivano {
namespace {

// The values of a member of every stored object of a class, in order.
std::vector<std::u16string> Values(const BusinessStore::Objects& objects,
                                   const std::u16string& classId, const std::u16string& member) {
    // The values come in the order of the objects' numbers in the store. A member that an object
    // lacks makes at() throw, which fails the test instead of hiding the gap.
    std::vector<std::u16string> values;
    for (const auto& [number, object] : objects) {
        if (object.classId == classId) {
            values.push_back(object.values.at(member));
        }
    }
    return values;
}

// Anything but a string gives empty text, so a wrong type shows up as a failed comparison and not
// as a read through a null pointer.
std::u16string Text(const com::Variant& value) {
    return value.Type() == VT_BSTR && value.Get().bstrVal != nullptr ? value.Get().bstrVal : u"";
}

// The object must be a business object, as the pointer is followed unchecked. The reference holds
// only while something keeps the object; a vector returned by Find within the same statement lasts
// to that statement's end.
BusinessObject& Business(const com::Ptr<IDispatch>& object) {
    return *AsBusinessObject(object.Get());
}

// Both bounds take the same value, which is how a criterion asks for equality.
Criterion Equal(std::u16string member, std::u16string value) {
    return {std::move(member), value, value};
}

TEST(BusinessStoreTest, TheOrderBookIsGeneratedFromItsDescription) {
    const BusinessStore::Objects objects = BusinessStore::Generate(OrderBookLibraries());
    EXPECT_EQ(Values(objects, u"Customer", u"CustomerId"),
              (std::vector<std::u16string>{u"1", u"2", u"3"}));
    EXPECT_EQ(Values(objects, u"Order", u"Status"),
              (std::vector<std::u16string>{u"Status 1", u"Status 2", u"Status 3"}));
    // The lines belong to their orders and take the orders' numbers.
    EXPECT_EQ(Values(objects, u"OrderLine", u"OrderId"),
              (std::vector<std::u16string>{u"1", u"1", u"2", u"2", u"3", u"3"}));
    // The line numbers start again at 1 within each order, so only OrderId and LineNo together
    // tell a line from the others.
    EXPECT_EQ(Values(objects, u"OrderLine", u"LineNo"),
              (std::vector<std::u16string>{u"1", u"2", u"1", u"2", u"1", u"2"}));
    for (const auto& [number, object] : objects) {
        EXPECT_NE(object.classId, u"Confirmation");  // made by its library call only
        EXPECT_NE(object.classId, u"SelectionCriteria");
        if (object.classId == u"Order") {
            EXPECT_EQ(object.links.at(u"OrderLine").size(), 2u);
        }
    }
}

// An empty bound is open, several criteria must all hold, and a member the class does not have
// matches no object. The upper bound "10" is the telling case: compared as text, "2" and "3" lie
// above "10" and only order 1 would be found.
TEST(BusinessStoreTest, CriteriaCompareNumbersAsNumbers) {
    auto store = BusinessStore::InMemory(OrderBookLibraries());
    StoreSession session(store);
    struct Case {
        std::vector<Criterion> criteria;
        std::vector<LONG> ids;
    };
    const std::vector<Case> cases = {
        {{}, {1, 2, 3}},
        {{Equal(u"OrderId", u"2")}, {2}},
        {{{u"OrderId", u"2", u""}}, {2, 3}},
        {{{u"OrderId", u"", u"10"}}, {1, 2, 3}},  // "10" is above "3"
        {{{u"OrderId", u"1", u"2"}, Equal(u"Status", u"Status 2")}, {2}},
        {{Equal(u"Nothing", u"1")}, {}},
    };
    for (const Case& c : cases) {
        std::vector<LONG> ids;
        for (const com::Ptr<IDispatch>& found : session.Find(u"Order", c.criteria)) {
            ids.push_back(Business(found).Value(u"OrderId").Get().lVal);
        }
        // The order of the finds is compared as well as their number; the count of criteria is
        // printed to help tell which case failed.
        EXPECT_EQ(ids, c.ids) << c.criteria.size();
    }
}

// GoogleTest makes a new fixture for each test, so each starts with an empty folder. folder_ must
// stay declared before path_, whose initial value asks it for its path.
class BusinessFileTest : public ::testing::Test {
  protected:
    // Each call gives a separate store on the same file, and the first call in a test finds no
    // file there yet. EXPECT is used because ASSERT cannot leave a function that returns a value;
    // a null store is still handed back.
    std::shared_ptr<BusinessStore> Open() {
        std::string error;
        auto store = BusinessStore::InFile(OrderBookLibraries(), path_, &error);
        EXPECT_NE(store, nullptr) << error;
        return store;
    }

    ztxtest::TempFolder folder_;
    std::string path_ = folder_.Path() + "/orders.store";
};

TEST_F(BusinessFileTest, AnotherProcessSeesWhatACommitWroteAndNothingBefore) {
    auto writer = Open();
    auto reader = Open();  // as a second process opens the same file
    StoreSession writing(writer);
    // The found object is let go at the end of the statement, so the session itself has to
    // remember the change until the commit. The umlaut, the backslash and the line break check
    // that the file's format brings such characters back unchanged.
    Business(writing.Find(u"Order", {Equal(u"OrderId", u"2")}).at(0))
        .SetValue(u"Status", com::Variant(std::u16string_view(u"Shipped to Zürich\\ \n now")));
    writing.Remove(writing.Find(u"Order", {Equal(u"OrderId", u"3")}).at(0).Get());
    com::Ptr<IDispatch> made = writing.NewObject(u"Order");
    Business(made).SetValue(u"Status", com::Variant(std::u16string_view(u"New")));
    writing.Add(made.Get());

    // The change, the removal and the new order are still the writing session's own, so the reader
    // sees the book as generated.
    EXPECT_EQ(Values(reader->Snapshot(), u"Order", u"Status"),
              (std::vector<std::u16string>{u"Status 1", u"Status 2", u"Status 3"}));
    ASSERT_TRUE(writing.Commit());
    // The reader was opened before the commit, so its Snapshot has to take up the rewritten file.
    // Order 3 is gone and the new order stands last.
    EXPECT_EQ(Values(reader->Snapshot(), u"Order", u"Status"),
              (std::vector<std::u16string>{u"Status 1", u"Shipped to Zürich\\ \n now", u"New"}));

    // A third store that reads the file afresh, lines included.
    StoreSession later(Open());
    const auto orders = later.Find(u"Order", {Equal(u"OrderId", u"2")});
    ASSERT_EQ(orders.size(), 1u);
    // The links between an order and its lines must survive the rewriting too, not just the plain
    // values.
    EXPECT_EQ(Business(orders[0]).Elements(u"OrderLine").size(), 2u);
    EXPECT_EQ(Text(Business(orders[0]).Value(u"Status")), u"Shipped to Zürich\\ \n now");
}

TEST_F(BusinessFileTest, ARollbackForgetsAndACommitKeepsWhatOthersChanged) {
    auto store = Open();
    // Both sessions work on one store object here, so this is about what each session keeps for
    // itself.
    StoreSession idle(store);
    StoreSession busy(store);
    ASSERT_EQ(idle.Find(u"Order", {Equal(u"OrderId", u"1")}).size(), 1u);
    Business(busy.Find(u"Order", {Equal(u"OrderId", u"1")}).at(0))
        .SetValue(u"Status", com::Variant(std::u16string_view(u"Busy")));
    ASSERT_TRUE(busy.Commit());
    // The idle session read the order too but changed nothing of it.
    ASSERT_TRUE(idle.Commit());
    // Had the idle session written back all it had read, its old "Status 1" would have replaced
    // "Busy".
    EXPECT_EQ(Values(Open()->Snapshot(), u"Order", u"Status").at(0), u"Busy");

    Business(busy.Find(u"Order", {Equal(u"OrderId", u"1")}).at(0))
        .SetValue(u"Status", com::Variant(std::u16string_view(u"Forgotten")));
    // The commit that follows still succeeds but has nothing left to write, so the file keeps
    // "Busy".
    busy.Rollback();
    ASSERT_TRUE(busy.Commit());
    EXPECT_EQ(Values(Open()->Snapshot(), u"Order", u"Status").at(0), u"Busy");
}

// A key the user cannot write is the store's to give: a new object takes
// the next free number at its commit, among the objects that share the
// rest of its key, so that no two objects share a key and a find by the
// key gives the one the commit made.
TEST_F(BusinessFileTest, ANewObjectTakesTheNextFreeNumberOfItsKeyAtTheCommit) {
    StoreSession first(Open());
    // The removal and the two additions go into the same commit, the case in which the number 3
    // could most easily be given out again.
    first.Remove(first.Find(u"Order", {Equal(u"OrderId", u"3")}).at(0).Get());
    std::vector<com::Ptr<IDispatch>> made;
    for (const char16_t* status : {u"A", u"B"}) {
        made.push_back(first.NewObject(u"Order"));
        Business(made.back()).SetValue(u"Status", com::Variant(std::u16string_view(status)));
        first.Add(made.back().Get());
    }
    ASSERT_TRUE(first.Commit());
    // The caller's objects hold their numbers; the removed 3 is not given.
    EXPECT_EQ(Business(made[0]).Value(u"OrderId").Get().lVal, 4);
    EXPECT_EQ(Business(made[1]).Value(u"OrderId").Get().lVal, 5);

    // A fresh store must work out the next numbers from the file: orders now go up to 5, so the
    // next is 6.
    StoreSession second(Open());
    struct Case {
        const char16_t* classId;
        std::vector<std::pair<const char16_t*, LONG>> given;  // values the layer set
        const char16_t* numbered;
        std::u16string expected;
    };
    const Case cases[] = {
        {u"Order", {}, u"OrderId", u"6"},
        {u"Customer", {}, u"CustomerId", u"4"},
        // A line of order 2, which holds lines 1 and 2.
        {u"OrderLine", {{u"OrderId", 2}}, u"LineNo", u"3"},
    };
    // One commit numbers objects of three classes, each counted on its own. Only the line gets
    // part of its key beforehand, the order it belongs to.
    for (const Case& c : cases) {
        com::Ptr<IDispatch> object = second.NewObject(c.classId);
        for (const auto& [member, value] : c.given) {
            Business(object).SetValue(member, com::Variant(value));
        }
        second.Add(object.Get());
    }
    ASSERT_TRUE(second.Commit());

    auto reader = Open();
    EXPECT_EQ(Values(reader->Snapshot(), u"Order", u"OrderId"),
              (std::vector<std::u16string>{u"1", u"2", u"4", u"5", u"6"}));
    StoreSession reading(reader);
    const auto four = reading.Find(u"Order", {Equal(u"OrderId", u"4")});
    ASSERT_EQ(four.size(), 1u);
    EXPECT_EQ(Text(Business(four[0]).Value(u"Status")), u"A");
    for (const Case& c : cases) {
        std::vector<std::u16string> numbers = Values(reader->Snapshot(), c.classId, c.numbered);
        // The object added last stands last among those of its class, so the last value is the
        // number just given.
        EXPECT_EQ(numbers.back(), c.expected) << "case " << (&c - cases);
    }
    // The change log tells the numbers the commits gave.
    std::vector<std::u16string> added;
    // The log is read through a third store, so it must have been kept in the file across both
    // commits. The entries hold the final numbers, although the objects had none of their own when
    // they were added.
    for (const StoredChange& change : reader->Changes()) {
        if (change.action == StoredChange::kAdded && change.after.classId == u"Order") {
            added.push_back(change.after.values.at(u"OrderId"));
        }
    }
    EXPECT_EQ(added, (std::vector<std::u16string>{u"4", u"5", u"6"}));
}

// Foreign content gives no store and a message, and it is not taken for an empty book. WriteNew
// does replace such a file, after which it opens with the three generated customers.
TEST_F(BusinessFileTest, AFileThatIsNoStoreIsRefused) {
    folder_.Write("orders.store", "something else\n");
    std::string error;
    EXPECT_EQ(BusinessStore::InFile(OrderBookLibraries(), path_, &error), nullptr);
    EXPECT_NE(error.find("not a store"), std::string::npos) << error;
    ASSERT_TRUE(BusinessStore::WriteNew(OrderBookLibraries(), path_, &error)) << error;
    EXPECT_EQ(Values(Open()->Snapshot(), u"Customer", u"Name").size(), 3u);
}

}  // namespace
}  // namespace tivano
