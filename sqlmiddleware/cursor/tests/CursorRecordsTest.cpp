// A cursor's current row through the client API against the stand-in: its
// record and the ring of pools that keeps records, the object handle of the
// row, and the writes through the cursor with where each leaves it.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "NXApi.h"
#include "cursor/NXCURHDLImpl.h"
#include "testing/CursorFixture.h"
#include "testing/TestDoubles.h"

namespace {

using sqlmwtest::Api;
using sqlmwtest::FieldTexts;
using sqlmwtest::Text;
using Strings = std::vector<std::string>;

// Runs reads, object handles and writes through one cursor over five tasks with the fields name,
// effort and done. SetUp makes the tasks and opens the cursor for each test, so ids_[n] is the
// record id of row n until a test removes or inserts something. Tests act through the client API
// on the cursor and, where a change should come from elsewhere, on the served table directly. The
// cursor shows such a change once it has been run again.
class CursorRecordsTest : public sqlmwtest::CursorTest {
  protected:
    void SetUp() override {
        CursorTest::SetUp();
        ServeTaskCursor({"name", "effort", "done"});
        ids_ = AddTasks(5);
        cursor_ = OpenTasks({"name", "effort", "done"});
        ASSERT_NE(cursor_, nullptr) << NXGetLastCursorError();
    }

    // The current row's record id and fields.
    std::pair<LONG, Strings> Current() {
        RecordInfo record{};
        const int code = NXGetCurrentValues(cursor_, &record);
        // A failed read puts the negated code where the id would be: the end of the cursor, 1011,
        // shows as -1011 and cannot pass for a record id.
        return {code == 0 ? record.recordId : -code, FieldTexts(record)};
    }

    // The type tag and the union member have to agree: NXFT_STRING goes with text here, NXFT_INT
    // with intValue below.
    static RecordFieldEx TextField(const char* name, const char* value) {
        return {Api(name), NXFT_STRING, {.text = Api(value)}, 0};
    }
    static RecordFieldEx IntField(const char* name, INT value) {
        return {Api(name), NXFT_INT, {.intValue = value}, 0};
    }

