/*
 * Checks the parts of the connection that need no server: the property texts, the callback that
 * the client API reports events to, and the watches that tell whether a call met a failure. Events
 * are built by hand and passed to the callback through Deliver, which turns a thrown failure into
 * a value the tests can inspect. The user data given with an event is the address of a local
 * variable standing for a session, or 0 for none. A watch has to be opened before the event and
 * asked after it. The tests that deliver events create a VantAdapter first.
 */
#include "VantConnection.h"

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <optional>
#include <set>
#include <thread>

#include "KMMemoryPool.h"
#include "VantAdapter.h"
#include "WinServices.h"
#include "ZTXAllocator.h"
#include "ZTXCommFailureException.h"

namespace {

// Calls DllMain by hand around each test, attach before and detach after, so every test starts
// from a newly attached adapter.
class VantConnectionTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // Anchor is static, so its address is an ordinary function pointer that can be cast to an
        // address for the module lookup; a pointer to a non-static member could not be.
        DllMain(win::ModuleOf(reinterpret_cast<const void*>(&Anchor)), kProcessAttach, nullptr);
    }
    void TearDown() override { DllMain(nullptr, kProcessDetach, nullptr); }
    static void Anchor() {}
};

// Each of the eleven properties, the three the adapter does not declare
// included, is described by the adapter's message numbered 7011 + its
// index; names are distinct.
TEST_F(VantConnectionTest, PropertyDescriptionsFollowTheTableOrder) {
    // A set keeps equal names once, so two properties sharing a name would leave fewer than eleven
    // entries at the end.
    std::set<ZTXString> names;
    for (int i = 0; i < VantConnection::kPropertyCount; ++i) {
        const auto property = static_cast<VantConnection::Property>(i);
        names.insert(VantConnection::GetProperty(property, VantConnection::kName));
        // Index 0 must give message 7011 and index 10 message 7021, so a property inserted in the
        // middle of the table shifts the messages after it.
        EXPECT_EQ(VantConnection::GetProperty(property, VantConnection::kDescription),
                  VantAdapter::GetMessage(7011 + i));
    }
    EXPECT_EQ(names.size(), 11u);
    EXPECT_EQ(
        VantConnection::GetProperty(VantConnection::kBufferingMode, VantConnection::kDescription),
        u"When values reach the server: Direct, ByRecord or Batch.");
    // Valid indexes run from 0 to 10; 11 is the first one past the table and gives an empty name.
    EXPECT_EQ(VantConnection::GetProperty(VantConnection::Property(11), VantConnection::kName),
              u"");
}

// What the callback made of an event: nothing, or the thrown failure.
std::optional<ZTXCommFailureException> Deliver(NXEvent event, UserWord userData) {
    // Only a communication failure is turned into a value. An exception of another type leaves
    // this function and fails the test that called it.
    try {
        VantConnection::CallbackFct(&event, userData);
    } catch (const ZTXCommFailureException& failure) {
        return failure;
    }
    return std::nullopt;
}

// Each event is delivered twice, with a session and without one, and only the first delivery may
// throw.
TEST_F(VantConnectionTest, CallbackThrowsForConnectionFailuresOfASession) {
    struct Case {
        int type;
        INT native;
        INT argCount;
        bool handled;
    };
    // The type and the native number decide together, and for notification 101 the argument count
    // as well: 2 arguments are a failure, 3 are not. Number 105 is a failure as NXEV_NOTIFICATION
    // but not as NXEV_NOTIFICATION_110. The bare types -1 and 9 count as failures too.
    const Case cases[] = {
        {NXEV_NOTIFICATION, 105, 0, true},
        {NXEV_NOTIFICATION, 114, 4, true},
        {NXEV_NOTIFICATION, 101, 2, true},
        {NXEV_NOTIFICATION, 101, 3, false},
        {NXEV_NOTIFICATION, 120, 0, false},
        {NXEV_NOTIFICATION_110, 105, 0, false},
        {NXEV_NOTIFICATION_111, 0, 0, false},
        {NXEV_COM_CALL_FAILED, 0, 0, true},
        {NXEV_ERROR, 10060, 0, true},
        {NXEV_SERVER_EXCEPTION, 0, 0, true},
        {NXEV_SERVER_MESSAGE, 0, 0, true},
        {-1, 0, 0, true},
        {9, 0, 0, true},
    };
    // Four fields, because the largest argument count in the table is 4 and the callback may read
    // that many.
    const RecordField none[4] = {};
    VantAdapter adapter;
    int session = 0;
    for (const Case& c : cases) {
        const NXEvent event{NXEventType(c.type), c.native, 0, c.argCount, none, 0};
        EXPECT_EQ(Deliver(event, reinterpret_cast<UserWord>(&session)).has_value(), c.handled)
            << c.type << "/" << c.native;
        // Registered for the whole process, the callback never throws.
        EXPECT_FALSE(Deliver(event, 0).has_value());
    }
    // Without an event there is nothing to report, even though a session is given.
    EXPECT_NO_THROW(VantConnection::CallbackFct(nullptr, reinterpret_cast<UserWord>(&session)));
}

