// Statements, prepared statements and batches against the stand-in.
#include <functional>
#include <string>

#include "SQLCLIConnMessages.h"
#include "SQLCLIStandinFixture.h"
#include "SQLCLIStatement.h"
#include "StandinProtocol.h"

namespace {

using standin::MalformedFrame;

// The engine finds a statement by its text, so the text registered and the text prepared must be
// the same; sharing the constant keeps them so.
constexpr char16_t kInsert[] = u"INSERT INTO Orders VALUES (:Id, :Name)";
constexpr char16_t kSelect[] = u"SELECT Id, Name FROM Orders WHERE Id > :Low";

// Without a handler the same reply serves each row, so the rows affected by a frame equal the rows
// it carried: three rows give 3.
standin::Statement InsertStatement() {
    standin::Statement insert;
    insert.paramKinds = {{u"Id", SQLValueI::LONG}, {u"Name", SQLValueI::KCSTRING}};
    insert.reply.rowsAffected = 1;
    return insert;
}

// Severity 1 reaches the client as SEV_WARNING, which still counts as success; the batch test uses
// severity 0 for a row that fails.
standin::Error ServerError(LONG code, int severity, const KCString& text) {
    standin::Error error;
    error.code = code;
    error.severity = severity;
    error.text = text;
    return error;
}

class SQLCLIStatementTest : public SQLCLIStandinTest {
  protected:
    KCSmartPtr<SQLSessionI> ConnectWithStatements(standin::StandinOptions options = {}) {
        // The server has to run before Engine() can be reached, and before Connect, which would
        // otherwise start one with default options and ignore these.
        StartServer(std::move(options));
        Server().Engine().Register(kInsert, InsertStatement());
        return Connect();
    }

    // The insert prepared on a new session, which session_ keeps.
    KCSmartPtr<SQLStatementI> PrepareInsert(standin::StandinOptions options = {}) {
        // The session is kept in the fixture so that a test can still reconnect it or read its
        // state after this helper returns. A second call in one test starts a new server and
        // replaces the session.
        session_ = ConnectWithStatements(std::move(options));
        if (!session_) {
            return nullptr;
        }
        SQLErrorPtr err;
        KCSmartPtr<SQLStatementI> statement = session_->Prepare(kInsert, err);
        EXPECT_FALSE(err);
        return statement;
    }

    // The insert in batches of two, on a session in reconnect mode without
    // a callback: a lost connection fails at once and waits for a public
    // reconnection.
    KCSmartPtr<SQLStatementI> PrepareReconnectableInsert() {
        // Both statements need a running server to be registered with, so the start cannot be left
        // to Connect. The update is there for LoseConnection, which executes it to bring the
        // connection down.
        StartServer();
        Server().Engine().Register(kInsert, InsertStatement());
        RegisterUpdate();
        session_ = Connect(u"ReconnectTimeout=30");
        if (!session_) {
            return nullptr;
        }
        SQLErrorPtr err;
        KCSmartPtr<SQLStatementI> statement = session_->Prepare(kInsert, err);
        if (statement) {
            // With a size of two, the first row added waits in the frame and the second one
            // triggers the send.
            EXPECT_TRUE(statement->SetBatchSize(2));
        }
        return statement;
    }

    // Sets the insert's parameters to one row's values.
    static void SetRow(SQLStatementI& statement, LONG id) {
        // Both parameters are used without a null check, so the statement must have an Id and a
        // Name. Errors of SetValue are dropped here; a wrong value shows in the rows the server
        // logs.
        SQLErrorPtr err;
        statement.FindParam(u"Id")->SetValue(SQLValue::Of<SQLValueI::LONG>(id), err);
        // The text is derived from the id, 17 giving "Row 17", so a test can tell from the
        // server's log which row arrived where.
        statement.FindParam(u"Name")->SetValue(SQLValue(KCString(u"Row ") + KCString::FromInt(id)),
                                               err);
    }