    std::vector<LONG> ids_;
    NXCURHDL_HDLS* cursor_ = nullptr;
};

TEST_F(CursorRecordsTest, ARecordHoldsTheFieldsAskedForAndTheRowsRecordId) {
    // This changes the table behind the cursor, which may still hold the row as first read. The
    // call without values below writes no field; it runs the cursor again, and row 2 then reads
    // true.
    table_.Update(ids_[2], "done", SQLValue(true));
    // The rows as they are now.
    ASSERT_EQ(NXSetCurrentValues(cursor_, nullptr, 0), 0);
    ASSERT_EQ(NXGoto(cursor_, 2), 0);
    RecordInfo record{};
    ASSERT_EQ(NXGetCurrentValues(cursor_, &record), 0);
    EXPECT_EQ(record.recordId, ids_[2]);
    ASSERT_EQ(record.fieldCount, 3u);
    EXPECT_EQ(record.fields[0].type, NXFT_STRING);
    EXPECT_EQ(FieldTexts(record), (Strings{"task-2", "2", "true"}));
    // A field without a value is a null.
    ASSERT_EQ(NXGoto(cursor_, 3), 0);
    EXPECT_EQ(Current(), (std::pair<LONG, Strings>{ids_[3], {"task-3", "3", "<null>"}}));
}

TEST_F(CursorRecordsTest, PastTheLastRowTheLastRowIsReadButNoNextRecord) {
    ASSERT_EQ(NXGotoLast(cursor_), 0);
    EXPECT_EQ(NXGotoNext(cursor_), NXRC_CURSOR_EOF);
    EXPECT_EQ(Current().first, ids_[4]);
    RecordInfo record{};
    // The record is reset on failure instead of keeping what it held: the id becomes -1, although
    // it went in as 0, and there are no fields to follow.
    EXPECT_EQ(NXGetNextRecord(cursor_, &record), NXRC_CURSOR_EOF);
    EXPECT_EQ(record.recordId, -1);
    EXPECT_EQ(record.fieldCount, 0u);
    EXPECT_EQ(record.fields, nullptr);
    ASSERT_EQ(NXGotoFirst(cursor_), 0);
    EXPECT_EQ(NXGetPreviousRecord(cursor_, &record), NXRC_CURSOR_EOF);
    EXPECT_EQ(record.recordId, -1);
}

TEST_F(CursorRecordsTest, ACursorThatLeftEveryRowReadsNoRowAtAll) {
    ASSERT_EQ(NXGoto(cursor_, 3), 0);
    struct Case {
        const char* what;
        std::function<int()> move;
    };
    // Five rows take the positions 0 to 4, so 5 is the first position past the end and 40 one far
    // beyond it. Unlike NXGotoNext on the last row, NXGoto gives up the current row when it fails.
    const Case cases[] = {
        {"a position past the last row", [&] { return NXGoto(cursor_, 40); }},
        {"the last row's next but one", [&] { return NXGoto(cursor_, 5); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(c.move(), NXRC_CURSOR_EOF);
        // Not the values of the row it stood on before.
        RecordInfo record{};
        EXPECT_EQ(NXGetCurrentValues(cursor_, &record), NXRC_CURSOR_EOF);
        EXPECT_EQ(record.recordId, -1);
        EXPECT_EQ(record.fields, nullptr);
        EXPECT_EQ(NXGetCurrentRecordID(cursor_), -1);
        EXPECT_EQ(NXGetCurrentObjectPtr(cursor_), nullptr);
        // Back on a real row, so that the next case again has old values that could wrongly show
        // through.
        ASSERT_EQ(NXGoto(cursor_, 3), 0);
    }
}

TEST_F(CursorRecordsTest, ARecordOutParameterThatIsMissingIsRefused) {
    ASSERT_EQ(NXGotoFirst(cursor_), 0);
    const std::function<int()> reads[] = {
        [&] { return NXGetCurrentValues(cursor_, nullptr); },
        [&] { return NXGetNextRecord(cursor_, nullptr); },
        [&] { return NXGetPreviousRecord(cursor_, nullptr); },
    };
    for (const auto& read : reads) {
        // NXGetNextRecord is the telling case: if it moved before checking its pointer, the
        // position below would be 1 and not 0.
        EXPECT_EQ(read(), NXRC_UNDEFINED_ERROR);
        // Nothing moved.
        EXPECT_EQ(NXGetCurrentRecordPos(cursor_), 0);
    }
}

TEST_F(CursorRecordsTest, ARecordLastsThrough31CallsOfTheThreeRecordRowsAndGoesWithThe32nd) {
    ASSERT_EQ(NXGoto(cursor_, 2), 0);
    RecordInfo kept{};
    ASSERT_EQ(NXGetCurrentValues(cursor_, &kept), 0);
    NXMemPoolV& ring = NXCURHDLImpl::RecordPools();
    // A record does not say which pool it lives in, so the pool is found by the address of its
    // fields.
    const NXMemPool* home = ring.PoolHolding(kept.fields);
    ASSERT_NE(home, nullptr);
    // The three rows share one ring: 31 calls of them together, none of
    // which takes the kept record's pool.
    for (int call = 0; call < 31; ++call) {
        RecordInfo other{};
        // Next, current and previous in turn walk from row 2 to 3, read 3 and go back to 2. The
        // cursor never reaches an end, so every call succeeds and takes a pool.
        const int code = call % 3 == 0   ? NXGetNextRecord(cursor_, &other)
                         : call % 3 == 1 ? NXGetCurrentValues(cursor_, &other)
                                         : NXGetPreviousRecord(cursor_, &other);
        ASSERT_EQ(code, 0) << call;
        EXPECT_NE(ring.PoolHolding(other.fields), home) << call;
    }
    EXPECT_EQ(ring.PoolHolding(kept.fields), home);
    EXPECT_EQ(kept.recordId, ids_[2]);
    EXPECT_EQ(FieldTexts(kept), (Strings{"task-2", "2", "<null>"}));
    // The 32nd takes that pool, which frees what it held.
    RecordInfo last{};
    ASSERT_EQ(NXGetCurrentValues(cursor_, &last), 0);
    // From here on kept.fields points at memory that has been freed, which is why the checks on
    // the kept record come before this call.
    EXPECT_EQ(ring.PoolHolding(last.fields), home);
}

TEST_F(CursorRecordsTest, AnObjectOfTheRowIsANewHandleEachTimeAndGoesWithTheCursor) {
    ASSERT_EQ(NXGoto(cursor_, 1), 0);
    NXOBJHDL_HDLS* first = NXGetCurrentObjectPtr(cursor_);
    NXOBJHDL_HDLS* second = NXGetCurrentObjectPtr(cursor_);
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, nullptr);
    EXPECT_NE(first, second);
    EXPECT_EQ(NXGetRecordID(first), ids_[1]);
    EXPECT_EQ(NXGetRecordID(second), ids_[1]);
    EXPECT_EQ(Text(NXGetObjectTable(first)), "Task");
    // The first handle is released by itself and the second is left to the cursor. Once the cursor
    // is released, the second no longer names an object and its id reads as -1.
    EXPECT_EQ(NXReleaseObject(first), 0);
    EXPECT_EQ(NXReleaseCursor(cursor_), 0);
    EXPECT_EQ(NXGetRecordID(second), -1);
}

TEST_F(CursorRecordsTest, SettingValuesWritesTheRowsObjectAndStaysOnItsRecord) {
    ASSERT_EQ(NXGoto(cursor_, 2), 0);
    const RecordFieldEx values[] = {TextField("name", "renamed"), IntField("effort", 42)};
    Standin().Log().Clear();
    ASSERT_EQ(NXSetCurrentValues(cursor_, values, 2), 0);
    EXPECT_EQ(Current(), (std::pair<LONG, Strings>{ids_[2], {"renamed", "42", "<null>"}}));
    // One UPDATE for both, then the cursor's SELECT again.
    int updates = 0;
    for (const std::string& text : Texts()) {
        // rfind with start 0 matches at the beginning of the text alone, so this counts statements
        // that open with the UPDATE. Two fields written one by one would give 2.
        updates += text.rfind("UPDATE {:TrnName}.Task SET ", 0) == 0 ? 1 : 0;
    }
    EXPECT_EQ(updates, 1);

    // A field the class does not have writes nothing and leaves the cursor.
    const RecordFieldEx unknown[] = {IntField("colour", 1)};
    EXPECT_EQ(NXSetCurrentValues(cursor_, unknown, 1), NXRC_UNDEFINED_ERROR);
    EXPECT_EQ(Current().first, ids_[2]);
}

TEST_F(CursorRecordsTest, RunningAgainPutsTheCursorBackOnItsRecordElseItsPositionElseTheFirstRow) {
    struct Case {
        const char* what;
        LONG standOn;
        // What changes on the server meanwhile: an index of ids_ removed.
        int removed;
        // Where the cursor stands afterwards.
        LONG position;
        // An index of ids_ like the two above, not the id itself.
        LONG recordId;
    };
    // The removals add up from case to case. Without 0 the rows are 1, 2, 3, 4 and record 2 is at
    // position 1. Without 2 they are 1, 3, 4, and position 1 holds 3. Record 4 then stands at
    // position 2; without it just 1 and 3 are left, so the cursor falls back to position 0.
    const Case cases[] = {
        {"a row before it went: the same record", 2, 0, 1, 2},
        {"its record went: the same position", 2, 2, 1, 3},
        {"its record and position went: the first row", 4, 4, 0, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_EQ(NXGotoRecordID(cursor_, ids_[c.standOn]), 0);
        ASSERT_TRUE(table_.Remove(ids_[c.removed]));
        EXPECT_EQ(NXSetCurrentValues(cursor_, nullptr, 0), 0);
        EXPECT_EQ(NXGetCurrentRecordPos(cursor_), c.position);
        EXPECT_EQ(NXGetCurrentRecordID(cursor_), ids_[c.recordId]);
    }
}

TEST_F(CursorRecordsTest, ANewRecordIsWrittenAndFoundInTheCursorRunAgain) {
    const RecordFieldEx values[] = {TextField("name", "new"), IntField("effort", 9)};
    LONG newId = 0;
    ASSERT_EQ(NXInsertNewRecord(cursor_, values, 2, Api(""), &newId), 0);
    EXPECT_GT(newId, ids_.back());
    EXPECT_EQ(Current(), (std::pair<LONG, Strings>{newId, {"new", "9", "<null>"}}));
    EXPECT_EQ(NXGetCount(cursor_), 6);

    struct Case {
        const char* what;
        const char* className;
        int code;
        bool reportsId;
    };
    // A code other than 0 does not mean that nothing was made: the Person exists and its id is
    // reported, though a cursor over tasks cannot stand on it.
    const Case cases[] = {
        {"an object the cursor does not hold: its id still comes back", "Person",
         NXRC_RECORD_NOT_IN_CURSOR, true},
        {"a subclass the cursor holds", "Milestone", 0, true},
        {"an unknown class makes nothing", "Planet", NXRC_UNDEFINED_ERROR, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        LONG id = 0;
        EXPECT_EQ(NXInsertNewRecord(cursor_, nullptr, 0, Api(c.className), &id), c.code);
        EXPECT_EQ(id != 0, c.reportsId);
        // For the unknown class the id is still 0, and the table must have no object under it
        // either.
        EXPECT_EQ(table_.Has(id), c.reportsId);
    }
    // The new id may be left out.
    EXPECT_EQ(NXInsertNewRecord(cursor_, nullptr, 0, Api(""), nullptr), 0);
}

TEST_F(CursorRecordsTest, DeletingTheCurrentRecordLeavesTheCursorOnTheRowThatFollowed) {
    ASSERT_EQ(NXGoto(cursor_, 1), 0);
    ASSERT_EQ(NXDeleteCurrentRecord(cursor_), 0);
    EXPECT_FALSE(table_.Has(ids_[1]));
    // The deleted record cannot be found again, so the position decides: 1 now holds what was row
    // 2.
    EXPECT_EQ(NXGetCurrentRecordPos(cursor_), 1);
    EXPECT_EQ(NXGetCurrentRecordID(cursor_), ids_[2]);

    // Deleted meanwhile by someone else: the server deletes nothing.
    ASSERT_TRUE(table_.Remove(ids_[2]));
    // The cursor still stands on the removed row from its last run, so the DELETE is sent but
    // finds no object, and that counts as an error.
    EXPECT_EQ(NXDeleteCurrentRecord(cursor_), NXRC_UNDEFINED_ERROR);
}

TEST_F(CursorRecordsTest, ADeleteTheServerRefusesLeavesTheRowAndTheCursor) {
    Engine().Register(u"DELETE FROM {:TrnName}.Task WHERE id = :ObjID", sqlmwtest::Failing(4712));
    ASSERT_EQ(NXGoto(cursor_, 1), 0);
    // The server's own code comes back unchanged, unlike the general error for a DELETE that finds
    // no object.
    EXPECT_EQ(NXDeleteCurrentRecord(cursor_), 4712);
    EXPECT_TRUE(table_.Has(ids_[1]));
    EXPECT_EQ(NXGetCurrentRecordID(cursor_), ids_[1]);
}

}  // namespace
