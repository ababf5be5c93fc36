// Requests and replies: a lost or garbled connection, old peers, custom
// messages and the session's own settings.
#include <algorithm>
#include <vector>

#include "SQLCLIConnMessages.h"
#include "SQLCLIStandinFixture.h"
#include "SQLWire.h"
#include "StandinProtocol.h"

namespace {

using standin::MalformedFrame;

// Compared whole with the text of err, so a change to the wording of this message in the client
// has to be made here too.
constexpr char16_t kLostText[] = u"Connection with the server has been lost.";

class SQLCLIRequest : public SQLCLIStandinTest {
  protected:
    // The server has to be running before kUpdate can be registered on it and before the session
    // can connect. The session can come back null, so each test asserts it before use.
    KCSmartPtr<SQLSessionI> ConnectWithStatement(standin::StandinOptions options = {}) {
        StartServer(std::move(options));
        RegisterUpdate();
        return Connect();
    }

    // Every kind of request the session makes, each expected to fail at once
    // with the connection message `code` and its `text`.
    void ExpectEveryRequestFailsAtOnce(SQLSessionI& session, LONG code = MsgConnectionLost,
                                       const KCString& text = kLostText) {
        // Taken before the first request, so that the comparison at the end shows whether any of
        // them reached the server.
        const std::size_t before = CountAll();
        SQLErrorPtr err;
        // The lambda reads err by reference, and the request in its argument has already run by
        // then, so it sees what that request left there. A failed ASSERT_TRUE leaves only the
        // lambda, and the requests after it are still tried.
        const auto expectLost = [&](bool succeeded) {
            EXPECT_FALSE(succeeded);
            ASSERT_TRUE(err);
            EXPECT_EQ(err->GetCode(), code);
            EXPECT_EQ(err->AsString(), text);
        };
        expectLost(bool(session.Execute(kUpdate, nullptr, err)));
        expectLost(bool(session.Prepare(kUpdate, err)));
        expectLost(bool(session.PrepareOnly(kUpdate, err)));
        expectLost(session.LogonDB(u"Main", u"Ann", u"secret", clientContext_, err));
        expectLost(session.Subscribe(SQLSessionI::NOTIF_TABLE, u"T", 0, u"", err));
        // This call takes no err, so its result is all there is to check.
        EXPECT_FALSE(session.SetFormatContext(clientContext_));
        EXPECT_EQ(CountAll(), before);
    }
};

TEST_F(SQLCLIRequest, DroppedConnectionFailsThisAndEveryLaterRequest) {
    KCSmartPtr<SQLSessionI> session = ConnectWithStatement();
    ASSERT_TRUE(session);
    // Set once the session stands and limited to MsgExecute, so the first execution is the request
    // that loses the connection.
    Server().Faults().DropConnectionAt(1, MsgExecute);

    // Starts at a value the statement never yields: the 0 expected below shows that a failed
    // Execute resets the count and does not leave it alone.
    ULONG rows = 99;
    SQLErrorPtr err;
    EXPECT_FALSE(session->Execute(kUpdate, &rows, err));
    ASSERT_TRUE(err);
    EXPECT_EQ(err->GetCode(), MsgConnectionLost);
    EXPECT_EQ(rows, 0u);
    EXPECT_FALSE(Cli(session).IsConnected());
    ExpectEveryRequestFailsAtOnce(*session);
}

// A server that lets the time limit pass is told apart from a connection
// that went away, by the request that waited and by every later one.
TEST_F(SQLCLIRequest, TimedOutRequestSaysSoAndSoDoesEveryLaterRequest) {
    KCSmartPtr<SQLSessionI> session = ConnectWithStatement();
    ASSERT_TRUE(session);
    // Shortened only after connecting, so the logon keeps its usual limit. The reply comes after
    // 3000 ms, far beyond these 100 ms, and the same 100 has to appear in the expected text.
    Cli(session).SetTimeoutForTesting(100);
    Server().Faults().DelayReplies(3000, MsgExecute);

    SQLErrorPtr err;
    EXPECT_FALSE(session->Execute(kUpdate, nullptr, err));
    ASSERT_TRUE(err);
    const KCString timedOut =
        u"The server did not answer within the time limit of 100 ms; the connection was given up.";
    EXPECT_EQ(err->GetCode(), MsgTimedOut);
    EXPECT_EQ(err->AsString(), timedOut);
    EXPECT_FALSE(Cli(session).IsConnected());
    // The server has the request, however slow it was to read it; only its
    // answer waits.
    EXPECT_TRUE(Server().Log().WaitFor(
        [](const std::vector<standin::Request>& requests) {
            // The log also holds the requests made while connecting, so the predicate searches for
            // the execution and does not go by the number of entries.
            return std::any_of(requests.begin(), requests.end(),
                               [](const auto& request) { return request.code == MsgExecute; });
        },
        kHangMs));
    // The session keeps the cause of its loss: later requests repeat MsgTimedOut with the 100 ms
    // text, not the general lost-connection message.
    ExpectEveryRequestFailsAtOnce(*session, MsgTimedOut, timedOut);
}

// A reply that cannot be what the request asked for fails the request and
// the connection, whatever is wrong with it.
class SQLCLIGarbledReply : public SQLCLIRequest,
                           public ::testing::WithParamInterface<MalformedFrame> {};

TEST_P(SQLCLIGarbledReply, FailsTheRequestAndTheConnection) {
    KCSmartPtr<SQLSessionI> session = ConnectWithStatement();
    ASSERT_TRUE(session);
    Server().Faults().SendMalformedFrameAt(1, GetParam(), MsgExecute);

    SQLErrorPtr err;
    EXPECT_FALSE(session->Execute(kUpdate, nullptr, err));
    ASSERT_TRUE(err);
    // A malformed reply is reported with the same code as a dropped connection; only a time-out
    // has its own.
    EXPECT_EQ(err->GetCode(), MsgConnectionLost);
    EXPECT_FALSE(Cli(session).IsConnected());
    ExpectEveryRequestFailsAtOnce(*session);
}

// Without a name generator the cases are named by their index, 0 to 2, so a new form put anywhere
// but at the end renames those after it.
INSTANTIATE_TEST_SUITE_P(Forms, SQLCLIGarbledReply,
                         ::testing::Values(MalformedFrame::kBadMagic, MalformedFrame::kBadLength,
                                           MalformedFrame::kTruncated));

TEST_F(SQLCLIRequest, CustomMessageCarriesTheCallersPayloadBothWays) {
    KCSmartPtr<SQLSessionI> session = ConnectWithStatement();
    ASSERT_TRUE(session);
    // The handler reads from the request and writes the reply in the same order as the caller
    // below: 21 comes in, 42 goes out. The default Error it returns stands for success.
    Server().Engine().RegisterCustom(u"Twice", [](SQLSocketBuffer& in, SQLSocketBuffer& out) {
        int value = 0;
        in >> value;
        out << 2 * value;
        return standin::Error{};
    });
    SQLErrorPtr err;
    KCSmartPtr<SQLSocketBuffer> buffer = session->CreateCustomMsgBuffer(1020, u"Twice", err);
    ASSERT_TRUE(buffer);
    EXPECT_FALSE(err);
    *buffer << 21;
    // One buffer serves both directions: it goes in holding the 21, and afterwards reading from it
    // yields the reply.
    session->ProcessCustomMsg(*buffer, err);
    EXPECT_FALSE(err);
    int answer = 0;
    *buffer >> answer;
    // Extraction reports a failure through the state of the buffer, so ok() is checked besides the
    // value.
    EXPECT_TRUE(buffer->ok());
    EXPECT_EQ(answer, 42);

    buffer = session->CreateCustomMsgBuffer(1020, u"Unknown", err);
    session->ProcessCustomMsg(*buffer, err);
    ASSERT_TRUE(err);
    // A name without a handler is an error of this one message, and must not be reported as a lost
    // connection.
    EXPECT_NE(err->GetCode(), MsgConnectionLost);
}

TEST_F(SQLCLIRequest, CustomMessagesAreRefusedBelowVersionThirteen) {
    KCSmartPtr<SQLSessionI> session = ConnectWithStatement(AtVersion(12));
    ASSERT_TRUE(session);
    const std::size_t before = CountAll();
    SQLErrorPtr err;
    EXPECT_FALSE(session->CreateCustomMsgBuffer(1020, u"Twice", err));
    ASSERT_TRUE(err);
    EXPECT_EQ(err->GetCode(), 6202);

    // Built by hand to get past the refusal in CreateCustomMsgBuffer, so that ProcessCustomMsg has
    // to make the version check itself. The message code, session id and name are written in that
    // order.
    SQLSocketBuffer handMade(1020, 12);
    handMade << static_cast<int>(MsgCustom) << Cli(session).GetSessionId() << KCString(u"Twice");
    session->ProcessCustomMsg(handMade, err);
    ASSERT_TRUE(err);
    EXPECT_EQ(err->GetCode(), 6202);
    // Both refusals are made in the client: neither call sent a request.
    EXPECT_EQ(CountAll(), before);
}

TEST_F(SQLCLIRequest, DefaultBatchSizeAppliesToStatementsMadeLater) {
    KCSmartPtr<SQLSessionI> session = ConnectWithStatement();
    ASSERT_TRUE(session);
    SQLErrorPtr err;
    KCSmartPtr<SQLStatementI> before = session->Prepare(kUpdate, err);
    ASSERT_TRUE(before);

    EXPECT_TRUE(session->SetDefaultBatchSize(7));
    EXPECT_EQ(session->GetDefaultBatchSize(), 7u);
    KCSmartPtr<SQLStatementI> after = session->Prepare(kUpdate, err);
    ASSERT_TRUE(after);
    // A statement takes its batch size when it is prepared: the earlier one stays at 100 after the
    // default has changed to 7.
    EXPECT_EQ(before->GetBatchSize(), 100u);
    EXPECT_EQ(after->GetBatchSize(), 7u);

    // Zero is not kept as a size but brings back the built-in default of 100.
    EXPECT_TRUE(session->SetDefaultBatchSize(0));
    EXPECT_EQ(session->GetDefaultBatchSize(), 100u);
}

TEST_F(SQLCLIRequest, AcceptedFormatContextBecomesTheSessions) {
    KCSmartPtr<SQLSessionI> session = ConnectWithStatement();
    ASSERT_TRUE(session);
    KCFormatContext context;
    context.SetLanguage(u"NLD");
    EXPECT_TRUE(session->SetFormatContext(context));
    EXPECT_EQ(session->GetFormatContext(), context);
    // One request in all: reading the context back does not send it again.
    EXPECT_EQ(Count(MsgSetFormatContext), 1u);
}

}  // namespace
