// A commit's progress callback that calls back into the client API while
// its caller waits for the commit, and a session that goes while such a
// callback runs: on either road every call ends, and the commit ends with
// its own outcome, read back from the store's own session.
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
#include <vector>

#include "KCString.h"
#include "NXApi.h"
#include "BothRoads.h"

namespace commitcallbackstest {
namespace {

using roadtest::Road;
using roadtest::RoadName;

// Only a guard against a wait without end: every case ends within
// milliseconds.
constexpr auto kGuard = std::chrono::seconds(10);
// How long the callback gives its caller to be inside a poll of the same
// commit.
constexpr auto kCallerInside = std::chrono::milliseconds(100);

// Runs `call` on this thread, as its caller would; a call that does not end
// within the guard fails the test and ends the process, whose threads
// cannot be taken back from a wait without end.
void EndsInTime(const char* what, const std::function<void()>& call) {
    std::mutex lock;
    std::condition_variable changed;
    bool ended = false;
    std::thread watchdog([&] {
        std::unique_lock hold(lock);
        if (!changed.wait_for(hold, kGuard, [&] { return ended; })) {
            ADD_FAILURE() << what << " did not end";
            std::fflush(stdout);
            std::_Exit(EXIT_FAILURE);
        }
    });
    call();
    {
        std::lock_guard hold(lock);
        ended = true;
    }
    changed.notify_all();
    watchdog.join();
}

// A callback's hold that the test lets go of.
class Latch {
  public:
    // Blocks until the latch opens (or the guard passes).
    void Enter() {
        std::unique_lock hold(lock_);
        entered_ = true;
        changed_.notify_all();
        changed_.wait_for(hold, kGuard, [this] { return open_; });
    }
    bool AwaitEntered() {
        std::unique_lock hold(lock_);
        return changed_.wait_for(hold, kGuard, [this] { return entered_; });
    }
    void Open() {
        std::lock_guard hold(lock_);
        open_ = true;
        changed_.notify_all();
    }

  private:
    std::mutex lock_;
    std::condition_variable changed_;
    bool entered_ = false;
    bool open_ = false;
};

// What the commit's progress callback does at its first call, and what it
// heard.  One commit at a time reports to it.
struct Progress {
    std::mutex lock;
    std::condition_variable changed;
    std::function<void()> firstCall;
    int calls = 0;
    bool completed = false;
    bool firstCallDone = false;
    // Polls that the caller has started.
    std::atomic<int> polls{0};

    void Reset(std::function<void()> atFirstCall) {
        std::lock_guard hold(lock);
        firstCall = std::move(atFirstCall);
        calls = 0;
        completed = false;
        firstCallDone = false;
        polls = 0;
    }
    // True once the callback was called.
    bool AwaitCalled() {
        std::unique_lock hold(lock);
        return changed.wait_for(hold, kGuard, [this] { return calls > 0; });
    }
    bool Completed() {
        std::lock_guard hold(lock);
        return completed;
    }
    // True once the completing report has reached the callback.
    bool AwaitCompleted() {
        std::unique_lock hold(lock);
        return changed.wait_for(hold, kGuard, [this] { return completed; });
    }
    // True once the first call has done what it was given.
    bool AwaitFirstCallDone() {
        std::unique_lock hold(lock);
        return changed.wait_for(hold, kGuard, [this] { return firstCallDone; });
    }
    // Until the caller has started two more polls, or the bound passed.
    void GiveCallerTime() {
        const int seen = polls.load();
        const auto until = std::chrono::steady_clock::now() + kCallerInside;
        while (polls.load() < seen + 2 && std::chrono::steady_clock::now() < until) {
            std::this_thread::yield();
        }
    }
};
Progress progress;

void OnProgress(SHORT, const NXChar*, INT complete, UserWord) {
    std::function<void()> first;
    {
        std::lock_guard hold(progress.lock);
        if (++progress.calls == 1) {
            first = progress.firstCall;
        }
        progress.completed = progress.completed || complete != 0;
    }
    progress.changed.notify_all();
    if (first) {
        first();
        {
            std::lock_guard hold(progress.lock);
            progress.firstCallDone = true;
        }
        progress.changed.notify_all();
    }
}

class CommitCallbacksTest : public roadtest::BothRoadsTest {
  protected:
    // A new Region of that code in `transaction`.
    static void AddRegion(NXTRNHDL_HDLS* transaction, const char16_t* code) {
        NXOBJHDL_HDLS* region = NXGetNewObject(transaction, u"Region");
        ASSERT_NE(region, nullptr);
        const RecordField value{NXFT_STRING, {.text = code}, 0};
        ASSERT_EQ(NXSetValue(region, u"code", &value), 0);
    }

