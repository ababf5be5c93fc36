// Notifications and communication errors of a session reaching the event
// callbacks and the session's transactions, end to end against the
// stand-in.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <future>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "KCFormatContext.h"
#include "NXOptions.h"
#include "SQLCLIProtocol.h"
#include "testing/SessionFixture.h"
#include "testing/TestDoubles.h"
#include "transaction/NXTRNHDLImpl.h"

namespace {

using sqlmwtest::Api;
using sqlmwtest::EventRecorder;
using sqlmwtest::LongValue;
using sqlmwtest::SessionTest;
using sqlmwtest::Text;
using sqlmwtest::TextValue;
using Strings = std::vector<std::string>;

SQLValue NullText() {
    SQLValue value(SQLValueI::KCSTRING);
    value.SetNull(true);
    return value;
}

// The values of a notification as the SQL client hands them over.
class Values {
  public:
    Values(std::initializer_list<SQLValue> values) : values_(values) {
        for (SQLValue& value : values_) {
            pointers_.push_back(&value);
        }
    }
    const KCPointerVector<SQLValueI*>& Get() const { return pointers_; }

  private:
    std::vector<SQLValue> values_;
    KCPointerVector<SQLValueI*> pointers_;
};

class SessionEventsTest : public SessionTest {
  protected:
    void TearDown() override {
        NXRegisterEventCallback(nullptr, nullptr, 0);
        glbCommErrorToSessionCB = false;
        SessionTest::TearDown();
    }

    // Has the server send `notifications` to the session before its next
    // reply, and makes a request.
    void Deliver(NXSESSION_HDLS* session, const std::vector<standin::Notification>& notifications) {
        for (const standin::Notification& notification : notifications) {
            ASSERT_TRUE(Standin().QueueNotification(static_cast<DWORD>(Impl(session).SessionId()),
                                                    notification));
        }
        NXChangeSessionLanguage(session, Api("ENU"));
    }

    // A session on a server of its own, for a case that loses or ends its
    // server; null when either cannot be made.
    NXSESSION_HDLS* CreateOnServerOfItsOwn() {
        NXSERVER_HDLS* server = Connect();
        return server != nullptr ? Create("", "Demo", "Ann", "secret", server) : nullptr;
    }

