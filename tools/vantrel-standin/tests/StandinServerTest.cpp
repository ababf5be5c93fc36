// The stand-in driven with hand-made frames: the server's side of each
// exchange, checked field by field against the message table.
#include "StandinServer.h"

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "RawClient.h"
#include "StandinErrors.h"
#include "StandinProtocol.h"

namespace {

using standin::Column;
using standin::Error;
using standin::Notification;
using standin::Reply;
using standin::Request;
using standin::StandinOptions;
using standin::StandinServer;
using standin::Statement;
using standin_test::kPatience;
using standin_test::LookUp;
using standin_test::RawClient;
using standin_test::ReadError;
using standin_test::ReadNotification;
using standin_test::ReadWindow;
using standin_test::RequestFrame;
using standin_test::Window;

// The same text registers the statement, prepares it and is looked for in the log, so it is kept
// in one place. Its parameter is named From, as in TwentyFiveRows.
constexpr char16_t kTwentyFive[] = u"SELECT Name, Id FROM Persons WHERE Name >= :From";

// Copies the whole frame, so that two replies can be compared byte by byte, whatever has already
// been read from them.
std::vector<unsigned char> BytesOfFrame(const KCSocketBuffer& frame) {
    return std::vector<unsigned char>(frame.Data(), frame.Data() + frame.Length());
}

// The version is taken over unchecked, since StartRefusesAVersionOutsideTheProtocol passes 1 and
// 14 on purpose. The logon tests rely on the single user Admin and on instance id 77.
StandinOptions Options(int version) {
    StandinOptions options;
    options.protocolVersion = version;
    options.users = {{u"Admin", u"secret"}};
    options.instanceId = 77;
    return options;
}

// 25 rows: names "P00" to "P24" and ids 0 to 24.
Statement TwentyFiveRows() {
    Statement statement;
    // The order of the columns is the order of the values in each row below; the two have to be
    // changed together.
    statement.columns = {{u"Name", SQLValueI::KCSTRING, 0},
                         {u"Id", SQLValueI::LONG, standin::kColumnID}};
    statement.paramKinds = {{u"From", SQLValueI::KCSTRING}};
    for (int i = 0; i < 25; ++i) {
        // Two digits, tens first: i = 17 gives u'1' and u'7', so the name is P17. This holds up to
        // 99.
        const std::u16string name =
            u"P" + std::u16string(1, u'0' + i / 10) + std::u16string(1, u'0' + i % 10);
        // The rows are a fixed reply and the WHERE clause is not evaluated. An execution that
        // binds u"P" to From gets all 25.
        statement.reply.rows.push_back(
            {SQLValue(KCString(name)), SQLValue::Of<SQLValueI::LONG>(i)});
    }
    return statement;
}

// The server is not made in SetUp because its version differs from test to test. Each test that
// uses server_ must call StartServer first, as the pointer is null until then and the helpers
// dereference it.
class StandinServerTest : public ::testing::Test {
  protected:
    void StartServer(int version = 13) {
        // A second call in the same test replaces the server, and with it the log, the sessions
        // and the registered statements. The loops over versions rely on that, and stop the old
        // server at the end of each round.
        server_ = std::make_unique<StandinServer>(Options(version));
        server_->Engine().Register(kTwentyFive, TwentyFiveRows());
        std::string error;
        ASSERT_TRUE(server_->Start(&error)) << error;
    }

    // A client of the server's version, greeted and logged on.
    std::unique_ptr<RawClient> OpenClient(ULONG& sessionId) {
        // The layout of requests and replies depends on the version, so the client has to be built
        // with the one that the server was given.
        auto client = std::make_unique<RawClient>(server_->Options().protocolVersion);
        sessionId = client->Open(server_->LauncherPort());
        return client;
    }

    // The same, after announcing a reconnect timeout: from then on in
    // reconnect mode.  Null when the announcement fails.
    std::unique_ptr<RawClient> OpenInReconnectMode(ULONG& sessionId) {
        auto client = OpenClient(sessionId);
        RequestFrame params(*client, MsgReconnectParams);
        params << sessionId << KCString(u"ReconnectTimeout=5;ReconnectName=n");
        // The announcement and its reply still travel in the plain form. The client may switch
        // only after the reply has arrived, or the two sides would disagree about the form of this
        // very exchange.
        if (!client->Exchange(params, params)) {
            return nullptr;
        }
        client->SetReconnectMode(true);
        return client;
    }