TEST_F(VantConnectionTest, FailureCarriesTheEventsNumbersAndTexts) {
    // The three fields cover an integer, a text and a null text. The integer 5 does not appear
    // among the expected contexts, and the null text appears as an empty one.
    RecordField arguments[3] = {};
    arguments[0].type = NXFT_INT;
    arguments[0].value.intValue = 5;
    arguments[1].type = NXFT_STRING;
    arguments[1].value.text = u"server lost";
    arguments[2].type = NXFT_STRING;
    arguments[2].value.text = nullptr;
    const NXEvent event{NXEV_ERROR, 10054, 77, 3, arguments, 0};
    VantAdapter adapter;
    int session = 0;
    const auto failure = Deliver(event, reinterpret_cast<UserWord>(&session));
    ASSERT_TRUE(failure.has_value());
    EXPECT_EQ(failure->GetAdapter(), &adapter);
    // Compared as plain addresses, since the session here is an int and no connection object
    // exists.
    EXPECT_EQ(static_cast<void*>(failure->GetConnection()), static_cast<void*>(&session));
    const ZTXStatus& status = failure->GetStatus();
    // Stops the test here if the status is empty, because the lines below read its first entry.
    ASSERT_EQ(status.GetNbStatus(), 1u);
    EXPECT_EQ(status.GetVal(0).type, ZTX::kFatal);
    EXPECT_EQ(status.GetVal(0).code, -1);
    EXPECT_EQ(status.GetVal(0).text, VantAdapter::GetMessage(7004));
    // Flattened into pairs so that one comparison covers names, values, number and order of the
    // contexts.
    std::vector<std::pair<ZTXString, ZTXString>> contexts;
    for (const ZTXStatus::Context& context : status.GetVal(0).contexts) {
        contexts.emplace_back(context.name, context.value.AsString());
    }
    EXPECT_EQ(contexts,
              (std::vector<std::pair<ZTXString, ZTXString>>{{u"Event Number", u"1"},
                                                            {u"Native Number", u"10054"},
                                                            {u"Owner ID", u"77"},
                                                            {u"Argument 1", u"server lost"},
                                                            {u"Argument 2", u""}}));
}

// A request that the server let time out is told as such, not as a
// connection that was lost or refused.
TEST_F(VantConnectionTest, AFailureSaysWhetherTheServerLetTheTimeLimitPass) {
    struct Case {
        INT type;
        INT native;
        LONG message;
    };
    // Number 6213 gives the time limit message only for NXEV_ERROR; under NXEV_COM_CALL_FAILED the
    // same number gives the general message 7004.
    const Case cases[] = {
        {NXEV_ERROR, 6213, 7045},           {NXEV_ERROR, 6201, 7004},
        {NXEV_ERROR, 10054, 7004},          {NXEV_NOTIFICATION, 105, 7004},
        {NXEV_COM_CALL_FAILED, 6213, 7004},
    };
    const RecordField none[1] = {};
    VantAdapter adapter;
    int session = 0;
    for (const Case& c : cases) {
        const NXEvent event{NXEventType(c.type), c.native, 0, 0, none, 0};
        const auto failure = Deliver(event, reinterpret_cast<UserWord>(&session));
        ASSERT_TRUE(failure.has_value()) << c.type << "/" << c.native;
        EXPECT_EQ(failure->GetStatus().GetVal(0).text, VantAdapter::GetMessage(c.message))
            << c.type << "/" << c.native;
    }
    // The loop compares looked-up messages with each other, so the wording of 7045 is pinned here
    // once.
    EXPECT_NE(VantAdapter::GetMessage(7045).find(u"did not answer within the time limit"),
              ZTXString::npos);
}

