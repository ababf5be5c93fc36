// Events built from errors and notifications, the two registrations of the
// event callback and the delivery of communication errors.
#include <gtest/gtest.h>


#include <chrono>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "NXCallLog.h"
#include "NXCallLogTesting.h"
#include "NXDispatch.h"
#include "NXOptions.h"
#include "SQLCLIError.h"
#include "core/NXMemPool.h"
#include "events/NXGlobalEvents.h"
#include "server/NXSERVERImpl.h"
#include "session/NXSESSIONImpl.h"
#include "testing/FakeConnection.h"
#include "testing/TestDoubles.h"

namespace {

using sqlmwtest::StringForm;
using sqlmwtest::TestServer;
using sqlmwtest::TestSession;
using sqlmwtest::TestTransaction;
using sqlmwtest::Text;

// The text is built from the code, so a test can predict it: Error(6250) reads "error 6250". The
// default severity counts as a failure; a test that wants a warning has to ask for one.
SQLErrorPtr Error(LONG code, SQLErrorI::Severity severity = SQLErrorI::SEV_GRAVE) {
    return SQLErrorPtr(
        new SQLCLIError(code, KCString(u"error ") + KCString::FromInt(code), severity));
}

// The value keeps its INT type although it is null. The 110 case below relies on this: the null
// arrives as {13, 0}, where the INT 7 arrives as {3, 7}, so being null outweighs the declared
// type.
SQLValue NullInt() {
    SQLValue value(SQLValueI::INT);
    value.SetNull(true);
    return value;
}

// "{type, value}" of an argument as the events carry them.
std::string Describe(const RecordField& field) {
    if (field.type == NXFT_STRING) {
        return "{9, " + Text(field.value.text) + "}";
    }
    // Every type other than a string is printed through its integer member, so this suits integers
    // and nulls. An argument of another type would need a branch of its own.
    return "{" + std::to_string(field.type) + ", " + std::to_string(field.value.intValue) + "}";
}

// One event as a callback saw it, copied during the call.
struct SeenEvent {
    NXEventType type;
    INT nativeNumber;
    INT ownerId;
    std::vector<std::string> args;
    UserWord userData;
    UserWord reserved;
};

// The user data comes beside the event, not inside it, hence the second parameter. The braces fill
// SeenEvent by position, so a change in the order of its fields must be made here too.
SeenEvent Copy(const NXEvent& event, UserWord userData) {
    SeenEvent seen{event.type, event.nativeNumber, event.ownerId, {}, userData, event.reserved};
    // With a count of 0 the argument array is never touched; it is null for an event without
    // values.
    for (INT i = 0; i < event.argCount; ++i) {
        seen.args.push_back(Describe(event.args[i]));
    }
    return seen;
}

// Each test starts and ends with no process-wide callback and the option
// off.
class EventTest : public ::testing::Test {
  protected:
    void SetUp() override { Reset(); }
    void TearDown() override { Reset(); }

    // The registration, the option and the two vectors belong to the process and not to the
    // fixture object, so they would leak from one test into the next if they were not reset.
    static void Reset() {
        // A null session handle addresses the process-wide registration, and a null callback
        // clears it.
        NXRegisterEventCallback(nullptr, nullptr, 0);
        NXSetOptions(reinterpret_cast<const NXChar*>("CommErrorToSessionCallback=0"));
        globalEvents.clear();
        sessionEvents.clear();
    }

    // Static, because the registration takes a plain function pointer. The event is copied at
    // once, so the tests can examine it after the delivery has returned.
    static void OnGlobal(NXEvent* event, UserWord userData) {
        globalEvents.push_back(Copy(*event, userData));
    }
    static void OnSession(NXEvent* event, UserWord userData) {
        sessionEvents.push_back(Copy(*event, userData));
    }

