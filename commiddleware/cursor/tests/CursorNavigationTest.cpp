// Moving through a cursor's rows in one-call mode and in window mode, read
// from the face's journal: which batches a window asks for, which moves cost
// no call, and what comes back at the ends of the rows.
#include <gtest/gtest.h>

#include <algorithm>
#include <limits>
#include <string>
#include <vector>

#include "ComSupport.h"
#include "FaceTesting.h"
#include "NXDispatch.h"
#include "NXMiddlewareRows.h"
#include "cursor/APICursor_COM.h"
#include "object/tests/UnsendableValues.h"
#include "registry/APIManager.h"
#include "registry/Shared.h"

namespace {

using facetest::ServerCode;
using standin::dcom::FaceHooks;

// The two people already in the store and the 23 that the fixture adds; their positions run from 0
// to 24.
constexpr int kPeople = 25;

// Gives each test a filled Person table, a session, and cursors that it drives through their
// handles as a client would. The journal of the server face then shows what each move cost.
class CursorNavigationTest : public facetest::FaceTest {
  protected:
    CursorNavigationTest() {
        APIManager_COM::Instance();
        glbIsWide.store(true);
        // Ada and Bob are there already.
        for (int i = 3; i <= kPeople; ++i) {
            const std::u16string n(KCString::FromUTF8(std::to_string(i)).view());
            // Adds P3 to P25, each as old as its number, so the expected texts can be worked out:
            // P4 stands at position 3 and is 4 years old.
            Committed(u"INSERT INTO Person (name, age) VALUES ('P" + n + u"', " + n + u")");
        }
        session_ = LogIn(&root_);
        person_ = Tables(session_.Get())[0];
    }

    ~CursorNavigationTest() override {
        // The body of a destructor runs before the members go, so the client's cursors are
        // released while the table, session and transaction are still held.
        for (NXCURHDL_HDLS* cursor : opened_) {
            NXReleaseCursor_COM(cursor);
        }
    }

    // A cursor over every person, names and ages, ordered by record id.
    NXCURHDL_HDLS* Open(UINT fetchSize, IKvsTransaction* transaction = nullptr) {
        OLECHAR name[] = u"name";
        OLECHAR age[] = u"age";
        OLECHAR* fields[] = {name, age};
        VS_CursorSpec request{};
        request.fieldNames = {2, fields};
        com::Ptr<IKvsCursor> server;
        LONG rows = 0;
        // Opens in the given transaction, or in the root transaction when there is none. The
        // request names no filter and no sort fields, so every row comes back.
        EXPECT_EQ((transaction != nullptr ? transaction : root_.Get())
                      ->OpenCursor(person_.Get(), &request, &rows, server.Out()),
                  S_OK);
        KCSmartPtr<APICursor_COM> cursor(new APICursor_COM(nullptr, server.Get()));
        EXPECT_TRUE(cursor->IsValid());
        // The local pointer ends with this function; from here on the tests know the cursor by its
        // handle alone, and the destructor releases it through this list.
        opened_.push_back(cursor->GetHandle());
        EXPECT_EQ(NXSetFetchBuffer_COM(cursor->GetHandle(), fetchSize), 0);
        // Cleared last, so that a test's journal holds neither the opening nor the setting of the
        // fetch buffer.
        face_.Hooks().ClearJournal();
        return cursor->GetHandle();
    }

    // The journal's cursor calls.
    std::vector<std::string> CursorCalls() {
        std::vector<std::string> calls;
        for (const std::string& call : face_.Hooks().JournalTexts()) {
            if (call.rfind("IKvsCursor.", 0) == 0) {
                // The prefix has 11 characters, so "IKvsCursor.FetchBatch" becomes "FetchBatch".
                calls.push_back(call.substr(11));
            }
        }
        return calls;
    }

