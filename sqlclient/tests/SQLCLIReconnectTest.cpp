// A lost connection: its report to the callback as notification 123 in the
// notify-only mode and in reconnect mode, the inquiry into its state, and
// the reconnection that moves the server's session onto a new socket and
// sends the interrupted request again.
#include <atomic>
#include <functional>
#include <future>
#include <stdexcept>
#include <string>
#include <thread>

#include "KCThread.h"
#include "SQLCLIConnMessages.h"
#include "SQLCLIStandinFixture.h"
#include "WinServices.h"

namespace {

using standin::StandinServer;

constexpr char16_t kNotifyOnly[] = u"NoReconnect;ReconnectTimeout=30";

constexpr char16_t kDaemonLostText[] =
    u"Unable to reach VOVazozo on the server machine.  The network seems to be unstable.";
constexpr char16_t kLauncherLostText[] = u"Unable to reach VSLauncher on the server machine.";
constexpr char16_t kRestartedText[] =
    u"The server has closed and a new instance is running.  Reconnection is impossible.";
constexpr char16_t kClosedText[] =
    u"Connection has been closed by the server.  Reconnection is impossible.";
constexpr char16_t kWaitingText[] =
    u"The server is still running and the connection is waiting to be re-established.  The "
    u"network seems to be unstable.";

class SQLCLIReconnect : public SQLCLIStandinTest {
  protected:
    // A session on a server that knows kUpdate, whose notifications go to
    // `callback` when one is given.
    KCSmartPtr<SQLSessionI> ConnectWatched(const KCString& options,
                                           const KCSmartPtr<SQLCLIRecordingCallback>& callback,
                                           standin::StandinOptions serverOptions = {}) {
        StartServer(std::move(serverOptions));
        RegisterUpdate();
        KCSmartPtr<SQLSessionI> session = Connect(options);
        if (session && callback) {
            SQLErrorPtr err;
            EXPECT_TRUE(session->SetNotifCallBack(callback, err));
        }
        return session;
    }

    // A session in reconnect mode whose new callback answers every report of
    // a loss with a reconnection of the session.
    KCSmartPtr<SQLSessionI> ConnectReconnecting(const KCString& options,
                                                KCSmartPtr<SQLCLIRecordingCallback>& callback) {
        callback = new SQLCLIRecordingCallback;
        // A plain pointer: the session holds the callback.
        callback->action = [this](SQLNotifCallBackI::NotifID id) {
            if (id == SQLCLISession::kConnectionLossNotif) {
                SQLErrorPtr err;
                reconnected_->Reconnect(err);
            }
        };
        KCSmartPtr<SQLSessionI> session = ConnectWatched(options, callback);
        reconnected_ = session.get();
        return session;
    }

    // Runs kUpdate and expects it to fail with the connection message.
    static void ExpectUpdateLost(SQLSessionI& session) {
        SQLErrorPtr err;
        EXPECT_FALSE(session.Execute(kUpdate, nullptr, err));
        ASSERT_TRUE(err);
        EXPECT_EQ(err->GetCode(), MsgConnectionLost);
    }

    static void ExpectUpdateRuns(SQLSessionI& session) {
        ULONG rows = 0;
        SQLErrorPtr err;
        session.Execute(kUpdate, &rows, err);
        EXPECT_FALSE(err) << err->AsString().AsUTF8();
        EXPECT_EQ(rows, 4u);
    }

