// Ending what a commit uses while the commit runs: from inside the commit's
// progress callback, where every such end is refused and nothing goes, and
// from another thread of the caller at the moment the commit starts, where
// the end waits for the commit or the commit finds no handle.  Either way a
// commit took effect and answered 0, or was refused and stored nothing, as a
// session of the store's own reads; no call meets what another call freed.
// And a disconnect ends every session of its server.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "BothRoads.h"
#include "KCString.h"
#include "NXApi.h"
#include "session/NXSESSIONImpl.h"

namespace roadsendingstest {
namespace {

using roadtest::CommitMode;
using roadtest::Road;
using roadtest::RoadName;

// Only a guard against a call that never returns: every round ends within
// milliseconds.
constexpr auto kHangGuard = std::chrono::seconds(60);

// Ends the test program when the scope it guards has not ended within
// kHangGuard: a thread that waits for ever inside the API cannot be taken
// back.
class HangGuard {
  public:
    explicit HangGuard(std::string what) : what_(std::move(what)) {}
    ~HangGuard() {
        {
            std::lock_guard hold(lock_);
            ended_ = true;
        }
        changed_.notify_all();
        watchdog_.join();
    }
    HangGuard(const HangGuard&) = delete;
    HangGuard& operator=(const HangGuard&) = delete;

  private:
    void Watch() {
        std::unique_lock hold(lock_);
        if (!changed_.wait_for(hold, kHangGuard, [this] { return ended_; })) {
            std::fprintf(stderr, "%s never ended\n", what_.c_str());
            std::fflush(stderr);
            std::_Exit(EXIT_FAILURE);
        }
    }

    const std::string what_;
    std::mutex lock_;
    std::condition_variable changed_;
    bool ended_ = false;
    std::thread watchdog_{[this] { Watch(); }};
};

// What the commit's progress callback hears, and what it does at each call.
struct Reports {
    std::mutex lock;
    // Given whether the call tells that the commit completed.
    std::function<void(bool)> atCall;
    int calls = 0;
    bool completed = false;

    void Reset(std::function<void(bool)> onCall = {}) {
        std::lock_guard hold(lock);
        atCall = std::move(onCall);
        calls = 0;
        completed = false;
    }
    int Calls() {
        std::lock_guard hold(lock);
        return calls;
    }
    bool Completed() {
        std::lock_guard hold(lock);
        return completed;
    }
};
Reports reports;

void OnProgress(SHORT, const NXChar*, INT complete, UserWord) {
    std::function<void(bool)> atCall;
    {
        std::lock_guard hold(reports.lock);
        ++reports.calls;
        reports.completed = reports.completed || complete != 0;
        atCall = reports.atCall;
    }
    if (atCall) {
        atCall(complete != 0);
    }
}

// What one commit answered: its start, and for an asynchronous one that
// started, its code once a poll found it finished (-3 once its handle went).
struct Commit {
    int started = -99;
    int outcome = -99;
};

Commit RunCommit(NXTRNHDL_HDLS* transaction, const CommitMode& mode) {
    Commit commit;
    commit.started = NXCommit(transaction, NXCF_COMMIT, mode.async ? 1 : 0,
                              mode.callback ? &OnProgress : nullptr, 0);
    commit.outcome = commit.started;
    if (mode.async && commit.started == 0) {
        while (NXAsyncCommitIsFinished(transaction) == 0) {
            std::this_thread::yield();
        }
        commit.outcome = NXGetAsyncCommitReturnCode(transaction);
    }
    return commit;
}

class RoadsEndingsTest : public roadtest::BothRoadsTest {
  protected:
    static void AddRegion(NXTRNHDL_HDLS* transaction, const std::string& code) {
        NXOBJHDL_HDLS* region = NXGetNewObject(transaction, u"Region");
        ASSERT_NE(region, nullptr);
        const KCString text = KCString::FromUTF8(code);
        const RecordField value{NXFT_STRING, {.text = text.c_str()}, 0};
        ASSERT_EQ(NXSetValue(region, u"code", &value), 0);
    }

