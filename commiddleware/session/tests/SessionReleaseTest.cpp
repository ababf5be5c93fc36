// A session that goes while its caller still holds what was made under it:
// its release, or its server's disconnect, answers at once, the handles are
// unknown afterwards, the server's session ends, and so do the threads that
// carried its notifications, in pull mode and in push mode.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "FaceTesting.h"
#include "NXApi.h"
#include "NXMiddlewareRows.h"
#include "apartment/KCComApartment.h"
#include "session/tests/SessionTesting.h"

namespace servertest {
namespace {

// Only a guard against a hang: a release ends within milliseconds.
constexpr auto kReleaseGuard = std::chrono::seconds(5);
constexpr DWORD kThreadsGuardMs = 5000;

// The handles a caller still holds of one session, each of which keeps the
// server's session: a delta, an executed statement and its result cursor, a
// prepared statement and a batch of one of the session's transactions, and
// a transaction found by name with a cursor of its own.
struct Held {
    NXDELTA_HDLS* delta = nullptr;
    NXSQLSTMTHDL_HDLS* executed = nullptr;
    NXCURHDL_HDLS* result = nullptr;
    NXSQLSTMTHDL_HDLS* prepared = nullptr;
    NXBATCH_HDLS* batch = nullptr;
    NXTRNHDL_HDLS* found = nullptr;
    NXCURHDL_HDLS* cursor = nullptr;

    // Lets go of each as its caller would.
    void Release() const {
        NXReleaseDelta_COM(delta);
        NXReleaseCursor_COM(result);
        NXSQLReleaseStmt_COM(executed);
        NXSQLReleaseStmt_COM(prepared);
        NXReleaseBatch_COM(batch);
        NXReleaseCursor_COM(cursor);
        NXReleaseTransaction_COM(found);
    }

    // What a call on each answers, in the order of the fields.
    std::vector<std::string> Answers() const {
        NXCURHDL_HDLS* made = nullptr;
        UINT rows = 0;
        RecordInfo record{};
        const RecordField row{NXFT_STRING, {.text = u"Eve"}, 0};
        return {
            std::to_string(NXDeltaStart_COM(delta)),
            std::to_string(NXSQLGetResultInfo_COM(executed, &made, &rows)),
            std::to_string(NXGetNextRecord_COM(result, &record)),
            std::to_string(NXSQLExecute_COM(prepared, &made, &rows)),
            std::to_string(NXBatchNewObject_COM(batch, &row, 1, 0)),
            NXStartTransaction_COM(found, 0, u"Child") != nullptr ? "handle" : "null",
            std::to_string(NXGetNextRecord_COM(cursor, &record)),
        };
    }
};

const std::vector<std::string> kGone = {"-3", "-1", "-3", "-3", "-3", "null", "-3"};

// An event callback that holds on until the test lets it go.
struct HeldCallback {
    std::mutex lock;
    std::condition_variable changed;
    bool entered = false;
    bool open = false;
    bool returned = false;

    void Reset() {
        std::lock_guard hold(lock);
        entered = open = returned = false;
    }
    bool AwaitEntered() {
        std::unique_lock hold(lock);
        return changed.wait_for(hold, kReleaseGuard, [this] { return entered; });
    }
    void Open() {
        std::lock_guard hold(lock);
        open = true;
        changed.notify_all();
    }
    bool Returned() {
        std::lock_guard hold(lock);
        return returned;
    }
};
HeldCallback heldCallback;

void HoldOn(NXEvent*, UserWord) {
    std::unique_lock hold(heldCallback.lock);
    heldCallback.entered = true;
    heldCallback.changed.notify_all();
    heldCallback.changed.wait_for(hold, kReleaseGuard, [] { return heldCallback.open; });
    heldCallback.returned = true;
}

// Pull mode when the parameter is true, push mode otherwise.
class SessionReleaseTest : public SessionTest, public ::testing::WithParamInterface<bool> {
  protected:
    void SetUp() override {
        SessionTest::SetUp();
        if (!GetParam()) {
            face_.Hooks().Withhold(IKvsDatabase4::Iid);
        }
    }

    NXSESSION_HDLS* LoginTo(NXSERVER_HDLS* server) {
        const KCString logonForm = KCString(u"pw").Encrypt(nullptr, nullptr);
        return NXCreateSession_COM(server, u"ann", logonForm.c_str(), u"Main", nullptr, u"");
    }

