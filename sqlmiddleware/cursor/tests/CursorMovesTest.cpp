// A cursor's moves through the client API against the stand-in: where each
// lands and what it answers at the ends, the fetches each makes, the id map
// and the first-match search.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "NXApi.h"
#include "SQLCLIProtocol.h"
#include "cursor/NXCURHDLImpl.h"
#include "errors/NXErrors.h"
#include "testing/CursorFixture.h"
#include "testing/TestDoubles.h"

namespace {

using sqlmwtest::Api;
using sqlmwtest::ApiStrings;
using sqlmwtest::FieldTexts;
using sqlmwtest::LongValue;
using sqlmwtest::Text;
using sqlmwtest::TextValue;
using Fetch = std::pair<ULONG, ULONG>;

class CursorRowsTest : public sqlmwtest::CursorTest {
  protected:
    void SetUp() override {
        CursorTest::SetUp();
        ServeTaskCursor({"name", "effort"});
    }

    // A cursor over `count` new tasks with the fields name and effort.
    NXCURHDL_HDLS* TasksCursor(int count) {
        ids_ = AddTasks(count);
        NXCURHDL_HDLS* cursor = OpenTasks({"name", "effort"});
        EXPECT_NE(cursor, nullptr) << NXGetLastCursorError();
        return cursor;
    }

    static LONG IdOf(const RecordInfo& record) { return record.recordId; }

    std::vector<LONG> ids_;
};

TEST_F(CursorRowsTest, AWindowOf100VisitsAThousandObjectsOnceEachWayWithOneFetchAWindow) {
    NXCURHDL_HDLS* cursor = TasksCursor(1000);
    ASSERT_EQ(NXSetFetchBuffer(cursor, 100), 0);
    Standin().Log().Clear();

    std::vector<LONG> forward;
    RecordInfo record{};
    ASSERT_EQ(NXGotoFirst(cursor), 0);
    ASSERT_EQ(NXGetCurrentValues(cursor, &record), 0);
    forward.push_back(IdOf(record));
    int code = 0;
    while ((code = NXGetNextRecord(cursor, &record)) == 0) {
        forward.push_back(IdOf(record));
    }
    EXPECT_EQ(code, NXRC_CURSOR_EOF);
    EXPECT_EQ(forward, ids_);

    // The cursor stays on the last row, which is the first one back.
    std::vector<LONG> backward;
    ASSERT_EQ(NXGetCurrentValues(cursor, &record), 0);
    backward.push_back(IdOf(record));
    while ((code = NXGetPreviousRecord(cursor, &record)) == 0) {
        backward.push_back(IdOf(record));
    }
    EXPECT_EQ(code, NXRC_CURSOR_EOF);
    EXPECT_EQ(backward, std::vector<LONG>(ids_.rbegin(), ids_.rend()));

    // The execution brought the first window; forward each window is
    // fetched once, the empty one past the end shows the end, and the last
    // row is fetched again to stand on it.  Backward each window is fetched
    // from its start once.
    std::vector<Fetch> expected;
    for (ULONG row = 100; row <= 900; row += 100) {
        expected.emplace_back(row, 100);
    }
    expected.emplace_back(1000, 100);
    expected.emplace_back(999, 100);
    for (LONG row = 900; row >= 0; row -= 100) {
        expected.emplace_back(static_cast<ULONG>(row), 100);
    }
    EXPECT_EQ(Fetches(), expected);
    EXPECT_EQ(NXReleaseCursor(cursor), 0);
}

TEST_F(CursorRowsTest, MovesAnswerWhereTheyLandAndStayPutAtTheEnds) {
    NXCURHDL_HDLS* cursor = TasksCursor(5);
    struct Step {
        const char* what;
        std::function<int()> move;
        int code;
        // The position afterwards; -1 for none.
        LONG position;
    };
    const Step steps[] = {
        {"first", [&] { return NXGotoFirst(cursor); }, 0, 0},
        {"previous on the first row", [&] { return NXGotoPrevious(cursor); }, 1011, 0},
        {"to position 3", [&] { return NXGoto(cursor, 3); }, 0, 3},
        {"previous", [&] { return NXGotoPrevious(cursor); }, 0, 2},
        {"last", [&] { return NXGotoLast(cursor); }, 0, 4},
        {"next past the last row", [&] { return NXGotoNext(cursor); }, 1011, 4},
        {"to the record id of the second row", [&] { return NXGotoRecordID(cursor, ids_[1]); }, 0,
         1},
        {"record id 0", [&] { return NXGotoRecordID(cursor, 0); }, 1011, 1},
        {"record id -1", [&] { return NXGotoRecordID(cursor, -1); }, 1011, 1},
        {"to a position past the last row", [&] { return NXGoto(cursor, 5); }, 1011, -1},
        {"previous without a current row", [&] { return NXGotoPrevious(cursor); }, 1011, -1},
        {"to a negative position", [&] { return NXGoto(cursor, -1); }, 1011, -1},
        {"next from no row starts again", [&] { return NXGotoNext(cursor); }, 0, 0},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.what);
        EXPECT_EQ(step.move(), step.code);
        EXPECT_EQ(NXGetCurrentRecordPos(cursor), step.position);
        EXPECT_EQ(NXGetCurrentRecordID(cursor), step.position >= 0 ? ids_[step.position] : -1);
    }
}