    static void Register(NXSESSION_HDLS* session, const EventRecorder* recorder) {
        NXRegisterEventCallback(session, recorder != nullptr ? &EventRecorder::Callback : nullptr,
                                recorder != nullptr ? recorder->Word() : 0);
    }
};

struct Expected {
    NXEventType type;
    INT nativeNumber;
    Strings args;
};

void ExpectEvents(const EventRecorder& recorder, const std::vector<Expected>& expected) {
    const std::vector<EventRecorder::Seen> events = recorder.Events();
    ASSERT_EQ(events.size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(events[i].type, expected[i].type);
        EXPECT_EQ(events[i].nativeNumber, expected[i].nativeNumber);
        EXPECT_EQ(events[i].ownerId, 0);
        EXPECT_EQ(events[i].args, expected[i].args);
        EXPECT_EQ(events[i].userData, recorder.Word());
    }
}

TEST_F(SessionEventsTest, NotificationsReachTheSessionsCallbackAsEventsOfTheirKind) {
    NXSESSION_HDLS* session = Create();
    ASSERT_NE(session, nullptr);
    EventRecorder own;
    EventRecorder global;
    Register(session, &own);
    Register(nullptr, &global);

    Deliver(session, {{115, {LongValue(7)}},
                      {110, {LongValue(3), NullText()}},
                      {111, {TextValue(u"x"), LongValue(2)}}});
    ASSERT_TRUE(own.WaitFor(3));
    ExpectEvents(own, {{NXEV_NOTIFICATION, 115, {"{9, 7}"}},
                       {NXEV_NOTIFICATION_110, 0, {"{3, 3}", "{13, 0}"}},
                       {NXEV_NOTIFICATION_111, 111, {"{9, x}", "{9, 2}"}}});
    EXPECT_TRUE(global.Events().empty());
}

TEST_F(SessionEventsTest, WithoutItsOwnCallbackASessionsNotificationsGoToTheProcessWideOne) {
    NXSESSION_HDLS* session = Create();
    ASSERT_NE(session, nullptr);
    EventRecorder global;
    EventRecorder own;
    Register(nullptr, &global);
    Deliver(session, {{116, {LongValue(1)}}});
    ASSERT_TRUE(global.WaitFor(1));

    Register(session, &own);
    Deliver(session, {{117, {LongValue(2)}}});
    ASSERT_TRUE(own.WaitFor(1));

    Register(session, nullptr);
    Deliver(session, {{118, {LongValue(3)}}});
    ASSERT_TRUE(global.WaitFor(2));
    ExpectEvents(global,
                 {{NXEV_NOTIFICATION, 116, {"{9, 1}"}}, {NXEV_NOTIFICATION, 118, {"{9, 3}"}}});
    ExpectEvents(own, {{NXEV_NOTIFICATION, 117, {"{9, 2}"}}});

    // With neither callback a notification is dropped.
    Register(nullptr, nullptr);
    Impl(session).OnCall(140, Values{LongValue(4)}.Get());
    Register(nullptr, &global);
    Register(session, &own);
    EXPECT_EQ(global.Events().size(), 2u);
    EXPECT_EQ(own.Events().size(), 1u);
}

// Notifications about a transaction change that transaction and reach no
// callback; those about a transaction the session does not know, or cut
// short, change nothing.
TEST_F(SessionEventsTest, TransactionNotificationsGoToTheTransactionOfTheirName) {
    NXSESSION_HDLS* session = Create("Plan");
    ASSERT_NE(session, nullptr);
    EventRecorder own;
    Register(session, &own);
    NXTRNHDLImpl* root = Impl(session).RootTransaction();
    NXTRNHDLImpl* other =
        NXAbstractImpl::Find<NXTRNHDLImpl>(NXFindTransaction(session, Api("V2"))).get();
    ASSERT_NE(other, nullptr);
    NXTRNHDLImpl* unnamed =
        NXAbstractImpl::Find<NXTRNHDLImpl>(NXFindTransaction(session, Api(""))).get();
    ASSERT_NE(unnamed, nullptr);
    EXPECT_FALSE(root->ErrorsPushed());

    Deliver(session, {{120,
                       {TextValue(u"plan"), LongValue(1), LongValue(2000), TextValue(u"Too long"),
                        LongValue(0), TextValue(u"U-1"), LongValue(44)}},
                      {120,
                       {TextValue(u"Plan"), LongValue(2), LongValue(2001), TextValue(u"Check"),
                        LongValue(1), TextValue(u"U-2"), LongValue(0)}},
                      {120, {TextValue(u"Plan"), LongValue(3)}},
                      {121, {TextValue(u"Plan"), LongValue(1)}},
                      {121, {TextValue(u"Plan"), LongValue(9)}},
                      {108, {TextValue(u"V2"), LongValue(40), TextValue(u"Half way")}},
                      {108, {TextValue(u"Nowhere"), LongValue(80), TextValue(u"Lost")}},
                      // The empty name is not that of the unnamed transaction.
                      {121, {TextValue(u""), LongValue(7)}},
                      {119, {TextValue(u"V2"), LongValue(1), TextValue(u"Locked")}},
                      {122, {TextValue(u"V2"), LongValue(2)}},
                      {115, {TextValue(u"after")}}});
    ASSERT_TRUE(own.WaitFor(1));
    ExpectEvents(own, {{NXEV_NOTIFICATION, 115, {"{9, after}"}}});

    EXPECT_TRUE(root->ErrorsPushed());
    const std::vector<NXTrnError> errors = root->Errors();
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_EQ(errors[0].number, 2);
    EXPECT_EQ(errors[0].code, 2001);
    EXPECT_EQ(errors[0].message.AsUTF8(), "Check");
    EXPECT_EQ(errors[0].severity, SQLErrorI::SEV_WARNING);
    EXPECT_EQ(errors[0].uniqueCode.AsUTF8(), "U-2");
    EXPECT_EQ(errors[0].objectId, 0);
    EXPECT_TRUE(other->Errors().empty());
    EXPECT_FALSE(other->ErrorsPushed());
    EXPECT_FALSE(unnamed->ErrorsPushed());
}

// The SQL client raises notification 123 itself about a connection it
// lost; here the session hears of it directly.
TEST_F(SessionEventsTest, AServerMessageMayMakeEveryConnectionOfTheServerReconnect) {
    NXSESSION_HDLS* first = Create();
    NXSESSION_HDLS* second = Create();
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, nullptr);
    EventRecorder own;
    Register(second, &own);
    struct Case {
        const char* name;
        bool processWide;
        ULONG level;
        const char16_t* text;
        bool asks;
        std::vector<Expected> events;
        std::size_t reconnections;
    };
    const std::vector<Case> cases = {
        {"no process-wide callback", false, 2, u"", true, {}, 0},
        {"no text: reconnect unasked", true, 1, u"", false, {}, 2},
        {"below level 2 the callback cannot ask",
         true,
         1,
         u"Lost",
         true,
         {{NXEV_SERVER_MESSAGE, 0, {"{8, 1}", "{9, Lost}"}}},
         0},
        {"from level 2 the callback asks",
         true,
         2,
         u"Lost",
         true,
         {{NXEV_SERVER_MESSAGE, 0, {"{8, 2}", "{9, Lost}"}}},
         2},
        {"from level 2 the callback need not ask",
         true,
         5,
         u"Lost",
         false,
         {{NXEV_SERVER_MESSAGE, 0, {"{8, 5}", "{9, Lost}"}}},
         0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Standin().Log().Clear();
        EventRecorder global;
        INT flagAtCall = -1;
        global.OnEach([&](NXEvent& event) {
            auto* flag = reinterpret_cast<INT*>(event.reserved);
            flagAtCall = *flag;
            *flag = c.asks ? 1 : 0;
        });
        Register(nullptr, c.processWide ? &global : nullptr);
        Impl(second).OnCall(
            123, Values{SQLValue::Of<SQLValueI::ULONG>(c.level), SQLValue(KCString(c.text))}.Get());
        ExpectEvents(global, c.events);
        if (!c.events.empty()) {
            EXPECT_EQ(flagAtCall, 0);
        }
        EXPECT_EQ(Requests(MsgReconnect).size(), c.reconnections);
    }
    EXPECT_TRUE(own.Events().empty());
}

// The server's own connection, idle once its session has gone, belongs to no
// session and is left alone.
TEST_F(SessionEventsTest, AServerMessageReconnectsOnlyTheConnectionsOfSessions) {
    NXSESSION_HDLS* first = Create();
    NXSESSION_HDLS* second = Create();
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, nullptr);
    ASSERT_TRUE(Impl(first).UsesServerConnection());
    ASSERT_EQ(NXReleaseSession(first), 0);
    EventRecorder global;
    Register(nullptr, &global);
    Standin().Log().Clear();
    Impl(second).OnCall(123, Values{SQLValue::Of<SQLValueI::ULONG>(2), SQLValue(KCString())}.Get());
    EXPECT_EQ(Requests(MsgReconnect).size(), 1u);
}

