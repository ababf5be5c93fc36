// Class iterators against the sample order book: what a filter and an
// order select compared with a direct query of the server, the windows the
// cursor fetches, and what bad filters, orders and lost connections give.
#include "VantIterator.h"

#include <gtest/gtest.h>

#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "ObjectStandin.h"
#include "SQLCLIProtocol.h"
#include "ZTXTransaction.h"

namespace {

using vanttest::ContextsOf;
using vanttest::Describe;

class VantIteratorTest : public vanttest::ObjectTest {
  protected:
    std::unique_ptr<standin::StandinServer> StartServer() const override {
        return vanttest::StartSampleStandin();
    }

    // The record ids of the first column of a query that the server runs
    // as it is written, in its order.
    std::vector<LONG> Queried(const char16_t* select) const {
        std::vector<LONG> ids;
        NXCURHDL_HDLS* cursor = nullptr;
        NXSQLSTMTHDL_HDLS* statement =
            NXSQLExecuteRequest(connection_->GetRootTrn(), select, &cursor, nullptr);
        EXPECT_NE(cursor, nullptr) << KCString(select).AsUTF8();
        if (cursor == nullptr) {
            return ids;
        }
        RecordInfo row{};
        for (int code = NXGetCurrentValues(cursor, &row); code == 0;
             code = NXGetNextRecord(cursor, &row)) {
            ZTXData value;
            VantObject::ConvertRecordFieldToData(row.fields[0], value);
            ids.push_back(value.AsInteger(-1));
        }
        NXReleaseCursor(cursor);
        NXSQLReleaseStmt(statement);
        return ids;
    }

    // The record ids an iteration gives, in order, until it ends; `end`
    // receives the status that ended it.
    static std::vector<LONG> Walk(ZTXIterator& iterator, ZTXStatus* end = nullptr) {
        std::vector<LONG> ids;
        ZTXStatus status;
        while ((status = iterator.GetNext()).IsSuccess()) {
            ids.push_back(Vant(iterator.GetObject()).GetRecordID());
        }
        if (end != nullptr) {
            *end = status;
        }
        return ids;
    }

    // The fetches of further rows since `from` requests.
    std::vector<standin::Request> FetchesSince(std::size_t from) const {
        const std::vector<standin::Request> requests = standin_->Log().Requests();
        std::vector<standin::Request> fetches;
        for (std::size_t i = from; i < requests.size(); ++i) {
            if (requests[i].code == 11) {
                fetches.push_back(requests[i]);
            }
        }
        return fetches;
    }

    static std::set<LONG> AsSet(const std::vector<LONG>& ids) {
        return std::set<LONG>(ids.begin(), ids.end());
    }

