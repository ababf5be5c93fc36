// Generated rows: the values the row number gives, and fetch replies that
// are byte for byte those of the same rows registered as values.
#include "GeneratedRows.h"

#include <gtest/gtest.h>

#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "RawClient.h"
#include "ScriptFile.h"
#include "StandinProtocol.h"
#include "StandinServer.h"

namespace {

using standin::Column;
using standin::GeneratedRows;
using standin::Row;
using standin::Statement;
using standin_test::RawClient;
using standin_test::RequestFrame;

// With 25 rows and windows of 10, the result splits into two full windows and a last one of five
// rows. The offsets in ReadAll and the five rows expected from offset 20 rest on these two
// numbers, so change them together.
constexpr DWORD kRows = 25;
constexpr ULONG kWindow = 10;

// The tests pick values by position, as in row[6] for Label, so a new column belongs at the end.
// The static list outlives the call, which keeps the returned reference valid.
const std::vector<Column>& AllGeneratedKinds() {
    static const std::vector<Column> columns = {
        {u"Id", SQLValueI::INT, 0},          {u"Odd", SQLValueI::BOOL, 0},
        {u"Wide", SQLValueI::INT64, 0},      {u"Count", SQLValueI::UINT64, 0},
        {u"Amount", SQLValueI::DOUBLE, 0},   {u"Money", SQLValueI::KCDOUBLE, 0},
        {u"Label", SQLValueI::KCSTRING, 0},  {u"Stamp", SQLValueI::KCDATETIME, 0},
        {u"Span", SQLValueI::KCDURATION, 0}, {u"Long", SQLValueI::LONG, 0},
        {u"Number", SQLValueI::ULONG, 0},    {u"Unsigned", SQLValueI::UINT, 0},
    };
    return columns;
}

TEST(GeneratedRows, ValuesFollowTheRowNumber) {
    // Row 7 is odd, which makes the BOOL true, and a quarter of 7 is 1.75. That fraction has an
    // exact binary form, so the doubles can be compared with EXPECT_EQ.
    const Row row = GeneratedRows::RowOf(AllGeneratedKinds(), 7);
    ASSERT_EQ(row.size(), AllGeneratedKinds().size());
    EXPECT_EQ(row[0].As<SQLValueI::INT>(), 7);
    EXPECT_TRUE(row[1].As<SQLValueI::BOOL>());
    EXPECT_EQ(row[2].As<SQLValueI::INT64>(), 7);
    EXPECT_EQ(row[3].As<SQLValueI::UINT64>(), 7u);
    EXPECT_EQ(row[4].As<SQLValueI::DOUBLE>(), 1.75);
    EXPECT_EQ(row[5].As<SQLValueI::KCDOUBLE>().Value(), 1.75);
    // The row number is padded with zeros to ten digits: 4 characters of "row-", 10 digits, a dash
    // and the 17 letters from a to q make the 32 checked next.
    EXPECT_EQ(row[6].As<SQLValueI::KCSTRING>(), u"row-0000000007-abcdefghijklmnopq");
    EXPECT_EQ(row[6].As<SQLValueI::KCSTRING>().length(), 32u);
    EXPECT_EQ(row[7].As<SQLValueI::KCDATETIME>().Raw(), 1704067200 + 7);
    EXPECT_EQ(row[8].As<SQLValueI::KCDURATION>(), 7);
    // Comparing the value with 7 says nothing about the kind, so the kind is checked on its own
    // here and for the next two columns.
    EXPECT_EQ(row[8].GetKind(), SQLValueI::KCDURATION);
    EXPECT_EQ(row[9].GetKind(), SQLValueI::LONG);
    EXPECT_EQ(row[10].GetKind(), SQLValueI::ULONG);
    EXPECT_EQ(row[11].As<SQLValueI::UINT>(), 7u);
    for (const SQLValue& value : row) {
        EXPECT_FALSE(value.IsNull());
    }
}

TEST(GeneratedRows, RefusesWhatItCannotMake) {
    struct Case {
        const char* what;
        std::vector<Column> columns;
        DWORD count;
        std::string expected;
    };
    // The expected texts are beginnings of messages. The last case asks for the largest DWORD
    // count, which is refused for the room the rows would take although its column kind is a
    // supported one.
    const Case cases[] = {
        {"no columns", {}, 3, "generated rows want columns"},
        {"a blob",
         {{u"Id", SQLValueI::INT, 0}, {u"Data", SQLValueI::BLOB, 0}},
         3,
         "no generated values for the kind of column \"Data\""},
        {"too many",
         {{u"Label", SQLValueI::KCSTRING, 0}},
         0xFFFFFFFF,
         "generated rows would take more than"},
    };
    for (const Case& c : cases) {
        std::string why;
        EXPECT_EQ(GeneratedRows::Make(c.columns, c.count, &why), nullptr) << c.what;
        // A search by rfind from position 0 can match only at the start, so this tests for a
        // prefix and leaves the rest of the message free, such as the limit named after "more
        // than".
        EXPECT_EQ(why.rfind(c.expected, 0), 0u) << c.what << " gave " << why;
    }
    // A count of zero is no mistake: it gives an object for an empty result. The call also shows
    // that the reason argument may be left out.
    EXPECT_NE(GeneratedRows::Make(AllGeneratedKinds(), 0), nullptr);
}

// Registers two statements with equal columns and equal rows, one made by the generator and one
// listed as values, then starts the server and opens the session that both are read through.
class GeneratedRowsServerTest : public ::testing::Test {
  protected:
    static constexpr char16_t kGenerated[] = u"SELECT generated";
    static constexpr char16_t kListed[] = u"SELECT listed";

