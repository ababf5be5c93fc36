// Notifications and the keep-alive thread: delivery before a reply and
// unasked, the switch and subscriptions, gaps in the numbering, and the pings
// of an idle session.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <future>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include "KCThread.h"
#include "SQLCLIConnMessages.h"
#include "SQLCLIStandinFixture.h"

namespace {

using standin::Notification;

constexpr char16_t kReconnectMode[] = u"ReconnectTimeout=30";

std::string ModeName(const ::testing::TestParamInfo<const char16_t*>& info) {
    return std::u16string_view(info.param).empty() ? "Plain" : "ReconnectMode";
}

class SQLCLINotif : public SQLCLIStandinTest {
  protected:
    // A session on a server that knows kUpdate, its notifications handed to
    // a new recording callback.
    KCSmartPtr<SQLSessionI> ConnectListening(KCSmartPtr<SQLCLIRecordingCallback>& callback,
                                             const KCString& options = KCString(),
                                             standin::StandinOptions serverOptions = {}) {
        StartServer(std::move(serverOptions));
        RegisterUpdate();
        KCSmartPtr<SQLSessionI> session = Connect(options);
        if (!session) {
            return nullptr;
        }
        if (!callback) {
            callback = new SQLCLIRecordingCallback;
        }
        SQLErrorPtr err;
        EXPECT_TRUE(session->SetNotifCallBack(callback, err));
        return session;
    }