    std::vector<standin::Request> SelectsSince(std::size_t from) const {
        return ExecutionsSince(from, u"SELECT ");
    }
};

TEST_F(VantIteratorTest, AFilterAndAnOrderGiveWhatADirectQueryGivesAndCountAgrees) {
    struct Case {
        const char16_t* cls;
        const char16_t* condition;
        const char16_t* orderBy;
        const char16_t* query;
    };
    const Case cases[] = {
        {u"Customer", u"creditLimit > 1500", u"name",
         u"SELECT id FROM Customer WHERE creditLimit > 1500 ORDER BY name, id"},
        {u"Customer", u"creditLimit > 1500 AND creditLimit < 20000", u"name",
         u"SELECT id FROM Customer WHERE creditLimit > 1500 AND creditLimit < 20000 "
         u"ORDER BY name, id"},
        // Every separator splits the order the same way.
        {u"Customer", u"creditLimit >= 1000", u"creditLimit;code",
         u"SELECT id FROM Customer WHERE creditLimit >= 1000 ORDER BY creditLimit, code"},
        {u"Customer", u"creditLimit >= 1000", u"creditLimit,code",
         u"SELECT id FROM Customer WHERE creditLimit >= 1000 ORDER BY creditLimit, code"},
        {u"Customer", u"creditLimit >= 1000", u"creditLimit code",
         u"SELECT id FROM Customer WHERE creditLimit >= 1000 ORDER BY creditLimit, code"},
        {u"Party", u"", u"code", u"SELECT id FROM Party ORDER BY code"},
        {u"Order", u"status = 3", u"customer number",
         u"SELECT id FROM [Order] WHERE status = 3 ORDER BY customer, number"},
        {u"Customer", u"creditLimit > 100000", u"name", u"SELECT id FROM Customer WHERE 1 = 0"},
        // The field may stand on the right of a value.
        {u"Customer", u"5000 <= creditLimit", u"name",
         u"SELECT id FROM Customer WHERE 5000 <= creditLimit ORDER BY name, id"},
        {u"Customer", u"99999 < creditLimit OR \"C1104\" = code", u"name",
         u"SELECT id FROM Customer WHERE 99999 < creditLimit OR 'C1104' = code ORDER BY name, id"},
    };
    for (const Case& c : cases) {
        const std::string what =
            KCString(c.condition).AsUTF8() + " / " + KCString(c.orderBy).AsUTF8();
        const std::vector<LONG> expected = Queried(c.query);
        ZTXIterator iterator = Class(c.cls).GetIterator(c.condition, c.orderBy, 7);
        ASSERT_TRUE(iterator.IsValid()) << what;
        ZTXStatus end;
        EXPECT_EQ(Walk(iterator, &end), expected) << what;
        EXPECT_TRUE(end.IsError() && end.Is(3051)) << what << Describe(end);
        EXPECT_EQ(Class(c.cls).vGetCount(c.condition), static_cast<int>(expected.size())) << what;
    }
    EXPECT_TRUE(TakeErrors().IsSuccess()) << Describe(TakeErrors());
}

TEST_F(VantIteratorTest, ARowOfADescendentClassIsAnObjectOfThatClass) {
    ZTXIterator iterator = Class(u"Party").GetIterator(u"", u"code", 0);
    std::set<std::string> classes;
    while (iterator.GetNext().IsSuccess()) {
        const ZTXObject object = iterator.GetObject();
        const std::string cls = KCString(object.GetClassP()->GetName()).AsUTF8();
        classes.insert(cls);
        if (cls == "KeyAccount") {
            // Its own fields, read through the object.
            EXPECT_FALSE(object.GetData(u"manager").AsString().empty());
        }
    }
    EXPECT_EQ(classes, (std::set<std::string>{"Customer", "KeyAccount", "Party", "Supplier"}));
}

TEST_F(VantIteratorTest, AResetStartsAgainWithoutReopeningTheCursor) {
    ZTXIterator iterator = Class(u"Customer").GetIterator(u"creditLimit > 2500", u"code", 0);
    EXPECT_FALSE(iterator.GetObject().IsValid());
    EXPECT_TRUE(iterator.GetData(u"code").IsEmpty());
    ASSERT_TRUE(iterator.GetNext().IsSuccess());
    const ZTXData first = iterator.GetData(u"code");
    EXPECT_EQ(first, iterator.GetObject().GetData(u"code"));
    ASSERT_TRUE(iterator.GetNext().IsSuccess());
    EXPECT_NE(iterator.GetData(u"code"), first);

    const std::size_t from = RequestCount();
    EXPECT_TRUE(iterator.Reset().IsSuccess());
    EXPECT_FALSE(iterator.GetObject().IsValid());
    ASSERT_TRUE(iterator.GetNext().IsSuccess());
    EXPECT_EQ(iterator.GetData(u"code"), first);
    EXPECT_TRUE(SelectsSince(from).empty());
}

TEST_F(VantIteratorTest, TheFetchSizeIsTheWindowOfEachFetch) {
    const std::size_t orders = Queried(u"SELECT id FROM [Order]").size();
    ASSERT_GT(orders, 200u);
    for (const unsigned fetchSize : {0u, 5u, 40u}) {
        const DWORD window = fetchSize != 0 ? fetchSize : VantIterator::kDefaultFetchSize;
        const std::size_t from = RequestCount();
        ZTXIterator iterator = Class(u"Order").GetIterator(u"", u"", fetchSize);
        EXPECT_EQ(Walk(iterator).size(), orders) << fetchSize;
        const std::vector<standin::Request> selects = SelectsSince(from);
        ASSERT_EQ(selects.size(), 1u) << fetchSize;
        // The first rows come with the SELECT, the rest a window at a time.
        const std::vector<standin::Request> fetches = FetchesSince(from);
        const std::size_t rest = orders - std::min<std::size_t>(orders, selects[0].batchSize);
        EXPECT_EQ(fetches.size(), (rest + window - 1) / window) << fetchSize;
        for (const standin::Request& fetch : fetches) {
            EXPECT_EQ(fetch.batchSize, window) << fetchSize;
        }
    }
}

TEST_F(VantIteratorTest, GotoMovesToAPositionAndBeyondTheEndIsTheEnd) {
    const std::vector<LONG> expected = Queried(u"SELECT id FROM Region ORDER BY code");
    ASSERT_EQ(expected.size(), 5u);
    VantIterator iterator(Class(u"Region"), u"", u"code", 2);
    ASSERT_TRUE(iterator.IsOpen());
    ASSERT_TRUE(iterator.Goto(3).IsSuccess());
    EXPECT_EQ(Vant(iterator.vGetObject()).GetRecordID(), expected[3]);
    ASSERT_TRUE(iterator.vGetNext().IsSuccess());
    EXPECT_EQ(Vant(iterator.vGetObject()).GetRecordID(), expected[4]);
    const ZTXStatus beyond = iterator.Goto(5);
    EXPECT_TRUE(beyond.IsError() && beyond.Is(3051)) << Describe(beyond);
    ASSERT_TRUE(iterator.Goto(0).IsSuccess());
    EXPECT_EQ(Vant(iterator.vGetObject()).GetRecordID(), expected[0]);
}

TEST_F(VantIteratorTest, WhatTheServerCannotFilterOrSortIsSaidWithItsCodeAndText) {
    struct Case {
        const char16_t* condition;
        const char16_t* orderBy;
        LONG message;  // the adapter's message on the global error list; 0: the server's 3020
        bool countFails;
    };
    const Case cases[] = {
        // Unparsable: no cursor at all, instead of every object.
        {u"creditLimit >", u"", 7001, true},
        {u"(creditLimit > 1", u"name", 7001, true},
        // A name that is no field would be compared as a text.
        {u"colour = 1", u"", 7060, true},
        {u"creditLimit > 1 AND (colour = 1 OR name = \"x\")", u"", 7060, true},
        {u"5000 <= colour", u"", 7060, true},
        // The server knows no such field to sort on.
        {u"", u"colour", 0, false},
        // A link cannot be sorted on.
        {u"", u"orders", 0, false},
        {u"creditLimit > 1", u"name DESC", 0, false},
    };
    for (const Case& c : cases) {
        const std::string what =
            KCString(c.condition).AsUTF8() + " / " + KCString(c.orderBy).AsUTF8();
        TakeErrors();
        ZTXIterator iterator = Class(u"Customer").GetIterator(c.condition, c.orderBy, 0);
        const ZTXStatus listed = TakeErrors();
        EXPECT_TRUE(listed.IsError() && listed.Is(c.message == 0 ? 3020 : -1))
            << what << Describe(listed);
        if (c.message == 0) {
            EXPECT_NE(ContextsOf(listed)[u"ErrorCode"], u"") << what;
            EXPECT_NE(ContextsOf(listed)[u"ErrorMessage"], u"") << what;
        } else {
            // Only 7060 has places for the name and the class.
            EXPECT_EQ(listed.GetVal(0).text,
                      VantAdapter::GetMessage(c.message, c.condition, u"colour", u"Customer"))
                << what;
        }
        // Every move says so again; none gives an object, none is the end.
        for (int i = 0; i < 2; ++i) {
            const ZTXStatus moved = iterator.GetNext();
            EXPECT_FALSE(moved.IsSuccess()) << what;
            EXPECT_FALSE(moved.Is(3051)) << what << Describe(moved);
            EXPECT_FALSE(iterator.GetObject().IsValid()) << what;
        }
        // A count with a filter it cannot apply is no count.
        EXPECT_EQ(Class(u"Customer").vGetCount(c.condition) == -1, c.countFails) << what;
        EXPECT_EQ(TakeErrors().IsSuccess(), !c.countFails) << what;
    }
}

TEST_F(VantIteratorTest, AnIteratorOutlivingItsConnectionFailsWithAStatus) {
    ZTXIterator iterator = Class(u"Order").GetIterator(u"", u"", 3);
    ASSERT_TRUE(iterator.GetNext().IsSuccess());
    ZTXObject held = iterator.GetObject();
    Release(connection_);
    connection_ = nullptr;
    TakeErrors();
    for (int i = 0; i < 5; ++i) {
        const ZTXStatus moved = iterator.GetNext();
        ASSERT_FALSE(moved.IsSuccess());
        EXPECT_TRUE(moved.Is(3020)) << Describe(moved);
        EXPECT_EQ(moved.GetSeverity(), ZTX::kFatal);
        EXPECT_NE(ContextsOf(moved)[u"ErrorCode"], u"") << Describe(moved);
        EXPECT_NE(ContextsOf(moved)[u"ErrorMessage"], u"") << Describe(moved);
    }
    EXPECT_TRUE(iterator.Reset().IsSuccess());
    EXPECT_FALSE(iterator.GetNext().IsSuccess());
}

TEST_F(VantIteratorTest, KeySetsSelectTheirObjectsAndNothingElse) {
    struct Case {
        const char16_t* cls;
        unsigned keyNo;
        std::vector<std::vector<ZTXData>> sets;
        std::set<LONG> expected;
        int listed;  // 0: nothing on the global error list
    };
    const Case cases[] = {
        {u"Customer", 1, {{ZTXData(u"C1001")}, {ZTXData(u"C1103")}}, {1001, 1103}, 0},
        {u"Customer", 0, {{ZTXData(1100)}, {ZTXData(1200)}, {ZTXData(99999)}}, {1100, 1200}, 0},
        {u"Order", 1, {{ZTXData(1104), ZTXData(1)}, {ZTXData(1104), ZTXData(2)}}, {3000, 3042}, 0},
        // No sets select nothing, not everything.
        {u"Customer", 1, {}, {}, 0},
        // A set too short for the key would select more than it names.
        {u"Order", 1, {{ZTXData(1104), ZTXData(1)}, {ZTXData(1104)}}, {}, 3024},
        {u"Customer", 7, {{ZTXData(u"C1001")}}, {}, 3071},
    };
    for (const Case& c : cases) {
        const std::string what = KCString(c.cls).AsUTF8() + " key " + std::to_string(c.keyNo) +
                                 " sets " + std::to_string(c.sets.size());
        const std::size_t from = RequestCount();
        ZTXIterator iterator = Class(c.cls).vGetIterator(c.keyNo, c.sets, 0);
        const std::vector<LONG> walked = Walk(iterator);
        EXPECT_EQ(std::set<LONG>(walked.begin(), walked.end()), c.expected) << what;
        EXPECT_EQ(walked.size(), c.expected.size()) << what;
        const ZTXStatus listed = TakeErrors();
        if (c.listed == 0) {
            EXPECT_TRUE(listed.IsSuccess()) << what << Describe(listed);
        } else {
            EXPECT_TRUE(listed.Is(c.listed)) << what << Describe(listed);
        }
        if (c.expected.empty()) {
            EXPECT_TRUE(SelectsSince(from).empty()) << what;
        }
    }

    // An object as a key value selects what a reference to it selects, as
    // the lookup by the same key does: found, or new with its key set.
    const ZTXObject found = Found(u"Customer", 1104);
    ZTXObject fresh = New(u"Customer");
    ASSERT_TRUE(fresh.SetData(u"code", ZTXData(u"C1104")).IsSuccess());
    for (const ZTXObject& customer : {found, fresh}) {
        const std::vector<ZTXData> key = {ZTXData(customer), ZTXData(2)};
        ZTXIterator iterator = Class(u"Order").vGetIterator(1, {key}, 0);
        ZTXStatus end;
        EXPECT_EQ(Walk(iterator, &end), std::vector<LONG>{3042}) << Describe(end);
        const ZTXObject order = Class(u"Order").GetObject(1, key, ZTX::SearchScope(3));
        ASSERT_TRUE(order.IsValid());
        EXPECT_EQ(Vant(order).GetRecordID(), 3042);
    }
    EXPECT_TRUE(TakeErrors().IsSuccess()) << Describe(TakeErrors());
}

// A class of many objects, made by the schema.
constexpr int kItems = 10000;

std::string ItemSchema() {
    std::string text =
        "server Vantrel\ndatabase Items\nuser Admin secret\nmeta Items 1.0\n"
        "type 1 RecordID LONG ID\ntype 2 Text KCSTRING\ntype 3 Integer INT\n"
        "class 10 Item primary ItemKey\n    field code Text required length 20\n"
        "    field rank Integer\n    index ItemKey primary unique code\nend\n"
        "objects Item code rank\n";
    for (int i = 0; i < kItems; ++i) {
        text += std::to_string(100 + i) + " I" + std::to_string(i) + " " + std::to_string(i % 97) +
                "\n";
    }
    return text + "end\n";
}

class VantLargeIteratorTest : public VantIteratorTest {
  protected:
    std::unique_ptr<standin::StandinServer> StartServer() const override {
        return vanttest::StartStandin(ItemSchema());
    }
};

TEST_F(VantLargeIteratorTest, EachWindowIsOneFetch) {
    constexpr DWORD kWindow = 250;
    const std::size_t from = RequestCount();
    ZTXIterator iterator = Class(u"Item").GetIterator(u"", u"", kWindow);
    const std::vector<LONG> walked = Walk(iterator);
    EXPECT_EQ(walked.size(), static_cast<std::size_t>(kItems));
    EXPECT_EQ(AsSet(walked).size(), walked.size());
    const std::vector<standin::Request> selects = SelectsSince(from);
    ASSERT_EQ(selects.size(), 1u);
    const std::vector<standin::Request> fetches = FetchesSince(from);
    const std::size_t rest = kItems - selects[0].batchSize;
    EXPECT_EQ(fetches.size(), (rest + kWindow - 1) / kWindow);
    for (const standin::Request& fetch : fetches) {
        EXPECT_EQ(fetch.batchSize, kWindow);
    }
    EXPECT_EQ(Class(u"Item").vGetCount(u""), kItems);
}

// In the buffering modes the rows bring every value with them: reading every
// attribute of every object costs no request beyond the cursor's own.
TEST_F(VantLargeIteratorTest, EveryValueComesWithItsRowInTheBufferingModes) {
    constexpr DWORD kWindow = 500;
    VantClass& items = Class(u"Item");
    for (const char16_t* mode : {u"ByRecord", u"Batch"}) {
        SCOPED_TRACE(KCString(mode).AsUTF8());
        SetMode(mode);
        const std::size_t from = RequestCount();
        ZTXIterator iterator = items.GetIterator(u"", u"", kWindow);
        long long ranks = 0;
        std::size_t objects = 0;
        while (iterator.GetNext().IsSuccess()) {
            ++objects;
            for (unsigned attribute = 0; attribute < items.GetNbVantAttribute(); ++attribute) {
                iterator.GetData(attribute);
            }
            ranks += iterator.GetData(u"rank").AsInteger(-1);
        }
        EXPECT_EQ(objects, static_cast<std::size_t>(kItems));
        long long expected = 0;
        for (int i = 0; i < kItems; ++i) {
            expected += i % 97;
        }
        EXPECT_EQ(ranks, expected);
        // The SELECT (prepared the first time) and the fetches of its
        // windows; nothing for the objects.
        EXPECT_EQ(SelectsSince(from).size(), 1u);
        std::vector<std::string> others;
        const std::vector<standin::Request> requests = standin_->Log().Requests();
        for (std::size_t i = from; i < requests.size(); ++i) {
            const standin::Request& request = requests[i];
            if (request.code != MsgFetch && request.code != MsgPing &&
                !request.text.AsUTF8().starts_with("SELECT ")) {
                others.push_back(std::to_string(request.code) + " " + request.text.AsUTF8());
            }
        }
        EXPECT_EQ(others, std::vector<std::string>{});
        EXPECT_GE(FetchesSince(from).size(), (kItems - SelectsSince(from)[0].batchSize) / kWindow);
        EXPECT_TRUE(TakeErrors().IsSuccess());
    }
}

TEST_F(VantLargeIteratorTest, AFilteredOrderedIterationIsTheQuerysAndMayBeLeftHalfWay) {
    const std::vector<LONG> expected =
        Queried(u"SELECT id FROM Item WHERE rank < 5 ORDER BY rank, code");
    ASSERT_EQ(expected.size(), 520u);
    ZTXIterator iterator = Class(u"Item").GetIterator(u"rank < 5", u"rank;code", 64);
    EXPECT_EQ(Walk(iterator), expected);
    EXPECT_EQ(Class(u"Item").vGetCount(u"rank < 5"), 520);
    // Abandoned in the middle of a window: whatever it holds is given back
    // (the sanitizer build sees a leak otherwise).
    ZTXIterator abandoned = Class(u"Item").GetIterator(u"", u"code", 300);
    for (int i = 0; i < 450; ++i) {
        ASSERT_TRUE(abandoned.GetNext().IsSuccess());
    }
    EXPECT_TRUE(abandoned.GetObject().IsValid());
}

// Objects made from the rows of the schema of every type: a row's values
// stand for the object's until this connection writes it.
class VantIteratorRowsTest : public vanttest::ObjectTest {
  protected:
    // Writes `number` into the Holder `recordId` at once, through an object
    // of its own found where the connection reads.
    void WriteNumber(LONG recordId, int number) {
        ZTXObject holder = Class(u"Holder").GetObject(0, {ZTXData(static_cast<int>(recordId))},
                                                      ZTX::SearchScope(3));
        ASSERT_TRUE(holder.IsValid()) << Describe(TakeErrors());
        ASSERT_TRUE(holder.SetData(u"number", ZTXData(number)).IsSuccess());
        const ZTXStatus saved = Vant(holder).SaveNow();
        ASSERT_TRUE(saved.IsSuccess()) << Describe(saved);
    }
    // The number of the Holder `code` as the second connection reads it.
    ZTXData NumberElsewhere(const char16_t* code) {
        return FindElsewhere(u"Holder", {ZTXData(code)}).GetData(u"number");
    }
};

TEST_F(VantIteratorRowsTest, AnObjectWrittenAfterItsRowWasReadIsReadAgain) {
    for (const char16_t* mode : {u"ByRecord", u"Batch"}) {
        SCOPED_TRACE(KCString(mode).AsUTF8());
        SetMode(mode);
        const int base = KCString(mode) == KCString(u"Batch") ? 100 : 0;
        // One window holds every row: all of them are read at once.
        ZTXIterator rows = Class(u"Holder").GetIterator(u"", u"code", 0);
        ASSERT_TRUE(rows.GetNext().IsSuccess());
        ASSERT_EQ(rows.GetData(u"code"), ZTXData(u"H-1"));
        const ZTXObject first = rows.GetObject();
        WriteNumber(10, base + 70);
        EXPECT_EQ(NumberElsewhere(u"H-1"), ZTXData(base + 70));
        EXPECT_EQ(first.GetData(u"number"), ZTXData(base + 70));
        // The row of an object not written stands: its values need no read.
        ASSERT_TRUE(rows.GetNext().IsSuccess());
        ASSERT_EQ(rows.GetData(u"code"), ZTXData(u"H-2"));
        const std::size_t from = RequestCount();
        for (const char16_t* attribute : {u"number", u"text", u"moment", u"bytes"}) {
            rows.GetData(attribute);
        }
        EXPECT_EQ(rows.GetData(u"number"), ZTXData(8));
        EXPECT_EQ(RequestCount(), from);
        // An object written after its row was read, before it was made.
        ZTXIterator again = Class(u"Holder").GetIterator(u"", u"code", 0);
        ASSERT_TRUE(again.GetNext().IsSuccess());
        WriteNumber(11, base + 80);
        EXPECT_EQ(NumberElsewhere(u"H-2"), ZTXData(base + 80));
        ASSERT_TRUE(again.GetNext().IsSuccess());
        ASSERT_EQ(again.GetData(u"code"), ZTXData(u"H-2"));
        EXPECT_EQ(again.GetData(u"number"), ZTXData(base + 80));
        WriteNumber(11, 8);
        EXPECT_TRUE(TakeErrors().IsSuccess()) << Describe(TakeErrors());
    }
}

TEST_F(VantIteratorRowsTest, ValuesReadInATransactionThatRolledBackAreReadAgain) {
    SetMode(u"ByRecord");
    ZTXTransaction transaction(*connection_, u"");
    ASSERT_TRUE(transaction.Begin().IsSuccess());
    WriteNumber(11, 90);
    ZTXIterator rows = Class(u"Holder").GetIterator(u"id = 11", u"", 0);
    ASSERT_TRUE(rows.GetNext().IsSuccess());
    const ZTXObject held = rows.GetObject();
    EXPECT_EQ(held.GetData(u"code"), ZTXData(u"H-2"));
    ASSERT_TRUE(transaction.Rollback().IsSuccess());
    EXPECT_EQ(held.GetData(u"number"), ZTXData(8));
    EXPECT_EQ(NumberElsewhere(u"H-2"), ZTXData(8));
}

}  // namespace