    bool RegionStored(const std::string& code) {
        return !Stored(KCString::FromUTF8("SELECT code FROM Region WHERE code = '" + code + "'")
                           .c_str())
                    .empty();
    }
};

using CallbackEndingsTest = RoadsEndingsTest;
using EndingRacesTest = RoadsEndingsTest;

// A progress callback that would end its transaction, its session or its
// server, at the commit's first report or at its completing one: each end
// would wait for the callback or free what the commit uses, and is refused
// at once with -10.  The commit ends as if nothing had been asked: it
// answers 0, the change is stored, and the transaction, the session and the
// server are all still there for their caller to end.
TEST_P(CallbackEndingsTest, AProgressCallbackCannotEndWhatItsCommitUses) {
    struct Ending {
        const char* what;
        std::function<int(const Own&)> end;
    };
    const std::vector<Ending> endings = {
        {"the release of its transaction",
         [](const Own& own) { return NXReleaseTransaction(own.transaction); }},
        {"the release of its session",
         [](const Own& own) { return NXReleaseSession(own.session); }},
        {"the disconnect of its server",
         [](const Own& own) { return NXDisconnectServer(own.server); }},
        {"the close of its server", [](const Own& own) { return NXCloseServer(own.server); }},
    };
    struct When {
        const char* what;
        CommitMode mode;
        bool atCompletion;
    };
    const When whens[] = {
        {"at the first report", {"of a synchronous commit", false, true}, false},
        {"at the completing report", {"of a synchronous commit", false, true}, true},
        {"at the first report", {"of an asynchronous commit", true, true}, false},
        {"at the completing report", {"of an asynchronous commit", true, true}, true},
    };
    int made = 0;
    for (const When& when : whens) {
        for (const Ending& ending : endings) {
            SCOPED_TRACE(std::string(ending.what) + " " + when.what + " " + when.mode.what);
            const std::string code = "CE" + std::to_string(++made);
            const Own own = ConnectOwn(u"Ending");
            ASSERT_NE(own.transaction, nullptr);
            AddRegion(own.transaction, code);
            std::optional<int> answer;
            reports.Reset([&](bool complete) {
                if (!answer.has_value() && (complete || !when.atCompletion)) {
                    answer = ending.end(own);
                }
            });
            Commit commit;
            {
                const HangGuard guard("the commit");
                commit = RunCommit(own.transaction, when.mode);
            }
            EXPECT_EQ(commit.outcome, 0);
            {
                std::lock_guard hold(reports.lock);
                EXPECT_EQ(answer, std::optional<int>(NXRC_COMMIT_IN_PROGRESS));
            }
            EXPECT_TRUE(reports.Completed());
            EXPECT_TRUE(RegionStored(code));
            EXPECT_EQ(NXReleaseTransaction(own.transaction), 0);
            EXPECT_EQ(NXReleaseSession(own.session), 0);
            EXPECT_EQ(NXDisconnectServer(own.server), 0);
        }
    }
}

// A disconnect ends every session of its server, the last one, whose event
// callback has run, among them: afterwards no handle of them answers.
TEST_P(CallbackEndingsTest, ADisconnectEndsEverySessionOfItsServer) {
    NXSERVER_HDLS* server = Connect();
    ASSERT_NE(server, nullptr);
    NXSESSION_HDLS* first = Open(server);
    NXSESSION_HDLS* last = Open(server);
    ASSERT_NE(first, nullptr);
    ASSERT_NE(last, nullptr);
    NXTRNHDL_HDLS* lastRoot = NXGetRootTrn(last);
    ASSERT_NE(lastRoot, nullptr);

    static std::mutex heardLock;
    static std::condition_variable heardChanged;
    static int heard = 0;
    {
        std::lock_guard hold(heardLock);
        heard = 0;
    }
    NXRegisterEventCallback(
        last,
        [](NXEvent*, UserWord) {
            {
                std::lock_guard hold(heardLock);
                ++heard;
            }
            heardChanged.notify_all();
        },
        0);
    if (GetParam() == Road::Sql) {
        const auto sessionId = static_cast<DWORD>(NXSESSIONImpl::FromHandle(last)->SessionId());
        ASSERT_TRUE(sqlServer_->PushNotification(sessionId, {140, {SQLValue(KCString(u"idle"))}}));
    } else {
        NXPostMessageToUser(session_, 106, nullptr, 0, u"Admin");
    }
    {
        std::unique_lock hold(heardLock);
        ASSERT_TRUE(heardChanged.wait_for(hold, kHangGuard, [] { return heard > 0; }));
    }

    {
        const HangGuard guard("the disconnect");
        EXPECT_EQ(NXDisconnectServer(server), 0);
    }
    EXPECT_EQ(NXGetRootTrn(first), nullptr);
    EXPECT_EQ(NXGetRootTrn(last), nullptr);
    EXPECT_EQ(NXGetTransactionSession(lastRoot), nullptr);
    EXPECT_EQ(NXReleaseSession(first), NXRC_INVALID_HANDLE);
    EXPECT_EQ(NXReleaseSession(last), NXRC_INVALID_HANDLE);
    EXPECT_EQ(NXDisconnectServer(server), NXRC_INVALID_HANDLE);
}

INSTANTIATE_TEST_SUITE_P(BothRoads, CallbackEndingsTest, ::testing::Values(Road::Sql, Road::Com),
                         RoadName);

// Runs `first` and `second` on two threads of their own that start them at
// the same moment, the second after `lag` turns of a busy loop, so that a
// series of rounds meets each step of the one with the other.
void RunTogether(const std::function<void()>& first, const std::function<void()>& second, int lag) {
    std::atomic<int> ready{0};
    const auto start = [&ready](const std::function<void()>& work, int turns) {
        return std::thread([&ready, &work, turns] {
            ready.fetch_add(1);
            while (ready.load() < 2) {
            }
            std::atomic<int> turn{0};
            while (turn.fetch_add(1) < turns) {
            }
            work();
        });
    };
    std::thread one = start(first, 0);
    std::thread two = start(second, lag);
    one.join();
    two.join();
}

// Rounds of each race: an end that did not wait for the commit freed what
// it used within the first few of them.
constexpr int kRounds = 20;
// The largest lag of the ending thread, in turns of a busy loop.
constexpr int kLagTurns = 20000;

// Another thread of the caller ends the committing transaction, the
// transaction it was started under, its session or its server as the commit
// starts, in each kind of commit.  The end waits for the commit, or the
// commit finds no handle: a commit that started (0) took effect and had its
// completing report reach its callback, and one refused as an unknown
// handle (-3) stored nothing and called no callback.  A release of what a
// synchronous commit on another thread uses may be refused with -10 instead
// of waiting, the commit then taking effect.  A commit under a transaction
// that is released stores nothing either way: it took effect in that
// transaction, which ends without a commit.  Over SQL a release freed the
// transaction under the commit and a disconnect freed its session.
TEST_P(EndingRacesTest, AnEndAsACommitStartsLeavesItWholeOrUndone) {
    struct Ender {
        const char* what;
        // The commit's transaction is started under `Own::transaction`,
        // which the end releases; otherwise it is `Own::transaction`.
        bool endsParent;
        std::function<int(const Own&, NXTRNHDL_HDLS*)> end;
    };
    const std::vector<Ender> enders = {
        {"the release of the transaction", false,
         [](const Own&, NXTRNHDL_HDLS* committing) { return NXReleaseTransaction(committing); }},
        {"the release of the transaction it was started under", true,
         [](const Own& own, NXTRNHDL_HDLS*) { return NXReleaseTransaction(own.transaction); }},
        {"the release of the session", false,
         [](const Own& own, NXTRNHDL_HDLS*) { return NXReleaseSession(own.session); }},
        {"the disconnect of the server", false,
         [](const Own& own, NXTRNHDL_HDLS*) { return NXDisconnectServer(own.server); }},
    };
    int made = 0;
    for (const Ender& ender : enders) {
        for (const CommitMode& mode : roadtest::kCommitModes) {
            for (int round = 0; round < kRounds; ++round) {
                SCOPED_TRACE(std::string(ender.what) + " as " + mode.what + " starts, round " +
                             std::to_string(round));
                const std::string code = "ER" + std::to_string(++made);
                const Own own = ConnectOwn(u"Ended");
                ASSERT_NE(own.transaction, nullptr);
                NXTRNHDL_HDLS* committing = ender.endsParent
                                                ? NXStartTransaction(own.transaction, 0, u"Child")
                                                : own.transaction;
                ASSERT_NE(committing, nullptr);
                AddRegion(committing, code);
                reports.Reset();
                Commit commit;
                int ended = -99;
                {
                    const HangGuard guard("the round");
                    RunTogether([&] { commit = RunCommit(committing, mode); },
                                [&] { ended = ender.end(own, committing); },
                                round * kLagTurns / kRounds);
                }
                ASSERT_TRUE(commit.started == 0 || commit.started == NXRC_INVALID_HANDLE)
                    << commit.started;
                ASSERT_TRUE(ended == 0 || ended == NXRC_COMMIT_IN_PROGRESS) << ended;
                if (ended == NXRC_COMMIT_IN_PROGRESS) {
                    EXPECT_EQ(commit.outcome, 0);
                }
                // Whatever is left goes; what went answers -3.
                NXReleaseTransaction(committing);
                NXReleaseTransaction(own.transaction);
                NXReleaseSession(own.session);
                NXDisconnectServer(own.server);
                EXPECT_EQ(RegionStored(code), commit.started == 0 && !ender.endsParent);
                if (commit.started == 0 && mode.callback) {
                    EXPECT_TRUE(reports.Completed());
                }
                if (commit.started != 0) {
                    EXPECT_EQ(reports.Calls(), 0);
                }
            }
        }
    }
}

// A session's release on one thread and its server's disconnect on another:
// the disconnect ends the session once, the release answers 0 when it came
// first and -3 when the disconnect did, and afterwards neither handle
// answers.  Over SQL the two ended the session twice and ended the process.
TEST_P(EndingRacesTest, ASessionsReleaseAndItsServersDisconnectEndItOnce) {
    constexpr int kReleaseRounds = 100;
    for (int round = 0; round < kReleaseRounds; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        const Own own = ConnectOwn(u"Open");
        ASSERT_NE(own.transaction, nullptr);
        int released = -99;
        int disconnected = -99;
        {
            const HangGuard guard("the round");
            RunTogether([&] { disconnected = NXDisconnectServer(own.server); },
                        [&] { released = NXReleaseSession(own.session); },
                        round * kLagTurns / kReleaseRounds);
        }
        EXPECT_EQ(disconnected, 0);
        ASSERT_TRUE(released == 0 || released == NXRC_INVALID_HANDLE) << released;
        EXPECT_EQ(NXGetTransactionSession(own.transaction), nullptr);
        EXPECT_EQ(NXReleaseSession(own.session), NXRC_INVALID_HANDLE);
        EXPECT_EQ(NXDisconnectServer(own.server), NXRC_INVALID_HANDLE);
    }
    // A new server and session are still to be had.
    const Own after = ConnectOwn(u"After");
    EXPECT_NE(after.transaction, nullptr);
    EXPECT_EQ(NXDisconnectServer(after.server), 0);
}

INSTANTIATE_TEST_SUITE_P(Sql, EndingRacesTest, ::testing::Values(Road::Sql), RoadName);

}  // namespace
}  // namespace roadsendingstest
