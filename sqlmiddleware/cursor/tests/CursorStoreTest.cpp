// Cursors and SQL statements through the client API against the stand-in's
// object store (cursors.schema): a thousand objects walked both ways with
// one fetch a window, writes through a cursor in a transaction of their own
// and what another session sees of them after the commit, the first match
// and the record-id search of a child cursor, and a client's own SELECT
// read through its statement's cursor.
#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "NXApi.h"
#include "NXOptions.h"
#include "testing/CursorFixture.h"
#include "testing/ServerFixture.h"
#include "testing/StoreOptions.h"
#include "testing/TestDoubles.h"

namespace {

using sqlmwtest::Api;
using sqlmwtest::ApiStrings;
using sqlmwtest::FieldTexts;
using Strings = std::vector<std::string>;
using Fetch = std::pair<ULONG, ULONG>;

// Runs cursors and statements against a server that keeps real objects, loaded from a schema file,
// so that filters, indexes and transactions decide which rows come back. SetUp switches on a
// global cursor option before the server fixture starts, then opens a session and takes its root
// transaction; TearDown undoes this in reverse. Most tests open a cursor on that transaction and
// compare its rows as joined strings, while the walk over a thousand objects also compares the
// fetches in the server's log.
class CursorStoreTest : public sqlmwtest::ServerTest {
  protected:
    CursorStoreTest() : ServerTest(sqlmwtest::StoreOptions(CURSOR_TESTS_DIR "/cursors.schema")) {}

    void SetUp() override {
        // The exchange sets the option and hands back its former value in one step. The option is
        // global to the process, so without the restore in TearDown it would carry over into other
        // tests.
        simpleFields_ = glbSimpleCursorFields.exchange(true);
        ServerTest::SetUp();
        session_ = OpenSession();
        ASSERT_NE(session_, nullptr) << NXGetLastSessionError();
        root_ = NXGetRootTrn(session_);
        // The requests that opened the session are dropped, so the log starts empty for the test.
        Standin().Log().Clear();
    }

    void TearDown() override {
        ServerTest::TearDown();
        glbSimpleCursorFields.store(simpleFields_);
    }

    NXSESSION_HDLS* OpenSession() {
        return NXCreateSession(server_, Api("Ann"), Api("secret"), Api("Demo"), nullptr, Api(""));
    }

    NXCURHDL_HDLS* Open(NXTRNHDL_HDLS* transaction, const char* table, const Strings& fields,
                        const char* index = "") {
        const ApiStrings names(fields);
        NXCURHDL_HDLS* cursor = NXCreateCursor(transaction, Api(table), names.data(), names.size(),
                                               Api(index), nullptr);
        // An EXPECT, because the fatal ASSERT macros work just in functions that return void. A
        // failed open therefore still returns null to the test.
        EXPECT_NE(cursor, nullptr) << NXGetLastCursorError();
        return cursor;
    }

    // Every row from the first on, each as its fields joined by "|".
    static Strings Rows(NXCURHDL_HDLS* cursor) {
        Strings rows;
        RecordInfo record{};
        // NXGotoFirst moves without filling the record, so the body reads the current row itself.
        // An empty cursor gives an empty list; otherwise the walk ends with the cursor on its last
        // row.
        for (int code = NXGotoFirst(cursor); code == 0; code = NXGetNextRecord(cursor, &record)) {
            NXGetCurrentValues(cursor, &record);
            std::string row;
            for (const std::string& field : FieldTexts(record)) {
                row += (row.empty() ? "" : "|") + field;
            }
            rows.push_back(row);
        }
        return rows;
    }

    std::vector<Fetch> Fetches() {
        std::vector<Fetch> fetches;
        for (const standin::Request& request : Standin().Log().Requests(11)) {
            fetches.emplace_back(request.row, request.batchSize);
        }
        return fetches;
    }

    NXSESSION_HDLS* session_ = nullptr;
    NXTRNHDL_HDLS* root_ = nullptr;

