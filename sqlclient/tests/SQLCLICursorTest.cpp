// Cursors: windows, fetches, row counts and the first window that comes with
// an execution.
#include <algorithm>
#include <vector>

#include "SQLCLIConnMessages.h"
#include "SQLCLIStandinFixture.h"
#include "StandinProtocol.h"

namespace {

using standin::MalformedFrame;

constexpr char16_t kSelectNumbers[] = u"SELECT N, Label FROM Numbers";
constexpr char16_t kSelectAbove[] = u"SELECT N, Label FROM Numbers WHERE N >= :Low";

// A result of `count` rows: N from 0 up, and its label.
standin::Statement Numbers(int count) {
    standin::Statement statement;
    statement.columns = {{u"N", SQLValueI::LONG, 0}, {u"Label", SQLValueI::KCSTRING, 0}};
    statement.paramKinds = {{u"Low", SQLValueI::LONG}};
    for (LONG n = 0; n < count; ++n) {
        statement.reply.rows.push_back(
            {SQLValue::Of<SQLValueI::LONG>(n), SQLValue(KCString(u"#") + KCString::FromInt(n))});
    }
    return statement;
}

class SQLCLICursorTest : public SQLCLIStandinTest {
  protected:
    // A session whose cursors fetch ten rows at a time.
    KCSmartPtr<SQLSessionI> ConnectWithRows(int count, standin::StandinOptions options = {},
                                            const KCString& sessionOptions = KCString()) {
        StartServer(std::move(options));
        Server().Engine().Register(kSelectNumbers, Numbers(count));
        Server().Engine().Register(kSelectAbove, Numbers(count));
        KCSmartPtr<SQLSessionI> session = Connect(sessionOptions);
        if (session) {
            session->SetDefaultBatchSize(10);
        }
        return session;
    }

    // A cursor over `count` rows of a direct execution, standing on row 0;
    // session_ keeps its session.
    KCSmartPtr<SQLCursorI> OpenCursor(int count) {
        session_ = ConnectWithRows(count);
        if (!session_) {
            return nullptr;
        }
        SQLErrorPtr err;
        KCSmartPtr<SQLCursorI> cursor = session_->Execute(kSelectNumbers, nullptr, err);
        EXPECT_FALSE(err);
        return cursor;
    }

    // The first rows of the fetches the server received, in order.
    std::vector<DWORD> FetchedFrom() {
        std::vector<DWORD> rows;
        for (const standin::Request& fetch : Server().Log().Requests(MsgFetch)) {
            rows.push_back(fetch.row);
        }
        return rows;
    }

    // Reads forward to the end; gives the values of N in the order read.
    static std::vector<LONG> ReadAll(SQLCursorI& cursor) {
        std::vector<LONG> values;
        LONG n = -1;
        SQLColumnI* column = cursor.FindCol(u"n");
        SQLCursorI::AutoUnbind unbind(column);
        EXPECT_TRUE(column->GetValue().Bind(n));
        SQLErrorPtr err;
        while (cursor.GotoNext(err)) {
            values.push_back(n);
        }
        EXPECT_FALSE(err);
        return values;
    }

    // first, first + 1, ..., last.
    static std::vector<LONG> Range(LONG first, LONG last) {
        std::vector<LONG> values;
        for (LONG n = first; n <= last; ++n) {
            values.push_back(n);
        }
        return values;
    }