// The connection a service's kill opens reconnects with the sessions'.
TEST_F(SessionEventsTest, AServerMessageAlsoReconnectsAKillConnection) {
    NXSESSION_HDLS* first = Create();
    NXSESSION_HDLS* second = Create();
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, nullptr);
    SQLErrorPtr error;
    const KCSmartPtr<SQLSessionI> kill = SQLSessionI::Create(
        Server().Host(), Server().ServerName(), KCString(u"*"), KCString(), KCString(),
        Server().Options(), NXSQLMessageSource(), KCFormatContext(), error);
    ASSERT_NE(kill, nullptr);
    EventRecorder global;
    Register(nullptr, &global);
    for (bool killing : {true, false}) {
        SCOPED_TRACE(killing ? "while a kill runs" : "after it");
        Impl(second).SetKillConnection(killing ? kill : nullptr);
        Standin().Log().Clear();
        Impl(second).OnCall(123,
                            Values{SQLValue::Of<SQLValueI::ULONG>(2), SQLValue(KCString())}.Get());
        EXPECT_EQ(Requests(MsgReconnect).size(), killing ? 3u : 2u);
    }
}

// The server's flush returns once every session of the server has been
// given what the server sent it before, unasked ones included.
TEST_F(SessionEventsTest, AFlushDeliversWhatEverySessionWasSent) {
    NXSESSION_HDLS* first = Create();
    NXSESSION_HDLS* second = Create();
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, nullptr);
    EventRecorder firstEvents;
    EventRecorder secondEvents;
    Register(first, &firstEvents);
    Register(second, &secondEvents);
    for (NXSESSION_HDLS* session : {first, second}) {
        ASSERT_TRUE(Standin().PushNotification(static_cast<DWORD>(Impl(session).SessionId()),
                                               {140, {TextValue(u"pushed")}}));
    }
    Server().FlushNotifQueue();
    EXPECT_EQ(firstEvents.Events().size(), 1u);
    EXPECT_EQ(secondEvents.Events().size(), 1u);
}