  private:
    bool simpleFields_ = false;
};

TEST_F(CursorStoreTest, AThousandObjectsAreVisitedOnceEachWayWithOneFetchAWindow) {
    NXCURHDL_HDLS* cursor = Open(root_, "Item", {"number", "label"}, "ByNumber");
    // The count is asked for before the log is cleared, so its own traffic stays out of the
    // fetches compared at the end.
    ASSERT_EQ(NXGetCount(cursor), 1000);
    ASSERT_EQ(NXSetFetchBuffer(cursor, 100), 0);
    Standin().Log().Clear();

    std::vector<LONG> forward;
    std::vector<INT> numbers;
    RecordInfo record{};
    ASSERT_EQ(NXGotoFirst(cursor), 0);
    int code = NXGetCurrentValues(cursor, &record);
    for (; code == 0; code = NXGetNextRecord(cursor, &record)) {
        forward.push_back(record.recordId);
        numbers.push_back(record.fields[0].value.intValue);
    }
    EXPECT_EQ(code, NXRC_CURSOR_EOF);
    ASSERT_EQ(forward.size(), 1000u);
    // A set drops duplicates, so 1000 ids left in it mean that no object was visited twice. The
    // sorted numbers show that the index gave the order.
    EXPECT_EQ(std::set<LONG>(forward.begin(), forward.end()).size(), 1000u);
    EXPECT_TRUE(std::is_sorted(numbers.begin(), numbers.end()));

    std::vector<LONG> backward;
    // The failed step past the end reset the record but left the cursor on the last row, so that
    // row is read again to start the way back.
    for (code = NXGetCurrentValues(cursor, &record); code == 0;
         code = NXGetPreviousRecord(cursor, &record)) {
        backward.push_back(record.recordId);
    }
    EXPECT_EQ(code, NXRC_CURSOR_EOF);
    EXPECT_EQ(backward, std::vector<LONG>(forward.rbegin(), forward.rend()));

    // The count asked for before brought the end: past the last row the
    // cursor goes back within its window.  Backward each window is fetched
    // from its start once.
    std::vector<Fetch> expected;
    for (ULONG row = 100; row <= 900; row += 100) {
        expected.emplace_back(row, 100);
    }
    // The counter is signed because the loop ends when it drops from 0 to -100; an unsigned one
    // would never be below 0. It starts at 800, as the rows 900 to 999 are still held, which makes
    // nine fetches in each direction.
    for (LONG row = 800; row >= 0; row -= 100) {
        expected.emplace_back(static_cast<ULONG>(row), 100);
    }
    EXPECT_EQ(Fetches(), expected);
    EXPECT_EQ(NXReleaseCursor(cursor), 0);
}

TEST_F(CursorStoreTest, WritesThroughACursorStayInTheirTransactionUntilItCommits) {
    NXTRNHDL_HDLS* work = NXStartTransaction(root_, 0, Api("Work"));
    ASSERT_NE(work, nullptr) << NXGetStartTransactionError(root_);
    NXCURHDL_HDLS* cursor = Open(work, "Task", {"name", "effort"}, "ByName");
    ASSERT_EQ(Rows(cursor), (Strings{"Plan|3", "Ship|1", "Test|8", "Write|5"}));

    const RecordFieldEx draft[] = {{Api("name"), NXFT_STRING, {.text = Api("Draft")}, 0},
                                   {Api("effort"), NXFT_INT, {.intValue = 2}, 0}};
    LONG draftId = 0;
    ASSERT_EQ(NXInsertNewRecord(cursor, draft, 2, Api(""), &draftId), 0);
    EXPECT_EQ(NXGetCurrentRecordID(cursor), draftId);
    // The cursor is ordered by name and Draft sorts before Plan, so the new row is the first one.
    EXPECT_EQ(NXGetCurrentRecordPos(cursor), 0);

    ASSERT_EQ(NXGotoRecordID(cursor, 102), 0);
    const RecordFieldEx more[] = {{Api("effort"), NXFT_INT, {.intValue = 9}, 0}};
    ASSERT_EQ(NXSetCurrentValues(cursor, more, 1), 0);
    EXPECT_EQ(NXGetCurrentRecordID(cursor), 102);
    // Record 101 is Plan, at position 1 behind Draft. Once it is deleted, Ship with the id 103
    // moves up to that position.
    ASSERT_EQ(NXGotoRecordID(cursor, 101), 0);
    ASSERT_EQ(NXDeleteCurrentRecord(cursor), 0);
    // The row after Plan stands where Plan stood.
    EXPECT_EQ(NXGetCurrentRecordID(cursor), 103);
    EXPECT_EQ(Rows(cursor), (Strings{"Draft|2", "Ship|1", "Test|9", "Write|5"}));

    // Another session sees nothing of it yet, and all of it after the commit.
    NXSESSION_HDLS* other = OpenSession();
    ASSERT_NE(other, nullptr);
    // This cursor hangs on the other session's own root transaction, so the uncommitted changes in
    // work are not among its rows.
    NXCURHDL_HDLS* outside = Open(NXGetRootTrn(other), "Task", {"name", "effort"}, "ByName");
    EXPECT_EQ(Rows(outside), (Strings{"Plan|3", "Ship|1", "Test|8", "Write|5"}));
    NXReleaseCursor(outside);
    ASSERT_EQ(NXCommit(work, NXCF_COMMIT, 0, nullptr, 0), 0);
    outside = Open(NXGetRootTrn(other), "Task", {"name", "effort"}, "ByName");
    EXPECT_EQ(Rows(outside), (Strings{"Draft|2", "Ship|1", "Test|9", "Write|5"}));
    NXReleaseSession(other);
}

TEST_F(CursorStoreTest, ANewRecordOutsideTheCursorsFilterIsMadeButNotFound) {
    NXSORTHDL_HDLS* sort = NXGetNewSortHandle();
    ASSERT_EQ(NXSetFilterCondition(sort, NXMakeNewConditionFromString(Api("effort > 2"))), 0);
    const ApiStrings names({"name", "effort"});
    NXCURHDL_HDLS* cursor =
        NXCreateCursor(root_, Api("Task"), names.data(), names.size(), Api("ByName"), sort);
    // The sort handle may go before the cursor is used: the rows read below are still filtered.
    NXReleaseSortHandle(sort);
    ASSERT_NE(cursor, nullptr) << NXGetLastCursorError();
    EXPECT_EQ(Rows(cursor), (Strings{"Plan|3", "Test|8", "Write|5"}));

    struct Case {
        const char* what;
        INT effort;
        int code;
    };
    for (const Case& c : {Case{"kept by the filter", 7, 0},
                          Case{"left out by the filter", 1, NXRC_RECORD_NOT_IN_CURSOR}}) {
        SCOPED_TRACE(c.what);
        const RecordFieldEx values[] = {{Api("name"), NXFT_STRING, {.text = Api("New")}, 0},
                                        {Api("effort"), NXFT_INT, {.intValue = c.effort}, 0}};
        LONG id = 0;
        EXPECT_EQ(NXInsertNewRecord(cursor, values, 2, Api(""), &id), c.code);
        ASSERT_NE(id, 0);
        // The object is fetched by its id through the transaction, not the cursor, which proves
        // that it was made even when the filter hides it. An effort of 1 fails "effort > 2", while
        // 7 passes.
        NXOBJHDL_HDLS* made = NXGetObject(root_, id);
        ASSERT_NE(made, nullptr);
        RecordField effort{};
        ASSERT_EQ(NXGetValue(made, Api("effort"), &effort), 0);
        EXPECT_EQ(effort.value.intValue, c.effort);
        NXReleaseObject(made);
    }
}

// Filters of a thousand terms, which the condition's SQL form writes with
// every AND and OR in parentheses of its own, select what they say.
TEST_F(CursorStoreTest, FiltersOfAThousandTermsSelectTheirObjects) {
    std::string misses;
    std::string someMisses;
    std::string bounds;
    for (int i = 0; i < 1000; ++i) {
        misses += "number = " + std::to_string(5000 + i) + " OR ";
        if (i < 500) {
            someMisses += "number = " + std::to_string(5000 + i) + " OR ";
            bounds += "number > " + std::to_string(-i) + " AND ";
        }
    }
    // The numbers from 5000 up match no item, so in the first case the last of 1001 terms alone
    // selects 7. In the second, the bounds run from "number > 0" to "number > -499"; the first is
    // the tightest and with "number < 3" leaves 1 and 2. Each built string ends in an operator and
    // needs a closing term.
    const std::pair<std::string, Strings> cases[] = {
        {misses + "number = 7", {"7"}},
        {"(" + someMisses + "number = 7) OR (" + bounds + "number < 3)", {"1", "2", "7"}},
    };
    for (const auto& [condition, expected] : cases) {
        NXSORTHDL_HDLS* sort = NXGetNewSortHandle();
        ASSERT_EQ(NXSetFilterCondition(sort, NXMakeNewConditionFromString(Api(condition.c_str()))),
                  0);
        const ApiStrings names({"number"});
        NXCURHDL_HDLS* cursor =
            NXCreateCursor(root_, Api("Item"), names.data(), names.size(), Api("ByNumber"), sort);
        NXReleaseSortHandle(sort);
        ASSERT_NE(cursor, nullptr) << NXGetLastCursorError();
        EXPECT_EQ(Rows(cursor), expected) << condition.substr(0, 40);
        NXReleaseCursor(cursor);
    }
}

TEST_F(CursorStoreTest, AFieldTheClassLacksIsRefusedByTheServer) {
    const ApiStrings names({"name", "colour"});
    EXPECT_EQ(NXCreateCursor(root_, Api("Task"), names.data(), names.size(), Api(""), nullptr),
              nullptr);
    // The code is kept before another cursor call can replace it, and the change of fields below
    // must be refused with the same one.
    const int refused = NXGetLastCursorError();
    EXPECT_NE(refused, 0);
    NXCURHDL_HDLS* cursor = Open(root_, "Task", {"name"});
    EXPECT_EQ(NXChangeCursorFields(cursor, names.size(), names.data()), refused);
    // The cursor keeps its fields.
    EXPECT_EQ(Rows(cursor).size(), 4u);
}

TEST_F(CursorStoreTest, AnObjectReadAfterItsCursorMovedOnHasItsOwnValues) {
    NXCURHDL_HDLS* cursor = Open(root_, "Task", {"name"}, "ByName");
    ASSERT_EQ(NXGotoFirst(cursor), 0);
    NXOBJHDL_HDLS* plan = NXGetCurrentObjectPtr(cursor);
    ASSERT_EQ(NXGotoNext(cursor), 0);
    RecordField value{};
    ASSERT_EQ(NXGetValue(plan, Api("name"), &value), 0);
    EXPECT_EQ(sqlmwtest::Text(value.value.text), "Plan");
    // Effort was not among the cursor's fields, so this value has to come from the object itself
    // and not from the row.
    ASSERT_EQ(NXGetValue(plan, Api("effort"), &value), 0);
    EXPECT_EQ(value.value.intValue, 3);
    // The second row is Ship. Its handle names the object's own class, Milestone, although the
    // cursor was opened on Task.
    EXPECT_EQ(sqlmwtest::Text(NXGetObjectTable(NXGetCurrentObjectPtr(cursor))), "Milestone");
}

TEST_F(CursorStoreTest, AChildCursorFindsItsRecordsAndItsFirstMatch) {
    const ApiStrings names({"name"});
    NXCURHDL_HDLS* cursor =
        NXCreateChildCursor(1, root_, Api("tasks"), Api(""), names.data(), names.size(), nullptr);
    ASSERT_NE(cursor, nullptr) << NXGetLastCursorError();
    EXPECT_EQ(Rows(cursor), (Strings{"Plan", "Ship", "Write"}));
    // More rows than a window: the record ids come from a query of their
    // own, from the same parent.
    ASSERT_EQ(NXSetFetchBuffer(cursor, 1), 0);
    // Positions follow the cursor's order and not the ids: 100 is Write, the last of the three
    // rows. Record 102 is a task as well, but not one of this parent's, so the search for it below
    // fails.
    EXPECT_EQ(NXGotoRecordID(cursor, 100), 0);
    EXPECT_EQ(NXGetCurrentRecordPos(cursor), 2);
    EXPECT_EQ(NXGotoRecordID(cursor, 102), NXRC_CURSOR_EOF);
    EXPECT_EQ(NXCursorIDCompare(cursor, 103, 101), NXCMP_AFTER);

    // Plan comes first and its effort of 3 is below 5, so it is the test on done that passes it
    // over in favour of Ship. The condition may name fields that the cursor does not read.
    EXPECT_EQ(
        NXGotoFirstMatch(cursor, NXMakeNewConditionFromString(Api("effort < 5 AND done = 0"))), 0);
    EXPECT_EQ(NXGetCurrentRecordID(cursor), 103);
    EXPECT_EQ(NXGotoFirstMatch(cursor, NXMakeNewConditionFromString(Api("effort > 50"))),
              NXRC_CURSOR_EOF);
}

TEST_F(CursorStoreTest, AClientsOwnSelectReturnsItsRowsThroughACursor) {
    NXSQLSTMTHDL_HDLS* statement = NXSQLPrepare(
        root_, Api("SELECT name, effort FROM Task WHERE effort > :Least ORDER BY effort DESC"));
    ASSERT_NE(statement, nullptr);
    // The parameter is bound by its name without the colon that marks it in the statement. With 2
    // as the bound, Ship with an effort of 1 is left out.
    const RecordFieldEx least{Api("Least"), NXFT_INT, {.intValue = 2}, 0};
    ASSERT_EQ(NXSQLBind(statement, &least, 1), 0);
    NXCURHDL_HDLS* cursor = nullptr;
    ASSERT_EQ(NXSQLExecute(statement, &cursor, nullptr), 0);
    ASSERT_NE(cursor, nullptr);
    EXPECT_EQ(Rows(cursor), (Strings{"Test|8", "Write|5", "Plan|3"}));
    EXPECT_EQ(NXGetCount(cursor), 3);

    // Run again with another value: the same cursor reads the new rows.
    const RecordFieldEx more{Api("Least"), NXFT_INT, {.intValue = 6}, 0};
    ASSERT_EQ(NXSQLBind(statement, &more, 1), 0);
    // No cursor is asked for this time, as the one from the first run stays in use. Of the efforts
    // 8, 5 and 3, 8 alone is above 6.
    ASSERT_EQ(NXSQLExecute(statement, nullptr, nullptr), 0);
    EXPECT_EQ(Rows(cursor), (Strings{"Test|8"}));
    NXSQLReleaseStmt(statement);

    // A statement that changes objects runs in the transaction too.
    UINT changed = 0;
    statement = NXSQLExecuteRequest(root_, Api("UPDATE Task SET effort = 4 WHERE effort < 4"),
                                    nullptr, &changed);
    ASSERT_NE(statement, nullptr);
    // Plan with 3 and Ship with 1 are below 4; Write with 5 and Test with 8 are not touched.
    EXPECT_EQ(changed, 2u);
    NXSQLReleaseStmt(statement);
    // The server refuses a class it does not have.
    EXPECT_EQ(NXSQLExecuteRequest(root_, Api("SELECT name FROM Planet"), nullptr, nullptr),
              nullptr);
}

}  // namespace