    KCSmartPtr<SQLSessionI> session_;
};

TEST_F(SQLCLICursorTest, TwentyFiveRowsInWindowsOfTenTakeThreeFetches) {
    KCSmartPtr<SQLCursorI> cursor = OpenCursor(25);
    ASSERT_TRUE(cursor);
    SQLErrorPtr err;
    EXPECT_FALSE(cursor->End());
    EXPECT_EQ(cursor->GetPos(), 0u);
    // The execution moved to row 0; reading on starts from row 1.
    EXPECT_EQ(ReadAll(*cursor), Range(1, 24));
    EXPECT_EQ(FetchedFrom(), (std::vector<DWORD>{0, 10, 20}));

    // The short third window told the end: no count request, no fetch.
    EXPECT_EQ(cursor->ForceGetRowCount(err), 25u);
    EXPECT_FALSE(err);
    EXPECT_EQ(Count(MsgRowCount), 0u);
    EXPECT_TRUE(cursor->End());
    EXPECT_EQ(cursor->GetPos(), 0xFFFFFFFFu);
    EXPECT_FALSE(cursor->Goto(24 + 1, err));
    EXPECT_EQ(FetchedFrom().size(), 3u);
}

TEST_F(SQLCLICursorTest, ExactlyTwentyRowsEndWithAnEmptyWindow) {
    KCSmartPtr<SQLCursorI> cursor = OpenCursor(20);
    ASSERT_TRUE(cursor);
    SQLErrorPtr err;
    ASSERT_TRUE(cursor->Goto(0, err));
    EXPECT_EQ(ReadAll(*cursor), Range(1, 19));
    EXPECT_EQ(FetchedFrom(), (std::vector<DWORD>{0, 10, 20}));
    EXPECT_EQ(cursor->ForceGetRowCount(err), 20u);
    EXPECT_EQ(Count(MsgRowCount), 0u);
}

TEST_F(SQLCLICursorTest, MovesInsideTheWindowCostNoExchange) {
    KCSmartPtr<SQLCursorI> cursor = OpenCursor(25);
    ASSERT_TRUE(cursor);
    SQLErrorPtr err;
    SQLColumnI* label = cursor->FindCol(u"LABEL");
    ASSERT_NE(label, nullptr);

    ASSERT_TRUE(cursor->Goto(7, err));
    EXPECT_EQ(label->GetValue().AsString(nullptr), u"#7");
    ASSERT_TRUE(cursor->Goto(3, err));
    EXPECT_EQ(label->GetValue().AsString(nullptr), u"#3");
    EXPECT_EQ(cursor->GetPos(), 3u);
    EXPECT_EQ(FetchedFrom(), (std::vector<DWORD>{0}));

    // Outside the window a new one begins at the row asked for, also
    // backwards.
    ASSERT_TRUE(cursor->Goto(15, err));
    ASSERT_TRUE(cursor->Goto(12, err));
    EXPECT_EQ(label->GetValue().AsString(nullptr), u"#12");
    EXPECT_EQ(FetchedFrom(), (std::vector<DWORD>{0, 15, 12}));
    std::vector<standin::Request> fetches = Server().Log().Requests(MsgFetch);
    EXPECT_EQ(fetches.back().batchSize, 10u);
}

TEST_F(SQLCLICursorTest, RowCountIsAskedOnlyWhileUnknown) {
    KCSmartPtr<SQLCursorI> cursor = OpenCursor(25);
    ASSERT_TRUE(cursor);
    SQLErrorPtr err;
    ASSERT_TRUE(cursor->Goto(4, err));
    EXPECT_EQ(cursor->ForceGetRowCount(err), 25u);
    EXPECT_FALSE(err);
    EXPECT_EQ(cursor->GetPos(), 4u);
    EXPECT_EQ(cursor->ForceGetRowCount(err), 25u);
    EXPECT_EQ(Count(MsgRowCount), 1u);
    EXPECT_FALSE(cursor->Goto(25, err));
    EXPECT_FALSE(err);
}

TEST_F(SQLCLICursorTest, AfterAFailedMoveTheNextRowIsRowZero) {
    KCSmartPtr<SQLCursorI> cursor = OpenCursor(5);
    ASSERT_TRUE(cursor);
    SQLErrorPtr err;
    EXPECT_FALSE(cursor->Goto(9, err));
    EXPECT_FALSE(err);
    EXPECT_TRUE(cursor->End());
    EXPECT_EQ(cursor->GetPos(), 0xFFFFFFFFu);
    ASSERT_TRUE(cursor->GotoNext(err));
    EXPECT_EQ(cursor->GetPos(), 0u);
    EXPECT_EQ(FetchedFrom(), (std::vector<DWORD>{0}));
}

// With peers from version 9 the first window comes with the execution of a
// statement; before, the cursor fetches it.  In reconnect mode the window's
// prefix carries the request's number.
struct PrefetchCase {
    int version;
    std::vector<DWORD> fetchedFrom;
    const char16_t* sessionOptions = u"";
};

class SQLCLIPrefetch : public SQLCLICursorTest,
                       public ::testing::WithParamInterface<PrefetchCase> {};

TEST_P(SQLCLIPrefetch, StatementReadsItsFirstWindowFromTheExecution) {
    KCSmartPtr<SQLSessionI> session =
        ConnectWithRows(25, AtVersion(GetParam().version), GetParam().sessionOptions);
    ASSERT_TRUE(session);
    SQLErrorPtr err;
    KCSmartPtr<SQLStatementI> statement = session->Prepare(kSelectAbove, err);
    ASSERT_TRUE(statement);
    EXPECT_EQ(statement->GetBatchSize(), 10u);
    statement->FindParam(u"Low")->SetValue(SQLValue::Of<SQLValueI::LONG>(0), err);

    // Executed twice: each execution starts the result afresh.
    for (int round = 0; round < 2; ++round) {
        ASSERT_TRUE(statement->Execute(nullptr, err));
        KCSmartPtr<SQLCursorI> cursor = statement->GetCursor();
        ASSERT_TRUE(cursor);
        EXPECT_EQ(cursor->GetPos(), 0u);
        EXPECT_EQ(ReadAll(*cursor), Range(1, 24));
    }
    std::vector<DWORD> expected = GetParam().fetchedFrom;
    expected.insert(expected.end(), GetParam().fetchedFrom.begin(), GetParam().fetchedFrom.end());
    EXPECT_EQ(FetchedFrom(), expected);
    if (GetParam().version >= 9) {
        EXPECT_EQ(Server().Log().Requests(MsgExecStmt)[0].batchSize, 10u);
    }

    // The statement's end releases its cursor with it.
    const DWORD cursorId = Server().Log().Requests(MsgExecStmt)[0].cursorId;
    statement = nullptr;
    std::vector<standin::Request> releases = Server().Log().Requests(MsgReleaseStmt);
    ASSERT_EQ(releases.size(), 1u);
    if (GetParam().version >= 8) {
        EXPECT_EQ(releases[0].cursorId, cursorId);
    }
}

INSTANTIATE_TEST_SUITE_P(Versions, SQLCLIPrefetch,
                         ::testing::Values(PrefetchCase{13, {10, 20}}, PrefetchCase{9, {10, 20}},
                                           PrefetchCase{8, {0, 10, 20}},
                                           PrefetchCase{5, {0, 10, 20}},
                                           PrefetchCase{13, {10, 20}, u"ReconnectTimeout=30"}));

TEST_F(SQLCLICursorTest, ResultWithoutRowsNeedsNoFetch) {
    KCSmartPtr<SQLSessionI> session = ConnectWithRows(0);
    ASSERT_TRUE(session);
    SQLErrorPtr err;
    KCSmartPtr<SQLStatementI> statement = session->Prepare(kSelectAbove, err);
    ASSERT_TRUE(statement);
    EXPECT_TRUE(statement->Execute(nullptr, err));
    EXPECT_FALSE(err);
    KCSmartPtr<SQLCursorI> cursor = statement->GetCursor();
    EXPECT_TRUE(cursor->End());
    EXPECT_FALSE(cursor->Goto(0, err));
    EXPECT_EQ(cursor->ForceGetRowCount(err), 0u);
    EXPECT_TRUE(FetchedFrom().empty());
    EXPECT_EQ(Count(MsgRowCount), 0u);
}

TEST_F(SQLCLICursorTest, BoundVariablesReceiveEachRowAndItsNullState) {
    StartServer();
    standin::Statement statement = Numbers(3);
    statement.reply.rows[1][1].SetNull(true);
    Server().Engine().Register(kSelectNumbers, statement);
    KCSmartPtr<SQLSessionI> session = Connect();
    ASSERT_TRUE(session);
    SQLErrorPtr err;
    KCSmartPtr<SQLCursorI> cursor = session->Execute(kSelectNumbers, nullptr, err);
    ASSERT_TRUE(cursor);

    KCString label;
    bool labelNull = false;
    SQLColumnI* column = cursor->FindCol(u"Label");
    SQLCursorI::AutoUnbind unbind(column);
    ASSERT_TRUE(column->GetValue().Bind(label, &labelNull));
    std::vector<KCString> labels;
    std::vector<bool> nulls;
    for (ULONG row = 0; cursor->Goto(row, err); ++row) {
        labels.push_back(label);
        nulls.push_back(labelNull);
    }
    EXPECT_EQ(labels[0], u"#0");
    EXPECT_EQ(labels[2], u"#2");
    EXPECT_EQ(nulls, (std::vector<bool>{false, true, false}));
}

TEST_F(SQLCLICursorTest, TruncatedWindowFailsTheMoveAndTheConnection) {
    KCSmartPtr<SQLCursorI> cursor = OpenCursor(25);
    ASSERT_TRUE(cursor);
    SQLErrorPtr err;
    Server().Faults().SendMalformedFrameAt(1, MalformedFrame::kTruncated, MsgFetch);

    // The window's head and first row arrive whole, its later rows are cut
    // off: the window is refused as it comes, before any row of it is read.
    EXPECT_FALSE(cursor->Goto(10, err));
    ASSERT_TRUE(err);
    EXPECT_EQ(err->GetCode(), MsgConnectionLost);
    EXPECT_TRUE(cursor->End());
    EXPECT_EQ(cursor->GetPos(), 0xFFFFFFFFu);
    EXPECT_FALSE(Cli(session_).IsConnected());
    const std::size_t before = CountAll();
    EXPECT_FALSE(cursor->Goto(20, err));
    EXPECT_EQ(err->GetCode(), MsgConnectionLost);
    EXPECT_EQ(CountAll(), before);
}

// A fetch answered with the window of another cursor of the session, as
// when the cursor's id changed on its way to the server: nothing in the
// reply names the cursor, and rows of other columns that take more bytes
// than these read as plausible values of these.  The window is refused
// whole, and the connection with it, before a value of it is read.
TEST_F(SQLCLICursorTest, WindowOfAnotherCursorIsRefused) {
    constexpr char16_t kCount[] = u"SELECT COUNT(*) FROM Numbers";
    constexpr char16_t kNumbersOnly[] = u"SELECT N FROM Numbers";
    struct Case {
        const char16_t* fetched;
        SQLValueI::Kind kind;
    };
    for (const Case& c : {Case{kCount, SQLValueI::DOUBLE}, Case{kNumbersOnly, SQLValueI::LONG}}) {
        SCOPED_TRACE(KCString(c.fetched).AsUTF8());
        session_ = ConnectWithRows(25);
        ASSERT_TRUE(session_);
        standin::Statement narrow;
        narrow.columns = {{u"N", c.kind, 0}};
        narrow.reply.rows = {
            {c.kind == SQLValueI::DOUBLE ? SQLValue(25.0) : SQLValue::Of<SQLValueI::LONG>(25)}};
        Server().Engine().Register(c.fetched, narrow);
        SQLErrorPtr err;
        const KCSmartPtr<SQLCursorI> numbers = session_->Execute(kSelectNumbers, nullptr, err);
        ASSERT_TRUE(numbers);
        Server().Faults().AnswerFetchFromAt(1, Server().Log().Requests(MsgExecute).back().cursorId);

        const KCSmartPtr<SQLCursorI> misread = session_->Execute(c.fetched, nullptr, err);
        EXPECT_FALSE(misread);
        ASSERT_TRUE(err);
        EXPECT_EQ(err->GetCode(), MsgConnectionLost);
        EXPECT_FALSE(Cli(session_).IsConnected());
        session_ = nullptr;
    }
}

TEST_F(SQLCLICursorTest, FetchThatTimesOutSaysSoAndSoDoesEveryLaterMove) {
    session_ = ConnectWithRows(25);
    ASSERT_TRUE(session_);
    SQLErrorPtr err;
    KCSmartPtr<SQLCursorI> cursor = session_->Execute(kSelectNumbers, nullptr, err);
    ASSERT_TRUE(cursor) << (err ? err->AsString().AsUTF8() : "");
    Cli(session_).SetTimeoutForTesting(100);
    Server().Faults().DelayReplies(3000, MsgFetch);
    const std::size_t fetches = Count(MsgFetch);

    EXPECT_FALSE(cursor->Goto(10, err));
    ASSERT_TRUE(err);
    EXPECT_EQ(err->GetCode(), MsgTimedOut);
    EXPECT_NE(err->AsString().AsUTF8().find("within the time limit of 100 ms"), std::string::npos)
        << err->AsString().AsUTF8();
    // The server has the fetch, however slow it was to read it; only its
    // answer waits.
    EXPECT_TRUE(Server().Log().WaitFor(
        [fetches](const std::vector<standin::Request>& requests) {
            return static_cast<std::size_t>(std::count_if(
                       requests.begin(), requests.end(),
                       [](const auto& request) { return request.code == MsgFetch; })) > fetches;
        },
        kHangMs));
    const std::size_t before = CountAll();
    EXPECT_FALSE(cursor->Goto(20, err));
    ASSERT_TRUE(err);
    EXPECT_EQ(err->GetCode(), MsgTimedOut);
    EXPECT_EQ(CountAll(), before);
}

TEST_F(SQLCLICursorTest, ColumnNamesDifferingInCaseFindTheFirst) {
    StartServer();
    standin::Statement select;
    select.columns = {{u"Label", SQLValueI::LONG, 0}, {u"LABEL", SQLValueI::KCSTRING, 0}};
    Server().Engine().Register(kSelectNumbers, select);
    KCSmartPtr<SQLSessionI> session = Connect();
    ASSERT_TRUE(session);
    SQLErrorPtr err;
    KCSmartPtr<SQLCursorI> cursor = session->Execute(kSelectNumbers, nullptr, err);
    ASSERT_TRUE(cursor);
    EXPECT_EQ(cursor->FindCol(u"label"), cursor->GetColumns()[0]);
    EXPECT_EQ(cursor->FindCol(u"LABEL"), cursor->GetColumns()[0]);
    EXPECT_EQ(cursor->FindCol(u"Other"), nullptr);
}

}  // namespace
