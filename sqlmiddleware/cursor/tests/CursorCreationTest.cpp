// Making and releasing cursors through the client API against the stand-in:
// what a refused creation leaves in the last cursor error, the reuse of a
// released cursor's SELECT, child cursors, the field descriptions and the
// small accessors, and every row's answer to a handle that is not a live
// cursor.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "NXApi.h"
#include "testing/CursorFixture.h"
#include "testing/TestDoubles.h"

namespace {

using sqlmwtest::Api;
using sqlmwtest::ApiStrings;
using sqlmwtest::Failing;
using sqlmwtest::FieldTexts;
using sqlmwtest::LongValue;
using sqlmwtest::Text;

// SetUp serves the field lists that the tests open: name with effort, name alone, and none. A test
// that needs another SELECT has to register it itself, as the first test does for effort alone.
class CursorCreationTest : public sqlmwtest::CursorTest {
  protected:
    void SetUp() override {
        CursorTest::SetUp();
        ServeTaskCursor({"name", "effort"});
        ServeTaskCursor({"name"}, true);
        ServeTaskCursor({});
    }

    // The times the SELECT of a cursor over the tasks with `fields` was
    // prepared since the log was last cleared.
    int Preparations(const std::string& fields) {
        // `fields` has to end with a comma and a space when it is not empty: "name, effort, "
        // gives "SELECT name, effort, cls AS NXClsField, ...". The whole text is compared, so a
        // cursor with an index or a parent is not counted.
        const KCString text =
            KCString::FromUTF8("SELECT " + fields +
                               "cls AS NXClsField, id AS NXIdField FROM {:TrnName}.Task AS "
                               "NXCursorClass WHERE TRUE");
        int count = 0;
        for (const standin::Request& request : Standin().Log().Requests()) {
            // The conditional binds more loosely than the && before it, so a request adds 1 only
            // when both its code and its text match.
            count += (request.code == 4 || request.code == 6) && request.text == text ? 1 : 0;
        }
        return count;
    }
};

TEST_F(CursorCreationTest, ARefusedCreationLeavesItsCauseAsTheLastCursorError) {
    AddTasks(3);
    // This statement has its columns described and fails with 4711 when it is run. The case with
    // "colour" is refused with 9003 instead, so the two codes tell the refusals apart.
    standin::Statement failingRun = Failing(4711);
    failingRun.columns = {{u"effort", SQLValueI::LONG},
                          {u"NXClsField", SQLValueI::LONG},
                          {u"NXIdField", SQLValueI::LONG}};
    Engine().Register(
        u"SELECT effort, cls AS NXClsField, id AS NXIdField FROM {:TrnName}.Task AS "
        u"NXCursorClass WHERE TRUE",
        failingRun);
    // Released at once, so that the pointer is not null but names no sort order. A null one would
    // simply ask for no sorting.
    NXSORTHDL_HDLS* released = NXGetNewSortHandle();
    NXReleaseSortHandle(released);
    NXTRNHDL_HDLS* notBegunHere = NXStartTransaction(root_, 0x40000000, Api("Elsewhere"));
    // Without this check a null transaction would turn the case below into one more test of an
    // unknown handle.
    ASSERT_NE(notBegunHere, nullptr);

    struct Case {
        const char* what;
        std::function<NXCURHDL_HDLS*()> create;
        // The last cursor error afterwards; -1: as it was before.
        int lastError;
    };
    // The creations are kept as functions so that they run inside the loop, after the error slot
    // has been brought to a known state.
    const Case cases[] = {
        {"a field the class does not have (the server refuses the SELECT)",
         [&] {
             return OpenTasks({"name", "colour"});
         },
         9003},
        {"a SELECT that the server refuses to run", [&] { return OpenTasks({"effort"}); }, 4711},
        {"an index the class does not have", [&] { return OpenTasks({"name"}, "Nowhere"); }, 9003},
        {"an unknown transaction",
         [&] {
             const ApiStrings names({"name"});
             return NXCreateCursor(sqlmwtest::Unknown<NXTRNHDL_HDLS>(), Api("Task"), names.data(),
                                   names.size(), Api(""), nullptr);
         },
         -1},
        {"a transaction that another party began",
         [&] {
             const ApiStrings names({"name"});
             return NXCreateCursor(notBegunHere, Api("Task"), names.data(), names.size(), Api(""),
                                   nullptr);
         },
         -1},
        {"a released sort handle", [&] { return OpenTasks({"name"}, "", released); }, -1},
        {"field names promised but not given",
         [&] { return NXCreateCursor(root_, Api("Task"), nullptr, 2, Api(""), nullptr); }, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A success empties the slot; a failure that reaches no SELECT
        // leaves it so.
        NXCURHDL_HDLS* fine = OpenTasks({"name", "effort"});
        ASSERT_NE(fine, nullptr);
        EXPECT_EQ(NXGetLastCursorError(), 0);
        NXReleaseCursor(fine);
        // A success has just set the slot to 0. For the cases marked -1 a known refusal now puts
        // 9003 there; otherwise a creation that leaves the slot alone would look the same as one
        // that clears it. The other cases start from 0, so their code must come from the creation
        // itself.
        if (c.lastError == -1) {
            ASSERT_EQ(OpenTasks({"name", "colour"}), nullptr);
        }
        EXPECT_EQ(c.create(), nullptr);
        EXPECT_EQ(NXGetLastCursorError(), c.lastError == -1 ? 9003 : c.lastError);
    }
    // The refused index shows in what the server was asked.
    bool named = false;
    // The log has not been cleared since the loop, so it still holds the text sent for the index
    // "Nowhere".
    for (const std::string& text : Texts()) {
        named = named || text.find("[Index 'Nowhere' not valid]") != std::string::npos;
    }
    EXPECT_TRUE(named);
}

// The record id is read from the last column of the row, which the SELECT carries whatever fields
// were asked for and which is not counted among them.
TEST_F(CursorCreationTest, AnEmptyFieldListGivesTheRowsWithTheirRecordIdsOnly) {
    const std::vector<LONG> ids = AddTasks(2);
    NXCURHDL_HDLS* cursor = OpenTasks({});
    ASSERT_NE(cursor, nullptr);
    RecordInfo record{};
    ASSERT_EQ(NXGotoFirst(cursor), 0);
    ASSERT_EQ(NXGetCurrentValues(cursor, &record), 0);
    EXPECT_EQ(record.recordId, ids[0]);
    EXPECT_EQ(record.fieldCount, 0u);
    // Starts at 9 so that the 0 expected below must have been written by the call.
    UINT count = 9;
    NXGetCursorFields(cursor, &count);
    EXPECT_EQ(count, 0u);
}

TEST_F(CursorCreationTest, AReleasedCursorsSelectServesTheNextCursorOfTheSameText) {
    AddTasks(3);
    NXCURHDL_HDLS* first = OpenTasks({"name", "effort"});
    ASSERT_NE(first, nullptr);
    // While the first one holds it, a second cursor prepares its own.
    NXCURHDL_HDLS* second = OpenTasks({"name", "effort"});
    ASSERT_NE(second, nullptr);
    // Both cursors are still open here, so neither SELECT was free for the other to use.
    EXPECT_EQ(Preparations("name, effort, "), 2);
    EXPECT_EQ(NXReleaseCursor(first), 0);
    EXPECT_EQ(NXReleaseCursor(second), 0);
    // Preparations counts from the last clearing; without this the two above would still be
    // counted for the third cursor.
    Standin().Log().Clear();

    NXCURHDL_HDLS* third = OpenTasks({"name", "effort"});
    ASSERT_NE(third, nullptr);
    EXPECT_EQ(Preparations("name, effort, "), 0);
    ASSERT_EQ(NXGotoLast(third), 0);
    EXPECT_EQ(NXGetCurrentRecordPos(third), 2);
    // A released handle is gone.
    EXPECT_EQ(NXReleaseCursor(first), -3);
    EXPECT_EQ(NXGotoFirst(first), -3);
}

TEST_F(CursorCreationTest, AChildCursorFollowsItsPathFromTheParentObject) {
    ServePersonTasks({"name"});
    const LONG ann = table_.Add(sqlmwtest::kPersonClass, {{"name", SQLValue(KCString(u"Ann"))}});
    const LONG bob = table_.Add(sqlmwtest::kPersonClass, {{"name", SQLValue(KCString(u"Bob"))}});
    // "test" belongs to Bob and must not appear among Ann's tasks. Hers are added as write, plan
    // and expected as plan, write, so a cursor that gave them in the order of adding would fail.
    for (const auto& [name, owner] :
         {std::pair{u"write", ann}, std::pair{u"plan", ann}, std::pair{u"test", bob}}) {
        table_.Add(sqlmwtest::kTaskClass,
                   {{"name", SQLValue(KCString(name))}, {"owner", LongValue(owner)}});
    }
    const ApiStrings names({"name"});
    // An empty class name takes the class the path leads to.
    NXCURHDL_HDLS* cursor =
        NXCreateChildCursor(ann, root_, Api("tasks"), Api(""), names.data(), names.size(), nullptr);
    ASSERT_NE(cursor, nullptr) << NXGetLastCursorError();
    EXPECT_EQ(Text(NXGetCursorTableName(cursor)), "Task");
    std::vector<std::string> seen;
    RecordInfo record{};
    // NXGotoFirst only moves, so the body has to read the first row itself; for later rows it
    // reads again what NXGetNextRecord has already filled in. Any code other than 0 ends the loop,
    // and the comparison below shows whether it ended too early.
    for (int code = NXGotoFirst(cursor); code == 0; code = NXGetNextRecord(cursor, &record)) {
        NXGetCurrentValues(cursor, &record);
        seen.push_back(FieldTexts(record).at(0));
    }
    EXPECT_EQ(seen, (std::vector<std::string>{"plan", "write"}));
    // A child cursor refuses a change of fields, even to the very list it already has.
    EXPECT_EQ(NXChangeCursorFields(cursor, names.size(), names.data()), NXRC_UNDEFINED_ERROR);

    // A path that leads nowhere makes the server refuse the SELECT.
    EXPECT_EQ(NXCreateChildCursor(ann, root_, Api("friends"), Api(""), names.data(), names.size(),
                                  nullptr),
              nullptr);
    EXPECT_NE(NXGetLastCursorError(), 0);
}

TEST_F(CursorCreationTest, ChangingTheFieldsRunsTheCursorAgainWithThem) {
    const std::vector<LONG> ids = AddTasks(4);
    NXCURHDL_HDLS* cursor = OpenTasks({"name", "effort"});
    ASSERT_NE(cursor, nullptr);
    // Moves to the last of the four rows first, so that position 0 after the change shows a fresh
    // run and not a cursor that never moved.
    ASSERT_EQ(NXGotoRecordID(cursor, ids[3]), 0);
    const ApiStrings fields({});
    ASSERT_EQ(NXChangeCursorFields(cursor, 0, fields.data()), 0);
    // The cursor stands where a fresh execution leaves it.
    EXPECT_EQ(NXGetCurrentRecordPos(cursor), 0);
    RecordInfo record{};
    ASSERT_EQ(NXGetCurrentValues(cursor, &record), 0);
    EXPECT_EQ(record.fieldCount, 0u);
    EXPECT_EQ(record.recordId, ids[0]);
    // The SELECT it left went back to the cache.
    Standin().Log().Clear();
    NXCURHDL_HDLS* again = OpenTasks({"name", "effort"});
    ASSERT_NE(again, nullptr);
    // No new preparation, although the first cursor is still open: changing its fields was enough
    // to free the SELECT for name and effort.
    EXPECT_EQ(Preparations("name, effort, "), 0);

    const ApiStrings unknown({"colour"});
    // The new SELECT is refused, and the cursor goes on with the field list and the four rows it
    // had, as the move to ids[3] shows.
    EXPECT_EQ(NXChangeCursorFields(cursor, unknown.size(), unknown.data()), 9003);
    // The cursor keeps what it had.
    ASSERT_EQ(NXGotoLast(cursor), 0);
    EXPECT_EQ(NXGetCurrentRecordID(cursor), ids[3]);
    // One name is promised and none given, which is refused before the cursor is asked to change.
    EXPECT_EQ(NXChangeCursorFields(cursor, 1, nullptr), -2);
}

TEST_F(CursorCreationTest, FieldDescriptionsComeFromTheCatalogue) {
    NXCURHDL_HDLS* cursor = OpenTasks({"name", "effort"});
    ASSERT_NE(cursor, nullptr);
    UINT count = 0;
    const FieldInfo* fields = NXGetCursorFields(cursor, &count);
    // An ASSERT and not an EXPECT, because the lines below index the array up to 1.
    ASSERT_EQ(count, 2u);
    EXPECT_EQ(Text(fields[0].name), "name");
    EXPECT_EQ(fields[0].type, NXFT_STRING);
    EXPECT_EQ(fields[0].length, 40);
    EXPECT_EQ(fields[0].computed, 0);
    EXPECT_EQ(Text(fields[1].name), "effort");
    EXPECT_EQ(fields[1].valueListId, -1);
    // Without a place for the count no array is handed out: no one could
    // tell its length.
    EXPECT_EQ(NXGetCursorFields(cursor, nullptr), nullptr);
}

TEST_F(CursorCreationTest, ACursorKnowsItsTransactionSessionClassAndWord) {
    AddTasks(2);
    NXCURHDL_HDLS* cursor = OpenTasks({"name"}, "ByName");
    ASSERT_NE(cursor, nullptr) << NXGetLastCursorError();
    EXPECT_EQ(NXGetCursorTransactionHandle(cursor), root_);
    EXPECT_EQ(NXGetCursorSessionHandle(cursor), session_);
    EXPECT_EQ(Text(NXGetCursorTableName(cursor)), "Task");
    EXPECT_EQ(NXGetCount(cursor), 2);
    EXPECT_EQ(NXCursorGetUserData(cursor), 0u);
    // A pointer's value and not a small number, so that a word stored in too narrow a type has a
    // chance to show. It also differs from the 0 that a new cursor and a dead handle both give.
    const UserWord word = reinterpret_cast<UserWord>(this);
    NXCursorSetUserData(cursor, word);
    EXPECT_EQ(NXCursorGetUserData(cursor), word);
}

TEST_F(CursorCreationTest, EveryRowAnswersItsFailureValueForAHandleThatIsNoLiveCursor) {
    NXCURHDL_HDLS* released = OpenTasks({"name", "effort"});
    ASSERT_NE(released, nullptr);
    NXReleaseCursor(released);
    // Four ways not to be a live cursor: null, a value that names no handle, a released cursor,
    // and a live handle of another kind. The last one is known to the middleware, so only the
    // check of its kind can refuse it.
    const std::vector<NXCURHDL_HDLS*> handles = {nullptr, sqlmwtest::Unknown<NXCURHDL_HDLS>(),
                                                 released, reinterpret_cast<NXCURHDL_HDLS*>(root_)};
    const RecordFieldEx value{Api("name"), NXFT_STRING, {.text = Api("x")}, 0};
    for (NXCURHDL_HDLS* cursor : handles) {
        SCOPED_TRACE(reinterpret_cast<std::uintptr_t>(cursor));
        // The outputs start at 5, a value that no check below expects, so that what a failing call
        // leaves in them is seen to be written.
        RecordInfo record{5, 5, nullptr};
        UINT count = 5;
        LONG newId = 5;
        EXPECT_EQ(NXReleaseCursor(cursor), -3);
        EXPECT_EQ(NXChangeCursorFields(cursor, 0, nullptr), -3);
        EXPECT_EQ(NXGetCursorFields(cursor, &count), nullptr);
        EXPECT_EQ(count, 0u);
        EXPECT_EQ(NXSetFetchBuffer(cursor, 10), -3);
        EXPECT_EQ(NXGetCursorTransactionHandle(cursor), nullptr);
        EXPECT_EQ(NXGetCursorSessionHandle(cursor), nullptr);
        EXPECT_EQ(Text(NXGetCursorTableName(cursor)), "");
        EXPECT_EQ(NXGetCount(cursor), -1);
        EXPECT_EQ(NXCursorIDCompare(cursor, 1, 1), NXCMP_NOT_COMPARABLE);
        EXPECT_EQ(NXGotoFirst(cursor), -3);
        EXPECT_EQ(NXGotoPrevious(cursor), -3);
        EXPECT_EQ(NXGotoNext(cursor), -3);
        EXPECT_EQ(NXGotoLast(cursor), -3);
        EXPECT_EQ(NXGoto(cursor, 0), -3);
        EXPECT_EQ(NXGotoRecordID(cursor, 1), -3);
        // The condition is judged before the cursor, yet a null one passes that step, so the
        // cursor's -3 is the answer.
        EXPECT_EQ(NXGotoFirstMatch(cursor, nullptr), -3);
        EXPECT_EQ(NXGetCurrentRecordID(cursor), -1);
        EXPECT_EQ(NXGetCurrentRecordPos(cursor), -1);
        EXPECT_EQ(NXGetCurrentValues(cursor, &record), -3);
        EXPECT_EQ(record.recordId, -1);
        EXPECT_EQ(NXSetCurrentValues(cursor, &value, 1), -3);
        EXPECT_EQ(NXGetCurrentObjectPtr(cursor), nullptr);
        // Filled with 5 again, so that the -1 below must come from NXGetNextRecord and not from
        // the call before it.
        record = {5, 5, nullptr};
        EXPECT_EQ(NXGetNextRecord(cursor, &record), -3);
        EXPECT_EQ(record.recordId, -1);
        EXPECT_EQ(NXGetPreviousRecord(cursor, &record), -3);
        EXPECT_EQ(NXInsertNewRecord(cursor, &value, 1, Api(""), &newId), -3);
        // A failed insert leaves 0 as the new id, whereas a failed read leaves -1 as the record
        // id.
        EXPECT_EQ(newId, 0);
        EXPECT_EQ(NXDeleteCurrentRecord(cursor), -3);
        // The call returns nothing, so it can only be seen to do no harm: the word read next is
        // the failure value 0, not 7.
        NXCursorSetUserData(cursor, 7);
        EXPECT_EQ(NXCursorGetUserData(cursor), 0u);
    }
}

TEST_F(CursorCreationTest, ACursorGoesWithItsTransaction) {
    AddTasks(3);
    NXTRNHDL_HDLS* transaction = NXStartTransaction(root_, 0, Api("Work"));
    ASSERT_NE(transaction, nullptr);
    const ApiStrings names({"name", "effort"});
    NXCURHDL_HDLS* cursor =
        NXCreateCursor(transaction, Api("Task"), names.data(), names.size(), Api(""), nullptr);
    ASSERT_NE(cursor, nullptr) << NXGetLastCursorError();
    ASSERT_EQ(NXGotoFirst(cursor), 0);
    // Taken so that the test also covers what hangs on the cursor: the object's handle has to go
    // when the transaction does.
    NXOBJHDL_HDLS* object = NXGetCurrentObjectPtr(cursor);
    ASSERT_NE(object, nullptr);

    // Neither the object nor the cursor is released first; releasing the transaction has to end
    // both handles. After it the cursor's rows give their failure values, and releasing the cursor
    // gives -3.
    EXPECT_EQ(NXReleaseTransaction(transaction), 0);
    RecordInfo record{};
    EXPECT_EQ(NXGotoNext(cursor), -3);
    EXPECT_EQ(NXGetCurrentValues(cursor, &record), -3);
    EXPECT_EQ(NXGetCount(cursor), -1);
    EXPECT_EQ(NXGetRecordID(object), -1);
    EXPECT_EQ(NXReleaseCursor(cursor), -3);
}

}  // namespace
