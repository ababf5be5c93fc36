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

#include "FaceTesting.h"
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

// Runs `call` on a thread of its own; a call that does not end within the
// guard fails the test and ends the process, whose threads cannot be taken
// back from a wait without end.
void EndsInTime(const char* what, const std::function<void()>& call) {
    facetest::EndsWithin(kGuard, call, [what] {
        ADD_FAILURE() << what << " did not end";
        std::fflush(stdout);
        std::_Exit(EXIT_FAILURE);
    });
}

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

INSTANTIATE_TEST_SUITE_P(BothRoads, CommitCallbacksTest, ::testing::Values(Road::Sql, Road::Com),
                         RoadName);

}  // namespace
}  // namespace commitcallbackstest