    // "id:name|age" of each row read forward (backward) from where the
    // cursor stands, until a read fails.
    static std::vector<std::string> ReadAll(NXCURHDL_HDLS* cursor, bool backward) {
        // The row on which the cursor stands is not part of the result, because each read moves
        // before it reads. At most 26 rows are collected, one more than exist, so a cursor that
        // repeats rows fails the size checks.
        std::vector<std::string> rows;
        RecordInfo record{};
        // A cursor that comes back to rows it read stops the test, not hangs it.
        while (rows.size() <= static_cast<std::size_t>(kPeople) &&
               (backward ? NXGetPreviousRecord_COM(cursor, &record)
                         : NXGetNextRecord_COM(cursor, &record)) == 0) {
            rows.push_back(TextOf(record));
        }
        return rows;
    }

    // Gives texts such as "1:Ada|36". A field that is not a string is printed through intValue, so
    // this suits integer fields only.
    static std::string TextOf(const RecordInfo& record) {
        std::string text = std::to_string(record.recordId) + ":";
        for (ULONG i = 0; i < record.fieldCount; ++i) {
            const RecordField& field = record.fields[i];
            text += (i == 0 ? "" : "|") + (field.type == NXFT_STRING
                                               ? KCString(field.value.text).AsUTF8()
                                               : std::to_string(field.value.intValue));
        }
        return text;
    }

    // Members are destroyed in reverse order of declaration: the table goes before the session,
    // and the session before the root transaction.
    com::Ptr<IKvsTransaction> root_;
    com::Ptr<IKvsSession> session_;
    com::Ptr<IKvsTable> person_;
    std::vector<NXCURHDL_HDLS*> opened_;
};

// Reads all rows forward and then backward at each fetch size and compares them with the rows of
// the first size. Sizes 0 and 1 ask the server row by row; from 2 on the rows come in batches.
TEST_F(CursorNavigationTest, EveryFetchSizeReadsTheSameRowsAndAWindowCostsOneBatchCall) {
    struct Case {
        UINT fetchSize;
        int batches;  // forward over every row; 0: one call per row
    };
    // The batch numbers are 25 divided by the fetch size, rounded up: 2 gives 13, 7 gives 4, and
    // 25 or more gives 1.
    const Case cases[] = {
        {0, 0}, {1, 0}, {2, 13}, {7, 4}, {25, 1}, {100, 1}, {0x7FFFFFFFu, 1},
    };
    std::vector<std::string> expected;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.fetchSize);
        NXCURHDL_HDLS* cursor = Open(c.fetchSize);
        RecordInfo first{};
        ASSERT_EQ(NXGotoFirst_COM(cursor), 0);
        ASSERT_EQ(NXGetCurrentValues_COM(cursor, &first), 0);
        std::vector<std::string> rows{TextOf(first)};
        for (const std::string& row : ReadAll(cursor, false)) {
            rows.push_back(row);
        }
        ASSERT_EQ(rows.size(), static_cast<std::size_t>(kPeople));
        EXPECT_EQ(rows.front(), "1:Ada|36");
        EXPECT_EQ(rows.back(), "33:P25|25");
        // The first case, read row by row, sets the rows that all later sizes must match.
        if (expected.empty()) {
            expected = rows;
        }
        EXPECT_EQ(rows, expected);
        std::vector<std::string> calls = CursorCalls();
        const auto batches = std::count(calls.begin(), calls.end(), "FetchBatch");
        if (c.batches == 0) {
            EXPECT_EQ(batches, 0);
            // The first row is read by NXGetCurrentValues, so 24 calls bring the other rows and
            // the 25th meets the end.
            EXPECT_EQ(std::count(calls.begin(), calls.end(), "ReadNext"), kPeople);
        } else {
            // The read past the last row asks for one batch more.
            EXPECT_EQ(batches, c.batches + 1);
            EXPECT_EQ(std::count(calls.begin(), calls.end(), "ReadNext"), 0);
        }
        // Backward from the last row.
        ASSERT_EQ(NXGotoLast_COM(cursor), 0);
        face_.Hooks().ClearJournal();
        const std::vector<std::string> back = ReadAll(cursor, true);
        // The cursor already stands on the last row, so only 24 rows come back, from expected[23]
        // down to expected[0].
        ASSERT_EQ(back.size(), static_cast<std::size_t>(kPeople - 1));
        EXPECT_EQ(back.front(), expected[kPeople - 2]);
        EXPECT_EQ(back.back(), expected.front());
        // The read that failed before the first row has left the cursor on that row.
        EXPECT_EQ(NXGetCurrentRecordPos_COM(cursor), 0);
    }
}

