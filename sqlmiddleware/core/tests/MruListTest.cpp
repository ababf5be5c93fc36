// The bounded caches of recently used things: eviction order, the owner's
// slot variable, duplicate keys, the free list, and a run of random
// operations against a plain model of the same cache.
#include <gtest/gtest.h>

#include <algorithm>
#include <list>
#include <random>
#include <vector>

#include "core/NXMruEntries.h"
#include "testing/FakeConnection.h"

namespace {

using sqlmwtest::FakeConnection;

// The object ids from the most recently used to the least.
std::vector<LONG> Order(const NXObjectClassMru& list) {
    std::vector<LONG> ids;
    list.ForEachNewestFirst([&](const NXMruObjectClass& entry) { ids.push_back(entry.objectId); });
    return ids;
}

// Enters the object `objectId` of the class `objectId % 1000`.
ULONG Add(NXObjectClassMru& list, LONG objectId) {
    // The local variable receives the slot number that the list picks, and returning it lets a
    // test compare slots, as the capacity-one test does.
    ULONG slot = kSQLMruNone;
    // The entry goes in with its own slot unset. The tests later pass `slot` of the found entry to
    // `Get`, so the list has to fill it in on adding.
    list.Add(slot, NXMruObjectClass{objectId, objectId % 1000, kSQLMruNone});
    return slot;
}

TEST(MruList, AFullListEvictsTheLeastRecentlyUsedUnlessAGetProtectedIt) {
    NXObjectClassMru list(3);
    // After these adds the order is 3, 2, 1, so entry 1 is next to go unless it is used.
    for (LONG id : {1, 2, 3}) {
        Add(list, id);
    }
    NXMruObjectClass* first = list.FindByName(ULONG{1});
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->classId, 1);
    // `Get` is what counts as a use: it moves entry 1 to the front, giving 1, 3, 2. Adding 4 to
    // the full list then drops the tail, 2, and leaves 4, 1, 3.
    list.Get(first->slot);
    Add(list, 4);
    EXPECT_EQ(Order(list), (std::vector<LONG>{4, 1, 3}));
    EXPECT_EQ(list.FindByName(ULONG{2}), nullptr);
    EXPECT_EQ(list.Size(), 3u);
    // Looking up does not change the order.
    ASSERT_NE(list.FindByName(ULONG{3}), nullptr);
    EXPECT_EQ(Order(list), (std::vector<LONG>{4, 1, 3}));
}

TEST(MruList, ObjectIdsCompareUnsigned) {
    NXObjectClassMru list(4);
    // Read as unsigned, these ids are 4294967295, 5, 2147483648 and 0, so their unsigned order
    // differs from the signed one. The smallest value is written as a subtraction because
    // 2147483648 does not fit an int, and the list needs elements of one type.
    for (LONG id : {-1, 5, -2147483647 - 1, 0}) {
        Add(list, id);
    }
    for (LONG id : {-1, 5, -2147483647 - 1, 0}) {
        const NXMruObjectClass* found = list.FindByName(static_cast<ULONG>(id));
        ASSERT_NE(found, nullptr) << id;
        EXPECT_EQ(found->objectId, id);
    }
    // An absent id lying between two present ones, 5 and 2147483648, must miss rather than return
    // a neighbour.
    EXPECT_EQ(list.FindByName(ULONG{6}), nullptr);
}

TEST(MruList, ACapacityOfOneKeepsOnlyTheLastAdded) {
    NXObjectClassMru list(1);
    const ULONG first = Add(list, 1);
    const ULONG second = Add(list, 2);
    // With one slot, the second add has to evict the first entry and take over its slot, so both
    // adds report the same number.
    EXPECT_EQ(first, second);
    EXPECT_EQ(Order(list), std::vector<LONG>{2});
    EXPECT_EQ(list.FindByName(ULONG{1}), nullptr);
    // The sole entry is head and tail at once. Moving it to the front must leave the chain as it
    // was, with the entry neither lost nor doubled.
    list.Get(second);
    EXPECT_EQ(Order(list), std::vector<LONG>{2});
}