    inline static std::vector<SeenEvent> globalEvents;
    inline static std::vector<SeenEvent> sessionEvents;
};

// Runs once for each string form. Describe reads the text back through the same form, so the
// expected argument is equal in both rounds; the argument's length stays 0 although the text is
// not empty.
TEST(EventBuildingTest, AnErrorBecomesAnEventOfType1WithItsText) {
    for (bool wide : {false, true}) {
        StringForm form(wide);
        NXMemPool pool;
        NXEvent* event = pool.MakeEventFromSQLError(*Error(6250));
        ASSERT_NE(event, nullptr);
        EXPECT_EQ(event->type, NXEV_ERROR);
        EXPECT_EQ(event->nativeNumber, 6250);
        EXPECT_EQ(event->ownerId, 0);
        ASSERT_EQ(event->argCount, 1);
        EXPECT_EQ(Describe(event->args[0]), "{9, error 6250}");
        EXPECT_EQ(event->args[0].length, 0u);
        EXPECT_EQ(event->reserved, 0u);
    }
}

// Number 110 is the exception among the cases: its values keep their own types and its native
// number is 0. The others turn each value into text and carry the notification's id. A missing
// value (a null pointer) is treated like a null value: {13, 0} for 110, the text <NULL> for 115.
TEST(EventBuildingTest, NotificationsBecomeEventsOfTheirTypes) {
    SQLValue seven(7);
    SQLValue text(KCString(u"a\u00e9"));
    SQLValue null = NullInt();
    struct Case {
        const char* what;
        LONG id;
        std::vector<SQLValueI*> values;
        NXEventType type;
        INT nativeNumber;
        std::vector<std::string> args;
    };
    const Case cases[] = {
        {"110: values in their own types",
         110,
         {&seven, &null},
         NXEV_NOTIFICATION_110,
         0,
         {"{3, 7}", "{13, 0}"}},
        {"110: a missing value is null", 110, {nullptr}, NXEV_NOTIFICATION_110, 0, {"{13, 0}"}},
        {"111: values as texts", 111, {&text}, NXEV_NOTIFICATION_111, 111, {"{9, a\xc3\xa9}"}},
        {"115: values as texts", 115, {&seven}, NXEV_NOTIFICATION, 115, {"{9, 7}"}},
        {"115: a null value's text",
         115,
         {&null, nullptr},
         NXEV_NOTIFICATION,
         115,
         {"{9, <NULL>}", "{9, <NULL>}"}},
        {"without values", 130, {}, NXEV_NOTIFICATION, 130, {}},
    };
    NXMemPool pool;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        KCPointerVector<SQLValueI*> values;
        for (SQLValueI* value : c.values) {
            values.push_back(value);
        }
        NXEvent* event = pool.MakeEventFromSQLValues(c.id, values);
        EXPECT_EQ(event->type, c.type);
        EXPECT_EQ(event->nativeNumber, c.nativeNumber);
        EXPECT_EQ(event->ownerId, 0);
        EXPECT_EQ(event->reserved, 0u);
        EXPECT_EQ(Copy(*event, 0).args, c.args);
        // Without values the array pointer itself must be null, which the comparison of the copied
        // arguments above cannot show.
        if (c.values.empty()) {
            EXPECT_EQ(event->args, nullptr);
        }
    }
}