// Unasked notifications are read and delivered by the connection's
// keep-alive thread while the session is idle.
TEST_F(SessionEventsTest, UnaskedNotificationsArriveWhileTheSessionIsIdle) {
    NXSESSION_HDLS* first = Create();
    NXSESSION_HDLS* second = Create();
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, nullptr);
    EventRecorder own;
    Register(second, &own);
    const auto id = static_cast<DWORD>(Impl(second).SessionId());
    ASSERT_TRUE(Standin().PushNotification(id, {140, {TextValue(u"idle")}}));
    ASSERT_TRUE(own.WaitFor(1));
    ExpectEvents(own, {{NXEV_NOTIFICATION, 140, {"{9, idle}"}}});

    // A server message without text has every connection of the server
    // reconnect, the callback unasked.
    EventRecorder global;
    Register(nullptr, &global);
    Standin().Log().Clear();
    ASSERT_TRUE(Standin().PushNotification(
        id, {123, {SQLValue::Of<SQLValueI::ULONG>(2), SQLValue(KCString())}}));
    EXPECT_TRUE(Standin().Log().WaitFor(
        [](const std::vector<standin::Request>& requests) {
            return std::count_if(requests.begin(), requests.end(), [](const standin::Request& r) {
                       return r.code == MsgReconnect;
                   }) == 2;
        },
        30000));
    EXPECT_TRUE(global.Events().empty());
    EXPECT_EQ(own.Events().size(), 1u);
}