    void SetUp() override {
        Statement generated;
        generated.columns = AllGeneratedKinds();
        generated.generated = GeneratedRows::Make(generated.columns, kRows);
        ASSERT_NE(generated.generated, nullptr);
        Statement listed;
        listed.columns = AllGeneratedKinds();
        // Rows are numbered from 0, so the list holds rows 0 to 24, the same numbers that the
        // generator covers for a count of 25.
        for (DWORD i = 0; i < kRows; ++i) {
            listed.reply.rows.push_back(GeneratedRows::RowOf(listed.columns, i));
        }
        server_.Engine().Register(kGenerated, generated);
        server_.Engine().Register(kListed, listed);
        std::string error;
        ASSERT_TRUE(server_.Start(&error)) << error;
        // Open gives 0 when the connection, the greeting or the logon fails, so the check after it
        // stops the test before any request is sent.
        session_ = client_.Open(server_.LauncherPort());
        ASSERT_NE(session_, 0u);
    }

    // The whole reply frames of one execution with its first window, of
    // fetches that read the rest of the result, and of the row count.
    std::vector<std::vector<unsigned char>> ReadAll(const char16_t* text) {
        std::vector<std::vector<unsigned char>> replies;
        const auto prepared = client_.Prepare(session_, text);
        EXPECT_TRUE(prepared && prepared->cursorId != 0);
        // The expectation above does not leave the function, so this return keeps an empty
        // optional from being dereferenced. The caller then fails on the number of replies.
        if (!prepared || prepared->cursorId == 0) {
            return replies;
        }
        RequestFrame execution(client_, MsgExecStmt);
        execution << prepared->statementId << ULONG{1} << true << prepared->cursorId << kWindow;
        // One frame can be both request and reply because Exchange has finished sending before it
        // receives into the frame.
        EXPECT_TRUE(client_.Exchange(execution, execution));
        replies.push_back(BytesOf(execution));
        // Full and short windows, one empty at the end and one past it.
        for (const ULONG from : {10u, 20u, 24u, 25u, 30u}) {
            // Of 25 rows, offset 10 gives ten, 20 gives five, 24 gives the last one, 25 gives
            // none, and 30 lies beyond the end.
            RequestFrame fetch(client_, MsgFetch);
            fetch << prepared->cursorId << from << kWindow;
            EXPECT_TRUE(client_.Exchange(fetch, fetch));
            replies.push_back(BytesOf(fetch));
        }
        RequestFrame count(client_, MsgRowCount);
        count << prepared->cursorId;
        EXPECT_TRUE(client_.Exchange(count, count));
        replies.push_back(BytesOf(count));
        return replies;
    }

    static std::vector<unsigned char> BytesOf(const KCSocketBuffer& frame) {
        return std::vector<unsigned char>(frame.Data(), frame.Data() + frame.Length());
    }

    standin::StandinServer server_;
    RawClient client_{13};
    ULONG session_ = 0;
};

TEST_F(GeneratedRowsServerTest, RepliesAreThoseOfTheSameRowsAsValues) {
    const auto generated = ReadAll(kGenerated);
    const auto listed = ReadAll(kListed);
    // One execution, five fetches and one row count make seven. Without this check two empty lists
    // from failed preparations would compare equal.
    ASSERT_EQ(generated.size(), 7u);
    EXPECT_EQ(generated, listed);
}

TEST_F(GeneratedRowsServerTest, WindowsReadBackAsTheGeneratedValues) {
    RequestFrame execute(client_, MsgExecute);
    execute << session_ << KCString(kGenerated);
    ASSERT_TRUE(client_.Exchange(execute, execute));
    EXPECT_FALSE(standin_test::ReadError(execute).IsSet());
    ULONG rowsAffected = 0;
    ULONG cursorId = 0;
    // The fields must be taken in wire order: the error above, then the affected rows, the cursor
    // id and the column definitions.
    execute >> rowsAffected >> cursorId;
    ASSERT_NE(cursorId, 0u);
    const std::vector<Column> columns = standin_test::ReadColumns(execute);

    RequestFrame fetch(client_, MsgFetch);
    fetch << cursorId << ULONG{20} << kWindow;
    ASSERT_TRUE(client_.Exchange(fetch, fetch));
    const standin_test::Window window = standin_test::ReadWindow(fetch, columns);
    ASSERT_TRUE(fetch.ok());
    EXPECT_EQ(fetch.Remaining(), 0u);
    ASSERT_EQ(window.rows.size(), 5u);
    for (std::size_t i = 0; i < window.rows.size(); ++i) {
        // The expected row is built from the columns read off the wire, so a kind that was sent
        // wrongly shows up here too. Index 4 stands for row 24, the last one.
        const Row expected = GeneratedRows::RowOf(columns, static_cast<DWORD>(20 + i));
        for (std::size_t c = 0; c < columns.size(); ++c) {
            EXPECT_EQ(window.rows[i][c].AsString(nullptr), expected[c].AsString(nullptr))
                << "row " << 20 + i << " column " << c;
        }
    }
}

TEST(GeneratedRowsScript, GenerateDirectiveMakesTheRows) {
    std::istringstream in(
        "statement SELECT Id, Label FROM Big\n"
        "column Id INT\n"
        "column Label KCSTRING\n"
        "generate 1000\n"
        "end\n");
    std::string error;
    const auto script = standin::ParseScript(in, &error);
    ASSERT_TRUE(script) << error;
    const Statement& statement = script->entries.at(0).statement;
    ASSERT_NE(statement.generated, nullptr);
    // The count is held by the generator while the reply's own row list stays empty, so a script
    // can ask for many rows without storing them there.
    EXPECT_EQ(statement.generated->Count(), 1000u);
    EXPECT_TRUE(statement.reply.rows.empty());
}

}  // namespace