// The cases mark out the range that is delivered: 6200 and 6299 are in, 6300 is out. Inside the
// range the severity decides as well: SEV_ERROR is enough, a warning is not. A null error must be
// accepted and ignored.
TEST_F(EventTest, OnlyCommunicationErrorsReachTheProcessWideCallback) {
    int userData = 0;
    auto word = reinterpret_cast<UserWord>(&userData);
    NXRegisterEventCallback(nullptr, &OnGlobal, word);
    struct Case {
        const char* what;
        SQLErrorPtr error;
        bool delivered;
    };
    const Case cases[] = {
        {"communication error", Error(6250), true},
        {"lowest communication code", Error(6200, SQLErrorI::SEV_ERROR), true},
        {"highest communication code", Error(6299), true},
        {"a warning", Error(6250, SQLErrorI::SEV_WARNING), false},
        {"a server error", Error(2000), false},
        {"past the communication codes", Error(6300), false},
        {"no error", nullptr, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        globalEvents.clear();
        NXGlobalEvents::DispatchEvent(c.error);
        // The callback has run by the time DispatchEvent returns, so the count can be checked at
        // once. This is an ASSERT because the lines below read the first element.
        ASSERT_EQ(globalEvents.size(), c.delivered ? 1u : 0u);
        if (c.delivered) {
            EXPECT_EQ(globalEvents[0].type, NXEV_ERROR);
            EXPECT_EQ(globalEvents[0].nativeNumber, c.error->GetCode());
            EXPECT_EQ(globalEvents[0].args,
                      std::vector<std::string>{"{9, " + c.error->AsString().AsUTF8() + "}"});
            EXPECT_EQ(globalEvents[0].userData, word);
        }
    }

    // The null callback alone ends the registration, even when user data is passed along with it.
    NXRegisterEventCallback(nullptr, nullptr, word);
    NXGlobalEvents::DispatchEvent(Error(6250));
    EXPECT_EQ(globalEvents.size(), 0u);
}

// Each registration passes its own user data (5, 6, 7), so a value that reached the wrong place
// could be told apart.
TEST_F(EventTest, ASessionKeepsItsOwnRegistrationAndOtherHandlesChangeNothing) {
    TestServer server(nullptr);
    TestSession session(&server);
    TestTransaction transaction(&session);
    NXRegisterEventCallback(session.AsHandle<NXSESSION_HDLS>(), &OnSession, 5);
    EXPECT_EQ(session.EventRegistration().Current().callback, &OnSession);
    EXPECT_EQ(session.EventRegistration().Current().userData, 5u);
    EXPECT_EQ(NXGlobalEvents::Registration().Current().callback, nullptr);

    auto* transactionAsSession = sqlmwtest::AsOtherKind<NXSESSION_HDLS>(transaction);
    auto* unknown = sqlmwtest::Unknown<NXSESSION_HDLS>();
    // A handle of another kind and an unknown handle must not be taken for the null handle: if
    // they were, OnGlobal would turn up as the process-wide callback below.
    NXRegisterEventCallback(transactionAsSession, &OnGlobal, 6);
    NXRegisterEventCallback(unknown, &OnGlobal, 7);
    EXPECT_EQ(session.EventRegistration().Current().callback, &OnSession);
    EXPECT_EQ(NXGlobalEvents::Registration().Current().callback, nullptr);
}

// A communication error goes to exactly one place: to the session's callback when there is one and
// the option is on, otherwise to the process-wide one. Errors of other kinds and warnings reach
// neither, whatever the option says.
TEST_F(EventTest, ASessionRoutesItsErrorsByItsCallbackAndTheOption) {
    struct Case {
        const char* what;
        bool sessionCallback;
        bool option;
        SQLErrorPtr error;
        size_t toSession;
        size_t toGlobal;
    };
    const Case cases[] = {
        {"own callback, option on", true, true, Error(6250), 1, 0},
        {"own callback, option off", true, false, Error(6250), 0, 1},
        {"no own callback, option on", false, true, Error(6250), 0, 1},
        {"own callback, a server error", true, true, Error(2000), 0, 0},
        {"no own callback, a server error", false, true, Error(2000), 0, 0},
        {"own callback, a warning", true, true, Error(6250, SQLErrorI::SEV_WARNING), 0, 0},
        {"no error", true, true, nullptr, 0, 0},
    };
    // Stays registered through all cases, so a count of 0 for it comes from the routing and not
    // from a missing callback. Its user data 1 differs from the session's 2.
    NXRegisterEventCallback(nullptr, &OnGlobal, 1);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        globalEvents.clear();
        sessionEvents.clear();
        NXSetOptions(reinterpret_cast<const NXChar*>(c.option ? "CommErrorToSessionCallback=1"
                                                              : "CommErrorToSessionCallback=0"));
        // A new session for each case, so that a callback registered in one case is not still
        // there in the next.
        TestServer server(nullptr);
        TestSession session(&server);
        if (c.sessionCallback) {
            NXRegisterEventCallback(session.AsHandle<NXSESSION_HDLS>(), &OnSession, 2);
        }
        session.DispatchEvent(c.error);
        EXPECT_EQ(sessionEvents.size(), c.toSession);
        EXPECT_EQ(globalEvents.size(), c.toGlobal);
        for (const SeenEvent& seen : sessionEvents) {
            EXPECT_EQ(seen.userData, 2u);
            EXPECT_EQ(seen.nativeNumber, 6250);
        }
    }
}

