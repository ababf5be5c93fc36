// Another thread ends a transaction, ends its parent, or commits it too, at
// the moment its commit starts, in every mode of commit, on either road.
// Every call returns, and the commit either answered 0 and its change is
// stored, or was refused and nothing is stored, as a session of the store's
// own reads each round.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "BothRoads.h"
#include "KCString.h"
#include "NXApi.h"

namespace commitracestest {
namespace {

using roadtest::CommitMode;
using roadtest::Road;
using roadtest::RoadName;

// Only a guard against a wait without end: a round ends within
// milliseconds.
constexpr auto kGuard = std::chrono::seconds(60);
// The rounds of each race.  The other thread starts a little later each
// round, so that its call meets the commit at each step of the commit's
// start; a race lost in one round is won in another.
constexpr int kRounds = 24;
constexpr int kStaggerSpins = 200;

// What the other thread does as the commit starts.
enum class Other { kRelease, kRollback, kReleaseParent, kRollbackParent, kCommitAgain };

struct Race {
    const char* what;
    Other other;
};

// What the completing call of the progress callback read through the
// transaction's handle: the commit's outcome, as its callback hears it.
class Completion {
  public:
    void Reset() {
        std::lock_guard hold(lock_);
        transaction_ = nullptr;
    }
    void Tell(NXTRNHDL_HDLS* transaction, int answer) {
        std::lock_guard hold(lock_);
        transaction_ = transaction;
        answer_ = answer;
        changed_.notify_all();
    }
    // The outcome told for `transaction`, once it was; nothing when the
    // guard passed first.
    std::optional<int> Await(NXTRNHDL_HDLS* transaction) {
        std::unique_lock hold(lock_);
        if (!changed_.wait_for(hold, kGuard, [&] { return transaction_ == transaction; })) {
            return std::nullopt;
        }
        return answer_;
    }

  private:
    std::mutex lock_;
    std::condition_variable changed_;
    NXTRNHDL_HDLS* transaction_ = nullptr;
    int answer_ = 0;
};
Completion completion;

void OnProgress(SHORT, const NXChar*, INT complete, UserWord handle) {
    if (complete != 0) {
        auto* transaction = reinterpret_cast<NXTRNHDL_HDLS*>(handle);
        completion.Tell(transaction, NXGetAsyncCommitReturnCode(transaction));
    }
}

bool Known(NXTRNHDL_HDLS* transaction) {
    return NXGetTransactionSession(transaction) != nullptr;
}

// Two threads of their own, each in the multithreaded apartment, that make
// their calls at once.
class StartTogether {
  public:
    // Runs `first` and, `spins` turns of a loop later, `second`, and waits
    // for both.
    void Run(int spins, const std::function<void()>& first, const std::function<void()>& second) {
        std::thread one([&] { Call(0, first); });
        std::thread two([&] { Call(spins, second); });
        while (ready_.load() < 2) {
            std::this_thread::yield();
        }
        go_ = true;
        one.join();
        two.join();
    }

  private:
    void Call(int spins, const std::function<void()>& call) {
        CoInitializeEx(nullptr, COINIT_MULTITHREADED);
        ++ready_;
        while (!go_.load()) {
        }
        std::atomic<int> turns{0};
        while (turns.fetch_add(1, std::memory_order_relaxed) < spins) {
        }
        call();
        CoUninitialize();
    }

