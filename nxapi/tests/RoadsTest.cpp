// The client API given bad input on either road: the same calls against one
// object store of the sample order book, once over the SQL middleware and the
// stand-in's SQL service, once over the COM middleware and the store's DCOM
// face.  Each case answers the same on both roads, at the same call, and what
// a refused write would have changed is read back from the store's own
// session, not through the road that wrote.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <climits>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "BothRoads.h"
#include "FaceTesting.h"
#include "KCString.h"
#include "NXApi.h"

namespace {

using roadtest::Case;
using roadtest::Made;
using roadtest::Narrow;
using roadtest::NarrowStrings;
using roadtest::RunCases;

// A code as the cases compare it where the roads give codes of their own
// for one failure (an unknown field's): "refused" for any failure, else
// its number.
std::string Refused(int code) {
    return code != 0 && code != 1011 && code != 1037 && code != 1038 ? "refused"
                                                                     : std::to_string(code);
}

// A handle number that no road has given.
template <class Handle>
Handle* NeverMade() {
    return reinterpret_cast<Handle*>(std::uintptr_t{0x7FFFFFF1});
}

class RoadsTest : public roadtest::BothRoadsTest {
  protected:
    // A condition handle that no one holds any longer.
    static NXCONDITION_HDLS* Released() {
        NXCONDITION_HDLS* condition = NXMakeNewConditionFromString(u"label = \"urgent\"");
        EXPECT_NE(condition, nullptr);
        NXReleaseCondition(condition);
        return condition;
    }