TEST_F(CursorRowsTest, AnEmptyCursorHasNoRowToMoveToOrRead) {
    NXCURHDL_HDLS* cursor = OpenTasks({"name", "effort"});
    ASSERT_NE(cursor, nullptr);
    EXPECT_EQ(NXGetCount(cursor), 0);
    EXPECT_EQ(NXGotoFirst(cursor), NXRC_CURSOR_EOF);
    EXPECT_EQ(NXGotoLast(cursor), NXRC_CURSOR_EOF);
    EXPECT_EQ(NXGotoNext(cursor), NXRC_CURSOR_EOF);
    RecordInfo record{};
    EXPECT_EQ(NXGetCurrentValues(cursor, &record), NXRC_CURSOR_EOF);
    EXPECT_EQ(record.recordId, -1);
    EXPECT_EQ(record.fields, nullptr);
    EXPECT_EQ(NXGetCurrentObjectPtr(cursor), nullptr);
    EXPECT_EQ(NXDeleteCurrentRecord(cursor), NXRC_UNDEFINED_ERROR);
}

TEST_F(CursorRowsTest, GoingBackFromRow250MovesToTheStartOfItsWindowFirst) {
    NXCURHDL_HDLS* cursor = TasksCursor(300);
    ASSERT_EQ(NXSetFetchBuffer(cursor, 100), 0);
    ASSERT_EQ(NXGoto(cursor, 250), 0);
    Standin().Log().Clear();
    ASSERT_EQ(NXGotoPrevious(cursor), 0);
    EXPECT_EQ(NXGetCurrentRecordPos(cursor), 249);
    EXPECT_EQ(NXGetCurrentRecordID(cursor), ids_[249]);
    EXPECT_EQ(Fetches(), (std::vector<Fetch>{{200, 100}}));
    // The rows 200 to 248 are in that window now.
    ASSERT_EQ(NXGotoPrevious(cursor), 0);
    EXPECT_TRUE(Fetches().size() == 1);
}

TEST_F(CursorRowsTest, TheFetchWindowIsTheCursorsAndOutlivesAChangeOfFields) {
    ServeTaskCursor({"effort"});
    NXCURHDL_HDLS* cursor = TasksCursor(300);
    ASSERT_EQ(NXSetFetchBuffer(cursor, 7), 0);
    Standin().Log().Clear();
    // The execution brought the first window in the connection's default.
    ASSERT_EQ(NXGoto(cursor, 99), 0);
    ASSERT_EQ(NXGoto(cursor, 150), 0);
    EXPECT_EQ(Fetches(), (std::vector<Fetch>{{150, 7}}));

    const ApiStrings effort({"effort"});
    ASSERT_EQ(NXChangeCursorFields(cursor, effort.size(), effort.data()), 0);
    EXPECT_EQ(ExecutionWindows().back(), 7u);
    RecordInfo record{};
    ASSERT_EQ(NXGotoFirst(cursor), 0);
    ASSERT_EQ(NXGetCurrentValues(cursor, &record), 0);
    EXPECT_EQ(FieldTexts(record), std::vector<std::string>{"0"});

    struct Case {
        UINT rows;
        int code;
    };
    // 0 takes the connection's default; a count that reads as negative is
    // refused rather than asked of the server.
    for (const Case& c : {Case{0, 0}, Case{1, 0}, Case{0xFFFFFFFF, -2}, Case{0x80000000, -2}}) {
        SCOPED_TRACE(c.rows);
        EXPECT_EQ(NXSetFetchBuffer(cursor, c.rows), c.code);
    }
    Standin().Log().Clear();
    ASSERT_EQ(NXGoto(cursor, 20), 0);
    EXPECT_EQ(Fetches(), (std::vector<Fetch>{{20, 1}}));
}

TEST_F(CursorRowsTest, ARecordIdIsFoundFromTheRowsVisitedOrByFillingTheMap) {
    struct Case {
        const char* what;
        UINT window;
        // The windows of the executions that the search makes.
        std::vector<ULONG> executions;
    };
    const Case cases[] = {
        {"all rows in one window: the cursor's own rows", 100, {}},
        {"more rows than a window: the ids alone, 500 a fetch", 5, {500}},
    };
    ids_ = AddTasks(20);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        NXCURHDL_HDLS* cursor = OpenTasks({"name", "effort"});
        ASSERT_EQ(NXSetFetchBuffer(cursor, c.window), 0);
        ASSERT_EQ(NXGoto(cursor, 3), 0);
        Standin().Log().Clear();
        EXPECT_EQ(NXGotoRecordID(cursor, ids_[17]), 0);
        EXPECT_EQ(NXGetCurrentRecordPos(cursor), 17);
        EXPECT_EQ(NXGotoRecordID(cursor, 999999), NXRC_CURSOR_EOF);
        EXPECT_EQ(NXGetCurrentRecordPos(cursor), 17);
        EXPECT_EQ(ExecutionWindows(), c.executions);
        // Once whole, the map answers without the server.
        Standin().Log().Clear();
        EXPECT_EQ(NXGotoRecordID(cursor, ids_[2]), 0);
        EXPECT_EQ(NXGotoRecordID(cursor, 12345), NXRC_CURSOR_EOF);
        EXPECT_EQ(ExecutionWindows(), std::vector<ULONG>{});
        NXReleaseCursor(cursor);
    }
}