TEST(MruList, ClearEmptiesAndLeavesTheListUsable) {
    NXObjectClassMru list(2);
    // Clearing a list that was never filled is allowed and leaves the size at 0.
    list.Clear();
    EXPECT_EQ(list.Size(), 0u);
    Add(list, 1);
    NXMruObjectClass* entry = list.FindByName(ULONG{1});
    ASSERT_NE(entry, nullptr);
    list.Clear();
    EXPECT_EQ(list.FindByName(ULONG{1}), nullptr);
    EXPECT_TRUE(Order(list).empty());
    // Three adds to a capacity of two show that `Clear` kept the limit: 2 is evicted and 4, 3
    // remain.
    Add(list, 2);
    Add(list, 3);
    Add(list, 4);
    EXPECT_EQ(Order(list), (std::vector<LONG>{4, 3}));
}

TEST(MruList, ASlotThatHoldsNothingIsRefused) {
    NXObjectClassMru list(2);
    Add(list, 1);
    EXPECT_THROW(list.Get(5), std::out_of_range);
    // A default-constructed list has no room for even one entry, so `Add` reports a length error
    // instead of evicting.
    NXObjectClassMru empty;
    ULONG slot = 0;
    EXPECT_THROW(empty.Add(slot, NXMruObjectClass{}), std::length_error);
}

// The owner's slot variable tells at once whether its statement is cached.
TEST(MruList, AnEvictedStatementsOwnerSeesItGoneAndTheStatementIsReleased) {
    KCSmartPtr<FakeConnection> connection(new FakeConnection);
    SQLErrorPtr error;
    std::vector<KCSmartPtr<SQLStatementI>> statements;
    for (int i = 0; i < 3; ++i) {
        statements.push_back(connection->Prepare(KCString(u"INSERT :A"), error));
    }
    // Reads the reference count without changing it: `Release` undoes the `AddRef` and returns the
    // count that is left. A statement held just by the vector gives 1.
    auto references = [](const KCSmartPtr<SQLStatementI>& statement) {
        statement->AddRef();
        return statement->Release();
    };
    // The slot variables are declared outside the cache's block because the cache writes to them
    // on eviction and on `Clear`. They must outlive it.
    ULONG slots[3] = {kSQLMruNone, kSQLMruNone, kSQLMruNone};
    {
        NXStatementMru cache(2);
        for (int i = 0; i < 3; ++i) {
            cache.Add(slots[i], NXMruStatement{statements[i], nullptr});
        }
        // The third add found the cache of two full and evicted statement 0, which reset the
        // owner's variable without the owner asking.
        EXPECT_EQ(slots[0], kSQLMruNone);
        EXPECT_NE(slots[1], kSQLMruNone);
        EXPECT_NE(slots[2], kSQLMruNone);
        // The first statement's slot now holds the third.
        EXPECT_EQ(references(statements[0]), 1);
        // One reference belongs to the vector and one to the cache entry. After `Clear` the same
        // check gives 1.
        EXPECT_EQ(references(statements[2]), 2);
        EXPECT_EQ(cache.Get(slots[1]).statement, statements[1]);
        cache.Clear();
        EXPECT_EQ(slots[1], kSQLMruNone);
        EXPECT_EQ(slots[2], kSQLMruNone);
        EXPECT_EQ(references(statements[2]), 1);
    }
}