    // Fails the test when one of them cannot be made.
    static Held Hold(NXSESSION_HDLS* session) {
        static const NXChar* const kName[] = {u"name"};
        // Deltas outlive their sessions on the server: each is new.
        static int deltas = 0;
        const KCString delta = KCString(u"Held") + KCString::FromInt(++deltas);
        Held held;
        NXTRNHDL_HDLS* transaction = NXStartTransaction_COM(NXGetRootTrn_COM(session), 0, u"Held");
        EXPECT_NE(transaction, nullptr);
        EXPECT_EQ(NXDeltaCreate_COM(transaction, delta.c_str(), &held.delta), 0);
        UINT rows = 0;
        held.executed =
            NXSQLExecuteRequest_COM(transaction, u"SELECT name FROM Person", &held.result, &rows);
        held.prepared = NXSQLPrepare_COM(transaction, u"SELECT name FROM Person");
        held.batch = NXBatchPrepare_COM(transaction, u"Person", kName, 1);
        held.found = NXFindTransaction_COM(session, u"Held");
        held.cursor = NXCreateCursor_COM(held.found, u"Person", kName, 1, u"", nullptr);
        const std::vector<const void*> made = {held.executed, held.result, held.prepared,
                                               held.batch,    held.found,  held.cursor};
        EXPECT_EQ(std::count(made.begin(), made.end(), nullptr), 0);
        return held;
    }

    // The sessions that the store knows, whichever road opened them.
    std::size_t ServerSessions() {
        return facetest::StoredRows(store_,
                                    u"SELECT id FROM (CALL ListSessions( DatabaseName: '' ))")
            .size();
    }
};

TEST_P(SessionReleaseTest, WhatTheCallerHoldsGoesWithTheSessionAndSoDoItsThreads) {
    for (const bool disconnect : {false, true}) {
        SCOPED_TRACE(disconnect ? "disconnected" : "released");
        // The threads of what ran before, in this process, may still be
        // ending: counted now, their going would be taken for this
        // session's.
        KCComApartment::WaitForEndedThreads(kThreadsGuardMs);
        const long apartments = KCComApartment::LiveApartments();
        const std::size_t sessions = ServerSessions();
        NXSERVER_HDLS* server = NXConnectServer_COM(u"", u"Vantrel");
        ASSERT_NE(server, nullptr);
        NXSESSION_HDLS* session = LoginTo(server);
        ASSERT_NE(session, nullptr);
        const Held held = Hold(session);

        int ended = -99;
        EXPECT_TRUE(facetest::EndsWithin(
            kReleaseGuard,
            [&] {
                ended = disconnect ? NXDisconnectServer_COM(server) : NXReleaseSession_COM(session);
            },
            [&] { held.Release(); }));
        EXPECT_EQ(ended, 0);
        EXPECT_EQ(held.Answers(), kGone);
        EXPECT_EQ(NXReleaseSession_COM(session), -3);
        EXPECT_EQ(ServerSessions(), sessions);
        if (!disconnect) {
            EXPECT_EQ(NXDisconnectServer_COM(server), 0);
        }
        // As an unload waits for them: every thread of the session is gone.
        KCComApartment::WaitForEndedThreads(kThreadsGuardMs);
        EXPECT_EQ(KCComApartment::LiveApartments(), apartments);
    }
}

// An event callback of the session holds on while the session goes: the
// release, or the disconnect, waits for the callback and no longer, and the
// server's session has ended when it returns.
TEST_P(SessionReleaseTest, AnEventCallbackThatRunsIsWaitedForAndTheSessionEndsWithTheCall) {
    for (const bool disconnect : {false, true}) {
        SCOPED_TRACE(disconnect ? "disconnected" : "released");
        const std::size_t sessions = ServerSessions();
        NXSERVER_HDLS* server = NXConnectServer_COM(u"", u"Vantrel");
        ASSERT_NE(server, nullptr);
        NXSESSION_HDLS* listener = LoginTo(server);
        ASSERT_NE(listener, nullptr);
        // Of the fixture's server, which the disconnect leaves.
        NXSESSION_HDLS* poster = LoginTo(server_);
        ASSERT_NE(poster, nullptr);
        heldCallback.Reset();
        NXRegisterEventCallback_COM(listener, &HoldOn, 0);
        NXPostMessageToUser_COM(poster, 106, nullptr, 0, u"ann");
        ASSERT_TRUE(heldCallback.AwaitEntered());

        std::thread opener([] {
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
            heldCallback.Open();
        });
        int ended = -99;
        bool callbackReturned = false;
        EXPECT_TRUE(facetest::EndsWithin(
            kReleaseGuard,
            [&] {
                ended =
                    disconnect ? NXDisconnectServer_COM(server) : NXReleaseSession_COM(listener);
                callbackReturned = heldCallback.Returned();
            },
            [] { heldCallback.Open(); }));
        opener.join();
        EXPECT_EQ(ended, 0);
        EXPECT_TRUE(callbackReturned);
        EXPECT_EQ(ServerSessions(), sessions + 1);
        EXPECT_EQ(NXReleaseSession_COM(poster), 0);
        if (!disconnect) {
            EXPECT_EQ(NXDisconnectServer_COM(server), 0);
        }
    }
}

// What an event callback lets go of from inside its delivery: its own
// session, then its server connection, or the connection alone, which
// takes the session with it.
struct LettingGo {
    std::mutex lock;
    bool releaseFirst = false;
    NXSESSION_HDLS* session = nullptr;
    NXSERVER_HDLS* server = nullptr;
    int released = -99;
    int disconnected = -99;
    bool returned = false;