// A watch sees what its own thread met, and the broken connections that
// the client API reported to its connection's session on any thread; a
// connection that breaks, or memory that runs out, on another thread is no
// failure of the watched call.  Worth a run under ThreadSanitizer.
TEST_F(VantConnectionTest, AWatchSeesItsThreadAndItsSessionOnly) {
    VantAdapter adapter;
    const RecordField none[1] = {};
    const NXEvent broken{NXEV_ERROR, 10054, 0, 0, none, 0};
    // The callback passes a session's user data on without reading it.
    int watchedSession = 0;
    int otherSession = 0;
    const auto session = [](int& stand) { return reinterpret_cast<UserWord>(&stand); };
    const auto onAnotherThread = [](const std::function<void()>& work) {
        // Joined before returning, so the event has happened by the time the watch is asked.
        std::thread thread(work);
        thread.join();
    };
    const auto runOutOfMemory = [] {
        // Makes the next allocation fail. Arming and allocating stay in one function so that both
        // run on the thread under test.
        KMMemoryPool::FailAllocationForTesting(1);
        void* block = ZTXAllocate(16);
        EXPECT_EQ(block, nullptr);
        ZTXRelease(block);
    };
    struct Case {
        const char* what;
        std::function<void()> meanwhile;
        LONG message;  // of the failure the watch gives; 0 for none
    };
    const Case cases[] = {
        {"nothing", [] {}, 0},
        {"a broken connection on another thread",
         [&] { onAnotherThread([&] { Deliver(broken, 0); }); }, 0},
        {"another session's broken connection on another thread",
         [&] { onAnotherThread([&] { Deliver(broken, session(otherSession)); }); }, 0},
        {"another thread out of memory", [&] { onAnotherThread(runOutOfMemory); }, 0},
        {"its session's broken connection on another thread",
         [&] { onAnotherThread([&] { Deliver(broken, session(watchedSession)); }); }, 7004},
        {"a broken connection on its thread", [&] { Deliver(broken, 0); }, 7004},
        {"its thread out of memory", runOutOfMemory, 7038},
    };
    for (const Case& c : cases) {
        // A new watch for each case, opened before the event, so that the failure of one case
        // cannot show in the next. It is given the same address that session(watchedSession)
        // passes as user data.
        const VantConnection::FailureWatch watch(
            reinterpret_cast<const VantConnection*>(&watchedSession));
        c.meanwhile();
        const ZTXStatus failure = watch.Failure();
        if (c.message == 0) {
            EXPECT_TRUE(failure.IsSuccess()) << c.what;
        } else {
            ASSERT_TRUE(failure.IsError()) << c.what;
            EXPECT_EQ(failure.GetVal(0).text, VantAdapter::GetMessage(c.message)) << c.what;
        }
    }
}

// While one thread meets broken connections over and over, calls watched
// on another thread meanwhile see no failure of theirs, and the first
// thread sees each of its own.
TEST_F(VantConnectionTest, WatchesOnTwoThreadsAtOnceSeeTheirOwnFailuresOnly) {
    VantAdapter adapter;
    const RecordField none[1] = {};
    const NXEvent broken{NXEV_ERROR, 10054, 0, 0, none, 0};
    constexpr int kRounds = 2000;
    // Read by the main thread while the breaker runs, hence atomic. The plain counter missed is
    // written by the breaker alone and read only after join.
    std::atomic<bool> breaking{true};
    int missed = 0;
    std::thread breaker([&] {
        for (int i = 0; i < kRounds; ++i) {
            const VantConnection::FailureWatch watch;
            Deliver(broken, 0);
            missed += watch.Failure().IsError() ? 0 : 1;
        }
        // Cleared after the last round, so the main thread keeps opening watches during all 2000
        // of them.
        breaking = false;
    });
    int taken = 0;
    // The body runs at least once, even if the breaker has finished before the main thread gets
    // here.
    do {
        const VantConnection::FailureWatch watch;
        taken += watch.Failure().IsSuccess() ? 0 : 1;
    } while (breaking);
    breaker.join();
    EXPECT_EQ(missed, 0);
    EXPECT_EQ(taken, 0);
}

}  // namespace