TEST_F(CursorNavigationTest, InsideTheWindowRecordIdsAndComparisonsCostNoCall) {
    // Positions 2 on hold record ids 9 + position.
    NXCURHDL_HDLS* cursor = Open(10);
    // Fetches positions 0 to 9, which hold the record ids 1, 2 and 11 to 18. The journal is
    // cleared afterwards, so this batch does not count below.
    ASSERT_EQ(NXGotoFirst_COM(cursor), 0);
    face_.Hooks().ClearJournal();
    EXPECT_EQ(NXGotoRecordID_COM(cursor, 15), 0);
    // Record id 15 is at position 6, since 9 + 6 = 15.
    EXPECT_EQ(NXGetCurrentRecordPos_COM(cursor), 6);
    EXPECT_EQ(NXGetCurrentRecordID_COM(cursor), 15);
    EXPECT_EQ(NXCursorIDCompare_COM(cursor, 15, 11), NXCMP_AFTER);
    EXPECT_EQ(NXCursorIDCompare_COM(cursor, 1, 15), NXCMP_BEFORE);
    // Id 33 is at position 24, outside the window, yet equal ids are answered without a call.
    EXPECT_EQ(NXCursorIDCompare_COM(cursor, 33, 33), NXCMP_SAME);
    EXPECT_EQ(CursorCalls(), std::vector<std::string>{});

    // Beyond the window the server answers.
    EXPECT_EQ(NXCursorIDCompare_COM(cursor, 33, 15), NXCMP_AFTER);
    EXPECT_EQ(NXGotoRecordID_COM(cursor, 30), 0);
    EXPECT_EQ(NXGetCurrentRecordPos_COM(cursor), 21);
    EXPECT_EQ(CursorCalls(), (std::vector<std::string>{"CompareRecords", "MoveToRecord"}));
}

// Changes, inserts and deletes through a cursor in a child transaction, once row by row and once
// with a window, then looks at the store after the commit. Both passes share the transaction, so
// the second starts from the rows the first one left.
TEST_F(CursorNavigationTest, ChangesThroughTheCursorReachTheStoreAndItFindsItsRowAgain) {
    com::Ptr<IKvsTransaction> child = Begin(root_.Get(), u"T");
    for (UINT fetchSize : {1u, 10u}) {
        SCOPED_TRACE(fetchSize);
        NXCURHDL_HDLS* cursor = Open(fetchSize, child.Get());
        // Bob, one year older.
        ASSERT_EQ(NXGoto_COM(cursor, 1), 0);
        RecordInfo bob{};
        ASSERT_EQ(NXGetCurrentValues_COM(cursor, &bob), 0);
        // Read rather than fixed, because Bob is 41 in the first pass and already 42 in the
        // second.
        const INT age = bob.fields[1].value.intValue;
        RecordFieldEx older{u"age", NXFT_INT, {}, 0};
        older.value.intValue = age + 1;
        ASSERT_EQ(NXSetCurrentValues_COM(cursor, &older, 1), 0);
        EXPECT_EQ(NXGetCurrentRecordID_COM(cursor), 2);
        ASSERT_EQ(NXGetCurrentValues_COM(cursor, &bob), 0);
        EXPECT_EQ(bob.fields[1].value.intValue, age + 1);
        // A new person, on whose row the cursor then stands.
        RecordFieldEx fay[] = {{u"name", NXFT_STRING, {}, 0}, {u"age", NXFT_INT, {}, 0}};
        // Each pass inserts its own name, so the final query can tell the two inserts apart.
        fay[0].value.text = fetchSize == 1 ? u"Fay" : u"Gus";
        fay[1].value.intValue = 19;
        LONG made = -1;
        ASSERT_EQ(NXInsertNewRecord_COM(cursor, fay, 2, nullptr, &made), 0);
        EXPECT_EQ(NXGetCurrentRecordID_COM(cursor), made);
        // P5 deleted.
        ASSERT_EQ(NXGoto_COM(cursor, 4), 0);
        ASSERT_EQ(NXDeleteCurrentRecord_COM(cursor), 0);
    }
    ComRetVal<VS_ErrorInfoVector> errors;
    ASSERT_EQ(child->Commit(0, errors.Out()), S_OK);
    // Bob has aged twice, from 41 to 43. P5 and P6 are missing, one for each pass, and the new
    // rows come last because their ids are the highest.
    EXPECT_EQ(Committed(u"SELECT name, age FROM Person WHERE name IN ('Bob', 'Fay', 'Gus', 'P5', "
                        u"'P6', 'P7') ORDER BY id"),
              (std::vector<std::string>{"Bob|43", "P7|7", "Fay|19", "Gus|19"}));
}