TEST_F(SessionEventsTest, ALostConnectionReachesTheSessionsCallbackOnlyWhenTheOptionSaysSo) {
    struct Case {
        const char* name;
        bool option;
        bool ownCallback;
        bool toSession;
    };
    const std::vector<Case> cases = {
        {"option and own callback", true, true, true},
        {"own callback, option off", false, true, false},
        {"option, no own callback", true, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A lost connection is lost for good: each case has a server of its own.
        NXSESSION_HDLS* session = CreateOnServerOfItsOwn();
        ASSERT_NE(session, nullptr);
        EventRecorder own;
        EventRecorder global;
        Register(nullptr, &global);
        Register(session, c.ownCallback ? &own : nullptr);
        glbCommErrorToSessionCB = c.option;
        Standin().Faults().DropConnectionAt(1, MsgSubscribe);

        EXPECT_EQ(NXSubscribeToTableTriggers(session, Api("Part"), 1, 0), 6201);
        const std::vector<Expected> lost = {
            {NXEV_ERROR, 6201, {"{9, Connection with the server has been lost.}"}}};
        ExpectEvents(c.toSession ? own : global, lost);
        EXPECT_TRUE((c.toSession ? global : own).Events().empty());
        Standin().Faults().Clear();
        EXPECT_EQ(NXReleaseSession(session), 0);
    }
}

// A future that becomes ready when the calling thread has ended, after
// everything its body kept has gone.
std::future<void> WatchThisThreadEnd() {
    struct Watch {
        ~Watch() {
            if (ended != nullptr) {
                ended->set_value();
            }
        }
        std::shared_ptr<std::promise<void>> ended;
    };
    thread_local Watch watch;
    watch.ended = std::make_shared<std::promise<void>>();
    return watch.ended->get_future();
}

// The SQL client reports a lost connection to the callback on the thread
// whose request failed: for a posted message, the thread that sends it.
// The callback may release the session there; the thread then ends on its
// own, the session's connection going last.
TEST_F(SessionEventsTest, ACallbackOnThePostingThreadMayReleaseItsSession) {
    Engine().RegisterPattern("CALL PostMessage\\(.*\\)", standin::Statement{});
    NXSERVER_HDLS* server = Connect(";NoReconnect;ReconnectTimeout=30");
    ASSERT_NE(server, nullptr);
    NXSESSION_HDLS* first = Create("", "Demo", "Ann", "secret", server);
    NXSESSION_HDLS* session = Create("", "Demo", "Ann", "secret", server);
    ASSERT_NE(first, nullptr);
    ASSERT_NE(session, nullptr);
    ASSERT_FALSE(Impl(session).UsesServerConnection());
    EventRecorder global;
    int released = -1;
    std::future<void> posterEnded;
    global.OnEach([&](NXEvent&) {
        posterEnded = WatchThisThreadEnd();
        released = NXReleaseSession(session);
    });
    Register(nullptr, &global);
    Standin().Faults().DropConnectionAt(1, MsgExecute);

    NXPostMessage(session, 5, nullptr, 0);
    ASSERT_TRUE(global.WaitFor(1));
    EXPECT_EQ(global.Events()[0].type, NXEV_SERVER_MESSAGE);
    EXPECT_EQ(released, 0);
    EXPECT_EQ(posterEnded.wait_for(std::chrono::seconds(5)), std::future_status::ready);
}

// A notification read while the connection is idle is delivered on its
// keep-alive thread, where the callback may release the session of the
// server's own connection; a server message may ask for reconnection as
// well.
TEST_F(SessionEventsTest, ACallbackOnTheKeepAliveThreadMayReleaseTheServersSession) {
    struct Case {
        const char* name;
        bool processWide;
        standin::Notification notification;
    };
    const std::vector<Case> cases = {
        {"the session's callback, an ordinary notification", false, {140, {TextValue(u"idle")}}},
        {"the process-wide callback, a server message asking to reconnect",
         true,
         {123, {SQLValue::Of<SQLValueI::ULONG>(2), TextValue(u"Lost")}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        NXSESSION_HDLS* session = Create();
        ASSERT_NE(session, nullptr);
        ASSERT_TRUE(Impl(session).UsesServerConnection());
        EventRecorder recorder;
        int released = -1;
        recorder.OnEach([&](NXEvent& event) {
            if (c.processWide) {
                *reinterpret_cast<INT*>(event.reserved) = 1;
            }
            released = NXReleaseSession(session);
        });
        Register(c.processWide ? nullptr : session, &recorder);
        ASSERT_TRUE(Standin().PushNotification(static_cast<DWORD>(Impl(session).SessionId()),
                                               c.notification));
        ASSERT_TRUE(recorder.WaitFor(1));
        EXPECT_EQ(released, 0);
        Register(nullptr, nullptr);
    }
    // The connection goes on serving the server's next session.
    EXPECT_NE(Create(), nullptr);
}

// A disconnect waits for the callbacks that run for its sessions, and such a
// callback may call the API meanwhile: a question about its session is
// answered, and a release of it is refused as that of a handle that is
// going, the disconnect ending the session once.  So it goes for the
// server's only session and for the last of two, which the disconnect ends
// after the first.
TEST_F(SessionEventsTest, ACallbackMayCallTheApiWhileItsServerDisconnects) {
    struct Case {
        const char* name;
        std::function<std::string(NXSESSION_HDLS*)> call;
        std::string answer;
    };
    const std::vector<Case> cases = {
        {"its session's database",
         [](NXSESSION_HDLS* session) { return Text(NXGetSessionDatabaseName(session)); }, "Demo"},
        {"a release of its session",
         [](NXSESSION_HDLS* session) { return std::to_string(NXReleaseSession(session)); },
         std::to_string(NXRC_INVALID_HANDLE)},
    };
    for (const bool afterAnother : {false, true}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.name) + (afterAnother ? ", the second session" : ""));
            NXSERVER_HDLS* server = Connect();
            ASSERT_NE(server, nullptr);
            NXSESSION_HDLS* before =
                afterAnother ? Create("", "Demo", "Ann", "secret", server) : nullptr;
            NXSESSION_HDLS* session = Create("", "Demo", "Ann", "secret", server);
            ASSERT_NE(session, nullptr);
            const NXSESSIONImpl& impl = Impl(session);
            std::promise<void> entered;
            std::future<void> inCallback = entered.get_future();
            // The call runs on a thread of its own that the callback waits for,
            // so that a call that cannot end fails the test instead of hanging
            // it: the callback then returns, and so does the call.
            std::promise<std::string> answer;
            std::future<std::string> answering = answer.get_future();
            std::thread caller;
            std::optional<std::string> answered;
            EventRecorder recorder;
            recorder.OnEach([&](NXEvent&) {
                entered.set_value();
                // Until the disconnect has begun to end the session, which
                // cannot go before this callback returns.
                while (!impl.Ending()) {
                    std::this_thread::yield();
                }
                caller = std::thread([&] { answer.set_value(c.call(session)); });
                if (answering.wait_for(std::chrono::seconds(30)) == std::future_status::ready) {
                    answered = answering.get();
                }
            });
            Register(session, &recorder);
            ASSERT_TRUE(Standin().PushNotification(static_cast<DWORD>(impl.SessionId()),
                                                   {140, {TextValue(u"idle")}}));
            inCallback.wait();

            EXPECT_EQ(NXDisconnectServer(server), 0);
            caller.join();
            EXPECT_EQ(answered, c.answer);
            EXPECT_EQ(recorder.Events().size(), 1u);
            EXPECT_EQ(NXReleaseSession(session), NXRC_INVALID_HANDLE);
            if (afterAnother) {
                EXPECT_EQ(NXReleaseSession(before), NXRC_INVALID_HANDLE);
            }
        }
    }
}

}  // namespace
