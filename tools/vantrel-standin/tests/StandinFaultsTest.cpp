// The fault hooks, and the stand-in's own robustness against requests that
// are not what the protocol says.
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "KCContainers.h"
#include "RawClient.h"
#include "SQLWire.h"
#include "StandinErrors.h"
#include "StandinProtocol.h"
#include "StandinServer.h"

namespace {

using standin::FaultHooks;
using standin::MalformedFrame;
using standin::Request;
using standin::StandinServer;
using standin::Statement;
using standin_test::kPatience;
using standin_test::LookUp;
using standin_test::RawClient;
using standin_test::ReadError;
using standin_test::RequestFrame;
using Clock = std::chrono::steady_clock;

// gtest builds a new fixture object for each test, so hooks, request log and registered statements
// start afresh and a fault armed in one test can't reach the next. SELECT 1 is the statement that
// the tests prepare when they only need some request that works.
class StandinFaultsTest : public ::testing::Test {
  protected:
    void SetUp() override {
        server_.Engine().Register(u"SELECT 1", Statement{});
        std::string error;
        ASSERT_TRUE(server_.Start(&error)) << error;
    }

    // The session id comes back through the reference. ExpectStillServing takes zero as a failed
    // logon, so a test that depends on the logon has to check for it itself.
    std::unique_ptr<RawClient> Open(ULONG& session) {
        auto client = std::make_unique<RawClient>(13);
        session = client->Open(server_.LauncherPort());
        return client;
    }

    // A ping exchange; false when no reply came.
    static bool Ping(RawClient& client, ULONG session) {
        // One frame serves as request and reply: after the exchange it holds what the server sent,
        // and the request's fields are gone.
        RequestFrame ping(client, MsgPing);
        ping << session;
        return client.Exchange(ping, ping);
    }

    // The server still serves: a new client logs on and prepares.
    void ExpectStillServing() {
        // The ASSERTs leave only this helper, so a calling test would run on after a failure here.
        // The tests therefore call it as their last step.
        ULONG session = 0;
        auto client = Open(session);
        ASSERT_NE(session, 0u);
        const auto prepared = client->Prepare(session, u"SELECT 1");
        ASSERT_TRUE(prepared);
        EXPECT_NE(prepared->statementId, 0u);
    }