    void ExpectUpdateRuns(SQLSessionI& session) {
        ULONG rows = 0;
        SQLErrorPtr err;
        session.Execute(kUpdate, &rows, err);
        EXPECT_FALSE(err) << err->AsString().AsUTF8();
        EXPECT_EQ(rows, 4u);
    }
};

// Plain sessions and sessions in reconnect mode, whose requests travel in
// envelopes and whose notifications are numbered.
class SQLCLINotifModes : public SQLCLINotif,
                         public ::testing::WithParamInterface<const char16_t*> {};

TEST_P(SQLCLINotifModes, NotificationsBeforeAReplyReachTheCallbackInOrderFirst) {
    KCSmartPtr<SQLCLIRecordingCallback> callback;
    KCSmartPtr<SQLSessionI> session = ConnectListening(callback, GetParam());
    ASSERT_TRUE(session);
    const DWORD id = Cli(session).GetSessionId();
    ASSERT_TRUE(Server().QueueNotification(
        id, Notification{101, {SQLValue(KCString(u"Order")), SQLValue(7)}}));
    ASSERT_TRUE(Server().QueueNotification(id, Notification{102, {}}));

    ExpectUpdateRuns(*session);
    const std::vector<SQLCLIRecordingCallback::Notification> received = callback->Received();
    ASSERT_EQ(received.size(), 2u);
    EXPECT_EQ(received[0].id, 101);
    EXPECT_EQ(received[0].values, (std::vector<KCString>{u"Order", u"7"}));
    EXPECT_EQ(received[1].id, 102);
    EXPECT_TRUE(received[1].values.empty());
    // The request thread hands them to the keep-alive thread and waits.
    EXPECT_NE(received[0].threadId, KCThread::CurrentId());
    EXPECT_EQ(received[1].threadId, received[0].threadId);
}

TEST_P(SQLCLINotifModes, UnaskedNotificationReachesTheCallbackOnTheKeepAliveThread) {
    KCSmartPtr<SQLCLIRecordingCallback> callback;
    KCSmartPtr<SQLSessionI> session = ConnectListening(callback, GetParam());
    ASSERT_TRUE(session);
    ASSERT_TRUE(Server().PushNotification(Cli(session).GetSessionId(),
                                          Notification{110, {SQLValue(KCString(u"Idle"))}}));
    ASSERT_TRUE(callback->WaitFor(1));
    const SQLCLIRecordingCallback::Notification received = callback->Received()[0];
    EXPECT_EQ(received.id, 110);
    EXPECT_EQ(received.values, std::vector<KCString>{u"Idle"});
    EXPECT_NE(received.threadId, KCThread::CurrentId());
    ExpectUpdateRuns(*session);
}

INSTANTIATE_TEST_SUITE_P(Modes, SQLCLINotifModes, ::testing::Values(u"", kReconnectMode), ModeName);

TEST_F(SQLCLINotif, ThrowingCallbackEndsNeitherTheKeepAliveThreadNorTheSession) {
    KCSmartPtr<SQLCLIRecordingCallback> callback(new SQLCLIRecordingCallback);
    callback->throwAfterRecording = true;
    KCSmartPtr<SQLSessionI> session = ConnectListening(callback);
    ASSERT_TRUE(session);
    const DWORD id = Cli(session).GetSessionId();

    ASSERT_TRUE(Server().PushNotification(id, Notification{201, {}}));
    ASSERT_TRUE(callback->WaitFor(1));
    ASSERT_TRUE(Server().PushNotification(id, Notification{202, {}}));
    ASSERT_TRUE(callback->WaitFor(2));
    ASSERT_TRUE(Server().QueueNotification(id, Notification{203, {}}));
    ExpectUpdateRuns(*session);

    const std::vector<SQLCLIRecordingCallback::Notification> received = callback->Received();
    ASSERT_EQ(received.size(), 3u);
    EXPECT_EQ(received[1].id, 202);
    EXPECT_EQ(received[2].id, 203);
}

TEST_F(SQLCLINotif, NotificationBeforeTheLogOffReplyIsDeliveredWhileTheSessionEnds) {
    KCSmartPtr<SQLCLIRecordingCallback> callback;
    KCSmartPtr<SQLSessionI> session = ConnectListening(callback);
    ASSERT_TRUE(session);
    ASSERT_TRUE(Server().QueueNotification(Cli(session).GetSessionId(), Notification{401, {}}));

    // The delivery takes no reference of its own on the ending session.
    session = nullptr;
    const std::vector<SQLCLIRecordingCallback::Notification> received = callback->Received();
    ASSERT_EQ(received.size(), 1u);
    EXPECT_EQ(received[0].id, 401);
    EXPECT_EQ(Count(MsgLogoff), 1u);
}

TEST_F(SQLCLINotif, SwitchingNotificationsTellsTheServerOnlyOnAChange) {
    KCSmartPtr<SQLCLIRecordingCallback> first;
    KCSmartPtr<SQLSessionI> session = ConnectListening(first);
    ASSERT_TRUE(session);
    const DWORD id = Cli(session).GetSessionId();
    EXPECT_TRUE(Server().NotificationsOn(id));
    SQLErrorPtr err;

    KCSmartPtr<SQLCLIRecordingCallback> second(new SQLCLIRecordingCallback);
    ASSERT_TRUE(session->SetNotifCallBack(second, err));
    EXPECT_EQ(Count(MsgNotifOnOff), 1u);
    EXPECT_EQ(Count(MsgPing), 2u);

    ASSERT_TRUE(session->SetNotifCallBack(nullptr, err));
    std::vector<standin::Request> switches = Server().Log().Requests(MsgNotifOnOff);
    ASSERT_EQ(switches.size(), 2u);
    EXPECT_FALSE(switches[1].flag);
    EXPECT_FALSE(Server().NotificationsOn(id));

    // With no callback a notification is freed unseen.
    ASSERT_TRUE(Server().QueueNotification(id, Notification{301, {}}));
    ExpectUpdateRuns(*session);
    EXPECT_TRUE(first->Received().empty());
    EXPECT_TRUE(second->Received().empty());
}

// A delivery in progress finishes with the callback it began with: the
// switch returns only after it.
TEST_F(SQLCLINotif, SwitchingCallbacksWaitsForADeliveryInProgress) {
    std::promise<void> entered;
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    KCSmartPtr<SQLCLIRecordingCallback> first(new SQLCLIRecordingCallback);
    first->action = [&entered, released](SQLNotifCallBackI::NotifID) {
        entered.set_value();
        released.wait();
    };
    KCSmartPtr<SQLSessionI> session = ConnectListening(first);
    ASSERT_TRUE(session);
    ASSERT_TRUE(Server().PushNotification(Cli(session).GetSessionId(), Notification{501, {}}));
    entered.get_future().wait();

    std::atomic<bool> switched{false};
    std::thread switcher([&] {
        SQLErrorPtr err;
        EXPECT_TRUE(session->SetNotifCallBack(new SQLCLIRecordingCallback, err));
        switched = true;
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_FALSE(switched);
    release.set_value();
    switcher.join();
    EXPECT_TRUE(switched);
    EXPECT_EQ(first->Received().size(), 1u);
}

TEST_F(SQLCLINotif, SubscriptionsReachTheServer) {
    StartServer();
    KCSmartPtr<SQLSessionI> session = Connect();
    ASSERT_TRUE(session);
    const DWORD id = Cli(session).GetSessionId();
    SQLErrorPtr err;
    ASSERT_TRUE(session->Subscribe(SQLSessionI::NOTIF_OPERATION, u"Orders", 6, u"Insert", err));
    std::vector<standin::Subscription> subscriptions = Server().Subscriptions(id);
    ASSERT_EQ(subscriptions.size(), 1u);
    EXPECT_EQ(subscriptions[0].type, 1);
    EXPECT_EQ(subscriptions[0].name, u"Orders");
    EXPECT_EQ(subscriptions[0].flags, 6);
    EXPECT_EQ(subscriptions[0].secondName, u"Insert");

    ASSERT_TRUE(session->Unsubscribe(SQLSessionI::NOTIF_OPERATION, u"Orders", u"Insert", err));
    EXPECT_TRUE(Server().Subscriptions(id).empty());
}

TEST_F(SQLCLINotif, NotificationRequestsAreRefusedBelowVersionFive) {
    StartServer(AtVersion(4));
    RegisterUpdate();
    KCSmartPtr<SQLSessionI> session = Connect();
    ASSERT_TRUE(session);
    const std::size_t before = CountAll();
    SQLErrorPtr err;
    EXPECT_FALSE(session->SetNotifCallBack(new SQLCLIRecordingCallback, err));
    ASSERT_TRUE(err);
    EXPECT_EQ(err->GetCode(), MsgNotSupported);
    EXPECT_FALSE(session->Subscribe(SQLSessionI::NOTIF_TABLE, u"T", 0, u"", err));
    EXPECT_EQ(err->GetCode(), MsgNotSupported);
    EXPECT_FALSE(session->Unsubscribe(SQLSessionI::NOTIF_TABLE, u"T", u"", err));
    EXPECT_EQ(err->GetCode(), MsgNotSupported);
    EXPECT_EQ(CountAll(), before);

    // Replies of a version-4 peer carry no prefix.
    ExpectUpdateRuns(*session);
}

// A notification lost on the way shows as a gap in the numbers: the one
// after it is dropped, the server is asked to send again from the lost one,
// and both arrive in order.  Whether the gap shows to the keep-alive thread
// or inside a request.
class SQLCLINotifGap : public SQLCLINotif, public ::testing::WithParamInterface<bool> {};

TEST_P(SQLCLINotifGap, AsksForTheMissingNotificationsAgain) {
    const bool beforeReply = GetParam();
    KCSmartPtr<SQLCLIRecordingCallback> callback;
    KCSmartPtr<SQLSessionI> session = ConnectListening(callback, kReconnectMode);
    ASSERT_TRUE(session);
    const DWORD id = Cli(session).GetSessionId();
    ASSERT_TRUE(Server().LoseNextNotification(id));
    for (LONG notification : {601, 602}) {
        ASSERT_TRUE(beforeReply ? Server().QueueNotification(id, Notification{notification, {}})
                                : Server().PushNotification(id, Notification{notification, {}}));
    }
    if (beforeReply) {
        ExpectUpdateRuns(*session);
    }
    ASSERT_TRUE(callback->WaitFor(2));

    const std::vector<SQLCLIRecordingCallback::Notification> received = callback->Received();
    ASSERT_EQ(received.size(), 2u);
    EXPECT_EQ(received[0].id, 601);
    EXPECT_EQ(received[1].id, 602);
    const std::vector<standin::Request> resends = Server().Log().Requests(MsgNotifResend);
    ASSERT_EQ(resends.size(), 1u);
    EXPECT_EQ(resends[0].row, 1u);
    ExpectUpdateRuns(*session);
}

INSTANTIATE_TEST_SUITE_P(Where, SQLCLINotifGap, ::testing::Bool(),
                         [](const auto& info) { return info.param ? "BeforeAReply" : "Unasked"; });

// The keep-alive pings a session that made no request for its ping ticks,
// whatever the mode; requests keep it from pinging.
class SQLCLIPing : public SQLCLINotifModes {};

TEST_P(SQLCLIPing, IdleSessionPingsAndABusyOneDoesNot) {
    SQLCLISession::ConnectPacing pacing = TestPacing();
    pacing.tickMs = 1;
    pacing.pingTicks = 30;
    SQLCLISession::SetConnectPacingForTesting(pacing);
    StartServer();
    RegisterUpdate();
    KCSmartPtr<SQLSessionI> session = Connect(GetParam());
    ASSERT_TRUE(session);

    // A test thread that a loaded machine keeps from running leaves the
    // session idle, and its ping is then due.  What no session may do is
    // ping between two requests that came closer together than its ticks
    // could pass: each tick waits at least tickMs, and the ping needs
    // pingTicks of them after a request.  So each request keeps when it
    // began and ended, and a ping that the server saw between two of them
    // counts only when both fit into half the ping's idle time.
    using Clock = std::chrono::steady_clock;
    const auto closeTogether = std::chrono::milliseconds(pacing.tickMs * pacing.pingTicks / 2);
    std::vector<std::pair<Clock::time_point, Clock::time_point>> busy;
    const std::size_t executedBefore = Count(MsgExecute);
    const auto busyUntil = Clock::now() + std::chrono::milliseconds(150);
    while (Clock::now() < busyUntil) {
        const Clock::time_point began = Clock::now();
        ExpectUpdateRuns(*session);
        busy.emplace_back(began, Clock::now());
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    std::size_t executed = 0;
    for (const standin::Request& request : Server().Log().Requests()) {
        if (request.code == MsgExecute) {
            ++executed;
            continue;
        }
        // After the n-th request of the busy ones and before the next.
        const std::size_t n = executed - std::min(executed, executedBefore);
        if (request.code == MsgPing && n >= 1 && n < busy.size()) {
            EXPECT_GE(busy[n].second - busy[n - 1].first, closeTogether)
                << "a ping between busy requests " << n << " and " << n + 1;
        }
    }

    EXPECT_TRUE(Server().Log().WaitFor(
        [](const std::vector<standin::Request>& requests) {
            return std::count_if(requests.begin(), requests.end(),
                                 [](const auto& request) { return request.code == MsgPing; }) >= 2;
        },
        kHangMs));
    ExpectUpdateRuns(*session);
}

INSTANTIATE_TEST_SUITE_P(Modes, SQLCLIPing, ::testing::Values(u"", kReconnectMode), ModeName);

// A peer of version 4 does not answer pings: had the keep-alive waited for
// an answer, it would have held the session until its time limit and the
// next request would have failed.
TEST_F(SQLCLINotif, VersionFourPingsWithoutWaitingForAnAnswer) {
    SQLCLISession::ConnectPacing pacing = TestPacing();
    pacing.tickMs = 1;
    pacing.pingTicks = 5;
    SQLCLISession::SetConnectPacingForTesting(pacing);
    StartServer(AtVersion(4));
    RegisterUpdate();
    KCSmartPtr<SQLSessionI> session = Connect();
    ASSERT_TRUE(session);
    EXPECT_TRUE(Server().Log().WaitFor(
        [](const std::vector<standin::Request>& requests) {
            return !requests.empty() && requests.back().code == MsgPing;
        },
        kHangMs));
    ExpectUpdateRuns(*session);
}

}  // namespace