    void Arm(bool release, NXSESSION_HDLS* own, NXSERVER_HDLS* connection) {
        std::lock_guard hold(lock);
        releaseFirst = release;
        session = own;
        server = connection;
        released = disconnected = -99;
        returned = false;
    }
    bool Returned() {
        std::lock_guard hold(lock);
        return returned;
    }
};
LettingGo lettingGo;

void LetGoFromInside(NXEvent*, UserWord) {
    bool release = false;
    NXSESSION_HDLS* session = nullptr;
    NXSERVER_HDLS* server = nullptr;
    {
        std::lock_guard hold(lettingGo.lock);
        release = lettingGo.releaseFirst;
        session = std::exchange(lettingGo.session, nullptr);
        server = std::exchange(lettingGo.server, nullptr);
    }
    if (server == nullptr) {
        return;
    }
    const int released = release ? NXReleaseSession_COM(session) : 0;
    const int disconnected = NXDisconnectServer_COM(server);
    std::lock_guard hold(lettingGo.lock);
    lettingGo.released = released;
    lettingGo.disconnected = disconnected;
    lettingGo.returned = true;
}

// True once `done` holds, false when it does not within the release guard.
// The test's thread, which made the connections, looks at its queue
// meanwhile, as an apartment's thread does: the server's objects that it
// made go there once the threads that used them let them go.
bool HoldsWithinGuard(const std::function<bool()>& done) {
    const auto until = std::chrono::steady_clock::now() + kReleaseGuard;
    while (!done()) {
        if (std::chrono::steady_clock::now() >= until) {
            return false;
        }
        MSG message;
        PeekMessageW(&message, nullptr, 0, 0, PM_NOREMOVE);
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

// An event callback lets go of its session and its connection from inside
// its delivery: the calls answer 0, the server's session ends, every thread
// the connection made ends once the callback has returned, and the next
// connection, made afterwards, hears its event and goes as cleanly.
TEST_P(SessionReleaseTest, ACallbackThatLetsGoOfItsConnectionLeavesNoThreadOfIt) {
    // The threads of earlier tests' connections end first.
    ASSERT_TRUE(HoldsWithinGuard([] { return KCComApartment::LiveApartments() == 0; }));
    // Of the fixture's server, whose threads stay with it.
    NXSESSION_HDLS* poster = LoginTo(server_);
    ASSERT_NE(poster, nullptr);
    const long apartments = KCComApartment::LiveApartments();
    const std::size_t sessions = ServerSessions();
    for (const bool releaseFirst : {true, false}) {
        SCOPED_TRACE(releaseFirst ? "session released, then disconnected" : "disconnected");
        NXSERVER_HDLS* server = NXConnectServer_COM(u"", u"Vantrel");
        ASSERT_NE(server, nullptr);
        NXSESSION_HDLS* listener = LoginTo(server);
        ASSERT_NE(listener, nullptr);
        lettingGo.Arm(releaseFirst, listener, server);
        NXRegisterEventCallback_COM(listener, &LetGoFromInside, 0);
        NXPostMessageToUser_COM(poster, 106, nullptr, 0, u"ann");
        ASSERT_TRUE(HoldsWithinGuard([] { return lettingGo.Returned(); }));
        EXPECT_EQ(lettingGo.released, 0);
        EXPECT_EQ(lettingGo.disconnected, 0);
        const auto threadsEnded = [&] { return KCComApartment::LiveApartments() == apartments; };
        EXPECT_TRUE(HoldsWithinGuard(threadsEnded))
            << KCComApartment::LiveApartments() - apartments << " apartments left";
        EXPECT_TRUE(HoldsWithinGuard([&] { return ServerSessions() == sessions; }));
        EXPECT_EQ(NXReleaseSession_COM(listener), -3);
        EXPECT_EQ(NXDisconnectServer_COM(server), -3);
    }
    EXPECT_EQ(NXReleaseSession_COM(poster), 0);
}

INSTANTIATE_TEST_SUITE_P(PullAndPush, SessionReleaseTest, ::testing::Bool());

}  // namespace
}  // namespace servertest
