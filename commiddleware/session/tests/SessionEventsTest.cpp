// A session's events end to end against the face, polled in pull mode and
// pushed to the receiver in push mode: changes of a subscribed class, a
// raised signal, a posted message and a service run's lock status as the
// API's events, the deliveries that go on after a callback threw on the
// dispatcher, and a polling session that goes without waiting on its
// poller.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "FaceTesting.h"
#include "NXApi.h"
#include "NXMiddlewareRows.h"
#include "registry/Shared.h"
#include "session/APISession_COM.h"
#include "session/tests/SessionTesting.h"

namespace servertest {
namespace {

// Only a guard against a hang: events come within milliseconds.
constexpr auto kGuard = std::chrono::seconds(10);

// An event as the callback saw it: "type/number:arg,arg", ints in decimal.
struct HeardEvent {
    std::string text;
    std::thread::id thread;
};

struct Heard {
    std::mutex lock;
    std::condition_variable changed;
    std::vector<HeardEvent> events;
    // The next event is recorded, then thrown at its dispatcher.
    bool throwNext = false;

    void Clear() {
        std::lock_guard hold(lock);
        events.clear();
        throwNext = false;
    }
    // True once an event whose text starts with `prefix` arrived.
    bool WaitFor(const std::string& prefix) {
        std::unique_lock hold(lock);
        return changed.wait_for(hold, kGuard, [&] { return Find(prefix) != nullptr; });
    }
    const HeardEvent* Find(const std::string& prefix) {
        for (const HeardEvent& event : events) {
            if (event.text.rfind(prefix, 0) == 0) {
                return &event;
            }
        }
        return nullptr;
    }
};
Heard heard;

std::string TextOf(const NXEvent& event) {
    std::string text = std::to_string(event.type) + "/" + std::to_string(event.nativeNumber) + ":";
    for (INT i = 0; i < event.argCount; ++i) {
        const RecordField& arg = event.args[i];
        text += i > 0 ? "," : "";
        if (arg.type == NXFT_INT) {
            text += std::to_string(arg.value.intValue);
        } else if (arg.type == NXFT_STRING) {
            text += KCString(arg.value.text).AsUTF8();
        } else {
            text += "?";
        }
    }
    return text;
}

void OnSessionEvent(NXEvent* event, UserWord) {
    bool fail = false;
    {
        std::lock_guard hold(heard.lock);
        heard.events.push_back({TextOf(*event), std::this_thread::get_id()});
        fail = std::exchange(heard.throwNext, false);
    }
    heard.changed.notify_all();
    if (fail) {
        throw std::runtime_error("callback gave up");
    }
}

SvcArgVal Int(INT value) {
    SvcArgVal arg{};
    arg.scalar.type = NXFT_INT;
    arg.scalar.value.intValue = value;
    return arg;
}

class SessionEventsTest : public SessionTest, public ::testing::WithParamInterface<bool> {
  protected:
    SessionEventsTest()
        : SessionTest(std::string(facetest::kSchema) + facetest::kSignals + facetest::kServices) {}

    void SetUp() override {
        SessionTest::SetUp();
        heard.Clear();
        if (!GetParam()) {
            face_.Hooks().Withhold(IKvsDatabase4::Iid);
        }
    }

    // Two logins of ann: the listener with the test's callback, and the
    // poster of messages to her.
    void LogInListenerAndPoster() {
        listener_ = Login();
        poster_ = Login();
        ASSERT_NE(listener_, nullptr);
        ASSERT_NE(poster_, nullptr);
        NXRegisterEventCallback_COM(listener_, &OnSessionEvent, 0);
    }

    // Makes a Person in Root through a login of the face's own.
    void WritePerson(const char16_t* name) {
        com::Ptr<IKvsDatabaseManager> manager =
            com::Ptr<IKvsDatabaseManager>::Attach(face_.NewDatabaseManager());
        com::Ptr<IKvsDatabase> database;
        ASSERT_EQ(manager->FindDatabase(u"Main", database.Out()), S_OK);
        const KCString secret = facetest::LogonForm(u"pw");
        LONG scratch = 0;
        VS_NotificationSetup setup{nullptr, 0, 0, &scratch, 1};
        com::Ptr<IKvsSession> writer;
        ASSERT_EQ(database->Login(u"ann", secret.c_str(), u"", &setup, u"here", 0, writer.Out()),
                  S_OK);
        com::Ptr<IKvsTransaction> root;
        OLECHAR* rootName = nullptr;
        ASSERT_EQ(writer->GetRootTransaction(root.Out(), &rootName), S_OK);
        CoTaskMemFree(rootName);
        OLECHAR* names[] = {const_cast<OLECHAR*>(u"name")};
        _VS_FieldValue values[1]{};
        values[0].type = VS_FT_STRING;
        values[0].value.strVal = const_cast<OLECHAR*>(name);
        const VS_StringVector nameVector{1, names};
        const VS_FieldValueVector valueVector{1, values};
        com::Ptr<IKvsObject> made;
        ASSERT_EQ(root->CreateObject(u"Person", &nameVector, &valueVector, 0, made.Out()), S_OK);
    }