// A change or an insert with a value that cannot be sent is refused before
// the server: the cursor stays on its row, its window is kept, and the
// store holds neither.
TEST_F(CursorNavigationTest, AValueThatCannotBeSentRefusesTheChangeOrTheInsert) {
    com::Ptr<IKvsTransaction> child = Begin(root_.Get(), u"T");
    for (UINT fetchSize : {1u, 10u}) {
        SCOPED_TRACE(fetchSize);
        NXCURHDL_HDLS* cursor = Open(fetchSize, child.Get());
        ASSERT_EQ(NXGoto_COM(cursor, 1), 0);
        for (const comtest::UnsendableValue& c : comtest::kUnsendableValues) {
            SCOPED_TRACE(c.what);
            RecordFieldEx values[] = {{u"name", NXFT_STRING, {}, 0}, {u"age", c.type, {}, 0}};
            // The name alone could be sent; the age beside it is what makes the whole change or
            // insert fail.
            values[0].value.text = u"Zed";
            values[1].value.intValue = c.word;
            // Cleared for each value, so that the empty journal below speaks for just the two
            // calls that follow.
            face_.Hooks().ClearJournal();
            EXPECT_EQ(NXSetCurrentValues_COM(cursor, values, 2), NXRC_INVALID_ARGUMENT);
            // Starts at 5 so that the 0 expected below shows that a refused insert still writes
            // the record id.
            LONG made = 5;
            EXPECT_EQ(NXInsertNewRecord_COM(cursor, values, 2, nullptr, &made),
                      NXRC_INVALID_ARGUMENT);
            EXPECT_EQ(made, 0);
            EXPECT_EQ(CursorCalls(), std::vector<std::string>{});
            EXPECT_EQ(NXGetCurrentRecordID_COM(cursor), 2);
        }
    }
    ComRetVal<VS_ErrorInfoVector> errors;
    ASSERT_EQ(child->Commit(0, errors.Out()), S_OK);
    // Read after the commit: Bob still has his old age and no Zed exists, so nothing of the
    // refused calls was waiting in the transaction.
    EXPECT_EQ(Committed(u"SELECT name, age FROM Person WHERE name IN ('Bob', 'Zed') ORDER BY id"),
              (std::vector<std::string>{"Bob|41"}));
}

TEST_F(CursorNavigationTest, PositionsOutsideTheRowsLeaveTheCursorWhereItWas) {
    constexpr LONG kMax = std::numeric_limits<LONG>::max();
    constexpr LONG kMin = std::numeric_limits<LONG>::min();
    for (UINT fetchSize : {1u, 10u}) {
        SCOPED_TRACE(fetchSize);
        NXCURHDL_HDLS* cursor = Open(fetchSize);
        // The smallest and largest LONG are among the positions because differences taken from
        // them could leave the 32-bit range.
        for (LONG position : {-1, kMin, kMax, kPeople, kPeople + 1}) {
            SCOPED_TRACE(position);
            // Puts the cursor back on P4 before each attempt, so that a failure at one position
            // does not spoil the next.
            ASSERT_EQ(NXGoto_COM(cursor, 3), 0);
            const int moved = NXGoto_COM(cursor, position);
            RecordInfo record{};
            // Before the first row a window answers that it is there; past
            // the last one every mode answers the end of the rows.
            EXPECT_EQ(moved, position < 0 && fetchSize > 1 ? -4 : 1011);
            EXPECT_EQ(NXGetCurrentRecordPos_COM(cursor), 3);
            EXPECT_EQ(NXGetCurrentValues_COM(cursor, &record), 0);
            EXPECT_EQ(TextOf(record), "12:P4|4");
        }
    }
}