    std::atomic<int> ready_{0};
    std::atomic<bool> go_{false};
};

class CommitRacesTest : public roadtest::BothRoadsTest {
  protected:
    // One round: a new Region of that code in the transaction, its commit on
    // one thread and the other call on another; what the store holds is
    // read once both are over.
    void RunRound(const std::string& what, const Race& race, const CommitMode& mode,
                  const std::string& code, int spins) {
        const bool parentEnds =
            race.other == Other::kReleaseParent || race.other == Other::kRollbackParent;
        NXTRNHDL_HDLS* parent = Begin();
        ASSERT_NE(parent, nullptr);
        const KCString childName = KCString::FromUTF8(code + "Child");
        NXTRNHDL_HDLS* transaction =
            parentEnds ? NXStartTransaction(parent, 0, childName.c_str()) : parent;
        ASSERT_NE(transaction, nullptr);
        const KCString codeText = KCString::FromUTF8(code);
        NXOBJHDL_HDLS* region = NXGetNewObject(transaction, u"Region");
        ASSERT_NE(region, nullptr);
        const RecordField value{NXFT_STRING, {.text = codeText.c_str()}, 0};
        ASSERT_EQ(NXSetValue(region, u"code", &value), 0);
        completion.Reset();

        int started = -99;
        int otherAnswer = -99;
        // A hang is told from the guard's thread, where no trace is seen.
        const std::string calls = "the commit and the other thread's call (" + what + ")";
        roadtest::EndsInTime(calls.c_str(), kGuard, [&] {
            StartTogether().Run(
                spins,
                [&] {
                    started = NXCommit(transaction, NXCF_COMMIT, mode.async ? 1 : 0,
                                       mode.callback ? &OnProgress : nullptr, 0);
                },
                [&] { otherAnswer = OtherCall(race.other, transaction, parent); });
        });
        const bool parentStands = !parentEnds || Known(parent);
        std::optional<int> outcome = started;
        if (mode.async && started == 0 && parentStands) {
            outcome = AsyncOutcome(what, transaction, mode.callback);
        }
        ASSERT_TRUE(outcome.has_value()) << "the commit's completing report never came";
        const bool committed =
            *outcome == 0 || (race.other == Other::kCommitAgain && otherAnswer == 0);
        // A child commits into its parent: what it committed is stored once
        // the parent commits, and goes with a parent that ended.  A parent
        // whose rollback went through keeps its handle on one road and
        // commits nothing then.
        bool parentCommitted = parentStands;
        if (parentEnds && parentStands) {
            const int parentAnswer = NXCommit(parent, NXCF_COMMIT, 0, nullptr, 0);
            if (race.other == Other::kRollbackParent && parentAnswer == NXRC_INVALID_HANDLE) {
                parentCommitted = false;
            } else {
                EXPECT_EQ(parentAnswer, 0);
            }
        }
        const bool kept = committed && parentCommitted;
        const std::vector<std::string> stored = kept ? AwaitStored(code) : StoredRegion(code);
        EXPECT_EQ(stored, kept ? std::vector<std::string>{code} : std::vector<std::string>{})
            << "the commit answered " << *outcome << " (started with " << started
            << "), the other call " << otherAnswer;
        // Nothing is left behind: what the other thread did not take goes
        // now, and what it took goes by itself once the commit's end has
        // been told.
        for (NXTRNHDL_HDLS* held : {transaction, parent}) {
            if (Known(held)) {
                NXReleaseTransaction(held);
            }
        }
        const std::string going = "the handles' going (" + what + ")";
        roadtest::EndsInTime(going.c_str(), kGuard, [&] {
            while (Known(transaction) || Known(parent)) {
                std::this_thread::yield();
            }
        });
    }

    // What the other thread calls; its answer, 0 where the call answers
    // nothing.
    static int OtherCall(Other other, NXTRNHDL_HDLS* transaction, NXTRNHDL_HDLS* parent) {
        switch (other) {
            case Other::kRelease:
                return NXReleaseTransaction(transaction);
            case Other::kRollback:
                NXRollback(transaction);
                return 0;
            case Other::kReleaseParent:
                return NXReleaseTransaction(parent);
            case Other::kRollbackParent:
                NXRollback(parent);
                return 0;
            case Other::kCommitAgain:
                return NXCommit(transaction, NXCF_COMMIT, 0, nullptr, 0);
        }
        return -99;
    }

    // How a started asynchronous commit ended: as its callback heard it, or
    // as a poll finds it once it finished.  A commit whose handle went
    // meanwhile goes on without it and counts as made.
    static std::optional<int> AsyncOutcome(const std::string& what, NXTRNHDL_HDLS* transaction,
                                           bool callback) {
        if (callback) {
            return completion.Await(transaction);
        }
        std::optional<int> outcome = 0;
        const std::string polls = "the polls (" + what + ")";
        roadtest::EndsInTime(polls.c_str(), kGuard, [&] {
            while (Known(transaction) && NXAsyncCommitIsFinished(transaction) == 0) {
                std::this_thread::yield();
            }
            if (Known(transaction)) {
                outcome = NXGetAsyncCommitReturnCode(transaction);
            }
        });
        return outcome;
    }

    std::vector<std::string> StoredRegion(const std::string& code) {
        return Stored(
            KCString::FromUTF8("SELECT code FROM Region WHERE code = '" + code + "'").c_str());
    }

    // The region once the commit has stored it, which one that went on
    // without its handle may do after its caller has seen it start; what is
    // stored when the guard passed first.
    std::vector<std::string> AwaitStored(const std::string& code) {
        const auto until = std::chrono::steady_clock::now() + kGuard;
        std::vector<std::string> stored;
        while ((stored = StoredRegion(code)).empty() && std::chrono::steady_clock::now() < until) {
            std::this_thread::yield();
        }
        return stored;
    }
};

TEST_P(CommitRacesTest, TheCommitAnswersWhatItStoredWhateverAnotherThreadDoesAsItStarts) {
    const Race races[] = {
        {"released", Other::kRelease},
        {"rolled back", Other::kRollback},
        {"its parent released", Other::kReleaseParent},
        {"its parent rolled back", Other::kRollbackParent},
        {"committed again", Other::kCommitAgain},
    };
    int made = 0;
    for (const Race& race : races) {
        for (const CommitMode& mode : roadtest::kCommitModes) {
            for (int round = 0; round < kRounds; ++round) {
                const std::string what =
                    std::string(mode.what) + ", " + race.what + ", round " + std::to_string(round);
                SCOPED_TRACE(what);
                RunRound(what, race, mode, "Q" + std::to_string(++made),
                         round * kStaggerSpins / kRounds);
                if (HasFailure()) {
                    return;
                }
            }
        }
    }
}

INSTANTIATE_TEST_SUITE_P(BothRoads, CommitRacesTest, ::testing::Values(Road::Sql, Road::Com),
                         RoadName);

}  // namespace
}  // namespace commitracestest