    NXSESSION_HDLS* listener_ = nullptr;
    NXSESSION_HDLS* poster_ = nullptr;
};

TEST_P(SessionEventsTest, ASubscribedChangeReachesTheSessionsCallback) {
    NXSESSION_HDLS* session = Login();
    ASSERT_NE(session, nullptr);
    EXPECT_EQ(GetAPIObject<APISession_COM>(session)->Polls(), GetParam());
    NXRegisterEventCallback_COM(session, &OnSessionEvent, 0);
    ASSERT_EQ(NXSubscribeToTableTriggers_COM(session, u"Person", 7, 0), 0);
    WritePerson(u"Gus");
    EXPECT_TRUE(heard.WaitFor("3/100:Person,"));
    const auto before = std::chrono::steady_clock::now();
    EXPECT_EQ(NXReleaseSession_COM(session), NXRC_OK);
    Shared::Instance().Clear({ComHandleKind::Transaction});
    // The poller's wait ends with the server's session, well inside its
    // join's limit.
    EXPECT_LT(std::chrono::steady_clock::now() - before, kGuard);
}

// A raised signal's notification 110 carries the signal's id first: the
// callback gets it as the one int of an event of type 5.
TEST_P(SessionEventsTest, ARaisedSignalArrivesAsEvent110WithItsId) {
    NXSESSION_HDLS* session = Login();
    ASSERT_NE(session, nullptr);
    NXRegisterEventCallback_COM(session, &OnSessionEvent, 0);
    const SvcArgVal minimum = Int(3);
    NXSIGNAL_HDLS* signal = NXInstanciateSignal_COM(session, u"LowStock", &minimum, 1, 30, nullptr);
    ASSERT_NE(signal, nullptr);
    ASSERT_EQ(NXResumeSignal_COM(signal), 0);
    NXEvaluateSignalNow_COM(signal);
    ASSERT_TRUE(heard.WaitFor("5/0:"));
    std::lock_guard hold(heard.lock);
    EXPECT_EQ(heard.Find("5/0:")->text, "5/0:" + std::to_string(NXGetSignalID_COM(signal)));
    Shared::Instance().Clear({ComHandleKind::Signal});
}

// A message that another session posts to the user arrives as a server
// notification of the message's number, its values as strings.
TEST_P(SessionEventsTest, APostedMessageArrivesAsEventOfItsNumberWithItsStrings) {
    LogInListenerAndPoster();
    RecordField values[2]{};
    values[0].type = NXFT_STRING;
    values[0].value.text = u"disk";
    values[1].type = NXFT_STRING;
    values[1].value.text = u"full";
    NXPostMessageToUser_COM(poster_, 105, values, 2, u"ann");
    ASSERT_TRUE(heard.WaitFor("3/105:"));
    std::lock_guard hold(heard.lock);
    EXPECT_EQ(heard.Find("3/105:")->text, "3/105:disk,full");
}

// A service run's lock status arrives as event 119: pushed, it reaches the
// callback; polled, it is dropped.  A message posted after the run marks
// the point by which it would have arrived.
TEST_P(SessionEventsTest, ARunsLockStatusReachesTheCallbackOnlyWhenPushed) {
    LogInListenerAndPoster();
    NXSERVICE_HDLS* service = nullptr;
    ASSERT_EQ(NXCreateServiceInstance_COM(NXGetRootTrn_COM(listener_), u"Count", &service), 0);
    const SvcArgVal from = Int(3);
    ASSERT_EQ(NXStartService_COM(service, &from, static_cast<UINT>(-1)), 0);
    NXPostMessageToUser_COM(poster_, 106, nullptr, 0, u"ann");
    ASSERT_TRUE(heard.WaitFor("3/106:"));
    std::vector<std::string> texts;
    {
        std::lock_guard hold(heard.lock);
        for (const HeardEvent& event : heard.events) {
            texts.push_back(event.text);
        }
    }
    const bool polled = GetParam();
    const std::vector<std::string> expected =
        polled ? std::vector<std::string>{"3/106:"}
               : std::vector<std::string>{"3/119:Root,2,waiting", "3/106:"};
    EXPECT_EQ(texts, expected);
    Shared::Instance().Clear({ComHandleKind::Service});
}

// The callback throws at the dispatcher's thread, which goes on: what
// arrives later reaches the callback there too, with nobody flushing.
TEST_P(SessionEventsTest, WhatArrivesAfterACallbackThrewOnTheDispatcherArrivesThereToo) {
    NXSESSION_HDLS* session = Login();
    ASSERT_NE(session, nullptr);
    NXRegisterEventCallback_COM(session, &OnSessionEvent, 0);
    ASSERT_EQ(NXSubscribeToTableTriggers_COM(session, u"Person", 1, 0), 0);
    {
        std::lock_guard hold(heard.lock);
        heard.throwNext = true;
    }
    WritePerson(u"Gus");
    ASSERT_TRUE(heard.WaitFor("3/100:Person,"));
    WritePerson(u"Hal");
    std::unique_lock hold(heard.lock);
    ASSERT_TRUE(heard.changed.wait_for(hold, kGuard, [] { return heard.events.size() >= 2; }));
    ASSERT_EQ(heard.events.size(), 2u);
    for (const HeardEvent& event : heard.events) {
        EXPECT_NE(event.thread, std::this_thread::get_id());
    }
}

INSTANTIATE_TEST_SUITE_P(PullAndPush, SessionEventsTest, ::testing::Bool());

}  // namespace
}  // namespace servertest