TEST_F(CursorNavigationTest, UnknownHandlesAndConditionsAnswerTheirCodes) {
    // Starts with an id and a field count that are not the expected ones, so the checks below show
    // that a failed read resets the record.
    RecordInfo record{7, 3, nullptr};
    NXCURHDL_HDLS* unknown = reinterpret_cast<NXCURHDL_HDLS*>(0x5151);
    EXPECT_EQ(NXGetNextRecord_COM(unknown, &record), -3);
    EXPECT_EQ(record.recordId, -1);
    EXPECT_EQ(record.fieldCount, 0u);
    // Both arguments are bad here, and the code is the one for the condition, which is looked up
    // first.
    EXPECT_EQ(NXGotoFirstMatch_COM(unknown, nullptr), -6);

    NXCURHDL_HDLS* cursor = Open(10);
    // 41 is Bob's age, so the match below must land on record id 2.
    const RecordField age{NXFT_INT, {.intValue = 41}, 0};
    NXCONDITION_HDLS* condition = NXMakeNewCondition_COM(u"age", CD_EQUAL, &age, CMPA_VALUE);
    ASSERT_NE(condition, nullptr);
    // An unknown cursor does not use up the condition: the next call passes the same one and
    // succeeds.
    EXPECT_EQ(NXGotoFirstMatch_COM(unknown, condition), -3);
    EXPECT_EQ(NXGotoFirstMatch_COM(cursor, condition), 0);
    EXPECT_EQ(NXGetCurrentRecordID_COM(cursor), 2);
    // The move consumed the condition.
    EXPECT_EQ(NXGotoFirstMatch_COM(cursor, condition), -6);
}

// Without an error callback the server's refusal of the move is thrown as
// its error event; the move took the condition over all the same.
TEST_F(CursorNavigationTest, AMoveWhoseFailureIsThrownStillConsumesTheCondition) {
    // Takes the callback away, which turns the server's failure into a thrown NXEvent.
    Shared::Instance().RegisterGlobalEventCallBack(nullptr, 0);
    NXCURHDL_HDLS* cursor = Open(10);
    NXCONDITION_HDLS* condition = NXMakeNewConditionFromString_COM(u"age = 41");
    ASSERT_NE(condition, nullptr);
    face_.Hooks().Inject<&IKvsCursor::MoveToFirstMatch>(RPC_E_SERVERFAULT, 1);
    EXPECT_THROW(NXGotoFirstMatch_COM(cursor, condition), NXEvent);
    // The second call answers -6 instead of throwing again: the condition is gone, so the move
    // never gets as far as the server.
    EXPECT_EQ(NXGotoFirstMatch_COM(cursor, condition), -6);
}