// The exception must reach the caller of DispatchEvent, and the lock held around the delivery must
// be released on the way out; otherwise the next registration from another thread would wait
// forever.
TEST_F(EventTest, WhatTheCallbackThrowsPassesAndLeavesTheRegistrationFree) {
    NXRegisterEventCallback(
        nullptr, [](NXEvent*, UserWord) { throw std::runtime_error("from the callback"); }, 0);
    EXPECT_THROW(NXGlobalEvents::DispatchEvent(Error(6250)), std::runtime_error);

    bool freeElsewhere = false;
    // The lock is tried on a second thread because the delivering thread may register again even
    // during a delivery, as the next test shows, so its own attempt would prove nothing.
    std::thread other([&] {
        KCCriticalSection& lock = NXGlobalEvents::Registration().Lock();
        freeElsewhere = lock.TryLock();
        if (freeElsewhere) {
            lock.Unlock();
        }
    });
    other.join();
    EXPECT_TRUE(freeElsewhere);
}

// OnSession serves here only as a second recorder; both callbacks are registered process-wide.
// Error 6250 reaches the first callback, which replaces itself, and 6251 then reaches the new one
// with user data 9.
TEST_F(EventTest, TheCallbackMayRegisterAgainOnItsOwnThread) {
    NXRegisterEventCallback(
        nullptr,
        [](NXEvent* event, UserWord userData) {
            OnGlobal(event, userData);
            NXRegisterEventCallback(nullptr, &OnSession, 9);
        },
        3);
    NXGlobalEvents::DispatchEvent(Error(6250));
    NXGlobalEvents::DispatchEvent(Error(6251));
    ASSERT_EQ(globalEvents.size(), 1u);
    ASSERT_EQ(sessionEvents.size(), 1u);
    EXPECT_EQ(sessionEvents[0].nativeNumber, 6251);
    EXPECT_EQ(sessionEvents[0].userData, 9u);
}

// Registers from another thread while the process-wide callback runs.
struct RacingRegistration {
    // Kept outside the callback so that the test can join the thread after the delivery. Joining
    // inside the callback would deadlock, since the registration waits for that very delivery to
    // end.
    inline static std::thread registrar;
    // Starts as true, so the test fails if the callback never runs.
    inline static bool replacedDuringDelivery = true;

    static void Callback(NXEvent*, UserWord) {
        registrar = std::thread([] { NXRegisterEventCallback(nullptr, nullptr, 0); });
        // Gives the other thread time to attempt its registration while the delivery is still
        // going on. If that thread starts later than this, the test still passes but has not
        // exercised the wait.
        std::this_thread::sleep_for(std::chrono::milliseconds(30));
        replacedDuringDelivery = NXGlobalEvents::Registration().Current().callback != &Callback;
    }
};

TEST_F(EventTest, ARegistrationOnAnotherThreadWaitsForTheDeliveryToEnd) {
    NXRegisterEventCallback(nullptr, &RacingRegistration::Callback, 0);
    NXGlobalEvents::DispatchEvent(Error(6250));
    // The registration can finish only after the delivery, so the thread has to be joined before
    // the last expectation looks for the cleared callback.
    RacingRegistration::registrar.join();
    EXPECT_FALSE(RacingRegistration::replacedDuringDelivery);
    EXPECT_EQ(NXGlobalEvents::Registration().Current().callback, nullptr);
}