TEST(MruList, CursorStatementsWithOneTextAreFoundNewestFirstAndRemovedSlotsReused) {
    KCSmartPtr<FakeConnection> connection(new FakeConnection);
    SQLErrorPtr error;
    KCSmartPtr<SQLStatementI> older = connection->Prepare(KCString(u"SELECT 1"), error);
    KCSmartPtr<SQLStatementI> newer = connection->Prepare(KCString(u"SELECT 1"), error);
    NXCursorMru cache(4);
    ULONG slot = kSQLMruNone;
    // One variable serves all three adds and ends up with the last slot, so the slot numbers used
    // below are read from the found entries.
    cache.Add(slot, NXMruCursor(KCString(u"SELECT 1"), older));
    cache.Add(slot, NXMruCursor(KCString(u"SELECT b"), older));
    cache.Add(slot, NXMruCursor(KCString(u"SELECT 1"), newer));
    // The comparison counts letter case.
    EXPECT_EQ(cache.FindByName(KCString(u"SELECT B")), nullptr);

    NXMruCursor* found = cache.FindByName(KCString(u"SELECT 1"));
    ASSERT_NE(found, nullptr);
    EXPECT_EQ(found->statement, newer);
    // The number is copied first because `Remove` resets the entry's own `slot`, as the check
    // after it shows.
    const ULONG removed = found->slot;
    cache.Remove(removed);
    EXPECT_EQ(found->slot, kSQLMruNone);
    found = cache.FindByName(KCString(u"SELECT 1"));
    ASSERT_NE(found, nullptr);
    EXPECT_EQ(found->statement, older);
    const ULONG removedLast = found->slot;
    cache.Remove(removedLast);
    EXPECT_EQ(cache.FindByName(KCString(u"SELECT 1")), nullptr);
    // What is left is the entry for "SELECT b", which neither removal touched.
    EXPECT_EQ(cache.Size(), 1u);

    // Removed slots are taken, the last removed first, before a new one is
    // appended.
    ULONG reused = kSQLMruNone;
    cache.Add(reused, NXMruCursor(KCString(u"SELECT 2"), newer));
    EXPECT_EQ(reused, removedLast);
    ULONG next = kSQLMruNone;
    cache.Add(next, NXMruCursor(KCString(u"SELECT 3"), newer));
    EXPECT_EQ(next, removed);
}

// Random adds, gets and removes, checked against a list kept in recency
// order.
TEST(MruList, RandomOperationsAgreeWithAPlainModel) {
    // Twelve possible keys against eight slots make sure that lookups both hit and miss and that
    // adds run into a full cache.
    constexpr ULONG kCapacity = 8;
    NXCursorMru cache(kCapacity);
    std::list<KCString> model;
    // The fixed seed gives the same sequence on every run, so the step number printed by a failure
    // can be reproduced.
    std::mt19937 random(12345);
    KCSmartPtr<SQLStatementI> none;
    for (int step = 0; step < 5000; ++step) {
        const KCString key = KCString::FromInt(random() % 12);
        NXMruCursor* found = cache.FindByName(key);
        const auto inModel = std::find(model.begin(), model.end(), key);
        ASSERT_EQ(found != nullptr, inModel != model.end()) << step;
        // Drawn on every step, even when the key is missing and an add follows regardless. A found
        // key with operation 2 changes nothing, which checks that the lookup alone leaves the
        // order as it was.
        const int operation = static_cast<int>(random() % 3);
        if (found != nullptr && operation == 0) {
            cache.Get(found->slot);
            model.erase(inModel);
            model.push_front(key);
        } else if (found != nullptr && operation == 1) {
            cache.Remove(found->slot);
            model.erase(inModel);
        } else if (found == nullptr) {
            ULONG slot = kSQLMruNone;
            cache.Add(slot, NXMruCursor(key, none));
            // The model makes room before it inserts, as a full cache does: at eight keys the back
            // one, the least recently used, goes. Adding happens just for missing keys, so the
            // model holds no duplicates.
            if (model.size() == kCapacity) {
                model.pop_back();
            }
            model.push_front(key);
        }
        // The whole order is compared after every step, so a broken link shows at the operation
        // that caused it and not at some later eviction.
        std::vector<KCString> order;
        cache.ForEachNewestFirst([&](const NXMruCursor& entry) { order.push_back(entry.key); });
        ASSERT_EQ(order, std::vector<KCString>(model.begin(), model.end())) << step;
    }
}

}  // namespace