    // Writes a name to customer 1001 in `transaction`: the write that the
    // refused calls after it must not cost.
    void WriteBefore(NXTRNHDL_HDLS* transaction) {
        NXOBJHDL_HDLS* kept = NXGetObject(transaction, 1001);
        ASSERT_NE(kept, nullptr);
        const RecordField before{NXFT_STRING, {.text = u"Written Before"}, 0};
        ASSERT_EQ(NXSetValue(kept, u"name", &before), 0);
        NXReleaseObject(kept);
    }
    // Commits `transaction`, which must take, and finds WriteBefore's write
    // in the store.
    void CommitWrittenBefore(NXTRNHDL_HDLS* transaction) {
        ASSERT_EQ(NXCommit(transaction, NXCF_COMMIT, 0, nullptr, 0), 0);
        EXPECT_EQ(Stored(u"SELECT name FROM Customer WHERE id = 1001"),
                  std::vector<std::string>{"Written Before"});
    }
};

TEST_P(RoadsTest, ConditionsOfNothingAreNone) {
    const RecordField one{NXFT_INT, {.intValue = 1}, 0};
    RunCases({
        {"no field", [&] { return Made(NXMakeNewCondition(nullptr, CD_EQUAL, &one, CMPA_VALUE)); },
         "null"},
        {"an empty field",
         [&] { return Made(NXMakeNewCondition(u"", CD_EQUAL, &one, CMPA_VALUE)); }, "null"},
        {"no value",
         [&] { return Made(NXMakeNewCondition(u"number", CD_EQUAL, nullptr, CMPA_VALUE)); },
         "null"},
        {"operator 99",
         [&] {
             return Made(NXMakeNewCondition(u"number", static_cast<NXConditionOperators>(99), &one,
                                            CMPA_VALUE));
         },
         "null"},
        {"compare against 3",
         [&] {
             return Made(
                 NXMakeNewCondition(u"number", CD_EQUAL, &one, static_cast<NXCompareAgainst>(3)));
         },
         "null"},
        {"no text", [] { return Made(NXMakeNewConditionFromString(nullptr)); }, "null"},
        {"an empty text", [] { return Made(NXMakeNewConditionFromString(u"")); }, "null"},
    });
}

// A value compares as a constant of its type; a type without one, or a
// pattern or another field given by no text, makes no condition on either
// road: a condition of nothing would select every object.
TEST_P(RoadsTest, AValueWithoutAConstantMakesNoCondition) {
    const std::vector<std::pair<int, std::string>> types = {
        {0, "null"},    {1, "handle"},  {2, "handle"},  {3, "handle"},  {4, "handle"},
        {5, "handle"},  {6, "handle"},  {7, "handle"},  {8, "handle"},  {9, "handle"},
        {10, "handle"}, {11, "handle"}, {12, "null"},   {13, "null"},   {14, "null"},
        {15, "handle"}, {16, "null"},   {17, "null"},   {18, "handle"}, {19, "handle"},
        {20, "null"},   {21, "null"},   {22, "handle"}, {23, "handle"}, {24, "null"},
    };
    for (const auto& [type, answer] : types) {
        RecordField value{static_cast<NXFieldType>(type), {.int64Value = 1}, 0};
        if (type == NXFT_STRING) {
            value.value.text = u"Ann Adler";
        } else if (type == NXFT_DURATION_EX) {
            // Three seconds.
            value.value.durationEx = 6 | (3LL << 32);
        }
        const std::string what = "type " + std::to_string(type);
        RunCases({{what.c_str(),
                   [&] {
                       NXCONDITION_HDLS* made =
                           NXMakeNewCondition(u"name", CD_EQUAL, &value, CMPA_VALUE);
                       if (made != nullptr) {
                           NXReleaseCondition(made);
                       }
                       return Made(made);
                   },
                   answer}});
    }
    const RecordField number{NXFT_INT, {.intValue = 1}, 0};
    RunCases({
        {"a pattern of a number",
         [&] { return Made(NXMakeNewCondition(u"name", CD_EQUAL, &number, CMPA_REGEXP)); }, "null"},
        {"another field named by a number",
         [&] { return Made(NXMakeNewCondition(u"name", CD_LESS, &number, CMPA_FIELD)); }, "null"},
    });
}

// Only a null condition handle means "no condition"; one that no one holds
// gets each call's failure, and nothing is deleted, found or followed.
TEST_P(RoadsTest, AConditionNoOneHoldsIsRefusedByEveryCallThatTakesOne) {
    const std::vector<std::string> tags = Stored(u"SELECT label FROM Tag ORDER BY label");
    ASSERT_EQ(tags.size(), 6u);
    NXTRNHDL_HDLS* transaction = Begin();
    const NXChar* fields[] = {u"label"};
    NXCURHDL_HDLS* cursor = NXCreateCursor(transaction, u"Tag", fields, 1, u"", nullptr);
    ASSERT_NE(cursor, nullptr);
    NXDELTA_HDLS* delta = nullptr;
    ASSERT_EQ(NXDeltaCreate(transaction, u"Tags", &delta), 0);
    for (NXCONDITION_HDLS* unheld : {Released(), NeverMade<NXCONDITION_HDLS>()}) {
        UINT deleted = 77;
        RunCases({
            {"a mass deletion",
             [&] { return std::to_string(NXDestroyAll(transaction, u"Tag", unheld, &deleted)); },
             "-3"},
            {"a search", [&] { return Made(NXFindObject(transaction, u"Tag", unheld)); }, "null"},
            {"a first match", [&] { return std::to_string(NXGotoFirstMatch(cursor, unheld)); },
             "-6"},
            {"a delta's class",
             [&] { return std::to_string(NXDeltaAddClass(delta, u"Tag", unheld, 0, nullptr)); },
             "-3"},
        });
        EXPECT_EQ(deleted, 0u);
    }
    NXReleaseCursor(cursor);
    NXReleaseDelta(delta);
    ASSERT_EQ(NXCommit(transaction, NXCF_COMMIT, 0, nullptr, 0), 0);
    EXPECT_EQ(Stored(u"SELECT label FROM Tag ORDER BY label"), tags);
}

// A handle that names nothing, given beside the one a call works on, is
// refused at that call, not taken for none or found wanting later.
TEST_P(RoadsTest, ASecondHandleThatNamesNothingIsRefusedAtOnce) {
    NXTRNHDL_HDLS* transaction = Begin();
    NXTRNHDL_HDLS* released = Begin();
    ASSERT_EQ(NXReleaseTransaction(released), 0);
    NXSORTHDL_HDLS* sort = NXGetNewSortHandle();
    NXReleaseSortHandle(sort);
    const NXChar* fields[] = {u"label"};
    RunCases({
        {"a cursor with a released sort",
         [&] { return Made(NXCreateCursor(transaction, u"Tag", fields, 1, u"", sort)); }, "null"},
        {"a lock lifted by no transaction",
         [&] { return std::to_string(NXLockDatabase(transaction, nullptr, 0)); }, "-3"},
        {"a lock lifted by a released transaction",
         [&] { return std::to_string(NXLockTable(transaction, released, 0, u"Tag")); }, "-3"},
        {"a batch in no transaction",
         [&] { return Made(NXBatchPrepare(nullptr, u"Tag", fields, 1)); }, "null"},
        {"a batch in a transaction never made",
         [&] { return Made(NXBatchPrepare(NeverMade<NXTRNHDL_HDLS>(), u"Tag", fields, 1)); },
         "null"},
        {"a signal in a released transaction",
         [&] { return Made(NXInstanciateSignal(session_, u"Nosuch", nullptr, 0, -1, released)); },
         "null"},
    });
}

// The root lives as long as its session, and a released object handle stays
// unknown whatever is made after it.
TEST_P(RoadsTest, TheRootAndReleasedObjectsStayAsTheyAre) {
    EXPECT_EQ(NXReleaseTransaction(root_), -3);
    NXTRNHDL_HDLS* transaction = Begin();
    ASSERT_NE(transaction, nullptr);
    NXOBJHDL_HDLS* first = NXGetObject(transaction, 4001);
    ASSERT_NE(first, nullptr);
    ASSERT_EQ(NXReleaseObject(first), 0);
    NXOBJHDL_HDLS* second = NXGetObject(transaction, 4002);
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(NXGetRecordID(first), -1);
    EXPECT_EQ(NXGetRecordID(second), 4002);
}

// A handle of one kind given where another kind is expected is unknown
// there, also when a live handle of that kind would hold the same number had
// each kind a counter of its own: objects and statements are made, more of
// whichever kind's last number is lower, until one kind has caught up with
// the other.
TEST_P(RoadsTest, ALiveHandleOfAnotherKindIsUnknown) {
    NXTRNHDL_HDLS* transaction = Begin();
    const auto number = [](const void* handle) { return reinterpret_cast<std::uintptr_t>(handle); };
    std::vector<NXOBJHDL_HDLS*> objects{NXGetObject(transaction, 4001)};
    std::vector<NXSQLSTMTHDL_HDLS*> statements{NXSQLPrepare(transaction, u"SELECT label FROM Tag")};
    ASSERT_NE(objects.back(), nullptr);
    ASSERT_NE(statements.back(), nullptr);
    const std::uintptr_t highest = std::max(number(objects.back()), number(statements.back()));
    while (objects.back() != nullptr && number(objects.back()) < highest) {
        objects.push_back(NXGetObject(transaction, 4001));
    }
    while (statements.back() != nullptr && number(statements.back()) < highest) {
        statements.push_back(NXSQLPrepare(transaction, u"SELECT label FROM Tag"));
    }
    ASSERT_NE(objects.back(), nullptr);
    ASSERT_NE(statements.back(), nullptr);
    for (NXSQLSTMTHDL_HDLS* statement : statements) {
        EXPECT_EQ(NXGetRecordID(reinterpret_cast<NXOBJHDL_HDLS*>(statement)), -1)
            << "statement " << number(statement);
    }
    for (NXOBJHDL_HDLS* object : objects) {
        NXCURHDL_HDLS* cursor = nullptr;
        UINT rows = 0;
        EXPECT_EQ(NXSQLExecute(reinterpret_cast<NXSQLSTMTHDL_HDLS*>(object), &cursor, &rows), -3)
            << "object " << number(object);
        EXPECT_EQ(cursor, nullptr);
    }
    for (NXOBJHDL_HDLS* object : objects) {
        EXPECT_EQ(NXReleaseObject(object), 0);
    }
    for (NXSQLSTMTHDL_HDLS* statement : statements) {
        NXSQLReleaseStmt(statement);
    }
}

// Values without a value of their own are refused, and nothing of the
// call reaches the store.
TEST_P(RoadsTest, ValuesWithoutAValueOfTheirOwnAreRefused) {
    NXTRNHDL_HDLS* transaction = Begin();
    NXOBJHDL_HDLS* urgent = NXGetObject(transaction, 4001);
    ASSERT_NE(urgent, nullptr);
    const NXChar* fields[] = {u"label"};
    NXBATCH_HDLS* batch = NXBatchPrepare(transaction, u"Tag", fields, 1);
    ASSERT_NE(batch, nullptr);
    NXSQLSTMTHDL_HDLS* statement =
        NXSQLPrepare(transaction, u"SELECT label FROM Tag WHERE label = :Label");
    ASSERT_NE(statement, nullptr);
    const RecordField any{NXFT_ANY, {.intValue = 7}, 0};
    const RecordField unknown{static_cast<NXFieldType>(99), {.intValue = 7}, 0};
    const RecordFieldEx unknownBound{u"Label", static_cast<NXFieldType>(99), {.intValue = 7}, 0};
    const RecordFieldEx unnamed{nullptr, NXFT_STRING, {.text = u"gift"}, 0};
    RunCases({
        {"type 17 written", [&] { return std::to_string(NXSetValue(urgent, u"label", &any)); },
         "-6"},
        {"type 99 in a batch",
         [&] { return std::to_string(NXBatchNewObject(batch, &unknown, 1, 0)); }, "-6"},
        {"type 99 bound", [&] { return std::to_string(NXSQLBind(statement, &unknownBound, 1)); },
         "-6"},
        {"a binding without a name",
         [&] { return std::to_string(NXSQLBind(statement, &unnamed, 1)); }, "-2"},
        {"a count without bindings",
         [&] { return std::to_string(NXSQLBind(statement, nullptr, 3)); }, "-2"},
    });
    UINT saved = 77;
    EXPECT_EQ(NXBatchSaveRecords(batch, &saved), 0);
    EXPECT_EQ(saved, 0u);
    EXPECT_EQ(NXReleaseBatch(batch), 0);
    NXSQLReleaseStmt(statement);
    ASSERT_EQ(NXCommit(transaction, NXCF_COMMIT, 0, nullptr, 0), 0);
    EXPECT_EQ(Stored(u"SELECT label FROM Tag WHERE id = 4001"), std::vector<std::string>{"urgent"});
    EXPECT_EQ(Stored(u"SELECT COUNT(*) FROM Tag"), std::vector<std::string>{"6"});
}

// A new record whose values are refused (a name that is no field, a value
// that cannot be sent, a text longer than its field) leaves no object of
// it in the transaction: the commit is not refused for a half-made one, and
// the write made before the refused call is kept.
TEST_P(RoadsTest, ARefusedNewRecordLeavesNothingInItsTransaction) {
    NXTRNHDL_HDLS* transaction = Begin();
    ASSERT_NO_FATAL_FAILURE(WriteBefore(transaction));
    const NXChar* fields[] = {u"name"};
    NXCURHDL_HDLS* cursor = NXCreateCursor(transaction, u"Customer", fields, 1, u"", nullptr);
    ASSERT_NE(cursor, nullptr);
    const std::vector<std::string> customers = Stored(u"SELECT COUNT(*) FROM Party");
    const RecordFieldEx unknownField[] = {{u"code", NXFT_STRING, {.text = u"C9000"}, 0},
                                          {u"nosuchfield", NXFT_STRING, {.text = u"x"}, 0}};
    const RecordFieldEx unsendable[] = {{u"code", NXFT_STRING, {.text = u"C9001"}, 0},
                                        {u"name", static_cast<NXFieldType>(99), {}, 0}};
    const RecordFieldEx tooLong[] = {
        {u"code", NXFT_STRING, {.text = u"C9002"}, 0},
        {u"name",
         NXFT_STRING,
         {.text = u"A name longer than the eighty units that the field "
                  u"of a party's name holds at the very most"},
         0}};
    const auto insert = [&](const RecordFieldEx* values) {
        LONG newId = 77;
        return NXInsertNewRecord(cursor, values, 2, u"Customer", &newId);
    };
    RunCases({
        {"a name that is no field", [&] { return Refused(insert(unknownField)); }, "refused"},
        {"a value of type 99", [&] { return std::to_string(insert(unsendable)); }, "-6"},
        {"a text too long for its field", [&] { return std::to_string(insert(tooLong)); }, "9013"},
    });
    NXReleaseCursor(cursor);
    ASSERT_NO_FATAL_FAILURE(CommitWrittenBefore(transaction));
    EXPECT_EQ(Stored(u"SELECT COUNT(*) FROM Party"), customers);
}

// Every other call that makes something, refused, leaves nothing of it
// either: no object, link, batch entry or signal instance stays in the
// store, and the transaction's earlier write is committed.
TEST_P(RoadsTest, RefusedCallsThatMakeObjectsLeaveNothingBehind) {
    NXTRNHDL_HDLS* transaction = Begin();
    ASSERT_NO_FATAL_FAILURE(WriteBefore(transaction));
    const std::u16string madeThings[] = {
        u"SELECT COUNT(*) FROM Party", u"SELECT id, label FROM Tag ORDER BY id",
        u"SELECT COUNT(*) FROM OrderTag", u"SELECT COUNT(*) FROM SIGInstance"};
    std::vector<std::vector<std::string>> made;
    for (const std::u16string& query : madeThings) {
        made.push_back(Stored(query));
    }

    const NXChar* label[] = {u"label"};
    const NXChar* labelAndNoField[] = {u"label", u"nosuchfield"};
    NXCURHDL_HDLS* tags = NXCreateCursor(transaction, u"Tag", label, 1, u"", nullptr);
    ASSERT_NE(tags, nullptr);
    const RecordFieldEx boxed[] = {{u"label", NXFT_STRING, {.text = u"boxed"}, 0}};
    // A batch whose second entry the store cannot take: its label is
    // longer than the twenty units of the field.
    NXBATCH_HDLS* objects = NXBatchPrepare(transaction, u"Tag", label, 1);
    ASSERT_NE(objects, nullptr);
    RecordField fits{NXFT_STRING, {.text = u"boxed"}, 0};
    RecordField tooLong{NXFT_STRING, {.text = u"a label longer than its field"}, 0};
    ASSERT_EQ(NXBatchNewObject(objects, &fits, 1, 0), 0);
    ASSERT_EQ(NXBatchNewObject(objects, &tooLong, 1, 0), 0);
    // A batch of links whose second right end is no object.
    NXBATCH_HDLS* links = NXBatchPrepareLinks(transaction, u"Order", u"tags", u"Tag", 0);
    ASSERT_NE(links, nullptr);
    ASSERT_EQ(NXBatchNewLink(links, 3000, 4001), 0);
    ASSERT_EQ(NXBatchNewLink(links, 3000, 999999), 0);
    // More arguments than the signal declares.
    SvcArgVal days[3]{};
    for (SvcArgVal& day : days) {
        day.scalar.type = NXFT_INT;
        day.scalar.value.intValue = 1;
    }
    LONG newId = 77;
    UINT saved = 9;
    RunCases({
        {"an object of no class", [&] { return Made(NXGetNewObject(transaction, u"NoSuchClass")); },
         "null"},
        {"a cursor over a name that is no field",
         [&] {
             return Made(NXCreateCursor(transaction, u"Tag", labelAndNoField, 2, u"", nullptr));
         },
         "null"},
        {"a new record of no class",
         [&] { return Refused(NXInsertNewRecord(tags, boxed, 1, u"NoSuchClass", &newId)); },
         "refused"},
        {"a link through a name that is no link",
         [&] { return Refused(NXCreateNewLink(transaction, 3000, u"nolink", 4001)); }, "refused"},
        {"a link to no object",
         [&] { return Refused(NXCreateNewLink(transaction, 3000, u"tags", 999999)); }, "refused"},
        {"a batch of objects", [&] { return Refused(NXBatchSaveRecords(objects, &saved)); },
         "refused"},
        {"a batch of links", [&] { return Refused(NXBatchSaveLinks(links, &saved)); }, "refused"},
        {"a signal instance",
         [&] { return Made(NXInstanciateSignal(session_, u"OrderOverdue", days, 3, 10, nullptr)); },
         "null"},
    });
    NXReleaseBatch(links);
    NXReleaseBatch(objects);
    NXReleaseCursor(tags);
    ASSERT_NO_FATAL_FAILURE(CommitWrittenBefore(transaction));
    for (std::size_t i = 0; i < made.size(); ++i) {
        EXPECT_EQ(Stored(madeThings[i]), made[i]) << KCString(madeThings[i].c_str()).AsUTF8();
    }
}

// An array that promises elements it does not hold (a null array with a
// count), or whose names include a null or an empty one, is refused by
// every call that takes one: no cursor of fewer fields than asked, no
// object made or written without the values the caller meant.  Nothing of
// the refused calls stays in the transaction, whose earlier write is then
// committed.
TEST_P(RoadsTest, ArraysThatHoldLessThanTheyPromiseAreRefused) {
    NXTRNHDL_HDLS* transaction = Begin();
    ASSERT_NO_FATAL_FAILURE(WriteBefore(transaction));
    const NXChar* label[] = {u"label"};
    NXCURHDL_HDLS* cursor = NXCreateCursor(transaction, u"Tag", label, 1, u"", nullptr);
    ASSERT_NE(cursor, nullptr);
    ASSERT_EQ(NXGotoFirst(cursor), 0);
    NXOBJHDL_HDLS* tag = NXGetObject(transaction, 4001);
    ASSERT_NE(tag, nullptr);
    const std::vector<std::string> customers = Stored(u"SELECT COUNT(*) FROM Customer");
    const std::vector<std::string> tags = Stored(u"SELECT id, label FROM Tag ORDER BY id");

    // Each input in the shape of names and in the shape of named values.
    struct Input {
        const char* what;
        const NXChar* const* names;
        const RecordFieldEx* values;
    };
    static const NXChar* const kNullName[] = {u"label", nullptr};
    static const NXChar* const kEmptyName[] = {u"label", u""};
    static const RecordFieldEx kNullNamed[] = {{u"label", NXFT_STRING, {.text = u"made"}, 0},
                                               {nullptr, NXFT_STRING, {.text = u"x"}, 0}};
    static const RecordFieldEx kEmptyNamed[] = {{u"label", NXFT_STRING, {.text = u"made"}, 0},
                                                {u"", NXFT_STRING, {.text = u"x"}, 0}};
    const Input inputs[] = {
        {"a null array of two", nullptr, nullptr},
        {"a null second element", kNullName, kNullNamed},
        {"an empty second element", kEmptyName, kEmptyNamed},
    };
    for (const Input& input : inputs) {
        SCOPED_TRACE(input.what);
        LONG newId = 77;
        const RecordField* read = nullptr;
        RunCases({
            {"a cursor",
             [&] {
                 return Made(NXCreateCursor(transaction, u"Tag", input.names, 2, u"", nullptr));
             },
             "null"},
            {"a child cursor",
             [&] {
                 return Made(NXCreateChildCursor(1001, transaction, u"orders", u"Order",
                                                 input.names, 2, nullptr));
             },
             "null"},
            {"a cursor's new fields",
             [&] { return std::to_string(NXChangeCursorFields(cursor, 2, input.names)); }, "-2"},
            {"a cursor's current values",
             [&] { return std::to_string(NXSetCurrentValues(cursor, input.values, 2)); }, "-2"},
            {"a new record",
             [&] {
                 return std::to_string(NXInsertNewRecord(cursor, input.values, 2, u"Tag", &newId));
             },
             "-2"},
            {"an object's values read",
             [&] { return std::to_string(NXGetValues(tag, input.names, 2, &read)); }, "-2"},
            {"an object's values written",
             [&] { return std::to_string(NXSetValues(tag, input.values, 2)); }, "-2"},
        });
    }
    NXReleaseObject(tag);
    NXReleaseCursor(cursor);
    ASSERT_NO_FATAL_FAILURE(CommitWrittenBefore(transaction));
    EXPECT_EQ(Stored(u"SELECT COUNT(*) FROM Customer"), customers);
    EXPECT_EQ(Stored(u"SELECT id, label FROM Tag ORDER BY id"), tags);
}

// A service runs only with the arguments it declares mandatory: a start
// without one is refused as a bad parameter on both roads, and nothing of
// the service runs; given, the same service runs to its end.
TEST_P(RoadsTest, AServiceRunsOnlyWithItsMandatoryArguments) {
    NXTRNHDL_HDLS* transaction = Begin();
    SvcArgVal orderNumber{};
    orderNumber.scalar.type = NXFT_INT;
    orderNumber.scalar.value.intValue = 1;
    struct Start {
        const char* what;
        const SvcArgVal* args;
        UINT count;
        int answer;
        std::string text;
    };
    // CloseOrder's orderNumber is mandatory, its reason is not.  The run
    // comes first: the refused start of another instance after it must not
    // read the text that the run left.
    const Start starts[] = {
        {"the mandatory argument", &orderNumber, 1, 0, "order closed"},
        {"no arguments", nullptr, 0, 9013, ""},
    };
    for (const Start& start : starts) {
        SCOPED_TRACE(start.what);
        NXSERVICE_HDLS* service = nullptr;
        ASSERT_EQ(NXCreateServiceInstance(transaction, u"CloseOrder", &service), 0);
        EXPECT_EQ(NXStartService(service, start.args, start.count), start.answer);
        // What the run said last: nothing, for a run that never began.
        const NXChar* text = NXGetLastCompletionText(service);
        EXPECT_EQ(text != nullptr ? KCString(text).AsUTF8() : "null", start.text);
        NXReleaseService(service);
    }
}

// An argument given as an array is read as far as its own count says: one
// whose count is negative, or that counts items without an array to hold
// them, is refused as a bad argument on both roads before anything is sent,
// where the SQL road sent RecalcTotals its call without the argument, which
// then ran for no orders, and a signal's instance was made without it.
TEST_P(RoadsTest, AnArgumentsArrayIsReadOnlyAsFarAsItsCountSays) {
    NXTRNHDL_HDLS* transaction = Begin();
    SvcArgVal days{};
    days.scalar = RecordField{NXFT_INT, {.intValue = 3}, 0};
    NXSIGNAL_HDLS* signal = NXInstanciateSignal(session_, u"OrderOverdue", &days, 1, 60, nullptr);
    ASSERT_NE(signal, nullptr);
    const std::vector<std::string> instances = Stored(u"SELECT id FROM {'Root'}.SIGInstance");
    const FieldValue orders[] = {{.recordId = 3000}};
    const FieldValue statuses[] = {{.intValue = 1}};
    struct Uncounted {
        const char* what;
        bool hasItems;
        INT count;
    };
    const Uncounted arrays[] = {
        {"a count of -1", true, -1},
        {"a count of INT_MIN", true, INT_MIN},
        {"a count without an array", false, 1},
    };
    for (const Uncounted& array : arrays) {
        SCOPED_TRACE(array.what);
        SvcArgVal ofOrders{};
        ofOrders.isArray = 1;
        ofOrders.arrayType = NXFT_OBJECT_REF;
        ofOrders.arrayValues = array.hasItems ? orders : nullptr;
        ofOrders.arrayCount = array.count;
        SvcArgVal overdue[2] = {days, ofOrders};
        overdue[1].arrayType = NXFT_ENUM;
        overdue[1].arrayValues = array.hasItems ? statuses : nullptr;
        NXSERVICE_HDLS* service = nullptr;
        ASSERT_EQ(NXCreateServiceInstance(transaction, u"RecalcTotals", &service), 0);
        if (GetParam() == roadtest::Road::Sql) {
            sqlServer_->Log().Clear();
        }
        RunCases({
            {"a service's start",
             [&] { return std::to_string(NXStartService(service, &ofOrders, 1)); }, "-2"},
            {"a signal",
             [&] {
                 return Made(
                     NXInstanciateSignal(session_, u"OrderOverdue", overdue, 2, 60, nullptr));
             },
             "null"},
            {"a signal's arguments",
             [&] { return std::to_string(NXChangeSignalArguments(signal, overdue, 2)); }, "-2"},
        });
        if (GetParam() == roadtest::Road::Sql) {
            for (const KCString& sent : sqlServer_->Log().StatementTexts()) {
                ADD_FAILURE() << "sent " << sent.AsUTF8();
            }
        }
        const NXChar* said = NXGetLastCompletionText(service);
        EXPECT_EQ(said != nullptr ? KCString(said).AsUTF8() : "null", "");
        NXReleaseService(service);
    }
    EXPECT_EQ(Stored(u"SELECT id FROM {'Root'}.SIGInstance"), instances);
    EXPECT_EQ(Stored(u"SELECT valueAsStr FROM {'Root'}.SIGInstanceParam"),
              std::vector<std::string>{"3"});
    NXDeleteSignal(signal);
}

// A binding names a parameter of the statement's text, in any letter case:
// a name the text does not have, or has only inside a quoted text, is
// refused at the bind, and the values before it stay bound.
TEST_P(RoadsTest, ABindingNamesAParameterOfTheText) {
    NXTRNHDL_HDLS* transaction = Begin();
    NXSQLSTMTHDL_HDLS* statement = NXSQLPrepare(
        transaction, u"UPDATE Tag SET label = :Label WHERE label = ':Quoted' OR id = :Id");
    ASSERT_NE(statement, nullptr);
    const auto bind = [&](const NXChar* name, NXFieldType type, FieldValue value) {
        const RecordFieldEx field{name, type, value, 0};
        return std::to_string(NXSQLBind(statement, &field, 1));
    };
    RunCases({
        {"a name the text does not have",
         [&] { return bind(u"Nowhere", NXFT_STRING, {.text = u"x"}); }, "-2"},
        {"a name only a quoted text has",
         [&] { return bind(u"Quoted", NXFT_STRING, {.text = u"x"}); }, "-2"},
        {"a parameter in other letters",
         [&] { return bind(u"lABEL", NXFT_STRING, {.text = u"y"}); }, "0"},
    });
    const RecordFieldEx idThenUnknown[] = {{u"Id", NXFT_INT, {.intValue = 4001}, 0},
                                           {u"Nowhere", NXFT_INT, {.intValue = 1}, 0}};
    EXPECT_EQ(NXSQLBind(statement, idThenUnknown, 2), -2);
    EXPECT_EQ(NXSQLExecute(statement, nullptr, nullptr), 0);
    NXSQLReleaseStmt(statement);
    ASSERT_EQ(NXCommit(transaction, NXCF_COMMIT, 0, nullptr, 0), 0);
    EXPECT_EQ(Stored(u"SELECT label FROM Tag WHERE id = 4001"), std::vector<std::string>{"y"});
}

// Texts that name nothing, a commit of a kind that does not exist and a
// disconnect of no server.
TEST_P(RoadsTest, RequestsOfNothingAreRefused) {
    NXTRNHDL_HDLS* transaction = Begin();
    RunCases({
        {"no class to follow",
         [&] { return std::to_string(NXSubscribeToTableTriggers(session_, u"", 0xFF, 0)); },
         "9011"},
        {"a null class to follow",
         [&] { return std::to_string(NXSubscribeToTableTriggers(session_, nullptr, 0xFF, 0)); },
         "9011"},
        {"an unknown class to follow",
         [&] { return std::to_string(NXSubscribeToTableTriggers(session_, u"Nosuch", 0xFF, 0)); },
         "9011"},
        {"a class to follow",
         [&] { return std::to_string(NXSubscribeToTableTriggers(session_, u"Tag", 0xFF, 0)); },
         "0"},
        {"an empty statement", [&] { return Made(NXSQLPrepare(transaction, u"")); }, "null"},
        {"no statement", [&] { return Made(NXSQLPrepare(transaction, nullptr)); }, "null"},
        {"an empty request",
         [&] { return Made(NXSQLExecuteRequest(transaction, u"", nullptr, nullptr)); }, "null"},
        {"no request",
         [&] { return Made(NXSQLExecuteRequest(transaction, nullptr, nullptr, nullptr)); }, "null"},
        {"an unknown class's descent",
         [&] { return std::to_string(NXIsDescendentOf(session_, u"Nosuch", u"Nosuch")); }, "0"},
        {"a class's own descent",
         [&] { return std::to_string(NXIsDescendentOf(session_, u"Tag", u"Tag")); }, "1"},
        {"a commit of kind 99",
         [&] {
             return std::to_string(
                 NXCommit(transaction, static_cast<NXCommitFlags>(99), 0, nullptr, 0));
         },
         "-2"},
        {"the commit after it",
         [&] { return std::to_string(NXCommit(transaction, NXCF_COMMIT, 0, nullptr, 0)); }, "0"},
        {"a disconnect of no server", [] { return std::to_string(NXDisconnectServer(nullptr)); },
         "-3"},
    });
}

// Only a guard against a hang: a release ends within milliseconds.
constexpr auto kGuard = std::chrono::seconds(5);

// A handle made under a session that a caller may still hold when the
// session goes, with what lets go of it as its caller would.
struct Held {
    void* handle = nullptr;
    std::function<void()> release;
};

// How such a handle is made in one of the session's transactions, and what a
// call on it answers once the session is gone.
struct Child {
    const char* what;
    std::function<Held(NXSESSION_HDLS* session, NXTRNHDL_HDLS* transaction)> make;
    std::function<std::string(void* handle)> use;
    std::string gone;
};

template <class Handle>
Handle* As(void* handle) {
    return static_cast<Handle*>(handle);
}

// A statement of `transaction` executed at once, and the cursor over its
// rows.
std::pair<NXSQLSTMTHDL_HDLS*, NXCURHDL_HDLS*> Executed(NXTRNHDL_HDLS* transaction,
                                                       const NXChar* text) {
    NXCURHDL_HDLS* cursor = nullptr;
    UINT rows = 0;
    NXSQLSTMTHDL_HDLS* statement = NXSQLExecuteRequest(transaction, text, &cursor, &rows);
    return {statement, cursor};
}

const std::vector<Child>& Children() {
    static const NXChar* const kLabel[] = {u"label"};
    static const NXChar kTags[] = u"SELECT label FROM Tag";
    static const std::vector<Child> children = {
        {"a delta",
         [](NXSESSION_HDLS*, NXTRNHDL_HDLS* transaction) {
             // Deltas outlive their sessions on the server: each is new.
             static int made = 0;
             const KCString name = KCString(u"Kept") + KCString::FromInt(++made);
             NXDELTA_HDLS* delta = nullptr;
             EXPECT_EQ(NXDeltaCreate(transaction, name.c_str(), &delta), 0);
             return Held{delta, [delta] { NXReleaseDelta(delta); }};
         },
         [](void* delta) { return std::to_string(NXDeltaStart(As<NXDELTA_HDLS>(delta))); }, "-3"},
        {"a batch",
         [](NXSESSION_HDLS*, NXTRNHDL_HDLS* transaction) {
             NXBATCH_HDLS* batch = NXBatchPrepare(transaction, u"Tag", kLabel, 1);
             return Held{batch, [batch] { NXReleaseBatch(batch); }};
         },
         [](void* batch) {
             const RecordField row{NXFT_STRING, {.text = u"kept"}, 0};
             return std::to_string(NXBatchNewObject(As<NXBATCH_HDLS>(batch), &row, 1, 0));
         },
         "-3"},
        {"a prepared statement",
         [](NXSESSION_HDLS*, NXTRNHDL_HDLS* transaction) {
             NXSQLSTMTHDL_HDLS* statement = NXSQLPrepare(transaction, kTags);
             return Held{statement, [statement] { NXSQLReleaseStmt(statement); }};
         },
         [](void* statement) {
             NXCURHDL_HDLS* cursor = nullptr;
             UINT rows = 0;
             return std::to_string(NXSQLExecute(As<NXSQLSTMTHDL_HDLS>(statement), &cursor, &rows));
         },
         "-3"},
        {"an executed statement",
         [](NXSESSION_HDLS*, NXTRNHDL_HDLS* transaction) {
             NXSQLSTMTHDL_HDLS* statement = Executed(transaction, kTags).first;
             return Held{statement, [statement] { NXSQLReleaseStmt(statement); }};
         },
         [](void* statement) {
             NXCURHDL_HDLS* cursor = nullptr;
             UINT rows = 0;
             return std::to_string(
                 NXSQLGetResultInfo(As<NXSQLSTMTHDL_HDLS>(statement), &cursor, &rows));
         },
         "-1"},
        {"a statement's result cursor",
         [](NXSESSION_HDLS*, NXTRNHDL_HDLS* transaction) {
             const auto executed = Executed(transaction, kTags);
             return Held{executed.second, [executed] {
                             NXReleaseCursor(executed.second);
                             NXSQLReleaseStmt(executed.first);
                         }};
         },
         [](void* cursor) {
             RecordInfo record{};
             return std::to_string(NXGetNextRecord(As<NXCURHDL_HDLS>(cursor), &record));
         },
         "-3"},
        {"a transaction found by name",
         [](NXSESSION_HDLS* session, NXTRNHDL_HDLS* transaction) {
             NXTRNHDL_HDLS* found = NXFindTransaction(session, NXGetTransactionName(transaction));
             return Held{found, [found] { NXReleaseTransaction(found); }};
         },
         [](void* found) {
             return Made(NXStartTransaction(As<NXTRNHDL_HDLS>(found), 0, u"Child"));
         },
         "null"},
        {"an object of a transaction found by name",
         [](NXSESSION_HDLS* session, NXTRNHDL_HDLS* transaction) {
             NXTRNHDL_HDLS* found = NXFindTransaction(session, NXGetTransactionName(transaction));
             NXOBJHDL_HDLS* object = found != nullptr ? NXGetObject(found, 4001) : nullptr;
             return Held{object, [object, found] {
                             NXReleaseObject(object);
                             NXReleaseTransaction(found);
                         }};
         },
         [](void* object) { return std::to_string(NXGetRecordID(As<NXOBJHDL_HDLS>(object))); },
         "-1"},
        {"a signal",
         [](NXSESSION_HDLS* session, NXTRNHDL_HDLS*) {
             SvcArgVal who{};
             who.scalar.type = NXFT_STRING;
             who.scalar.value.text = u"kept";
             NXSIGNAL_HDLS* signal =
                 NXInstanciateSignal(session, u"AuditTrail", &who, 1, 60, nullptr);
             return Held{signal, [signal] { NXReleaseSignal(signal); }};
         },
         [](void* signal) {
             return std::to_string(NXSetSignalCheckInterval(As<NXSIGNAL_HDLS>(signal), 30));
         },
         "-3"},
    };
    return children;
}

// A session that goes, by its own release or by its server's disconnect,
// while its caller still holds a handle made under it: the call answers at
// once, the handle is unknown afterwards, and the store's session has
// ended.
TEST_P(RoadsTest, WhatASessionHoldsGoesWithIt) {
    const std::u16string sessions = u"SELECT id FROM (CALL ListSessions( DatabaseName: '' ))";
    const std::size_t before = Stored(sessions).size();
    for (const bool disconnect : {false, true}) {
        for (const Child& child : Children()) {
            SCOPED_TRACE(std::string(child.what) + (disconnect ? ", disconnected" : ", released"));
            const Own own = ConnectOwn(u"Kept");
            ASSERT_NE(own.transaction, nullptr);
            const Held held = child.make(own.session, own.transaction);
            ASSERT_NE(held.handle, nullptr);
            int ended = -99;
            EXPECT_TRUE(facetest::EndsWithin(
                kGuard,
                [&] {
                    ended =
                        disconnect ? NXDisconnectServer(own.server) : NXReleaseSession(own.session);
                },
                held.release));
            EXPECT_EQ(ended, 0);
            EXPECT_EQ(child.use(held.handle), child.gone);
            if (!disconnect) {
                EXPECT_EQ(NXReleaseSession(own.session), -3);
                EXPECT_EQ(NXDisconnectServer(own.server), 0);
            }
            EXPECT_EQ(Stored(sessions).size(), before);
        }
    }
}

// An array's count is judged before anything reads the array: one that is
// negative, or unsigned and of 2^31 or more (a negative number made
// unsigned), counts more items than any caller holds, and every row that
// takes an array refuses it as it refuses a bad argument, with wide strings
// on or off, where the roads read four billion items of an array of one.
// A service's start takes a negative count as that many arguments, run
// blocking: only the one of no magnitude is refused.  Nothing is written.
TEST_P(RoadsTest, AnArraysCountIsJudgedBeforeTheArrayIsRead) {
    const std::vector<std::u16string> stored = {
        u"SELECT id, label FROM Tag ORDER BY id",
        u"SELECT name FROM Customer WHERE id = 1001",
        u"SELECT valueAsStr FROM {'Root'}.SIGInstanceParam",
    };
    const auto snapshot = [&] {
        std::vector<std::vector<std::string>> rows;
        for (const std::u16string& query : stored) {
            rows.push_back(Stored(query));
        }
        return rows;
    };
    const NXChar* labelName[] = {u"label"};
    SvcArgVal kept{};
    kept.scalar.type = NXFT_STRING;
    kept.scalar.value.text = u"kept";
    for (const bool narrow : {false, true}) {
        SCOPED_TRACE(narrow ? "narrow strings" : "wide strings");
        NXTRNHDL_HDLS* transaction = Begin();
        NXOBJHDL_HDLS* tag = NXGetObject(transaction, 4001);
        NXCURHDL_HDLS* cursor = NXCreateCursor(transaction, u"Tag", labelName, 1, u"", nullptr);
        NXBATCH_HDLS* batch = NXBatchPrepare(transaction, u"Tag", labelName, 1);
        NXSERVICE_HDLS* service = nullptr;
        ASSERT_EQ(NXCreateServiceInstance(transaction, u"RecalcTotals", &service), 0);
        NXSIGNAL_HDLS* signal = NXInstanciateSignal(session_, u"AuditTrail", &kept, 1, 60, nullptr);
        NXDELTA_HDLS* delta = nullptr;
        ASSERT_EQ(NXDeltaCreate(transaction, u"Counts", &delta), 0);
        NXSQLSTMTHDL_HDLS* statement =
            NXSQLPrepare(root_, u"UPDATE Tag SET label = :Label WHERE id = 4003");
        ASSERT_NE(tag, nullptr);
        ASSERT_EQ(NXGotoFirst(cursor), 0);
        ASSERT_NE(batch, nullptr);
        ASSERT_NE(signal, nullptr);
        ASSERT_NE(statement, nullptr);
        const auto before = snapshot();

        // Arrays of one item, whose texts read as each mode takes them.
        const NXChar* label = narrow ? Narrow("label") : u"label";
        const NXChar* written = narrow ? Narrow("written") : u"written";
        const NXChar* filter = narrow ? Narrow("label = \"x\"") : u"label = \"x\"";
        const NXChar* names[] = {label};
        const RecordField value{NXFT_STRING, {.text = written}, 0};
        const RecordFieldEx field{label, NXFT_STRING, {.text = written}, 0};
        const RecordFieldEx parameter{
            narrow ? Narrow("Label") : u"Label", NXFT_STRING, {.text = written}, 0};
        SvcArgVal argument = kept;
        argument.scalar.value.text = written;
        const auto code = [](int answer) { return std::to_string(answer); };
        struct Row {
            const char* what;
            std::function<std::string(UINT)> call;
            const char* refusal;
        };
        const Row rows[] = {
            {"a message",
             [&](UINT count) {
                 NXPostMessage(session_, 1, &value, count);
                 return std::string("void");
             },
             "void"},
            {"a message to a user",
             [&](UINT count) {
                 NXPostMessageToUser(session_, 1, &value, count, label);
                 return std::string("void");
             },
             "void"},
            {"a cursor",
             [&](UINT count) {
                 return Made(NXCreateCursor(transaction, label, names, count, label, nullptr));
             },
             "null"},
            {"a child cursor",
             [&](UINT count) {
                 return Made(
                     NXCreateChildCursor(1001, transaction, label, label, names, count, nullptr));
             },
             "null"},
            {"a cursor's fields",
             [&](UINT count) { return code(NXChangeCursorFields(cursor, count, names)); }, "-2"},
            {"a row's values",
             [&](UINT count) { return code(NXSetCurrentValues(cursor, &field, count)); }, "-2"},
            {"a new record",
             [&](UINT count) {
                 return code(NXInsertNewRecord(cursor, &field, count, label, nullptr));
             },
             "-2"},
            {"an object's values read",
             [&](UINT count) {
                 const RecordField* read = nullptr;
                 return code(NXGetValues(tag, names, count, &read));
             },
             "-2"},
            {"an object's values written",
             [&](UINT count) { return code(NXSetValues(tag, &field, count)); }, "-2"},
            {"a batch",
             [&](UINT count) { return Made(NXBatchPrepare(transaction, label, names, count)); },
             "null"},
            {"a batch's new object",
             [&](UINT count) { return code(NXBatchNewObject(batch, &value, count, 0)); }, "-2"},
            {"a signal",
             [&](UINT count) {
                 return Made(NXInstanciateSignal(session_, label, &argument, count, 60, nullptr));
             },
             "null"},
            {"a signal's arguments",
             [&](UINT count) { return code(NXChangeSignalArguments(signal, &argument, count)); },
             "-2"},
            {"a delta's class",
             [&](UINT count) {
                 return code(
                     NXDeltaAddClass(delta, label, nullptr, static_cast<int>(count), names));
             },
             "-2"},
            // Refused, the call uses up its condition as one that ran would.
            {"a delta's class with a filter",
             [&](UINT count) {
                 NXCONDITION_HDLS* condition = NXMakeNewConditionFromString(filter);
                 const int answer =
                     NXDeltaAddClass(delta, label, condition, static_cast<int>(count), names);
                 return code(answer) + " " + Made(NXCloneCondition(condition));
             },
             "-2 null"},
            {"a statement's values",
             [&](UINT count) { return code(NXSQLBind(statement, &parameter, count)); }, "-2"},
        };
        std::optional<NarrowStrings> narrowed;
        if (narrow) {
            narrowed.emplace();
        }
        for (const Row& row : rows) {
            for (const UINT count : {0xFFFFFFFFu, 0x80000000u}) {
                EXPECT_EQ(row.call(count), row.refusal) << row.what << ", count " << count;
            }
        }
        EXPECT_EQ(code(NXStartService(service, &argument, 0x80000000u)), "-2");
        narrowed.reset();

        NXSQLReleaseStmt(statement);
        NXDeltaDelete(delta);
        NXReleaseDelta(delta);
        NXReleaseService(service);
        NXReleaseBatch(batch);
        NXReleaseCursor(cursor);
        NXReleaseObject(tag);
        ASSERT_EQ(NXCommit(transaction, NXCF_COMMIT, 0, nullptr, 0), 0);
        EXPECT_EQ(snapshot(), before);
        NXDeleteSignal(signal);
    }
}

INSTANTIATE_TEST_SUITE_P(BothRoads, RoadsTest,
                         ::testing::Values(roadtest::Road::Sql, roadtest::Road::Com),
                         roadtest::RoadName);

}  // namespace