// The call log on, in a file of its own, while the test runs.
class EventLogTest : public EventTest {
  protected:
    void SetUp() override {
        // The reset comes before the log is opened, and TearDown closes the log before resetting
        // again, so the log spans the test's own calls and not the fixture's.
        EventTest::SetUp();
        log_.emplace("sqlmiddleware-events");
    }
    void TearDown() override {
        log_.reset();
        EventTest::TearDown();
    }

    std::vector<std::string> Lines() const { return log_->Lines(); }

    std::optional<NXCallLogFileForTesting> log_;
};

TEST_F(EventLogTest, DeliveryIsLoggedAsACallAroundTheCallbackNamingItsRegistration) {
    NXSetOptions(reinterpret_cast<const NXChar*>("CommErrorToSessionCallback=1"));
    NXRegisterEventCallback(nullptr, &OnGlobal, 0);
    TestServer server(nullptr);
    TestSession session(&server);
    NXRegisterEventCallback(
        session.AsHandle<NXSESSION_HDLS>(),
        [](NXEvent* event, UserWord userData) {
            OnSession(event, userData);
            // What the callback calls stands one level deeper.
            glbImplIndex.store(2);
            NXGetMiddlewareInUse();
            // Set to 0 right after the call, so that the value 2 is in force for this one call
            // only.
            glbImplIndex.store(0);
        },
        0);

    NXGlobalEvents::DispatchEvent(Error(6250));
    session.DispatchEvent(Error(6251));
    EXPECT_EQ(globalEvents.size(), 1u);
    EXPECT_EQ(sessionEvents.size(), 1u);
    // Inside the braces stand the event's type, native number, owner id and arguments. A line
    // holding a single blank closes each delivery; the two lines that start with " |" are the call
    // made within the session's callback, so they must lie between its opening and closing lines.
    EXPECT_EQ(Lines(), (std::vector<std::string>{
                           "__DispatchEvent__(\"(global)\"=(global), *eventP={1, 6250, 0, "
                           "[{9, \"error 6250\"}]})",
                           " ",
                           "__DispatchEvent__(\"(session)\"=(session), *eventP={1, 6251, 0, "
                           "[{9, \"error 6251\"}]})",
                           " |NXGetMiddlewareInUse()",
                           " | RET=0",
                           " ",
                       }));
}

// A session's notification is logged as the session's delivery, also when
// the process-wide callback takes it; a server message about the connection
// is not logged at all.
TEST_F(EventLogTest, ANotificationIsLoggedAsTheSessionsDeliveryWhoeverTakesIt) {
    // The session below gets no callback of its own, so this one takes both of its events.
    NXRegisterEventCallback(nullptr, &OnGlobal, 0);
    NXSERVERImpl server(KCSmartPtr<SQLSessionI>(new sqlmwtest::FakeConnection), KCString(u"pc1"),
                        KCString(u"Vantrel"), KCString());
    // The server deletes its session with it.
    auto* session =
        new NXSESSIONImpl(server, KCSmartPtr<SQLSessionI>(new sqlmwtest::FakeConnection),
                          KCString(u"Ann"), KCString(u"Demo"), KCString());
    SQLValue seven(7);
    SQLValue level = SQLValue::Of<SQLValueI::ULONG>(1);
    SQLValue text(KCString(u"Lost"));
    KCPointerVector<SQLValueI*> values;
    values.push_back(&seven);
    session->OnCall(115, values);
    KCPointerVector<SQLValueI*> message;
    message.push_back(&level);
    message.push_back(&text);
    session->OnCall(123, message);

    // Both events were delivered, so the single entry in the log shows that the server message was
    // left out of the log, not that it was lost.
    ASSERT_EQ(globalEvents.size(), 2u);
    EXPECT_EQ(globalEvents[1].type, NXEV_SERVER_MESSAGE);
    EXPECT_EQ(Lines(), (std::vector<std::string>{
                           "__DispatchEvent__(\"(session)\"=(session), *eventP={3, 115, 0, "
                           "[{9, \"7\"}]})",
                           " ",
                       }));
}

}  // namespace