// A server cursor of kPeople rows that the face's script answers, so that the
// test sees where each batch starts.  Row p has record id 100 + p.
class ScriptedWindowTest : public CursorNavigationTest {
  protected:
    ScriptedWindowTest() {
        FaceHooks& hooks = face_.Hooks();
        hooks.Script<&IKvsCursor::FetchBatch>([this](LONG first, LONG count, VS_RecordVector* rows,
                                                     LONG* start, LONG*, LONG* returned) {
            // Noted before any check, so that refused requests appear in the list as well.
            firsts_.push_back(first);
            // Refuses a negative start or an empty request, so a window whose start was computed
            // wrongly fails the test instead of receiving rows.
            if (first < 0 || count <= 0) {
                return ServerCode(-2);
            }
            // The claim and the rows really held are worked out apart. With claimed_ at 1000, a
            // large request from 20 claims 980 rows but holds 5. From 0x7FFFFFFF both come to 0,
            // as the negative differences are raised to 0.
            const LONG taken = std::max(0, std::min(count, claimed_ - first));
            const LONG held = std::min(taken, kPeople - first);
            rows->count = static_cast<ULONG>(std::max(held, 0));
            // Allocated with the COM task allocator because the receiver of the batch frees it.
            // Room for 25 rows is enough, as first is not negative and held is at most 25 - first.
            rows->data = static_cast<VS_Record*>(CoTaskMemAlloc(sizeof(VS_Record) * kPeople));
            for (ULONG i = 0; i < rows->count; ++i) {
                rows->data[i] = VS_Record{100 + first + static_cast<LONG>(i), 1, {0, nullptr}};
            }
            *start = first;
            *returned = taken;
            return S_OK;
        });
        // Reports 25 rows, which agrees with the cases that begin at the last row and expect their
        // first batch at 24.
        hooks.Script<&IKvsCursor::GetRowCount>([](LONG* count) {
            *count = kPeople;
            return S_OK;
        });
        hooks.Script<&IKvsCursor::ReadCurrent>(
            [](VS_Record*, LONG*, LONG*) { return ServerCode(1011); });
        // Hands out id 999, which no row has, as the ids run from 100 to 124. MoveToRecord below
        // finds nothing either, so the cursor cannot reach the row it inserted.
        hooks.Script<&IKvsCursor::InsertRow>([](const VS_StringVector*, const VS_FieldValueVector*,
                                                IKvsTable*, LONG* id, LONG*, LONG*) {
            *id = 999;
            return S_OK;
        });
        hooks.Script<&IKvsCursor::MoveToRecord>([](LONG, LONG*) { return ServerCode(1011); });
    }

    // The start of each batch asked for, in the order of the requests.
    std::vector<LONG> firsts_;
    // The rows a batch claims to hold, of which it holds only kPeople.
    LONG claimed_ = kPeople;
};

enum class Move { First, Next, Previous, Last, To, ReadNext, ReadPrevious, Insert, ChangeFields };

// The argument is read for Move::To only; the other moves leave it at 0.
struct Step {
    Move move;
    LONG argument = 0;
};

// Carries out one step through the public calls and returns its code. What a read or an insert
// hands back is dropped, since the tests look only at codes, positions and batches.
int Perform(NXCURHDL_HDLS* cursor, const Step& step) {
    RecordInfo record{};
    LONG id = 0;
    switch (step.move) {
        case Move::First:
            return NXGotoFirst_COM(cursor);
        case Move::Next:
            return NXGotoNext_COM(cursor);
        case Move::Previous:
            return NXGotoPrevious_COM(cursor);
        case Move::Last:
            return NXGotoLast_COM(cursor);
        case Move::To:
            return NXGoto_COM(cursor, step.argument);
        case Move::ReadNext:
            return NXGetNextRecord_COM(cursor, &record);
        case Move::ReadPrevious:
            return NXGetPreviousRecord_COM(cursor, &record);
        case Move::Insert:
            // Sends no values at all; the scripted insert does not look at them.
            return NXInsertNewRecord_COM(cursor, nullptr, 0, nullptr, &id);
        case Move::ChangeFields: {
            const NXChar* names[] = {u"name", u"age"};
            return NXChangeCursorFields_COM(cursor, 2, names);
        }
    }
    return 0;
}