    // The row counts of the execution frames the server received, in order.
    std::vector<DWORD> FrameRowCounts() {
        std::vector<DWORD> counts;
        for (const standin::Request& request : Server().Log().Requests(MsgExecStmt)) {
            // The log holds one request for each row, and each repeats its frame's row count.
            // Taking only row 0 counts a frame once: seven rows sent as 3, 3 and 1 give exactly
            // {3, 3, 1}.
            if (request.row == 0) {
                counts.push_back(request.rowCount);
            }
        }
        return counts;
    }

    KCSmartPtr<SQLSessionI> session_;
};

TEST_F(SQLCLIStatementTest, PreparedStatementExecutesWithItsParameterValues) {
    KCSmartPtr<SQLStatementI> statement = PrepareInsert();
    ASSERT_TRUE(statement);
    SQLErrorPtr err;
    ASSERT_EQ(statement->GetParams().size(), 2u);
    EXPECT_EQ(statement->GetParams()[0]->GetType(), SQLValueI::LONG);
    // The parameter is called Name in the text; the lookup ignores case and gives the same object
    // as the list.
    EXPECT_EQ(statement->FindParam(u"name"), statement->GetParams()[1]);
    // The insert has no result columns, so there is no cursor.
    EXPECT_FALSE(statement->GetCursor());

    SetRow(*statement, 17);
    ULONG rows = 0;
    EXPECT_TRUE(statement->Execute(&rows, err));
    EXPECT_FALSE(err);
    EXPECT_EQ(rows, 1u);
    std::vector<standin::Request> executions = Server().Log().Requests(MsgExecStmt);
    ASSERT_EQ(executions.size(), 1u);
    EXPECT_EQ(executions[0].rowCount, 1u);
    // A single execution sends this flag set, like a batch begun with true; a batch begun with
    // false sends it cleared.
    EXPECT_TRUE(executions[0].flag);
    ASSERT_EQ(executions[0].params.size(), 2u);
    EXPECT_EQ(executions[0].params[0].value.AsString(nullptr), u"17");
    EXPECT_EQ(executions[0].params[1].value.AsString(nullptr), u"Row 17");

    // The statement's end releases it on the server.
    const DWORD statementId = executions[0].objectId;
    // This is the only reference, so the statement ends here. The log is read straight afterwards
    // without waiting, so the release must have reached the server when the assignment returns.
    statement = nullptr;
    std::vector<standin::Request> releases = Server().Log().Requests(MsgReleaseStmt);
    ASSERT_EQ(releases.size(), 1u);
    EXPECT_EQ(releases[0].objectId, statementId);
    EXPECT_EQ(releases[0].cursorId, 0u);
}

TEST_F(SQLCLIStatementTest, PrepareOnlyDescribesAndCreateExecStatementRuns) {
    KCSmartPtr<SQLSessionI> session = ConnectWithStatements();
    ASSERT_TRUE(session);
    standin::Statement select;
    // The flag on Id is what IsID reports below; Name is registered without it.
    select.columns = {{u"Id", SQLValueI::LONG, standin::kColumnID},
                      {u"Name", SQLValueI::KCSTRING, 0}};
    select.paramKinds = {{u"Low", SQLValueI::LONG}};
    Server().Engine().Register(kSelect, select);
    SQLErrorPtr err;
    KCSmartPtr<SQLPrepStatementI> prepared = session->PrepareOnly(kSelect, err);
    ASSERT_TRUE(prepared);
    EXPECT_TRUE(prepared->HasResult());
    ASSERT_EQ(prepared->GetParamDefs().size(), 1u);
    EXPECT_EQ(prepared->FindParamDef(u"LOW"), prepared->GetParamDefs()[0]);
    ASSERT_EQ(prepared->GetColumnDefs().size(), 2u);
    EXPECT_TRUE(prepared->FindColDef(u"id")->IsID());

    KCSmartPtr<SQLStatementI> statement = session->CreateExecStatement(prepared, err);
    ASSERT_TRUE(statement);
    // Unlike the insert, this statement has columns, and so it offers a cursor with the same two.
    KCSmartPtr<SQLCursorI> cursor = statement->GetCursor();
    ASSERT_TRUE(cursor);
    EXPECT_EQ(cursor->GetColumns().size(), 2u);

    // Only prepared statements of this client can be turned into statements.
    EXPECT_FALSE(session->CreateExecStatement(nullptr, err));
    // The refusal shows in the null result alone and leaves no error behind, so a caller must test
    // the returned pointer.
    EXPECT_FALSE(err);

    const DWORD preparedId = Server().Log().Requests(MsgPrepareOnly)[0].objectId;
    // The statement created from the preparation is still alive. The release is expected all the
    // same, so the statement must not hold a reference to the preparation.
    prepared = nullptr;
    std::vector<standin::Request> releases = Server().Log().Requests(MsgReleasePrep);
    ASSERT_EQ(releases.size(), 1u);
    EXPECT_EQ(releases[0].objectId, preparedId);
}

TEST_F(SQLCLIStatementTest, ParameterNamesDifferingInCaseFindTheFirst) {
    StartServer();
    const KCString text = u"UPDATE T SET A = :Name WHERE B = :NAME";
    // No parameter kinds are registered, yet two parameters are expected: they come from the
    // placeholders in the text, in their order.
    Server().Engine().Register(text, standin::Statement{});
    KCSmartPtr<SQLSessionI> session = Connect();
    ASSERT_TRUE(session);
    SQLErrorPtr err;
    KCSmartPtr<SQLStatementI> statement = session->Prepare(text, err);
    ASSERT_TRUE(statement);
    ASSERT_EQ(statement->GetParams().size(), 2u);
    EXPECT_EQ(statement->FindParam(u"name"), statement->GetParams()[0]);
    // Even the exact spelling of the second placeholder finds the first, since the search ignores
    // case and ends at the first match. The second is still reached by its position in GetParams.
    EXPECT_EQ(statement->FindParam(u"NAME"), statement->GetParams()[0]);
    EXPECT_EQ(statement->FindParam(u"Other"), nullptr);
}

TEST_F(SQLCLIStatementTest, UnknownStatementGivesNullWithTheServersError) {
    KCSmartPtr<SQLSessionI> session = ConnectWithStatements();
    ASSERT_TRUE(session);
    SQLErrorPtr err;
    // This text was never registered with the engine, so the server answers with an error of its
    // own.
    EXPECT_FALSE(session->Prepare(u"SELECT nothing", err));
    ASSERT_TRUE(err);
    EXPECT_NE(err->GetCode(), MsgConnectionLost);
    EXPECT_FALSE(session->PrepareOnly(u"SELECT nothing", err));
    ASSERT_TRUE(err);
    // An error in the server's answer ends the request, not the connection.
    EXPECT_TRUE(Cli(session).IsConnected());
}

TEST_F(SQLCLIStatementTest, WarningCountsAsSuccess) {
    KCSmartPtr<SQLSessionI> session = ConnectWithStatements();
    ASSERT_TRUE(session);
    standin::Statement warned = InsertStatement();
    warned.reply.error = ServerError(1037, 1, u"Careful.");
    // Registering the same text again replaces the plain insert from ConnectWithStatements, and it
    // must happen before the statement is prepared and run.
    Server().Engine().Register(kInsert, warned);
    SQLErrorPtr err;
    KCSmartPtr<SQLStatementI> statement = session->Prepare(kInsert, err);
    ASSERT_TRUE(statement);
    // The call gives true although err is set, so callers must judge success by the return value
    // and not by whether err is null.
    EXPECT_TRUE(statement->Execute(nullptr, err));
    ASSERT_TRUE(err);
    EXPECT_EQ(err->GetSeverity(), SQLErrorI::SEV_WARNING);
    EXPECT_EQ(err->AsString(), u"Careful.");
}

TEST_F(SQLCLIStatementTest, BatchSendsEveryBatchSizeRowsAndTheRestAtTheEnd) {
    KCSmartPtr<SQLStatementI> statement = PrepareInsert();
    ASSERT_TRUE(statement);
    SQLErrorPtr err;
    ASSERT_TRUE(statement->SetBatchSize(3));
    ASSERT_TRUE(statement->BatchExecBegin(false));

    std::vector<bool> sentAfter;
    for (LONG row = 1; row <= 7; ++row) {
        SetRow(*statement, row);
        // Declared anew for each row, so that a result from an earlier send cannot be taken for
        // one of this row. A non-null result means that this call sent a frame.
        const SQLStatementI::BatchResult* result = nullptr;
        ASSERT_TRUE(statement->BatchExecAdd(&result));
        sentAfter.push_back(result != nullptr);
        if (result != nullptr) {
            // There is one entry for each row of the frame just sent, null where the row
            // succeeded, and not one for each row since the batch began.
            EXPECT_EQ(result->errors.size(), 3u);
            EXPECT_EQ(result->rowsAffected, 3u);
        }
    }
    // With a size of 3, rows 3 and 6 complete a frame and go out; row 7 stays behind until the
    // batch ends.
    EXPECT_EQ(sentAfter, (std::vector<bool>{false, false, true, false, false, true, false}));
    EXPECT_EQ(FrameRowCounts(), (std::vector<DWORD>{3, 3}));

    const SQLStatementI::BatchResult* result = nullptr;
    ASSERT_TRUE(statement->BatchExecEnd(&result));
    ASSERT_NE(result, nullptr);
    // The result of the end covers row 7 only; the six rows before it were reported by the calls
    // that sent them.
    EXPECT_EQ(result->errors.size(), 1u);
    EXPECT_EQ(FrameRowCounts(), (std::vector<DWORD>{3, 3, 1}));

    // Every row arrived with its own values and the batch's flag.
    std::vector<standin::Request> rows = Server().Log().Requests(MsgExecStmt);
    // One log entry for each row, from three frames.
    ASSERT_EQ(rows.size(), 7u);
    EXPECT_EQ(rows[6].params[1].value.AsString(nullptr), u"Row 7");
    EXPECT_FALSE(rows[6].flag);
}

TEST_F(SQLCLIStatementTest, BatchEndRightAfterASendSendsNothing) {
    KCSmartPtr<SQLStatementI> statement = PrepareInsert();
    ASSERT_TRUE(statement);
    SQLErrorPtr err;
    ASSERT_TRUE(statement->SetBatchSize(2));
    ASSERT_TRUE(statement->BatchExecBegin(true));
    for (LONG row = 1; row <= 2; ++row) {
        SetRow(*statement, row);
        // The second row fills the batch of two and is sent here, which leaves nothing for the
        // end.
        ASSERT_TRUE(statement->BatchExecAdd(nullptr));
    }
    const SQLStatementI::BatchResult* result = nullptr;
    ASSERT_TRUE(statement->BatchExecEnd(&result));
    ASSERT_NE(result, nullptr);
    // With no rows left, the end still succeeds and gives a result, an empty one instead of null.
    EXPECT_TRUE(result->errors.empty());
    EXPECT_EQ(result->rowsAffected, 0u);
    EXPECT_EQ(FrameRowCounts(), (std::vector<DWORD>{2}));
    // The first end closed the batch, so a second one is refused.
    EXPECT_FALSE(statement->BatchExecEnd(&result));
}

TEST_F(SQLCLIStatementTest, BatchResultListsEachRowsError) {
    KCSmartPtr<SQLSessionI> session = ConnectWithStatements();
    ASSERT_TRUE(session);
    standin::Statement picky = InsertStatement();
    // The handler is called for each row of a frame, so one row can fail while its neighbours
    // succeed. Id is the first placeholder and therefore params[0].
    picky.handler = [](const standin::Call& call) {
        standin::Reply reply;
        if (call.params[0].value.AsString(nullptr) == u"2") {
            reply.error = ServerError(3001, 0, u"Duplicate.");
        } else {
            reply.rowsAffected = 1;
        }
        return reply;
    };
    Server().Engine().Register(kInsert, picky);
    SQLErrorPtr err;
    KCSmartPtr<SQLStatementI> statement = session->Prepare(kInsert, err);
    ASSERT_TRUE(statement);
    ASSERT_TRUE(statement->BatchExecBegin(false));
    for (LONG row = 1; row <= 3; ++row) {
        SetRow(*statement, row);
        // Three rows do not reach the session's default batch size, so they all wait and travel
        // together in the frame that BatchExecEnd sends.
        ASSERT_TRUE(statement->BatchExecAdd(nullptr));
    }
    const SQLStatementI::BatchResult* result = nullptr;
    ASSERT_TRUE(statement->BatchExecEnd(&result));
    ASSERT_EQ(result->errors.size(), 3u);
    EXPECT_FALSE(result->errors[0]);
    // Entries stand at the position of their row: the row with Id 2 is at index 1.
    ASSERT_TRUE(result->errors[1]);
    EXPECT_EQ(result->errors[1]->GetCode(), 3001);
    EXPECT_FALSE(result->errors[2]);
    // Rows 1 and 3 count one each and the failed row none. An error in the middle does not stop
    // the rows behind it.
    EXPECT_EQ(result->rowsAffected, 2u);
}

TEST_F(SQLCLIStatementTest, OpenBatchRefusesSingleExecutionAndNewBatchSize) {
    KCSmartPtr<SQLStatementI> statement = PrepareInsert();
    ASSERT_TRUE(statement);
    SQLErrorPtr err;
    ASSERT_TRUE(statement->BatchExecBegin(false));
    // A refused second begin leaves the open batch as it was; the end below still succeeds.
    EXPECT_FALSE(statement->BatchExecBegin(false));
    // Refused before anything was sent: the caller's count stays as it was.
    ULONG rows = 7;
    EXPECT_FALSE(statement->Execute(&rows, err));
    // The refusal is told by the return value alone, without an error object.
    EXPECT_FALSE(err);
    EXPECT_EQ(rows, 7u);
    EXPECT_FALSE(statement->SetBatchSize(5));
    EXPECT_EQ(Count(MsgExecStmt), 0u);

    // An end without a place for the result is allowed, and so is one for a batch to which no row
    // was added.
    ASSERT_TRUE(statement->BatchExecEnd(nullptr));
    // Possible again now that the batch is closed. Zero stands for the session's default size and
    // reads back as that value, not as 0.
    EXPECT_TRUE(statement->SetBatchSize(0));
    EXPECT_EQ(statement->GetBatchSize(), session_->GetDefaultBatchSize());
}

TEST_F(SQLCLIStatementTest, BatchesAreRefusedBelowVersionThree) {
    KCSmartPtr<SQLStatementI> statement = PrepareInsert(AtVersion(2));
    ASSERT_TRUE(statement);
    SQLErrorPtr err;
    EXPECT_FALSE(statement->BatchExecBegin(false));
    // The begin was refused, so no batch is open to add to.
    EXPECT_FALSE(statement->BatchExecAdd(nullptr));

    // A single execution still runs, in the oldest form.
    SetRow(*statement, 5);
    ULONG rows = 0;
    EXPECT_TRUE(statement->Execute(&rows, err));
    EXPECT_EQ(rows, 1u);
}

TEST_F(SQLCLIStatementTest, ReleasesToOldPeersWaitForNoAnswer) {
    KCSmartPtr<SQLSessionI> session = ConnectWithStatements(AtVersion(4));
    ASSERT_TRUE(session);
    SQLErrorPtr err;
    KCSmartPtr<SQLPrepStatementI> prepared = session->PrepareOnly(kInsert, err);
    ASSERT_TRUE(prepared);
    KCSmartPtr<SQLStatementI> statement = session->CreateExecStatement(prepared, err);
    ASSERT_TRUE(statement);
    // The statement goes before the preparation it was made from, each sending its own release.
    statement = nullptr;
    prepared = nullptr;

    // The next exchange proves the releases did not leave the stream out of
    // step.
    KCSmartPtr<SQLStatementI> next = session->Prepare(kInsert, err);
    EXPECT_TRUE(next);
    EXPECT_FALSE(err);
    // Both releases left on this connection before the preparation that was just answered, so the
    // server has seen them by now and the counts need no wait.
    EXPECT_EQ(Count(MsgReleaseStmt), 1u);
    EXPECT_EQ(Count(MsgReleasePrep), 1u);
}

// A lost connection and a server that let the time limit pass each have
// their message.
TEST_F(SQLCLIStatementTest, FailedBatchSendRecordsTheConnectionMessage) {
    struct Case {
        const char* name;
        std::function<void(standin::FaultHooks&)> fault;
        LONG code;
        // The session's time limit for the batch.
        LONG timeLimitMs;
    };
    // In the second case the reply is held for 3000 ms against a limit of 100 ms, so the limit
    // passes long before an answer could come. The first case keeps the usual limit, as a dropped
    // connection is noticed without it.
    const Case cases[] = {
        {"dropped", [](standin::FaultHooks& faults) { faults.DropConnectionAt(1, MsgExecStmt); },
         MsgConnectionLost, kPatienceMs},
        {"unanswered", [](standin::FaultHooks& faults) { faults.DelayReplies(3000, MsgExecStmt); },
         MsgTimedOut, 100},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case gets a new server and session, so neither the fault nor the broken connection
        // of one case carries over to the next.
        KCSmartPtr<SQLStatementI> statement = PrepareInsert();
        ASSERT_TRUE(statement);
        // The limit is cut only now, after logon and preparation, which would otherwise have to
        // finish within 100 ms too.
        Cli(session_).SetTimeoutForTesting(c.timeLimitMs);
        c.fault(Server().Faults());
        ASSERT_TRUE(statement->BatchExecBegin(false));
        SetRow(*statement, 1);
        ASSERT_TRUE(statement->BatchExecAdd(nullptr));
        const SQLStatementI::BatchResult* result = nullptr;
        // The end gives true although the send failed. The failure is reported in the result, so a
        // caller who looks only at the return value misses it.
        ASSERT_TRUE(statement->BatchExecEnd(&result));
        ASSERT_NE(result, nullptr);
        ASSERT_EQ(result->errors.size(), 1u);
        EXPECT_EQ(result->errors[0]->GetCode(), c.code);
    }
}

// A request too long for a frame is refused before anything of it is sent,
// in words that say so and not as a lost connection, which goes on: a text
// to prepare, and a value to execute with.
TEST_F(SQLCLIStatementTest, ARequestTooLongForAFrameIsRefusedAndTheConnectionGoesOn) {
    KCSmartPtr<SQLStatementI> insert = PrepareInsert();
    ASSERT_TRUE(insert);
    // Two bytes a unit: more units than a frame has bytes for.
    const KCString huge(std::u16string(KCSocketBuffer::kMaxFrameSize / 2 + 1, u'x'));
    // Forgets the logon and the preparation, so that the empty log checked further down speaks for
    // the refused requests alone.
    Server().Log().Clear();

    SQLErrorPtr err;
    EXPECT_FALSE(session_->Prepare(KCString(u"SELECT ") + huge, err));
    ASSERT_TRUE(err);
    EXPECT_EQ(err->GetCode(), MsgRequestTooLong);
    EXPECT_NE(err->AsString().Find(u"was not sent"), KCString::npos) << err->AsString().AsUTF8();

    SetRow(*insert, 1);
    SQLErrorPtr set;
    // The parameter takes the value whatever its length; the limit is met only when the execution
    // is built into a frame.
    ASSERT_TRUE(insert->FindParam(u"Name")->SetValue(SQLValue(huge), set));
    EXPECT_FALSE(insert->Execute(nullptr, err));
    ASSERT_TRUE(err);
    EXPECT_EQ(err->GetCode(), MsgRequestTooLong);
    EXPECT_TRUE(Server().Log().Requests().empty());

    // The connection was never touched.
    SetRow(*insert, 2);
    ULONG rows = 0;
    EXPECT_TRUE(insert->Execute(&rows, err)) << (err ? err->AsString().AsUTF8() : "");
    EXPECT_EQ(rows, 1u);
}

// A request too long to go out is refused as such, whether the frame itself
// or, on a session that can reconnect, the envelope that numbers it for a
// resend outgrows the largest frame.  The refusal is that request's alone:
// the next one on the session goes, and is answered, as if it had never
// been tried.
TEST_F(SQLCLIStatementTest, ARequestTooLongToGoOutIsRefusedAloneOnEitherKindOfSession) {
    // A preparation's frame holds its header, code, session id and the
    // text's count before the text's units, two bytes each.
    constexpr std::size_t kFillsAFrame = (KCSocketBuffer::kMaxFrameSize - 20) / 2;
    struct Case {
        const char16_t* options;
        // At kFillsAFrame units the frame comes to the largest size, or one byte under it if that
        // size is odd, as the division rounds down. One unit more adds two bytes and is too long
        // in both cases.
        std::size_t units;
    };
    const Case cases[] = {
        {u"", kFillsAFrame + 1},
        {u"ReconnectTimeout=30", kFillsAFrame + 1},
        // The frame fits; numbered for a resend, it does not.
        {u"ReconnectTimeout=30", kFillsAFrame},
    };
    // One server serves all the cases; only the session is made anew for each.
    StartServer();
    Server().Engine().Register(kInsert, InsertStatement());
    for (const Case& c : cases) {
        SCOPED_TRACE(KCString(c.options).AsUTF8() + " " + std::to_string(c.units));
        session_ = Connect(c.options);
        ASSERT_TRUE(session_);
        // Drops what the logon of this session and the case before it left in the log.
        Server().Log().Clear();
        SQLErrorPtr err;
        EXPECT_FALSE(session_->Prepare(KCString(std::u16string(c.units, u'x')), err));
        ASSERT_TRUE(err);
        EXPECT_EQ(err->GetCode(), MsgRequestTooLong);
        EXPECT_TRUE(Server().Log().Requests().empty());

        // Runs on the same session without a reconnection, so anything the refused request left
        // behind in it would show here.
        KCSmartPtr<SQLStatementI> insert = session_->Prepare(kInsert, err);
        ASSERT_TRUE(insert) << (err ? err->AsString().AsUTF8() : "");
        SetRow(*insert, 1);
        ULONG rows = 0;
        EXPECT_TRUE(insert->Execute(&rows, err)) << (err ? err->AsString().AsUTF8() : "");
        EXPECT_EQ(rows, 1u);
    }
}

// The rows of a frame whose send failed stay in it, and rows added later go
// behind them: once the session is reconnected, one frame carries them all.
TEST_F(SQLCLIStatementTest, RowsAddedAfterAFailedSendFollowTheKeptOnes) {
    KCSmartPtr<SQLStatementI> statement = PrepareReconnectableInsert();
    ASSERT_TRUE(statement);
    SQLErrorPtr err;
    ASSERT_TRUE(statement->BatchExecBegin(true));
    SetRow(*statement, 1);
    // The batch size is two, so row 1 only waits in the frame and nothing has been sent yet.
    ASSERT_TRUE(statement->BatchExecAdd(nullptr));
    // The connection is brought down by a separate statement, so the frame with row 1 is untouched
    // and no row has reached the server.
    LoseConnection(*session_);
    SetRow(*statement, 2);
    const SQLStatementI::BatchResult* result = nullptr;
    // Row 2 fills the frame, and its send fails at once. The call still gives true, with the
    // failure in the result.
    ASSERT_TRUE(statement->BatchExecAdd(&result));
    ASSERT_NE(result, nullptr);
    // A failed send gives one error for the whole frame, not one for each of the two rows in it;
    // compare the three entries after the send that works.
    ASSERT_EQ(result->errors.size(), 1u);
    EXPECT_EQ(result->errors[0]->GetCode(), MsgConnectionLost);

    // The batch stays open across the reconnection, and the statement is used on without being
    // prepared again.
    ASSERT_TRUE(session_->Reconnect(err));
    SetRow(*statement, 3);
    // The frame now holds rows 1 to 3, more than the batch size of two. Reaching the size triggers
    // a send, but does not limit the frame to that many rows.
    ASSERT_TRUE(statement->BatchExecAdd(&result));
    ASSERT_NE(result, nullptr);
    EXPECT_EQ(result->errors.size(), 3u);
    EXPECT_EQ(result->rowsAffected, 3u);
    // A single frame in the log shows that the failed attempt never arrived, so no row was
    // executed twice.
    EXPECT_EQ(FrameRowCounts(), (std::vector<DWORD>{3}));
    std::vector<standin::Request> rows = Server().Log().Requests(MsgExecStmt);
    ASSERT_EQ(rows.size(), 3u);
    for (std::size_t i = 0; i < rows.size(); ++i) {
        ASSERT_EQ(rows[i].params.size(), 2u);
        EXPECT_EQ(rows[i].params[1].value.AsString(nullptr),
                  KCString(u"Row ") + KCString::FromInt(static_cast<int>(i + 1)));
        EXPECT_TRUE(rows[i].flag);
    }
    EXPECT_TRUE(statement->BatchExecEnd(nullptr));
}

// A reply that breaks off inside its frame overwrites the frame that held
// the rows: they cannot be sent again, and the rows added next start a new
// frame instead of a broken one that would cost the reconnected session its
// connection.
TEST_F(SQLCLIStatementTest, RowsOverwrittenByABrokenReplyAreNotSentAgain) {
    KCSmartPtr<SQLStatementI> statement = PrepareReconnectableInsert();
    ASSERT_TRUE(statement);
    SQLErrorPtr err;
    // The fault is tied to the first execution, so logon and preparation pass and the reply to
    // rows 1 and 2 is the one that breaks.
    Server().Faults().SendMalformedFrameAt(1, MalformedFrame::kBadMagic, MsgExecStmt);
    ASSERT_TRUE(statement->BatchExecBegin(false));
    const SQLStatementI::BatchResult* result = nullptr;
    for (LONG row = 1; row <= 2; ++row) {
        SetRow(*statement, row);
        ASSERT_TRUE(statement->BatchExecAdd(&result));
    }
    ASSERT_NE(result, nullptr);
    // Two rows were sent, but without a readable reply there is no answer for each row, only the
    // one error of the send.
    ASSERT_EQ(result->errors.size(), 1u);
    EXPECT_EQ(result->errors[0]->GetCode(), MsgConnectionLost);

    ASSERT_TRUE(session_->Reconnect(err));
    for (LONG row = 3; row <= 4; ++row) {
        SetRow(*statement, row);
        ASSERT_TRUE(statement->BatchExecAdd(&result));
    }
    ASSERT_NE(result, nullptr);
    // Two entries and not four: the new frame holds rows 3 and 4 alone.
    ASSERT_EQ(result->errors.size(), 2u);
    EXPECT_FALSE(result->errors[0]);
    EXPECT_FALSE(result->errors[1]);
    EXPECT_TRUE(Cli(session_).IsConnected());
    std::vector<standin::Request> rows = Server().Log().Requests(MsgExecStmt);
    // The server did receive rows 1 and 2, since only its reply was broken, and then rows 3 and 4.
    // Sending the first two again would make this six.
    ASSERT_EQ(rows.size(), 4u);
    EXPECT_EQ(rows[3].params[1].value.AsString(nullptr), u"Row 4");
    EXPECT_TRUE(statement->BatchExecEnd(nullptr));
}

// Needs neither server nor session, as the batch object does the calculation by itself.
TEST(SQLCLIBatchProgress, PercentageOfTheBatchSize) {
    struct Case {
        ULONG batchSize;
        ULONG rows;
        int percent;
    };
    // All four values agree with 10000 / batchSize * rows / 100 in whole numbers. For 2 rows of 3
    // that is 3333 * 2 = 6666, then 66; for a size of 20000 the first division already gives 0.
    for (const Case& c :
         {Case{20000, 5000, 0}, Case{50, 10, 20}, Case{10000, 2500, 25}, Case{3, 2, 66}}) {
        // The batch is given a pointer to its size, so this copy is declared before the batch and
        // outlives it.
        ULONG batchSize = c.batchSize;
        SQLCLIStatement::Batch batch(13, &batchSize);
        batch.rows = c.rows;
        EXPECT_EQ(batch.GetPercentageStreamed(), c.percent) << c.batchSize << " " << c.rows;
    }
}

}  // namespace
