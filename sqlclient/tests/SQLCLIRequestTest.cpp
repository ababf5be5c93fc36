// Requests and replies: a lost or garbled connection, notifications before a
// reply, old peers, custom messages and the session's own settings.
#include "SQLCLIConnMessages.h"
#include "SQLCLIStandinFixture.h"
#include "SQLWire.h"
#include "StandinProtocol.h"

namespace {

using standin::MalformedFrame;

constexpr char16_t kUpdate[] = u"UPDATE T SET A = 1";

class SQLCLIRequest : public SQLCLIStandinTest {
  protected:
    KCSmartPtr<SQLSessionI> ConnectWithStatement(standin::StandinOptions options = {}) {
        StartServer(std::move(options));
        standin::Statement update;
        update.reply.rowsAffected = 4;
        Server().Engine().Register(kUpdate, update);
        return Connect();
    }

    // Makes the session's next request fail on a dropped connection.
    void LoseConnection(SQLSessionI& session) {
        Server().Faults().DropConnectionAt(1, MsgExecute);
        SQLErrorPtr err;
        session.Execute(kUpdate, nullptr, err);
        ASSERT_FALSE(dynamic_cast<SQLCLISession&>(session).IsConnected());
    }

    // Every kind of request the session makes, each expected to fail at once
    // with the connection message.
    void ExpectEveryRequestFailsAtOnce(SQLSessionI& session) {
        const std::size_t before = CountAll();
        SQLErrorPtr err;
        const auto expectLost = [&](bool succeeded) {
            EXPECT_FALSE(succeeded);
            ASSERT_TRUE(err);
            EXPECT_EQ(err->GetCode(), MsgConnectionLost);
            EXPECT_EQ(err->AsString(), u"Connection with the server has been lost.");
        };
        expectLost(bool(session.Execute(kUpdate, nullptr, err)));
        expectLost(bool(session.Prepare(kUpdate, err)));
        expectLost(bool(session.PrepareOnly(kUpdate, err)));
        expectLost(session.LogonDB(u"Main", u"Ann", u"secret", clientContext_, err));
        expectLost(session.Subscribe(SQLSessionI::NOTIF_TABLE, u"T", 0, u"", err));
        EXPECT_FALSE(session.SetFormatContext(clientContext_));
        EXPECT_EQ(CountAll(), before);
    }
};

TEST_F(SQLCLIRequest, DroppedConnectionFailsThisAndEveryLaterRequest) {
    KCSmartPtr<SQLSessionI> session = ConnectWithStatement();
    ASSERT_TRUE(session);
    Server().Faults().DropConnectionAt(1, MsgExecute);

    ULONG rows = 99;
    SQLErrorPtr err;
    EXPECT_FALSE(session->Execute(kUpdate, &rows, err));
    ASSERT_TRUE(err);
    EXPECT_EQ(err->GetCode(), MsgConnectionLost);
    EXPECT_EQ(rows, 0u);
    EXPECT_FALSE(Cli(session).IsConnected());
    ExpectEveryRequestFailsAtOnce(*session);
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
    EXPECT_EQ(err->GetCode(), MsgConnectionLost);
    EXPECT_FALSE(Cli(session).IsConnected());
    ExpectEveryRequestFailsAtOnce(*session);
}

INSTANTIATE_TEST_SUITE_P(Forms, SQLCLIGarbledReply,
                         ::testing::Values(MalformedFrame::kBadMagic, MalformedFrame::kBadLength,
                                           MalformedFrame::kTruncated));

TEST_F(SQLCLIRequest, NotificationsBeforeAReplyReachTheCallbackInOrder) {
    KCSmartPtr<SQLSessionI> session = ConnectWithStatement();
    ASSERT_TRUE(session);
    KCSmartPtr<SQLCLIRecordingCallback> callback(new SQLCLIRecordingCallback);
    SQLErrorPtr err;
    ASSERT_TRUE(session->SetNotifCallBack(callback, err));

    const DWORD id = Cli(session).GetSessionId();
    ASSERT_TRUE(Server().QueueNotification(
        id, standin::Notification{101, {SQLValue(KCString(u"Order")), SQLValue(7)}}));
    ASSERT_TRUE(Server().QueueNotification(id, standin::Notification{102, {}}));
    ULONG rows = 0;
    session->Execute(kUpdate, &rows, err);
    EXPECT_FALSE(err);
    EXPECT_EQ(rows, 4u);

    ASSERT_EQ(callback->received.size(), 2u);
    EXPECT_EQ(callback->received[0].id, 101);
    EXPECT_EQ(callback->received[0].values, (std::vector<KCString>{u"Order", u"7"}));
    EXPECT_EQ(callback->received[1].id, 102);
    EXPECT_TRUE(callback->received[1].values.empty());
}

TEST_F(SQLCLIRequest, ThrowingCallbackLeavesTheSessionWorking) {
    KCSmartPtr<SQLSessionI> session = ConnectWithStatement();
    ASSERT_TRUE(session);
    KCSmartPtr<SQLCLIRecordingCallback> callback(new SQLCLIRecordingCallback);
    callback->throwAfterRecording = true;
    SQLErrorPtr err;
    ASSERT_TRUE(session->SetNotifCallBack(callback, err));

    const DWORD id = Cli(session).GetSessionId();
    for (LONG notification : {201, 202}) {
        ASSERT_TRUE(Server().QueueNotification(id, standin::Notification{notification, {}}));
        ULONG rows = 0;
        session->Execute(kUpdate, &rows, err);
        EXPECT_FALSE(err);
        EXPECT_EQ(rows, 4u);
    }
    ASSERT_EQ(callback->received.size(), 2u);
    EXPECT_EQ(callback->received[1].id, 202);
}

TEST_F(SQLCLIRequest, NotificationBeforeTheLogOffReplyIsDeliveredWhileTheSessionEnds) {
    KCSmartPtr<SQLSessionI> session = ConnectWithStatement();
    ASSERT_TRUE(session);
    KCSmartPtr<SQLCLIRecordingCallback> callback(new SQLCLIRecordingCallback);
    SQLErrorPtr err;
    ASSERT_TRUE(session->SetNotifCallBack(callback, err));
    ASSERT_TRUE(
        Server().QueueNotification(Cli(session).GetSessionId(), standin::Notification{401, {}}));

    // The delivery takes no reference of its own on the ending session.
    session = nullptr;
    ASSERT_EQ(callback->received.size(), 1u);
    EXPECT_EQ(callback->received[0].id, 401);
    EXPECT_EQ(Count(MsgLogoff), 1u);
}

TEST_F(SQLCLIRequest, SwitchingNotificationsTellsTheServerOnlyOnAChange) {
    KCSmartPtr<SQLSessionI> session = ConnectWithStatement();
    ASSERT_TRUE(session);
    const DWORD id = Cli(session).GetSessionId();
    SQLErrorPtr err;

    KCSmartPtr<SQLCLIRecordingCallback> first(new SQLCLIRecordingCallback);
    ASSERT_TRUE(session->SetNotifCallBack(first, err));
    EXPECT_TRUE(Server().NotificationsOn(id));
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
    ASSERT_TRUE(Server().QueueNotification(id, standin::Notification{301, {}}));
    session->Execute(kUpdate, nullptr, err);
    EXPECT_FALSE(err);
    EXPECT_TRUE(first->received.empty());
    EXPECT_TRUE(second->received.empty());
}

TEST_F(SQLCLIRequest, SubscriptionsReachTheServer) {
    KCSmartPtr<SQLSessionI> session = ConnectWithStatement();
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

TEST_F(SQLCLIRequest, NotificationRequestsAreRefusedBelowVersionFive) {
    KCSmartPtr<SQLSessionI> session = ConnectWithStatement(AtVersion(4));
    ASSERT_TRUE(session);
    const std::size_t before = CountAll();
    SQLErrorPtr err;
    EXPECT_FALSE(session->SetNotifCallBack(new SQLCLIRecordingCallback, err));
    ASSERT_TRUE(err);
    EXPECT_EQ(err->GetCode(), 6202);
    EXPECT_FALSE(session->Subscribe(SQLSessionI::NOTIF_TABLE, u"T", 0, u"", err));
    EXPECT_EQ(err->GetCode(), 6202);
    EXPECT_FALSE(session->Unsubscribe(SQLSessionI::NOTIF_TABLE, u"T", u"", err));
    EXPECT_EQ(err->GetCode(), 6202);
    EXPECT_EQ(CountAll(), before);

    // Replies of a version-4 peer carry no prefix.
    ULONG rows = 0;
    session->Execute(kUpdate, &rows, err);
    EXPECT_FALSE(err);
    EXPECT_EQ(rows, 4u);
}

TEST_F(SQLCLIRequest, CustomMessageCarriesTheCallersPayloadBothWays) {
    KCSmartPtr<SQLSessionI> session = ConnectWithStatement();
    ASSERT_TRUE(session);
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
    session->ProcessCustomMsg(*buffer, err);
    EXPECT_FALSE(err);
    int answer = 0;
    *buffer >> answer;
    EXPECT_TRUE(buffer->ok());
    EXPECT_EQ(answer, 42);

    buffer = session->CreateCustomMsgBuffer(1020, u"Unknown", err);
    session->ProcessCustomMsg(*buffer, err);
    ASSERT_TRUE(err);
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

    SQLSocketBuffer handMade(1020, 12);
    handMade << static_cast<int>(MsgCustom) << Cli(session).GetSessionId() << KCString(u"Twice");
    session->ProcessCustomMsg(handMade, err);
    ASSERT_TRUE(err);
    EXPECT_EQ(err->GetCode(), 6202);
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
    EXPECT_EQ(before->GetBatchSize(), 100u);
    EXPECT_EQ(after->GetBatchSize(), 7u);

    EXPECT_TRUE(session->SetDefaultBatchSize(0));
    EXPECT_EQ(session->GetDefaultBatchSize(), 100u);
}

// Both ways a reconnection fails leave the lost session as it was, with the
// cause in err.
TEST_F(SQLCLIRequest, ReconnectionThatCannotReachTheDaemonFails) {
    KCSmartPtr<SQLSessionI> session = ConnectWithStatement();
    ASSERT_TRUE(session);
    LoseConnection(*session);
    SQLErrorPtr err;

    Server().RefuseConnections(standin::StandinServer::Port::kDaemon, true);
    EXPECT_FALSE(session->Reconnect(err));
    ASSERT_TRUE(err);
    EXPECT_EQ(err->GetCode(), MsgDaemonUnreachable);
    EXPECT_EQ(Count(MsgReconnect), 0u);
    EXPECT_FALSE(Cli(session).IsConnected());
}

TEST_F(SQLCLIRequest, ReconnectionRefusedByTheServerLeavesTheSessionLost) {
    KCSmartPtr<SQLSessionI> session = ConnectWithStatement();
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

TEST_F(SQLCLIRequest, AcceptedFormatContextBecomesTheSessions) {
    KCSmartPtr<SQLSessionI> session = ConnectWithStatement();
    ASSERT_TRUE(session);
    KCFormatContext context;
    context.SetLanguage(u"NLD");
    EXPECT_TRUE(session->SetFormatContext(context));
    EXPECT_EQ(session->GetFormatContext(), context);
    EXPECT_EQ(Count(MsgSetFormatContext), 1u);
}

}  // namespace