// Runs each list of steps on a cursor with a window of 10 rows and checks the code of the last
// step, the final position and the exact batches requested.
TEST_F(ScriptedWindowTest, BatchesBeginAtTheCurrentRowMovingForwardAndEndThereMovingBackward) {
    struct Case {
        const char* what;
        std::vector<Step> steps;
        int lastResult;
        LONG position;
        std::vector<LONG> firsts;
    };
    std::vector<Step> forward{{Move::First}};
    std::vector<Step> backward{{Move::Last}};
    // 25 reads follow the first move though only 24 rows are left, so the last read of either list
    // runs off the end: 1011 going forward, -4 going backward.
    for (int i = 1; i <= kPeople; ++i) {
        forward.push_back({Move::ReadNext});
        backward.push_back({Move::ReadPrevious});
    }
    // Moving forward, a batch starts at the wanted position p; moving backward it starts at p - 9,
    // but not below 0. From 24 back to 23 it starts at 14, then for 13 at 4, and for 3 at 0
    // instead of -6. After ChangeFields the window is gone, so position 15 is fetched from 15, not
    // from 6.
    const Case cases[] = {
        {"reading on from the first row; the read past the end asks from there",
         forward,
         1011,
         kPeople - 1,
         {0, 10, 20, kPeople}},
        {"reading back from the last row, each batch ends at the row that left the window",
         backward,
         -4,
         0,
         {kPeople - 1, 14, 4, 0}},
        {"one row back from a window at 20", {{Move::To, 20}, {Move::Previous}}, 0, 19, {20, 10}},
        {"back to 3 from a window at 5 asks from 0, not from -6",
         {{Move::To, 5}, {Move::To, 3}},
         0,
         3,
         {5, 0}},
        {"moves inside the window cost nothing",
         {{Move::To, 5}, {Move::To, 14}, {Move::To, 9}, {Move::Previous}},
         0,
         8,
         {5}},
        {"past a known end", {{Move::Last}, {Move::Next}}, 1011, kPeople - 1, {kPeople - 1}},
        {"before the first row", {{Move::First}, {Move::Previous}}, -4, 0, {0}},
        {"a negative position", {{Move::To, 4}, {Move::To, -7}}, -4, 4, {4}},
        {"the largest position is past the rows: the batch there is empty",
         {{Move::To, 4}, {Move::To, 0x7FFFFFFF}},
         1011,
         4,
         {4, 0x7FFFFFFF}},
        {"a move past the last row in an unknown number of rows",
         {{Move::To, 20}, {Move::To, kPeople}},
         1011,
         20,
         {20, kPeople}},
        {"a window that is gone tells no direction: the next batch begins at the position",
         {{Move::To, 20}, {Move::ChangeFields}, {Move::To, 15}},
         0,
         15,
         {20, 15}},
        {"an insert the cursor cannot reach leaves it on its first row",
         {{Move::To, 12}, {Move::Insert}},
         -11,
         0,
         {12, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A new cursor for each case, so no window is carried over from the case before.
        NXCURHDL_HDLS* cursor = Open(10);
        firsts_.clear();
        int result = 0;
        for (const Step& step : c.steps) {
            // Only the code of the last step is kept; a failure in an earlier step shows in the
            // position or the batches.
            result = Perform(cursor, step);
        }
        EXPECT_EQ(result, c.lastResult);
        EXPECT_EQ(NXGetCurrentRecordPos_COM(cursor), c.position);
        // Compared whole and after the position was asked for, so one batch too many or too few
        // fails the case.
        EXPECT_EQ(firsts_, c.firsts);
    }
}

TEST_F(ScriptedWindowTest, ABatchThatClaimsMoreRowsThanItHoldsIsReadNoFurther) {
    // The server now claims up to 1000 rows while it still holds 25.
    claimed_ = 1000;
    NXCURHDL_HDLS* cursor = Open(0x7FFFFFFFu);
    // The batch from 20 claims 980 rows and holds five, those at positions 20 to 24.
    ASSERT_EQ(NXGoto_COM(cursor, 20), 0);
    std::vector<LONG> ids;
    int moved = 0;
    for (RecordInfo record{}; moved == 0 && NXGetCurrentValues_COM(cursor, &record) == 0;
         moved = NXGotoNext_COM(cursor)) {
        ids.push_back(record.recordId);
        // Ends the loop after 26 rows, so a cursor that trusts the claim fails the checks below
        // instead of running on.
        if (ids.size() > static_cast<std::size_t>(kPeople)) {
            break;
        }
    }
    // Shows that the move past the held rows ended the loop, not a failed read or the break.
    EXPECT_EQ(moved, 1011);
    EXPECT_EQ(ids, (std::vector<LONG>{120, 121, 122, 123, 124}));
    // Position 25 is within the claim but not in the window, so the cursor asks again from there
    // and receives an empty batch.
    EXPECT_EQ(firsts_, (std::vector<LONG>{20, 25}));
}

}  // namespace