    std::unique_ptr<StandinServer> server_;
};

TEST_F(StandinServerTest, DaemonAnswersTheLauncherPortForItsNameOnly) {
    StartServer();
    EXPECT_EQ(LookUp(server_->DaemonPort(), u"Vantrel"), server_->LauncherPort());
    // The name is compared with regard to case, and port 0 is the answer for a name that isn't
    // known.
    EXPECT_EQ(LookUp(server_->DaemonPort(), u"vantrel"), WORD{0});
    EXPECT_EQ(LookUp(server_->DaemonPort(), u""), WORD{0});
    // Lookups are recorded whether or not they found anything, the empty name included, in the
    // order in which they came.
    EXPECT_EQ(server_->DaemonLookups(), (std::vector<KCString>{u"Vantrel", u"vantrel", u""}));
}

TEST_F(StandinServerTest, DaemonClosesOnAMalformedLookupAndServesTheNext) {
    StartServer();
    // A name count far beyond any name: the daemon answers nothing.
    KCSocket socket;
    ASSERT_EQ(socket.Connect("127.0.0.1", server_->DaemonPort(), kPatience), KCSocket::kOk);
    // The count is sent with its lowest byte first, so these bytes announce 0x7FFFFFFF, that is
    // 2,147,483,647, characters.
    const unsigned char huge[4] = {0xFF, 0xFF, 0xFF, 0x7F};
    ASSERT_EQ(socket.SendBytes(huge, 4, kPatience), KCSocket::kOk);
    unsigned char answer[2];
    EXPECT_NE(socket.ReceiveBytes(answer, 2, kPatience), KCSocket::kOk);
    // A lookup that breaks off halfway gets nothing either.
    KCSocket partial;
    ASSERT_EQ(partial.Connect("127.0.0.1", server_->DaemonPort(), kPatience), KCSocket::kOk);
    // A count of 7, the length of Vantrel, with none of the characters after it. The close leaves
    // the daemon in the middle of its read, and the lookup at the end shows that it got out of it.
    const unsigned char count[4] = {7, 0, 0, 0};
    ASSERT_EQ(partial.SendBytes(count, 4, kPatience), KCSocket::kOk);
    partial.Close();

    EXPECT_EQ(LookUp(server_->DaemonPort(), u"Vantrel"), server_->LauncherPort());
}

TEST_F(StandinServerTest, GreetingAnswersTheConfiguredVersion) {
    for (int version : {2, 4, 5, 9, 13}) {
        StartServer(version);
        RawClient client(version);
        ASSERT_TRUE(client.Connect(server_->LauncherPort()));
        EXPECT_EQ(client.Hello(), version);
        const std::vector<Request> hellos = server_->Log().Requests(MsgHello);
        ASSERT_EQ(hellos.size(), 1u);
        // The client's greeting carries 13 in each round, whatever version it was built with; it
        // is the server's answer that settles the version. There is exactly one greeting in the
        // log because each round starts a new server.
        EXPECT_EQ(hellos[0].number, 13);
        server_->Stop();
    }
}

TEST_F(StandinServerTest, StartRefusesAVersionOutsideTheProtocol) {
    // The nearest values on either side of the range from 2 to 13. The servers are local because
    // they never start, so the fixture's helpers would be of no use.
    for (int version : {1, 14}) {
        StandinServer server(Options(version));
        std::string error;
        EXPECT_FALSE(server.Start(&error));
        EXPECT_NE(error.find("outside 2 to 13"), std::string::npos) << error;
    }
}

TEST_F(StandinServerTest, LogonReplyCarriesTheFieldsOfTheVersion) {
    // RawClient::Logon reads each field only from its version on and
    // insists that nothing is left over.
    for (int version : {5, 6, 10, 11, 13}) {
        StartServer(version);
        RawClient client(version);
        ASSERT_TRUE(client.Connect(server_->LauncherPort()));
        ASSERT_TRUE(client.Hello());
        // The user is registered as Admin, so this also shows that user names match without regard
        // to case. Passwords do not, as the next test shows with SECRET.
        const auto reply = client.Logon(u"ADMIN", u"secret");
        ASSERT_TRUE(reply) << "version " << version;
        EXPECT_FALSE(reply->error.IsSet());
        EXPECT_NE(reply->sessionId, 0u);
        EXPECT_EQ(reply->formatContext.has_value(), version >= 6);
        if (version >= 10) {
            EXPECT_EQ(reply->instanceId, 77u);
        }
        if (version >= 11) {
            EXPECT_EQ(reply->reconnectAllowed, true);
        }
        // The list holds this one session and no other, as the server is new in each round.
        EXPECT_EQ(server_->SessionIds(), std::vector<DWORD>{reply->sessionId});
        server_->Stop();
    }
}

TEST_F(StandinServerTest, LogonIsRefusedForAWrongPasswordOrUnknownUser) {
    StartServer();
    struct Case {
        std::u16string user;
        std::u16string password;
    };
    // A wrong password, the right one in the wrong case and an unknown user all get the same error
    // code, so the reply doesn't tell which part was wrong.
    for (const Case& c :
         {Case{u"Admin", u"wrong"}, Case{u"Admin", u"SECRET"}, Case{u"Nobody", u"x"}}) {
        RawClient client(13);
        ASSERT_TRUE(client.Connect(server_->LauncherPort()));
        ASSERT_TRUE(client.Hello());
        const auto reply = client.Logon(c.user, c.password);
        // The refusal is a complete reply, so the result is set; what marks it is the error and
        // the session id 0.
        ASSERT_TRUE(reply);
        EXPECT_EQ(reply->error.code, standin::kErrorLogonRefused);
        EXPECT_EQ(reply->sessionId, 0u);
    }
    EXPECT_TRUE(server_->SessionIds().empty());
    // The user names travelled masked and were read back in clear.
    const std::vector<Request> logons = server_->Log().Requests(MsgLogon);
    ASSERT_EQ(logons.size(), 3u);
    EXPECT_EQ(logons[2].name, u"Nobody");
    EXPECT_EQ(logons[2].text, u"Main");
}

TEST_F(StandinServerTest, ConnectionWithoutDatabaseNeedsNoUser) {
    StartServer();
    RawClient client(13);
    ASSERT_TRUE(client.Connect(server_->LauncherPort()));
    ASSERT_TRUE(client.Hello());
    // The asterisk in place of a database name is what lets the empty user through, although
    // Options lists only Admin. The takeover test logs its auxiliary connection on in the same
    // way.
    const auto reply = client.Logon(u"", u"", u"*");
    ASSERT_TRUE(reply);
    EXPECT_FALSE(reply->error.IsSet());
    EXPECT_NE(reply->sessionId, 0u);
}

TEST_F(StandinServerTest, FetchesTwentyFiveRowsInWindowsOfTen) {
    StartServer();
    ULONG session = 0;
    auto client = OpenClient(session);
    ASSERT_NE(session, 0u);

    const auto prepared = client->Prepare(session, kTwentyFive);
    ASSERT_TRUE(prepared);
    ASSERT_FALSE(prepared->error.IsSet());
    ASSERT_EQ(prepared->params.size(), 1u);
    EXPECT_EQ(prepared->params[0].name, u"From");
    EXPECT_EQ(prepared->params[0].kind, SQLValueI::KCSTRING);
    // A cursor id other than zero marks a statement that returns rows. The INSERT in
    // BatchFrameGetsOneErrorPerRow gets 0 instead.
    ASSERT_NE(prepared->cursorId, 0u);
    ASSERT_EQ(prepared->columns.size(), 2u);
    EXPECT_EQ(prepared->columns[1].name, u"Id");
    EXPECT_EQ(prepared->columns[1].kind, SQLValueI::LONG);
    EXPECT_EQ(prepared->columns[1].flags, standin::kColumnID);

    // One execution with its first window of 10 rows.
    RequestFrame frame(*client, MsgExecStmt);
    // In order: statement id, number of rows of parameters, a flag, cursor id and the size of the
    // first window. The size is there only because a cursor is named; with cursor 0 the parameter
    // values follow at once.
    frame << prepared->statementId << ULONG{1} << true << prepared->cursorId << ULONG{10};
    StreamSQLValueWiKind(frame, SQLValue(KCString(u"P")));
    ASSERT_TRUE(client->Exchange(frame, frame));
    ULONG errorCount = 0;
    // This and the two flags start with values that differ from the expected ones, so a field that
    // was never read can't pass for a right one.
    ULONG rowsAffected = 99;
    bool hasRows = false;
    frame >> errorCount;
    // There is one error entry for each row of parameters, also when the row went well; its entry
    // is then simply not set.
    ASSERT_EQ(errorCount, 1u);
    EXPECT_FALSE(ReadError(frame).IsSet());
    bool embeddedPrefix = true;
    frame >> rowsAffected >> hasRows >> embeddedPrefix;
    EXPECT_EQ(rowsAffected, 0u);
    EXPECT_TRUE(hasRows);
    EXPECT_FALSE(embeddedPrefix);
    // The window is read with the columns from the prepare reply, so it can be understood only
    // together with that reply.
    Window first = ReadWindow(frame, prepared->columns);
    ASSERT_TRUE(frame.ok());
    EXPECT_EQ(frame.Remaining(), 0u);
    ASSERT_TRUE(first.ok);
    ASSERT_EQ(first.rows.size(), 10u);
    EXPECT_EQ(first.rows[0][0].AsString(nullptr), u"P00");
    EXPECT_EQ(first.rows[9][1].As<SQLValueI::LONG>(), 9);

    // Fetches from rows 10, 20 and 25.
    const std::vector<std::pair<ULONG, std::size_t>> windows = {{10, 10}, {20, 5}, {25, 0}};
    for (const auto& [from, expected] : windows) {
        RequestFrame fetch(*client, MsgFetch);
        fetch << prepared->cursorId << from << ULONG{10};
        ASSERT_TRUE(client->Exchange(fetch, fetch));
        const Window window = ReadWindow(fetch, prepared->columns);
        ASSERT_TRUE(fetch.ok());
        EXPECT_EQ(fetch.Remaining(), 0u);
        ASSERT_TRUE(window.ok);
        ASSERT_EQ(window.rows.size(), expected) << "from " << from;
        if (expected != 0) {
            // The ids equal the row numbers, so the first id of a window tells where the window
            // really began: from 20 it must be 20.
            EXPECT_EQ(window.rows[0][1].As<SQLValueI::LONG>(), static_cast<LONG>(from));
        }
    }

    RequestFrame count(*client, MsgRowCount);
    count << prepared->cursorId;
    ASSERT_TRUE(client->Exchange(count, count));
    EXPECT_FALSE(ReadError(count).IsSet());
    ULONG rowCount = 0;
    count >> rowCount;
    // The count covers the whole result, independent of the windows fetched so far.
    EXPECT_EQ(rowCount, 25u);

    // The execution was recorded with its text and bound value.
    const std::vector<Request> executions = server_->Log().Requests(MsgExecStmt);
    ASSERT_EQ(executions.size(), 1u);
    // The frame carried only the statement id, so the server has put the text and the parameter's
    // name into the log from what it kept at the prepare.
    EXPECT_EQ(executions[0].text, kTwentyFive);
    EXPECT_EQ(executions[0].batchSize, 10u);
    ASSERT_EQ(executions[0].params.size(), 1u);
    EXPECT_EQ(executions[0].params[0].name, u"From");
    EXPECT_EQ(executions[0].params[0].value.AsString(nullptr), u"P");
    // Three and not four: the first window came with the execution and is not logged as a fetch.
    EXPECT_EQ(server_->Log().Requests(MsgFetch).size(), 3u);
}

TEST_F(StandinServerTest, OlderVersionsAnswerExecutionsWithoutWindowOrRowFlag) {
    // Version 8 sends the has-rows flag but no window; version 3 neither.
    for (int version : {3, 8}) {
        StartServer(version);
        ULONG session = 0;
        auto client = OpenClient(session);
        const auto prepared = client->Prepare(session, kTwentyFive);
        ASSERT_TRUE(prepared);
        RequestFrame frame(*client, MsgExecStmt);
        // The request differs as well as the reply. Version 3 ends its head here, version 8 adds
        // the cursor id, and neither sends the window size that version 13 expects after it.
        frame << prepared->statementId << ULONG{1} << true;
        if (version >= 8) {
            frame << prepared->cursorId;
        }
        StreamSQLValueWiKind(frame, SQLValue(KCString(u"P")));
        ASSERT_TRUE(client->Exchange(frame, frame));
        ULONG errorCount = 0;
        ULONG rowsAffected = 0;
        frame >> errorCount;
        EXPECT_EQ(errorCount, 1u);
        EXPECT_FALSE(ReadError(frame).IsSet());
        frame >> rowsAffected;
        if (version >= 8) {
            bool hasRows = false;
            frame >> hasRows;
            EXPECT_TRUE(hasRows);
        }
        ASSERT_TRUE(frame.ok());
        // Nothing may be left over: this is what shows that version 3 sent no flag and version 8
        // no window after its flag.
        EXPECT_EQ(frame.Remaining(), 0u) << "version " << version;

        RequestFrame fetch(*client, MsgFetch);
        // As no window came with the execution, the rows are fetched from 0. Asking for 100 is
        // allowed, and the 25 that exist are returned.
        fetch << prepared->cursorId << ULONG{0} << ULONG{100};
        ASSERT_TRUE(client->Exchange(fetch, fetch));
        EXPECT_EQ(ReadWindow(fetch, prepared->columns).rows.size(), 25u);
        server_->Stop();
    }
}

TEST_F(StandinServerTest, VersionTwoAnswersWithoutPrefixAndWithOkFirst) {
    StartServer(2);
    ULONG session = 0;
    auto client = OpenClient(session);
    Statement update;
    update.reply.rowsAffected = 4;
    // Statements can be registered while the server runs and a client is logged on; the prepare
    // below already finds this one.
    server_->Engine().Register(u"UPDATE T SET a = :A", update);

    RequestFrame frame(*client, MsgPrepare);
    frame << session << KCString(u"UPDATE T SET a = :A");
    ASSERT_TRUE(client->Send(frame));
    ASSERT_TRUE(client->Receive(frame));
    // The error is read as the very first field, with no prefix flag before it.
    EXPECT_FALSE(ReadError(frame).IsSet());
    ULONG statementId = 0;
    frame >> statementId;
    ASSERT_NE(statementId, 0u);

    RequestFrame execution(*client, MsgExecStmt);
    // In version 2 the values follow the statement id directly, without row count, flag or cursor
    // id. An execution is thus always a single row.
    execution << statementId;
    StreamSQLValueWiKind(execution, SQLValue(7));
    ASSERT_TRUE(client->Send(execution));
    ASSERT_TRUE(client->Receive(execution));
    bool ok = false;
    ULONG rowsAffected = 0;
    // The reply is a success flag, one error and the affected rows, where later versions send a
    // count of errors first.
    execution >> ok;
    EXPECT_TRUE(ok);
    EXPECT_FALSE(ReadError(execution).IsSet());
    execution >> rowsAffected;
    EXPECT_EQ(rowsAffected, 4u);
    EXPECT_EQ(execution.Remaining(), 0u);
}

TEST_F(StandinServerTest, BatchFrameGetsOneErrorPerRow) {
    StartServer();
    Statement insert;
    // The handler runs once for each row of the batch and sees only that row's parameters. Its
    // replies are put together into one: the errors are listed and the affected rows added up.
    insert.handler = [](const standin::Call& call) {
        Reply reply;
        if (call.params[0].value.As<SQLValueI::INT>() < 0) {
            reply.error = Error{.code = 5100, .severity = 0, .text = u"negative", .nested = {}};
        } else {
            reply.rowsAffected = 1;
        }
        return reply;
    };
    server_->Engine().Register(u"INSERT INTO T VALUES ( :V )", insert);
    ULONG session = 0;
    auto client = OpenClient(session);
    // There are two blanks after INSERT here and one in the registered text, so the statement is
    // found although the spacing differs.
    const auto prepared = client->Prepare(session, u"INSERT  INTO T VALUES ( :V )");
    ASSERT_TRUE(prepared);
    ASSERT_EQ(prepared->cursorId, 0u);

    RequestFrame frame(*client, MsgExecStmt);
    frame << prepared->statementId << ULONG{3} << false << ULONG{0};
    for (int value : {1, -2, 3}) {
        StreamSQLValueWiKind(frame, SQLValue(value));
    }
    ASSERT_TRUE(client->Exchange(frame, frame));
    ULONG errorCount = 0;
    frame >> errorCount;
    ASSERT_EQ(errorCount, 3u);
    // Each ReadError takes the next entry from the frame, so these three calls stand for the
    // values 1, -2 and 3 and must stay in this order.
    EXPECT_FALSE(ReadError(frame).IsSet());
    EXPECT_EQ(ReadError(frame).code, 5100);
    EXPECT_FALSE(ReadError(frame).IsSet());
    ULONG rowsAffected = 0;
    frame >> rowsAffected;
    // Rows 0 and 2 add one each. The failure of row 1 neither ended the batch nor undid the row
    // before it.
    EXPECT_EQ(rowsAffected, 2u);
    EXPECT_EQ(frame.Remaining(), 0u);

    const std::vector<Request> rows = server_->Log().Requests(MsgExecStmt);
    // One frame becomes three log entries, one for each row. They share the row count of 3, and
    // row numbers start at 0, so entry 1 is the row with -2.
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_EQ(rows[1].row, 1u);
    EXPECT_EQ(rows[1].rowCount, 3u);
    EXPECT_FALSE(rows[1].flag);
    EXPECT_EQ(rows[1].params[0].value.As<SQLValueI::INT>(), -2);
}

TEST_F(StandinServerTest, UnregisteredStatementIsRefusedWithAnErrorNamingIt) {
    StartServer();
    ULONG session = 0;
    auto client = OpenClient(session);
    const std::u16string text = u"SELECT * FROM Nowhere";
    // The loop stays on one connection, so a refusal leaves it usable for the next request.
    for (int code : {MsgPrepareOnly, MsgPrepare, MsgExecute}) {
        RequestFrame frame(*client, code);
        frame << session << KCString(text);
        ASSERT_TRUE(client->Exchange(frame, frame));
        const Error error = ReadError(frame);
        EXPECT_EQ(error.code, standin::kErrorNotRegistered);
        EXPECT_NE(error.text.str().find(text), std::u16string::npos);
        // For the two prepare codes this field is the statement id. In the reply to MsgExecute it
        // is the number of affected rows, which is zero here as well.
        ULONG id = 99;
        frame >> id;
        EXPECT_EQ(id, 0u) << "code " << code;
    }
    // Refused statements are logged too, once for each of the three codes.
    EXPECT_EQ(server_->Log().StatementTexts(), (std::vector<KCString>(3, KCString(text))));
}

TEST_F(StandinServerTest, PrepareOnlyDescribesParametersAndColumns) {
    StartServer();
    Statement statement = TwentyFiveRows();
    // An error of severity 1 at the prepare is passed on as a warning: the statement still gets
    // its id and its description below.
    statement.prepareError = Error{.code = 77, .severity = 1, .text = u"careful", .nested = {}};
    // The pattern leaves the parameter's name open, so one registration answers for :Key and for
    // any other name made of letters.
    server_->Engine().RegisterPattern("SELECT Name, Id FROM Persons WHERE Id = :[A-Za-z]+",
                                      statement);
    ULONG session = 0;
    auto client = OpenClient(session);
    RequestFrame frame(*client, MsgPrepareOnly);
    frame << session << KCString(u"SELECT Name, Id FROM Persons WHERE Id = :Key");
    ASSERT_TRUE(client->Exchange(frame, frame));
    const Error warning = ReadError(frame);
    EXPECT_EQ(warning.code, 77);
    EXPECT_EQ(warning.severity, 1);
    ULONG id = 0;
    bool hasResult = false;
    frame >> id >> hasResult;
    EXPECT_NE(id, 0u);
    EXPECT_TRUE(hasResult);
    const auto params = standin_test::ReadParams(frame);
    ASSERT_EQ(params.size(), 1u);
    // The name is taken from the statement's text. TwentyFiveRows gives a kind only for From, so
    // Key stays UNDEFINED.
    EXPECT_EQ(params[0].name, u"Key");
    EXPECT_EQ(params[0].kind, SQLValueI::UNDEFINED);
    EXPECT_EQ(standin_test::ReadColumns(frame).size(), 2u);
    EXPECT_EQ(frame.Remaining(), 0u);
}

TEST_F(StandinServerTest, ErrorsTravelWithSeverityAndNestedEntries) {
    StartServer();
    Statement failing;
    // The first nested entry is deliberately not set. It has to arrive as an empty entry in its
    // place, or 4001 would move from position 1 to position 0.
    failing.reply.error = Error{
        .code = 4000,
        .severity = 2,
        .text = u"commit failed",
        .nested = {Error{}, Error{.code = 4001, .severity = 1, .text = u"late", .nested = {}}}};
    server_->Engine().Register(u"COMMIT", failing);
    ULONG session = 0;
    auto client = OpenClient(session);
    RequestFrame frame(*client, MsgExecute);
    frame << session << KCString(u"COMMIT");
    ASSERT_TRUE(client->Exchange(frame, frame));
    const Error error = ReadError(frame);
    EXPECT_EQ(error.code, 4000);
    EXPECT_EQ(error.severity, 2);
    EXPECT_EQ(error.text, u"commit failed");
    ASSERT_EQ(error.nested.size(), 2u);
    EXPECT_FALSE(error.nested[0].IsSet());
    EXPECT_EQ(error.nested[1].code, 4001);
    ULONG rowsAffected = 0;
    ULONG cursorId = 1;
    // A failed execution still sends the fields after the error. The cursor id starts at 1 so that
    // the zero is known to come from the reply.
    frame >> rowsAffected >> cursorId;
    EXPECT_EQ(cursorId, 0u);
    EXPECT_EQ(frame.Remaining(), 0u);
}

TEST_F(StandinServerTest, NotificationsComeBeforeTheReply) {
    StartServer();
    Statement statement;
    statement.reply.notifications = {
        Notification{105, {SQLValue(KCString(u"Persons")), SQLValue(3)}}, Notification{106, {}}};
    server_->Engine().Register(u"CALL Touch()", statement);
    ULONG session = 0;
    auto client = OpenClient(session);
    // A queued notification is not sent now but waits for the next reply. It goes out before those
    // of the statement, so the client sees 101, 105, 106 and then the reply.
    ASSERT_TRUE(server_->QueueNotification(session, Notification{101, {SQLValue(true)}}));

    RequestFrame frame(*client, MsgExecute);
    frame << session << KCString(u"CALL Touch()");
    std::vector<ReadNotification> notifications;
    ASSERT_TRUE(client->Exchange(frame, frame, &notifications));
    EXPECT_FALSE(ReadError(frame).IsSet());
    ASSERT_EQ(notifications.size(), 3u);
    EXPECT_EQ(notifications[0].id, 101);
    EXPECT_EQ(notifications[1].id, 105);
    ASSERT_EQ(notifications[1].values.size(), 2u);
    EXPECT_EQ(notifications[1].values[0].AsString(nullptr), u"Persons");
    EXPECT_EQ(notifications[1].values[1].As<SQLValueI::INT>(), 3);
    EXPECT_EQ(notifications[2].id, 106);
    EXPECT_TRUE(notifications[2].values.empty());
}

TEST_F(StandinServerTest, NotificationIsPushedUnasked) {
    StartServer();
    ULONG session = 0;
    auto client = OpenClient(session);
    // In contrast to QueueNotification this sends at once, with no request from the client. The
    // result is false when there is no such session, as at the end of this test.
    ASSERT_TRUE(server_->PushNotification(session, Notification{119, {SQLValue(KCString(u"x"))}}));
    ReadNotification notification;
    ASSERT_TRUE(client->ReceiveNotification(notification));
    EXPECT_EQ(notification.id, 119);
    ASSERT_EQ(notification.values.size(), 1u);
    EXPECT_EQ(notification.values[0].AsString(nullptr), u"x");
    EXPECT_FALSE(server_->PushNotification(session + 100, Notification{119, {}}));
}

TEST_F(StandinServerTest, OldVersionsCarryNoNotificationsNorRepliesToPings) {
    StartServer(4);
    ULONG session = 0;
    auto client = OpenClient(session);
    // The session exists, yet the push is refused, because version 4 has no notifications.
    EXPECT_FALSE(server_->PushNotification(session, Notification{119, {}}));
    RequestFrame ping(*client, MsgPing);
    ping << session;
    ASSERT_TRUE(client->Send(ping));
    // The wait comes first because silence proves something only once the server has taken the
    // ping; before that, a reply could still be on its way.
    EXPECT_TRUE(server_->Log().WaitFor(
        [](const std::vector<Request>& log) { return log.back().code == MsgPing; }, kPatience));
    EXPECT_EQ(client->Socket().ReadyToRead(100), KCSocket::kTimedOut);
    // Version 4 does not know the switch of notifications: the connection
    // closes.
    RequestFrame on(*client, MsgNotifOnOff);
    on << session << true;
    ASSERT_TRUE(client->Send(on));
    EXPECT_FALSE(client->Receive(on));
}

TEST_F(StandinServerTest, SubscriptionsAndTheSwitchAreKeptPerSession) {
    StartServer();
    ULONG session = 0;
    auto client = OpenClient(session);
    RequestFrame on(*client, MsgNotifOnOff);
    on << session << true;
    ASSERT_TRUE(client->Exchange(on, on));
    EXPECT_FALSE(ReadError(on).IsSet());
    // Asked of the server itself, since the reply only shows that the request raised no error.
    EXPECT_TRUE(server_->NotificationsOn(session));

    for (const char16_t* name : {u"Persons", u"Orders"}) {
        RequestFrame subscribe(*client, MsgSubscribe);
        // Of these fields the 3 comes back below as the subscription's flags and Root as its
        // second name.
        subscribe << session << 0 << KCString(name) << 3 << KCString(u"Root");
        ASSERT_TRUE(client->Exchange(subscribe, subscribe));
        EXPECT_FALSE(ReadError(subscribe).IsSet());
    }
    RequestFrame unsubscribe(*client, MsgUnsubscribe);
    // The request to unsubscribe names the subscription without its flags. Orders has the same
    // second name and has to survive, so the first name must count in the match.
    unsubscribe << session << 0 << KCString(u"Persons") << KCString(u"Root");
    ASSERT_TRUE(client->Exchange(unsubscribe, unsubscribe));
    EXPECT_FALSE(ReadError(unsubscribe).IsSet());

    const auto subscriptions = server_->Subscriptions(session);
    ASSERT_EQ(subscriptions.size(), 1u);
    EXPECT_EQ(subscriptions[0].name, u"Orders");
    EXPECT_EQ(subscriptions[0].flags, 3);
    EXPECT_EQ(subscriptions[0].secondName, u"Root");
}

TEST_F(StandinServerTest, CustomMessageCarriesTheHandlersPayload) {
    StartServer();
    // The server has already read the session and the message's name, so the handler finds in the
    // input only what follows them. What it writes goes into the reply after the error that it
    // returns.
    server_->Engine().RegisterCustom(u"FindObject", [](SQLSocketBuffer& in, SQLSocketBuffer& out) {
        KCString className;
        in >> className;
        out << ULONG{42} << className;
        return Error{};
    });
    ULONG session = 0;
    auto client = OpenClient(session);

    RequestFrame frame(*client, MsgCustom);
    frame << session << KCString(u"FindObject") << KCString(u"Person");
    ASSERT_TRUE(client->Exchange(frame, frame));
    EXPECT_FALSE(ReadError(frame).IsSet());
    ULONG id = 0;
    KCString className;
    frame >> id >> className;
    EXPECT_EQ(id, 42u);
    EXPECT_EQ(className, u"Person");

    RequestFrame unknown(*client, MsgCustom);
    // With no handler under this name the reply is the error alone, with no payload behind it.
    unknown << session << KCString(u"Other");
    ASSERT_TRUE(client->Exchange(unknown, unknown));
    EXPECT_EQ(ReadError(unknown).code, standin::kErrorUnknownCustom);
    EXPECT_EQ(unknown.Remaining(), 0u);
}

TEST_F(StandinServerTest, HeldSessionIsTakenOverByAnotherConnection) {
    StartServer();
    ULONG session = 0;
    auto client = OpenClient(session);
    RequestFrame params(*client, MsgReconnectParams);
    // ReconnectName is what the session is found by after the connection is lost: the status
    // request and the takeover below both use host:12:1.
    params << session << KCString(u"ReconnectTimeout=30;ReconnectName=host:12:1");
    ASSERT_TRUE(client->Exchange(params, params));
    EXPECT_FALSE(ReadError(params).IsSet());

    // From now on requests come in envelopes and replies carry their number.
    client->SetReconnectMode(true);
    // The statement and its cursor are made before the loss, so that the fetch after the takeover
    // can show that they outlived the connection.
    const auto prepared = client->Prepare(session, kTwentyFive);
    ASSERT_TRUE(prepared);
    ASSERT_NE(prepared->cursorId, 0u);
    ASSERT_TRUE(server_->PushNotification(session, Notification{120, {}}));
    ReadNotification numbered;
    ASSERT_TRUE(client->ReceiveNotification(numbered));
    EXPECT_EQ(numbered.number, 1u);
    // Closed without a logoff, which is what makes the server hold the session instead of ending
    // it.
    client->Socket().Close();

    // An auxiliary connection asks about the session and takes it over.
    RawClient auxiliary(13);
    ASSERT_TRUE(auxiliary.Connect(server_->LauncherPort()));
    ASSERT_TRUE(auxiliary.Hello());
    const auto logon = auxiliary.Logon(u"", u"", u"*");
    ASSERT_TRUE(logon);
    // The server notices the lost connection within a few slices of its
    // own, however late those come on a loaded machine.
    int answer = 0;
    const auto limit = std::chrono::steady_clock::now() + std::chrono::milliseconds(kPatience);
    // The loop asks until the answer is 1, the session being held and free to take over, or until
    // the time is up. The check after it tells the two apart. The name that no session announced
    // gets 4.
    for (;;) {
        RequestFrame status(auxiliary, MsgConnStatus);
        status << KCString(u"host:12:1");
        ASSERT_TRUE(auxiliary.Exchange(status, status));
        status >> answer;
        if (answer == 1 || std::chrono::steady_clock::now() >= limit) {
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    EXPECT_EQ(answer, 1);
    RequestFrame unknownStatus(auxiliary, MsgConnStatus);
    unknownStatus << KCString(u"someone:else");
    ASSERT_TRUE(auxiliary.Exchange(unknownStatus, unknownStatus));
    unknownStatus >> answer;
    EXPECT_EQ(answer, 4);

    RequestFrame reconnect(auxiliary, MsgReconnect);
    // The request is made with the auxiliary connection's own session id and names the session
    // that it wants to take over.
    reconnect << logon->sessionId << KCString(u"host:12:1");
    ASSERT_TRUE(auxiliary.Exchange(reconnect, reconnect));
    EXPECT_FALSE(ReadError(reconnect).IsSet());

    // The same connection now serves the held session, in envelopes; the
    // statement and cursor made before the loss are still there.
    auxiliary.SetReconnectMode(true, client->LastRequestNumber());
    RequestFrame fetch(auxiliary, MsgFetch);
    fetch << prepared->cursorId << ULONG{0} << ULONG{5};
    ULONG replyNumber = 0;
    ASSERT_TRUE(auxiliary.Exchange(fetch, fetch, nullptr, &replyNumber));
    EXPECT_EQ(replyNumber, auxiliary.LastRequestNumber());
    EXPECT_TRUE(ReadWindow(fetch, prepared->columns).ok);
    // Only the held session is left; the one that the auxiliary connection had logged on with
    // ended with the takeover.
    EXPECT_EQ(server_->SessionIds(), std::vector<DWORD>{session});

    // A request sent again under the same number gets the same reply and
    // does not run twice.
    const std::size_t fetches = server_->Log().Requests(MsgFetch).size();
    RequestFrame again(auxiliary, MsgFetch);
    again << prepared->cursorId << ULONG{0} << ULONG{5};
    // The same number as the fetch before marks this as a repetition, for which the server returns
    // the reply it has kept.
    ASSERT_TRUE(auxiliary.SendNumbered(again, auxiliary.LastRequestNumber()));
    ASSERT_TRUE(auxiliary.Receive(again));
    // The frame fetch still holds the first reply, so the whole frames can be compared, number
    // included. The unchanged count in the log shows that the fetch was not run again.
    EXPECT_EQ(BytesOfFrame(again), BytesOfFrame(fetch));
    EXPECT_EQ(server_->Log().Requests(MsgFetch).size(), fetches);
}

TEST_F(StandinServerTest, NotificationResendRepeatsFromTheAskedNumber) {
    StartServer();
    ULONG session = 0;
    auto client = OpenInReconnectMode(session);
    ASSERT_TRUE(client);
    for (LONG id : {201, 202, 203}) {
        ASSERT_TRUE(server_->PushNotification(session, Notification{id, {}}));
    }
    // All three are received before the resend is asked for, so whatever arrives later can only be
    // a repetition. Numbers start at 1, so 201 to 203 have 1 to 3.
    for (ULONG expected : {1u, 2u, 3u}) {
        ReadNotification notification;
        ASSERT_TRUE(client->ReceiveNotification(notification));
        EXPECT_EQ(notification.number, expected);
    }
    RequestFrame resend(*client, MsgNotifResend);
    // The number asked for is itself included: from 2 on means 202 and 203.
    resend << session << ULONG{2};
    // Sent without Exchange, because the answer consists of the repeated notifications and there
    // is no reply to wait for.
    ASSERT_TRUE(client->Send(resend));
    for (LONG id : {202, 203}) {
        ReadNotification notification;
        ASSERT_TRUE(client->ReceiveNotification(notification));
        EXPECT_EQ(notification.id, id);
    }
}

TEST_F(StandinServerTest, LostNotificationComesOnlyWithTheResend) {
    StartServer();
    ULONG session = 0;
    auto client = OpenInReconnectMode(session);
    ASSERT_TRUE(client);

    // Has to be set before the push that it is meant for. The lost notification still takes its
    // number and is kept, and its push even returns true.
    ASSERT_TRUE(server_->LoseNextNotification(session));
    ASSERT_TRUE(server_->PushNotification(session, Notification{301, {}}));
    ASSERT_TRUE(server_->PushNotification(session, Notification{302, {}}));
    ReadNotification after;
    ASSERT_TRUE(client->ReceiveNotification(after));
    EXPECT_EQ(after.id, 302);
    // The first number that the client sees is 2, and this gap is how it can tell that 301 is
    // missing.
    EXPECT_EQ(after.number, 2u);

    RequestFrame resend(*client, MsgNotifResend);
    // Asking from 1 brings back 301 and also 302, which the client already has: the resend runs
    // from the number asked for to the newest, not just over the gap.
    resend << session << ULONG{1};
    ASSERT_TRUE(client->Send(resend));
    for (LONG id : {301, 302}) {
        ReadNotification notification;
        ASSERT_TRUE(client->ReceiveNotification(notification));
        EXPECT_EQ(notification.id, id);
    }
    EXPECT_FALSE(server_->LoseNextNotification(session + 1));
}

}  // namespace