  private:
    SQLSessionI* reconnected_ = nullptr;
};

// The notify-only mode reports the loss once, with 1 second and the text of
// what the inquiry found, on the thread of the failing request.
struct LossCase {
    const char* name;
    std::function<void(StandinServer&)> breakServer;
    const char16_t* text;
};

class SQLCLINotifyOnly : public SQLCLIReconnect, public ::testing::WithParamInterface<LossCase> {};

TEST_P(SQLCLINotifyOnly, ReportsTheInquiredStateOnce) {
    KCSmartPtr<SQLCLIRecordingCallback> callback(new SQLCLIRecordingCallback);
    KCSmartPtr<SQLSessionI> session = ConnectWatched(kNotifyOnly, callback);
    ASSERT_TRUE(session);
    EXPECT_EQ(Cli(session).GetReconnectTimeout(), -1);
    GetParam().breakServer(Server());
    Server().Faults().DropConnectionAt(1, MsgExecute);

    ExpectUpdateLost(*session);
    std::vector<SQLCLIRecordingCallback::Notification> received = callback->Received();
    ASSERT_EQ(received.size(), 1u);
    EXPECT_EQ(received[0].id, 123);
    EXPECT_EQ(received[0].values, (std::vector<KCString>{u"1", GetParam().text}));
    EXPECT_EQ(received[0].threadId, KCThread::CurrentId());

    // The session stays lost: later requests fail at once, unreported.
    const std::size_t before = CountAll();
    ExpectUpdateLost(*session);
    EXPECT_EQ(callback->Received().size(), 1u);
    EXPECT_EQ(CountAll(), before);
}

INSTANTIATE_TEST_SUITE_P(
    States, SQLCLINotifyOnly,
    ::testing::Values(
        LossCase{"DaemonDown",
                 [](StandinServer& server) {
                     server.RefuseConnections(StandinServer::Port::kDaemon, true);
                 },
                 kDaemonLostText},
        LossCase{"LauncherDown",
                 [](StandinServer& server) {
                     server.RefuseConnections(StandinServer::Port::kLauncher, true);
                 },
                 kLauncherLostText},
        LossCase{"Closed", [](StandinServer& server) { server.ForceConnStatus(4); }, kClosedText},
        LossCase{"ReconnectNow", [](StandinServer& server) { server.ForceConnStatus(1); },
                 kWaitingText},
        LossCase{"Waiting", [](StandinServer& server) { server.ForceConnStatus(2); }, kWaitingText},
        LossCase{"Held", [](StandinServer& server) { server.ForceConnStatus(3); }, kWaitingText}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(SQLCLIReconnect, RestartedServerIsReportedWithoutAskingAboutTheConnection) {
    standin::StandinOptions options;
    options.instanceId = 1;
    KCSmartPtr<SQLCLIRecordingCallback> callback(new SQLCLIRecordingCallback);
    KCSmartPtr<SQLSessionI> session = ConnectWatched(kNotifyOnly, callback, options);
    ASSERT_TRUE(session);
    options.instanceId = 2;
    RestartServer(options);

    ExpectUpdateLost(*session);
    std::vector<SQLCLIRecordingCallback::Notification> received = callback->Received();
    ASSERT_EQ(received.size(), 1u);
    EXPECT_EQ(received[0].values, (std::vector<KCString>{u"1", kRestartedText}));
    // The new instance was logged on to, and not asked about the connection.
    EXPECT_EQ(Count(MsgLogon), 1u);
    EXPECT_EQ(Count(MsgConnStatus), 0u);
}

// Sessions without a reconnect timeout, or without a callback, fail without
// a report and without asking the server anything.
struct SilentCase {
    const char* name;
    const char16_t* options;
    bool withCallback;
};

class SQLCLISilentLoss : public SQLCLIReconnect,
                         public ::testing::WithParamInterface<SilentCase> {};

TEST_P(SQLCLISilentLoss, FailsWithoutReportOrInquiry) {
    KCSmartPtr<SQLCLIRecordingCallback> callback(
        GetParam().withCallback ? new SQLCLIRecordingCallback : nullptr);
    KCSmartPtr<SQLSessionI> session = ConnectWatched(GetParam().options, callback);
    ASSERT_TRUE(session);
    Server().Faults().DropConnectionAt(1, MsgExecute);

    ExpectUpdateLost(*session);
    if (callback) {
        EXPECT_TRUE(callback->Received().empty());
    }
    EXPECT_EQ(Count(MsgLogon), 1u);
}

INSTANTIATE_TEST_SUITE_P(
    Sessions, SQLCLISilentLoss,
    ::testing::Values(SilentCase{"NoTimeout", u"", true},
                      SilentCase{"NotifyOnlyWithoutCallback", kNotifyOnly, false},
                      SilentCase{"ReconnectModeWithoutCallback", u"ReconnectTimeout=30", false}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(SQLCLIReconnect, HeldSessionIsReconnectedAndTheRequestSentAgain) {
    KCSmartPtr<SQLCLIRecordingCallback> callback;
    KCSmartPtr<SQLSessionI> session = ConnectReconnecting(u"ReconnectTimeout=30", callback);
    ASSERT_TRUE(session);
    const DWORD id = Cli(session).GetSessionId();
    Server().Faults().DropConnectionAt(1, MsgExecute);

    ExpectUpdateRuns(*session);
    // The server held the session and wanted it back at once: no text, and
    // the whole time-out left.
    std::vector<SQLCLIRecordingCallback::Notification> received = callback->Received();
    ASSERT_EQ(received.size(), 1u);
    EXPECT_EQ(received[0].id, 123);
    EXPECT_EQ(received[0].values, (std::vector<KCString>{u"30", u""}));
    EXPECT_TRUE(Cli(session).IsConnected());
    EXPECT_EQ(Count(MsgConnStatus), 1u);
    const std::vector<standin::Request> takeovers = Server().Log().Requests(MsgReconnect);
    ASSERT_EQ(takeovers.size(), 1u);
    EXPECT_EQ(takeovers[0].text, Cli(session).GetReconnectName());

    // The request ran once, in the session that was held; the session goes
    // on there, notifications included.
    const std::vector<standin::Request> executions = Server().Log().Requests(MsgExecute);
    ASSERT_EQ(executions.size(), 1u);
    EXPECT_EQ(executions[0].sessionId, id);
    ExpectUpdateRuns(*session);
    ASSERT_TRUE(Server().PushNotification(id, standin::Notification{701, {}}));
    ASSERT_TRUE(callback->WaitFor(2));
    EXPECT_EQ(callback->Received()[1].id, 701);
}

// The server ran the request but its reply was lost: the request sent again
// under its number gets that reply, and does not run twice.
TEST_F(SQLCLIReconnect, RequestWhoseReplyWasLostDoesNotRunTwice) {
    KCSmartPtr<SQLCLIRecordingCallback> callback;
    KCSmartPtr<SQLSessionI> session = ConnectReconnecting(u"ReconnectTimeout=30", callback);
    ASSERT_TRUE(session);
    std::atomic<int> runs{0};
    standin::Statement counted;
    counted.handler = [&runs](const standin::Call&) {
        standin::Reply reply;
        reply.rowsAffected = static_cast<DWORD>(++runs);
        return reply;
    };
    Server().Engine().Register(u"UPDATE Counter", counted);
    Server().Faults().DropReplyAt(1, MsgExecute);

    ULONG rows = 0;
    SQLErrorPtr err;
    session->Execute(u"UPDATE Counter", &rows, err);
    EXPECT_FALSE(err);
    EXPECT_EQ(rows, 1u);
    EXPECT_EQ(runs, 1);
    EXPECT_EQ(callback->Received().size(), 1u);
}

TEST_F(SQLCLIReconnect, CallbackThatDoesNotReconnectEndsTheAttempt) {
    KCSmartPtr<SQLCLIRecordingCallback> callback(new SQLCLIRecordingCallback);
    KCSmartPtr<SQLSessionI> session = ConnectWatched(u"ReconnectTimeout=30", callback);
    ASSERT_TRUE(session);
    Server().Faults().DropConnectionAt(1, MsgExecute);

    ExpectUpdateLost(*session);
    EXPECT_EQ(callback->Received().size(), 1u);
    ExpectUpdateLost(*session);
    EXPECT_EQ(callback->Received().size(), 1u);
}

// A time-out of one second has no second left to offer.
TEST_F(SQLCLIReconnect, TimeoutOfOneSecondGivesUpWithoutReport) {
    KCSmartPtr<SQLCLIRecordingCallback> callback;
    KCSmartPtr<SQLSessionI> session = ConnectReconnecting(u"ReconnectTimeout=1", callback);
    ASSERT_TRUE(session);
    Server().Faults().DropConnectionAt(1, MsgExecute);

    ExpectUpdateLost(*session);
    EXPECT_TRUE(callback->Received().empty());
    EXPECT_EQ(Count(MsgReconnect), 0u);
}

// The clock of the reconnection, moved on by the test.
std::atomic<DWORD> gFakeNow{5000};

DWORD FakeTicks() {
    return gFakeNow.load();
}

class FakeClock {
  public:
    FakeClock() { win::SetTickSourceForTesting(&FakeTicks); }
    ~FakeClock() { win::SetTickSourceForTesting(nullptr); }
    FakeClock(const FakeClock&) = delete;
    FakeClock& operator=(const FakeClock&) = delete;

    static void Advance(DWORD ms) { gFakeNow += ms; }
};

// Each report offers the seconds left; a reconnection that fails leads to
// the next report, until the time-out runs out.
TEST_F(SQLCLIReconnect, ReportsCountTheSecondsDownUntilTheTimeoutRunsOut) {
    const FakeClock clock;
    std::vector<LONG> reconnectErrors;
    SQLSessionI* target = nullptr;
    KCSmartPtr<SQLCLIRecordingCallback> callback(new SQLCLIRecordingCallback);
    callback->action = [&](SQLNotifCallBackI::NotifID) {
        FakeClock::Advance(1000);
        SQLErrorPtr err;
        EXPECT_FALSE(target->Reconnect(err));
        reconnectErrors.push_back(err ? err->GetCode() : 0);
    };
    KCSmartPtr<SQLSessionI> session = ConnectWatched(u"ReconnectTimeout=3", callback);
    ASSERT_TRUE(session);
    target = session.get();
    Server().RefuseConnections(StandinServer::Port::kDaemon, true);
    Server().Faults().DropConnectionAt(1, MsgExecute);

    ExpectUpdateLost(*session);
    std::vector<SQLCLIRecordingCallback::Notification> received = callback->Received();
    ASSERT_EQ(received.size(), 2u);
    EXPECT_EQ(received[0].values, (std::vector<KCString>{u"3", kDaemonLostText}));
    EXPECT_EQ(received[1].values, (std::vector<KCString>{u"2", kDaemonLostText}));
    EXPECT_EQ(reconnectErrors, (std::vector<LONG>{MsgDaemonUnreachable, MsgDaemonUnreachable}));
}

// In reconnect mode a reply slower than the time limit is waited for while
// the server still holds the connection: no loss, no report.
TEST_F(SQLCLIReconnect, SlowReplyIsAwaitedWhileTheServerHoldsTheConnection) {
    SQLCLISession::ConnectPacing pacing = TestPacing();
    pacing.reconnectLimitMs = 20;
    SQLCLISession::SetConnectPacingForTesting(pacing);
    KCSmartPtr<SQLCLIRecordingCallback> callback(new SQLCLIRecordingCallback);
    KCSmartPtr<SQLSessionI> session = ConnectWatched(u"ReconnectTimeout=30", callback);
    ASSERT_TRUE(session);
    Server().Faults().DelayReplies(150, MsgExecute);

    ExpectUpdateRuns(*session);
    EXPECT_GE(Count(MsgConnStatus), 1u);
    EXPECT_TRUE(callback->Received().empty());
    EXPECT_TRUE(Cli(session).IsConnected());
}

TEST_F(SQLCLIReconnect, PublicReconnectionRestoresALostSession) {
    KCSmartPtr<SQLSessionI> session = ConnectWatched(u"ReconnectTimeout=30", nullptr);
    ASSERT_TRUE(session);
    const DWORD id = Cli(session).GetSessionId();
    LoseConnection(*session);

    SQLErrorPtr err;
    EXPECT_TRUE(session->Reconnect(err));
    EXPECT_FALSE(err);
    ExpectUpdateRuns(*session);
    EXPECT_EQ(Server().Log().Requests(MsgExecute).back().sessionId, id);
}

// A callback that throws while the session reconnects reaches the caller of
// the request, and leaves nothing held: the session reconnects later, and
// its keep-alive thread still gets the ping right to read unasked frames.
TEST_F(SQLCLIReconnect, CallbackExceptionReachesTheCallerAndReleasesEverything) {
    KCSmartPtr<SQLCLIRecordingCallback> callback(new SQLCLIRecordingCallback);
    callback->throwAfterRecording = true;
    KCSmartPtr<SQLSessionI> session = ConnectWatched(u"ReconnectTimeout=30", callback);
    ASSERT_TRUE(session);
    Server().Faults().DropConnectionAt(1, MsgExecute);
    SQLErrorPtr err;
    EXPECT_THROW(session->Execute(kUpdate, nullptr, err), std::runtime_error);
    EXPECT_EQ(callback->Received().size(), 1u);

    EXPECT_TRUE(session->Reconnect(err));
    ExpectUpdateRuns(*session);
    ASSERT_TRUE(
        Server().PushNotification(Cli(session).GetSessionId(), standin::Notification{801, {}}));
    ASSERT_TRUE(callback->WaitFor(2));
    EXPECT_EQ(callback->Received()[1].id, 801);
}

// The callback of one request may hand the reconnection to another thread
// (the client API reconnects every session of a server from one callback):
// that thread does not wait for the session, which the request holds, and
// the request takes up the new socket when it goes on.
TEST_F(SQLCLIReconnect, ReconnectionFromAnotherThreadIsTakenUpByTheWaitingRequest) {
    std::promise<void> reported;
    std::promise<void> reconnected;
    std::shared_future<void> done = reconnected.get_future().share();
    KCSmartPtr<SQLCLIRecordingCallback> callback(new SQLCLIRecordingCallback);
    callback->action = [&reported, done](SQLNotifCallBackI::NotifID) {
        reported.set_value();
        done.wait();
    };
    KCSmartPtr<SQLSessionI> session = ConnectWatched(u"ReconnectTimeout=30", callback);
    ASSERT_TRUE(session);
    Server().Faults().DropConnectionAt(1, MsgExecute);

    std::thread request([&] { ExpectUpdateRuns(*session); });
    reported.get_future().wait();
    SQLErrorPtr err;
    EXPECT_TRUE(session->Reconnect(err));
    reconnected.set_value();
    request.join();
    EXPECT_EQ(Server().Log().Requests(MsgExecute).size(), 1u);
    ExpectUpdateRuns(*session);
}

// A session that ends is not reconnected: its log-off on a lost connection
// fails without a report.
TEST_F(SQLCLIReconnect, EndingSessionIsNotReconnected) {
    KCSmartPtr<SQLCLIRecordingCallback> callback(new SQLCLIRecordingCallback);
    KCSmartPtr<SQLSessionI> session = ConnectWatched(u"ReconnectTimeout=30", callback);
    ASSERT_TRUE(session);
    Server().Stop();
    session = nullptr;
    EXPECT_TRUE(callback->Received().empty());
}

// The attempt after a failed announcement connects and logs on afresh, not
// yet in reconnect mode, and announces again.
TEST_F(SQLCLIReconnect, AttemptAfterAFailedAnnouncementStartsAfresh) {
    StartServer();
    RegisterUpdate();
    Server().Faults().DropConnectionAt(1, MsgReconnectParams);
    KCSmartPtr<SQLSessionI> session = Connect(u"ReconnectTimeout=30");
    ASSERT_TRUE(session);
    EXPECT_EQ(Count(MsgHello), 2u);
    EXPECT_EQ(Count(MsgReconnectParams), 1u);
    EXPECT_EQ(Cli(session).GetReconnectTimeout(), 30);
    ExpectUpdateRuns(*session);
}

// Both ways a reconnection fails leave the lost session as it was, with the
// cause in err.
TEST_F(SQLCLIReconnect, ReconnectionThatCannotReachTheDaemonFails) {
    KCSmartPtr<SQLSessionI> session = ConnectWatched(u"", nullptr);
    ASSERT_TRUE(session);
    LoseConnection(*session);
    SQLErrorPtr err;

    Server().RefuseConnections(StandinServer::Port::kDaemon, true);
    EXPECT_FALSE(session->Reconnect(err));
    ASSERT_TRUE(err);
    EXPECT_EQ(err->GetCode(), MsgDaemonUnreachable);
    EXPECT_EQ(Count(MsgReconnect), 0u);
    EXPECT_FALSE(Cli(session).IsConnected());
}

TEST_F(SQLCLIReconnect, ReconnectionRefusedByTheServerLeavesTheSessionLost) {
    KCSmartPtr<SQLSessionI> session = ConnectWatched(u"", nullptr);
    ASSERT_TRUE(session);
    LoseConnection(*session);
    SQLErrorPtr err;

    // The server holds no session under this one's (empty) name.
    EXPECT_FALSE(session->Reconnect(err));
    ASSERT_TRUE(err);
    EXPECT_NE(err->GetCode(), MsgConnectionLost);
    EXPECT_EQ(Count(MsgReconnect), 1u);
    EXPECT_FALSE(Cli(session).IsConnected());
}

}  // namespace