    std::vector<std::string> StoredRegion(const std::string& code) {
        return Stored(
            KCString::FromUTF8("SELECT code FROM Region WHERE code = '" + code + "'").c_str());
    }
};

// The callback asks after its own commit at its first call, once the
// caller polls the same commit in a loop of its own; the caller begins
// its polls only then, so that the callback runs on a thread of the road's
// own.  Every call ends; a second commit of the running one is refused.
TEST_P(CommitCallbacksTest, AProgressCallbackAsksAfterItsCommitWhileTheCallerPolls) {
    struct Ask {
        const char* what;
        std::function<int(NXTRNHDL_HDLS*)> call;
        // Where the roads agree on it.
        std::optional<int> answer;
    };
    const Ask asks[] = {
        {"whether it finished", &NXAsyncCommitIsFinished, std::nullopt},
        {"its return code", &NXGetAsyncCommitReturnCode, std::nullopt},
        {"a commit of it",
         [](NXTRNHDL_HDLS* transaction) {
             return NXCommit(transaction, NXCF_COMMIT, 0, nullptr, 0);
         },
         NXRC_COMMIT_IN_PROGRESS},
    };
    int made = 0;
    for (const Ask& ask : asks) {
        SCOPED_TRACE(ask.what);
        const std::string code = "P" + std::to_string(++made);
        NXTRNHDL_HDLS* transaction = Begin();
        AddRegion(transaction, KCString::FromUTF8(code).c_str());
        std::optional<int> answered;
        progress.Reset([transaction, &ask, &answered] {
            progress.GiveCallerTime();
            answered = ask.call(transaction);
        });
        ASSERT_EQ(NXCommit(transaction, NXCF_COMMIT, 1, &OnProgress, 0), 0);
        ASSERT_TRUE(progress.AwaitCalled());
        int finished = 0;
        EndsInTime("the caller's polls", [&] {
            while ((finished = NXAsyncCommitIsFinished(transaction)) == 0) {
                ++progress.polls;
            }
        });
        EXPECT_EQ(finished, 1);
        ASSERT_TRUE(progress.AwaitFirstCallDone());
        ASSERT_TRUE(answered.has_value());
        if (ask.answer) {
            EXPECT_EQ(answered, ask.answer);
        }
        EXPECT_EQ(NXGetAsyncCommitReturnCode(transaction), 0);
        EXPECT_EQ(StoredRegion(code), std::vector<std::string>{code});
    }
}

// A session goes, by its release or by its server's disconnect, while a
// progress callback of its asynchronous commit holds on.  From its caller's
// thread the call waits for the callback and no longer, the commit's
// completing report still reaches the callback, and another thread's
// connect ends meanwhile.  From inside the callback the call could only
// wait for itself: it is refused with -10, and the session's commit ends as
// if nothing had been asked, for a poll to find.
TEST_P(CommitCallbacksTest, ASessionGoesWhileAProgressCallbackOfItsCommitRuns) {
    struct Going {
        const char* what;
        bool disconnect;
        bool insideCallback;
    };
    const Going goings[] = {
        {"released", false, false},
        {"disconnected", true, false},
        {"released from inside the callback", false, true},
        {"disconnected from inside the callback", true, true},
    };
    // Over COM both ways of delivering notifications: polled, then pushed to
    // the server connection.
    const std::vector<bool> pushed =
        GetParam() == Road::Com ? std::vector<bool>{false, true} : std::vector<bool>{false};
    int made = 0;
    for (const bool push : pushed) {
        if (push) {
            face_->Hooks().Withhold(IKvsDatabase4::Iid);
        }
        for (const Going& going : goings) {
            SCOPED_TRACE(std::string(going.what) + (push ? ", pushed" : ""));
            // Over SQL the callback runs on the connection's reader thread,
            // which a release from there would wait for (README).
            if (going.insideCallback && GetParam() == Road::Sql) {
                continue;
            }
            const std::string code = "S" + std::to_string(++made);
            NXSERVER_HDLS* server = Connect();
            ASSERT_NE(server, nullptr);
            NXSESSION_HDLS* session = Open(server);
            ASSERT_NE(session, nullptr);
            NXTRNHDL_HDLS* transaction = NXStartTransaction(NXGetRootTrn(session), 0, u"Held");
            ASSERT_NE(transaction, nullptr);
            AddRegion(transaction, KCString::FromUTF8(code).c_str());
            const auto end = [&] {
                return going.disconnect ? NXDisconnectServer(server) : NXReleaseSession(session);
            };
            Latch latch;
            int answer = -99;
            progress.Reset([&] {
                if (going.insideCallback) {
                    answer = end();
                } else {
                    latch.Enter();
                }
            });
            ASSERT_EQ(NXCommit(transaction, NXCF_COMMIT, 1, &OnProgress, 0), 0);
            ASSERT_TRUE(progress.AwaitCalled());
            if (going.insideCallback) {
                ASSERT_TRUE(progress.AwaitFirstCallDone());
                EXPECT_EQ(answer, NXRC_COMMIT_IN_PROGRESS);
                EXPECT_TRUE(progress.AwaitCompleted());
                int finished = 0;
                EndsInTime("the polls", [&] {
                    while ((finished = NXAsyncCommitIsFinished(transaction)) == 0) {
                    }
                });
                EXPECT_EQ(finished, 1);
                EXPECT_EQ(NXGetAsyncCommitReturnCode(transaction), 0);
                EXPECT_EQ(end(), 0);
            } else {
                ASSERT_TRUE(latch.AwaitEntered());
                // The callback holds on a little while the call has begun.
                std::thread opener([&latch] {
                    std::this_thread::sleep_for(kCallerInside);
                    latch.Open();
                });
                NXSERVER_HDLS* connected = nullptr;
                std::thread connector([this, &connected] {
                    CoInitialize(nullptr);
                    connected = Connect();
                    NXDisconnectServer(connected);
                    CoUninitialize();
                });
                EndsInTime(going.what, [&] { answer = end(); });
                opener.join();
                connector.join();
                EXPECT_EQ(answer, 0);
                EXPECT_TRUE(progress.Completed());
                EXPECT_NE(connected, nullptr);
            }
            EXPECT_EQ(NXReleaseSession(session), NXRC_INVALID_HANDLE);
            EXPECT_EQ(StoredRegion(code), std::vector<std::string>{code});
            if (!going.disconnect) {
                EXPECT_EQ(NXDisconnectServer(server), 0);
            }
        }
    }
}

INSTANTIATE_TEST_SUITE_P(BothRoads, CommitCallbacksTest, ::testing::Values(Road::Sql, Road::Com),
                         RoadName);

}  // namespace
}  // namespace commitcallbackstest