TEST_F(CursorRowsTest, RecordIdsCompareByTheirPlaceInTheCursor) {
    NXCURHDL_HDLS* cursor = TasksCursor(4);
    struct Case {
        LONG first;
        LONG second;
        NXCompare expected;
    };
    Standin().Log().Clear();
    // Equal ids are the same row without asking anything, rows or not.
    EXPECT_EQ(NXCursorIDCompare(cursor, 777, 777), NXCMP_SAME);
    EXPECT_TRUE(Standin().Log().Requests().empty());
    for (const Case& c :
         {Case{ids_[0], ids_[3], NXCMP_BEFORE}, Case{ids_[2], ids_[1], NXCMP_AFTER},
          Case{ids_[1], 777, NXCMP_NOT_COMPARABLE}, Case{-1, ids_[0], NXCMP_NOT_COMPARABLE}}) {
        SCOPED_TRACE(std::to_string(c.first) + " " + std::to_string(c.second));
        EXPECT_EQ(NXCursorIDCompare(cursor, c.first, c.second), c.expected);
    }
}

TEST_F(CursorRowsTest, TheFirstMatchConsumesItsConditionOnceTheCursorHasARow) {
    NXCURHDL_HDLS* cursor = TasksCursor(25);
    struct Case {
        const char* what;
        const char* condition;
        int code;
        // The position afterwards.
        LONG position;
        // The windows of the executions the search makes.
        std::vector<ULONG> executions;
    };
    const Case cases[] = {
        {"a matching row", "effort = 7", 0, 7, {1}},
        // The search leaves the cursor on its first row.
        {"no row matches", "effort = 12", NXRC_CURSOR_EOF, 0, {1}},
        {"no condition: the first row", nullptr, 0, 0, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_EQ(NXGoto(cursor, 20), 0);
        NXCONDITION_HDLS* condition =
            c.condition != nullptr ? NXMakeNewConditionFromString(Api(c.condition)) : nullptr;
        Standin().Log().Clear();
        EXPECT_EQ(NXGotoFirstMatch(cursor, condition), c.code);
        EXPECT_EQ(NXGetCurrentRecordPos(cursor), c.position);
        EXPECT_EQ(ExecutionWindows(), c.executions);
        // The handle is gone: it reads as an unknown one.
        EXPECT_EQ(Text(NXGetConditionAsString(condition)), "");
    }
    // A condition no one holds is no "no condition": refused, the cursor
    // stays where it stands.
    ASSERT_EQ(NXGoto(cursor, 20), 0);
    EXPECT_EQ(NXGotoFirstMatch(cursor, sqlmwtest::Unknown<NXCONDITION_HDLS>()),
              NXRC_INVALID_ARGUMENT);
    EXPECT_EQ(NXGetCurrentRecordPos(cursor), 20);
}

// The condition is read as the search begins: another thread that releases
// it while the cursor goes back to its first row (a fetch, from row 1500
// with a window of 5) does not turn it into none, which would answer 0 on
// the first row.
TEST_F(CursorRowsTest, AConditionReleasedWhileTheCursorGoesToItsFirstRowIsStillSearchedFor) {
    NXCURHDL_HDLS* cursor = TasksCursor(2000);
    ASSERT_EQ(NXSetFetchBuffer(cursor, 5), 0);
    ASSERT_EQ(NXGoto(cursor, 1500), 0);
    NXCONDITION_HDLS* condition = NXMakeNewConditionFromString(Api("effort = 7"));
    ASSERT_NE(condition, nullptr);
    const std::atomic<bool>& released = ReleaseWhileAnswering(condition, MsgFetch);
    EXPECT_EQ(NXGotoFirstMatch(cursor, condition), 0);
    EXPECT_TRUE(released);
    EXPECT_EQ(NXGetCurrentRecordPos(cursor), 7);
    EXPECT_EQ(Text(NXGetConditionAsString(condition)), "");
}

TEST_F(CursorRowsTest, WithoutAFirstRowTheConditionStaysTheCallers) {
    NXCURHDL_HDLS* cursor = OpenTasks({"name", "effort"});
    ASSERT_NE(cursor, nullptr);
    NXCONDITION_HDLS* condition = NXMakeNewConditionFromString(Api("effort = 7"));
    EXPECT_EQ(NXGotoFirstMatch(cursor, condition), NXRC_CURSOR_EOF);
    EXPECT_NE(Text(NXGetConditionAsString(condition)), "");
    NXReleaseCondition(condition);
}

}  // namespace