    // The clients are locals of the test bodies, so they are destroyed before the server that they
    // are connected to.
    StandinServer server_;
};

TEST_F(StandinFaultsTest, DropClosesTheConnectionAtTheCountedMessage) {
    ULONG session = 0;
    auto client = Open(session);
    // Only pings count here: the first is number 1 and gets its reply, the second is number 2 and
    // loses the connection.
    server_.Faults().DropConnectionAt(2, MsgPing);
    EXPECT_TRUE(Ping(*client, session));
    EXPECT_FALSE(Ping(*client, session));
    // The dropped message was not acted on, and the hook fired once.
    EXPECT_EQ(server_.Log().Requests(MsgPing).size(), 1u);
    // Two pings again, on a new connection: a hook that was still armed and had begun to count
    // anew would drop the second one.
    ULONG second = 0;
    auto other = Open(second);
    EXPECT_TRUE(Ping(*other, second));
    EXPECT_TRUE(Ping(*other, second));
}

TEST_F(StandinFaultsTest, DroppedReplyFollowsAMessageActedOn) {
    ULONG session = 0;
    auto client = Open(session);
    // The opposite order to DropConnectionAt: the request is taken and logged, and only then is
    // the reply withheld. One ping is sent and one is logged here, while in the test above two are
    // sent and one is logged.
    server_.Faults().DropReplyAt(1, MsgPing);
    EXPECT_FALSE(Ping(*client, session));
    EXPECT_EQ(server_.Log().Requests(MsgPing).size(), 1u);
    ULONG second = 0;
    auto other = Open(second);
    EXPECT_TRUE(Ping(*other, second));
}

TEST_F(StandinFaultsTest, DropAtTheGreetingLeavesTheClientWithoutAnswer) {
    // Without a message code the hook counts messages of any kind, so number 1 is the greeting.
    // Connect still succeeds because it exchanges no message, and the failure shows only in Hello.
    server_.Faults().DropConnectionAt(1);
    RawClient client(13);
    ASSERT_TRUE(client.Connect(server_.LauncherPort()));
    EXPECT_FALSE(client.Hello());
    ExpectStillServing();
}

TEST_F(StandinFaultsTest, DelayHoldsBackOnlyTheRepliesOfItsCode) {
    ULONG session = 0;
    auto client = Open(session);
    server_.Faults().DelayReplies(150, MsgPing);
    const auto start = Clock::now();
    ASSERT_TRUE(Ping(*client, session));
    // Only the lower bound is checked. An upper one would depend on how busy the machine is.
    EXPECT_GE(Clock::now() - start, std::chrono::milliseconds(150));

    // A delay longer than the client waits: a reply that it held back
    // would never come.
    static_assert(kPatience < 60000);
    server_.Faults().DelayReplies(60000, MsgPing);
    ASSERT_TRUE(client->Prepare(session, u"SELECT 1"));

    // Zero lifts the delay. Were the 60000 ms still in force, this ping would outlast the client's
    // patience and fail.
    server_.Faults().DelayReplies(0);
    ASSERT_TRUE(Ping(*client, session));
}

TEST_F(StandinFaultsTest, StopCutsADelayShort) {
    ULONG session = 0;
    auto client = Open(session);
    server_.Faults().DelayReplies(60000);
    RequestFrame ping(*client, MsgPing);
    ping << session;
    ASSERT_TRUE(client->Send(ping));
    // Stop must come while the reply is being held back, so the test first waits until the ping is
    // in the log. The log already has the greeting and the logon, so back() has an entry to look
    // at.
    ASSERT_TRUE(server_.Log().WaitFor(
        [](const std::vector<Request>& log) { return log.back().code == MsgPing; }, kPatience));
    const auto start = Clock::now();
    server_.Stop();
    // Only a hang lasts as long as the client's patience, far short of the
    // delay.
    EXPECT_LT(Clock::now() - start, std::chrono::milliseconds(kPatience));
    EXPECT_FALSE(client->Receive(ping));
}

TEST_F(StandinFaultsTest, RefusedPortsRejectConnectionsUntilReopened) {
    // Refusal is switched per port while the server keeps running. LookUp gives zero, read here as
    // false, when it gets no port.
    server_.RefuseConnections(StandinServer::Port::kDaemon, true);
    EXPECT_FALSE(LookUp(server_.DaemonPort(), u"Vantrel"));
    server_.RefuseConnections(StandinServer::Port::kDaemon, false);
    EXPECT_EQ(LookUp(server_.DaemonPort(), u"Vantrel"), server_.LauncherPort());

    server_.RefuseConnections(StandinServer::Port::kLauncher, true);
    RawClient refused(13);
    // A refused launcher port already fails the connect, before any greeting is sent.
    EXPECT_FALSE(refused.Connect(server_.LauncherPort()));
    server_.RefuseConnections(StandinServer::Port::kLauncher, false);
    ExpectStillServing();
}

TEST_F(StandinFaultsTest, GreetingAnswersAnotherVersionWhileTheServerKeepsItsOwn) {
    server_.Faults().AnswerGreetingWith(99);
    RawClient client(13);
    ASSERT_TRUE(client.Connect(server_.LauncherPort()));
    EXPECT_EQ(client.Hello(), 99);
    // The logon reply is still in version 13's form (read to its end).
    const auto logon = client.Logon(u"any", u"one");
    // A set result says only that the reply could be read completely, not that the logon was
    // accepted: a refused logon gives one too, with its error inside.
    ASSERT_TRUE(logon);
    EXPECT_TRUE(logon->instanceId.has_value());

    // An empty optional takes the override away. Checking that needs a new client, since the
    // greeting opens a connection.
    server_.Faults().AnswerGreetingWith(std::nullopt);
    RawClient next(13);
    ASSERT_TRUE(next.Connect(server_.LauncherPort()));
    EXPECT_EQ(next.Hello(), 13);
}

TEST_F(StandinFaultsTest, MalformedFramesFailTheClientsRead) {
    for (MalformedFrame form :
         {MalformedFrame::kBadMagic, MalformedFrame::kBadLength, MalformedFrame::kTruncated}) {
        ULONG session = 0;
        auto client = Open(session);
        // Armed after the logon, so that number 1 is the reply to the prepare below and not one of
        // the replies that Open needs. Each form gets its own connection, because nothing
        // dependable can be read from a stream after a broken frame.
        server_.Faults().SendMalformedFrameAt(1, form);
        RequestFrame frame(*client, MsgPrepare);
        frame << session << KCString(u"SELECT 1");
        ASSERT_TRUE(client->Send(frame));
        // The socket is read directly because the test needs the result code: a bad magic or
        // length is rejected as kBadFrame, while a truncated frame still arrives as kOk.
        const int received = client->Socket().ReceiveFrame(frame, kPatience);
        if (form == MalformedFrame::kTruncated) {
            // The header is sound; the reply's fields run past the end.
            ASSERT_EQ(received, KCSocket::kOk);
            // The fields are taken in the order of a prepare reply: prefix flag, error, statement
            // id, parameter list. The cut shows at the list, which can't be read to its end.
            bool prefix = true;
            frame >> prefix;
            ReadError(frame);
            ULONG id = 0;
            frame >> id;
            KCPointerVector<SQLParamDefI*> params;
            EXPECT_FALSE(sqlwire::UnstreamList(frame, params, sqlwire::kMinDefinitionBytes));
            // The list holds pointers, so whatever was read before the failure has to be deleted
            // here.
            KCDeleteAll(params, true);
        } else {
            EXPECT_EQ(received, KCSocket::kBadFrame);
        }
    }
    ExpectStillServing();
}

// Requests that break the protocol close their own connection and nothing
// else.
TEST_F(StandinFaultsTest, MalformedRequestsCloseOnlyTheirConnection) {
    // The code goes into the frame's header and fill writes the body, so a case can be wrong in
    // either of them.
    struct Case {
        const char* what;
        int code;
        std::function<void(SQLSocketBuffer&, ULONG session)> fill;
    };
    // Two cases announce more than they send: a text of 0x7FFFFFFF, that is 2,147,483,647,
    // characters and an execution of 0xFFFFFFFF, that is 4,294,967,295, rows, neither followed by
    // data. The server has to notice this from the frame's real length.
    const std::vector<Case> cases = {
        {"unknown code", 22, [](SQLSocketBuffer& f, ULONG s) { f << s; }},
        {"negative code", -5, [](SQLSocketBuffer&, ULONG) {}},
        {"text count beyond the frame", MsgPrepare,
         [](SQLSocketBuffer& f, ULONG s) { f << s << ULONG{0x7FFFFFFF}; }},
        {"logon cut short", MsgLogon, [](SQLSocketBuffer& f, ULONG) { f << KCString(u"host"); }},
        {"fetch without its fields", MsgFetch, [](SQLSocketBuffer&, ULONG) {}},
        {"execution of absurdly many rows", MsgExecStmt,
         [](SQLSocketBuffer& f, ULONG) { f << ULONG{1} << ULONG{0xFFFFFFFF} << true << ULONG{0}; }},
    };
    for (const Case& c : cases) {
        ULONG session = 0;
        auto client = Open(session);
        ULONG other = 0;
        // Opened before the bad request is sent, so that its ping at the end shows that an
        // existing connection outlived the other's closing.
        auto bystander = Open(other);
        ASSERT_NE(other, 0u);
        RequestFrame frame(*client, c.code);
        c.fill(frame, session);
        ASSERT_TRUE(client->Send(frame));
        EXPECT_NE(client->Socket().ReceiveFrame(frame, kPatience), KCSocket::kOk) << c.what;
        // The log is copied before the bystander pings; afterwards the last entry would be that
        // ping and not the malformed request.
        const std::vector<Request> log = server_.Log().Requests();
        EXPECT_TRUE(log.back().malformed) << c.what;
        EXPECT_EQ(log.back().code, c.code) << c.what;
        EXPECT_TRUE(Ping(*bystander, other)) << c.what;
    }
}

TEST_F(StandinFaultsTest, ExecutionRowWithAnUnknownKindClosesTheConnection) {
    Statement insert;
    server_.Engine().Register(u"INSERT INTO T VALUES ( :V )", insert);
    ULONG session = 0;
    auto client = Open(session);
    const auto prepared = client->Prepare(session, u"INSERT INTO T VALUES ( :V )");
    ASSERT_TRUE(prepared);
    RequestFrame frame(*client, MsgExecStmt);
    // One row, flag true and cursor 0, so no window size follows. The head is in order, and the
    // request breaks only at the row's value, whose kind 19 the server doesn't know.
    frame << prepared->statementId << ULONG{1} << true << ULONG{0} << USHORT{19} << 5;
    ASSERT_TRUE(client->Send(frame));
    EXPECT_NE(client->Socket().ReceiveFrame(frame, kPatience), KCSocket::kOk);
    EXPECT_TRUE(server_.Log().Requests(MsgExecStmt).back().malformed);
    ExpectStillServing();
}

TEST_F(StandinFaultsTest, GarbageHeaderIsRecordedAndClosed) {
    RawClient client(13);
    ASSERT_TRUE(client.Connect(server_.LauncherPort()));
    const char garbage[] = "GET / HTTP/1.0\r\n\r\n";
    // The array has 19 bytes with its closing zero; the 18 characters alone are sent.
    ASSERT_EQ(client.Socket().SendBytes(garbage, sizeof(garbage) - 1, kPatience), KCSocket::kOk);
    SQLSocketBuffer frame(1016, 13);
    EXPECT_NE(client.Socket().ReceiveFrame(frame, kPatience), KCSocket::kOk);
    // This client never got as far as a greeting, so the log may still be empty when the predicate
    // first runs, and back() on an empty vector is undefined.
    ASSERT_TRUE(server_.Log().WaitFor(
        [](const std::vector<Request>& log) { return !log.empty() && log.back().malformed; },
        kPatience));
    ExpectStillServing();
}

TEST_F(StandinFaultsTest, RequestsOfAnotherSessionAreRefused) {
    ULONG session = 0;
    auto client = Open(session);
    RequestFrame frame(*client, MsgPrepare);
    // The connection's own session is the only one open, so an id 1000 higher names none. Unlike a
    // malformed request this one gets a proper reply, with an error and statement id 0.
    frame << session + 1000 << KCString(u"SELECT 1");
    ASSERT_TRUE(client->Exchange(frame, frame));
    EXPECT_EQ(ReadError(frame).code, standin::kErrorUnknownSession);
    // Starts at 1 so that the zero checked below must have come from the reply.
    ULONG id = 1;
    frame >> id;
    EXPECT_EQ(id, 0u);

    // Sent over the same connection, which shows that the refusal above did not close it. No
    // cursor 12345 was ever made; the reply is false, then the error, and nothing after it.
    RequestFrame fetch(*client, MsgFetch);
    fetch << ULONG{12345} << ULONG{0} << ULONG{10};
    ASSERT_TRUE(client->Exchange(fetch, fetch));
    bool ok = true;
    fetch >> ok;
    EXPECT_FALSE(ok);
    EXPECT_EQ(ReadError(fetch).code, standin::kErrorUnknownObject);
    EXPECT_EQ(fetch.Remaining(), 0u);
}

}  // namespace
