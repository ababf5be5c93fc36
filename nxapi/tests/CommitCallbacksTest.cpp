// A commit's progress callback that calls back into the client API while
// its caller waits for the commit, and a session that goes while such a
// callback runs: on either road every call ends, and the commit ends with
// its own outcome, read back from the store's own session.
#include <gtest/gtest.h>

#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <fstream>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "BothRoads.h"
#include "KCString.h"
#include "NXApi.h"

namespace commitcallbackstest {
namespace {

using roadtest::Made;
using roadtest::Road;
using roadtest::RoadName;

// Only a guard against a wait without end: every case ends within
// milliseconds.
constexpr auto kGuard = std::chrono::seconds(10);
// How long the callback gives its caller to be inside a poll of the same
// commit.
constexpr auto kCallerInside = std::chrono::milliseconds(100);

void EndsInTime(const char* what, const std::function<void()>& call) {
    roadtest::EndsInTime(what, kGuard, call);
}

// A call that another thread watches: whether it has begun, and then
// whether it has returned or put its thread to sleep, as the kernel tells of
// the thread.  A call that waits for a callback sleeps.
class WatchedCall {
  public:
    // Runs `call` on this thread.
    void Run(const std::function<void()>& call) {
        thread_ = static_cast<pid_t>(::syscall(SYS_gettid));
        begun_ = true;
        call();
        returned_ = true;
    }
    // On another thread: until the call has begun and then returned or
    // gone to sleep.
    void AwaitAsleepOrReturned() const {
        while (!begun_.load()) {
            std::this_thread::yield();
        }
        while (!returned_.load() && !Asleep()) {
            std::this_thread::yield();
        }
    }

  private:
    bool Asleep() const {
        std::ifstream stat("/proc/self/task/" + std::to_string(thread_.load()) + "/stat");
        std::string line;
        std::getline(stat, line);
        // The state follows the command's name, which may hold anything
        // but ends with the line's last ")".
        const std::size_t name = line.rfind(')');
        return name != std::string::npos && name + 2 < line.size() && line[name + 2] == 'S';
    }

    std::atomic<pid_t> thread_{0};
    std::atomic<bool> begun_{false};
    std::atomic<bool> returned_{false};
};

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
    // What the callback asks at the first call that tells that the commit
    // completed, given the transaction's handle, and what it was answered.
    std::function<int(UserWord)> completingCall;
    std::optional<int> completingAnswer;
    int calls = 0;
    bool completed = false;
    bool firstCallDone = false;
    // Polls that the caller has started.
    std::atomic<int> polls{0};

    void Reset(std::function<void()> atFirstCall,
               std::function<int(UserWord)> atCompletingCall = {}) {
        std::lock_guard hold(lock);
        firstCall = std::move(atFirstCall);
        completingCall = std::move(atCompletingCall);
        completingAnswer.reset();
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
    // True once the callback was called `count` times.
    bool AwaitCalls(int count) {
        std::unique_lock hold(lock);
        return changed.wait_for(hold, kGuard, [this, count] { return calls >= count; });
    }
    int Calls() {
        std::lock_guard hold(lock);
        return calls;
    }
    bool Completed() {
        std::lock_guard hold(lock);
        return completed;
    }
    bool FirstCallDone() {
        std::lock_guard hold(lock);
        return firstCallDone;
    }
    // What the completing call was answered, once it was.
    std::optional<int> AwaitCompletingAnswer() {
        std::unique_lock hold(lock);
        changed.wait_for(hold, kGuard, [this] { return completingAnswer.has_value(); });
        return completingAnswer;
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

void OnProgress(SHORT, const NXChar*, INT complete, UserWord transaction) {
    std::function<void()> first;
    std::function<int(UserWord)> completing;
    {
        std::lock_guard hold(progress.lock);
        if (++progress.calls == 1) {
            first = progress.firstCall;
        }
        if (complete != 0 && !progress.completed) {
            completing = progress.completingCall;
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
    if (completing) {
        const int answer = completing(transaction);
        {
            std::lock_guard hold(progress.lock);
            progress.completingAnswer = answer;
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

    // Commits `transaction` with OnProgress and gives what the commit
    // answered: a synchronous commit's answer, or an asynchronous one's code
    // once a poll found it finished.
    static int CommitReported(NXTRNHDL_HDLS* transaction, bool async) {
        int answer = -99;
        EndsInTime("the commit", [&] {
            answer = NXCommit(transaction, NXCF_COMMIT, async ? 1 : 0, &OnProgress, 0);
            if (async && answer == 0) {
                while (NXAsyncCommitIsFinished(transaction) == 0) {
                    std::this_thread::yield();
                }
                answer = NXGetAsyncCommitReturnCode(transaction);
            }
        });
        return answer;
    }

    // The calls that a commit of one new region makes of a callback that
    // does nothing but count them, on the road under test.
    int UndisturbedCalls(bool async) {
        NXTRNHDL_HDLS* transaction = Begin();
        AddRegion(transaction, async ? u"UA" : u"US");
        progress.Reset({});
        EXPECT_EQ(CommitReported(transaction, async), 0);
        EXPECT_EQ(NXReleaseTransaction(transaction), 0);
        return progress.Calls();
    }
};

// Releases `transaction`, or rolls it back, and says what the call answered.
std::string EndTransaction(NXTRNHDL_HDLS* transaction, bool rollback) {
    if (rollback) {
        NXRollback(transaction);
        return "nothing";
    }
    return std::to_string(NXReleaseTransaction(transaction));
}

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
            const std::string code = "S" + std::to_string(++made);
            const Own own = ConnectOwn(u"Held");
            ASSERT_NE(own.transaction, nullptr);
            AddRegion(own.transaction, KCString::FromUTF8(code).c_str());
            const auto end = [&] {
                return going.disconnect ? NXDisconnectServer(own.server)
                                        : NXReleaseSession(own.session);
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
            ASSERT_EQ(NXCommit(own.transaction, NXCF_COMMIT, 1, &OnProgress, 0), 0);
            ASSERT_TRUE(progress.AwaitCalled());
            if (going.insideCallback) {
                ASSERT_TRUE(progress.AwaitFirstCallDone());
                EXPECT_EQ(answer, NXRC_COMMIT_IN_PROGRESS);
                EXPECT_TRUE(progress.AwaitCompleted());
                int finished = 0;
                EndsInTime("the polls", [&] {
                    while ((finished = NXAsyncCommitIsFinished(own.transaction)) == 0) {
                    }
                });
                EXPECT_EQ(finished, 1);
                EXPECT_EQ(NXGetAsyncCommitReturnCode(own.transaction), 0);
                EXPECT_EQ(end(), 0);
            } else {
                ASSERT_TRUE(latch.AwaitEntered());
                // The callback holds on until the call waits for it.
                WatchedCall ending;
                std::thread opener([&latch, &ending] {
                    ending.AwaitAsleepOrReturned();
                    latch.Open();
                });
                NXSERVER_HDLS* connected = nullptr;
                std::thread connector([this, &connected] {
                    CoInitialize(nullptr);
                    connected = Connect();
                    NXDisconnectServer(connected);
                    CoUninitialize();
                });
                EndsInTime(going.what, [&] { ending.Run([&] { answer = end(); }); });
                opener.join();
                connector.join();
                EXPECT_EQ(answer, 0);
                EXPECT_TRUE(progress.Completed());
                EXPECT_NE(connected, nullptr);
            }
            EXPECT_EQ(NXReleaseSession(own.session), NXRC_INVALID_HANDLE);
            EXPECT_EQ(StoredRegion(code), std::vector<std::string>{code});
            if (!going.disconnect) {
                EXPECT_EQ(NXDisconnectServer(own.server), 0);
            }
        }
    }
}

// A progress callback that releases or rolls back the transaction whose
// commit it hears: the release could only wait for the callback that calls
// it and is refused with -10, and a rollback of a committing transaction
// does nothing.  The commit ends as if nothing had been asked: it answers
// 0, every report reaches the callback, the change is stored, and the
// transaction is still there for its caller to release.
TEST_P(CommitCallbacksTest, AProgressCallbackCannotEndTheTransactionWhoseCommitItHears) {
    struct Inside {
        const char* what;
        bool async;
        bool rollback;
        std::string answer;
    };
    const Inside cases[] = {
        {"a release inside a synchronous commit", false, false, "-10"},
        {"a rollback inside a synchronous commit", false, true, "nothing"},
        {"a release inside an asynchronous commit", true, false, "-10"},
        {"a rollback inside an asynchronous commit", true, true, "nothing"},
    };
    const int undisturbed[] = {UndisturbedCalls(false), UndisturbedCalls(true)};
    int made = 0;
    for (const Inside& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string code = "I" + std::to_string(++made);
        NXTRNHDL_HDLS* transaction = Begin();
        AddRegion(transaction, KCString::FromUTF8(code).c_str());
        std::string answered;
        progress.Reset([&] { answered = EndTransaction(transaction, c.rollback); });
        EXPECT_EQ(CommitReported(transaction, c.async), 0);
        EXPECT_TRUE(progress.FirstCallDone());
        EXPECT_EQ(answered, c.answer);
        EXPECT_EQ(progress.Calls(), undisturbed[c.async ? 1 : 0]);
        EXPECT_EQ(StoredRegion(code), std::vector<std::string>{code});
        EXPECT_EQ(NXReleaseTransaction(transaction), 0);
    }
}

// Another thread releases or rolls back a transaction whose asynchronous
// commit runs.  The call waits for the progress callback that runs as it
// begins and no longer: over COM it returns while the server still holds
// the commit's reports back (over SQL the release waits for the whole
// commit, whose thread it joins).  The commit goes on: every report reaches
// the callback, whose completing call reads the commit's outcome through
// the transaction's handle, and the change is stored.  A release takes the
// handle once the commit has ended; so does a rollback over COM, whose
// handle always goes with it, while over SQL a rollback of a committing
// transaction does nothing.
TEST_P(CommitCallbacksTest, AnotherThreadEndingACommittingTransactionWaitsForTheRunningCallback) {
    struct Ending {
        const char* what;
        bool rollback;
        // Called while the first call of the callback runs, else while no
        // report has come.
        bool whileCallbackRuns;
    };
    const Ending endings[] = {
        {"released while its callback runs", false, true},
        {"rolled back while its callback runs", true, true},
        {"released before its reports came", false, false},
    };
    const bool overCom = GetParam() == Road::Com;
    const std::vector<bool> pushed =
        overCom ? std::vector<bool>{false, true} : std::vector<bool>{false};
    const int undisturbed = UndisturbedCalls(true);
    int made = 0;
    for (const bool push : pushed) {
        if (push) {
            face_->Hooks().Withhold(IKvsDatabase4::Iid);
        }
        for (const Ending& ending : endings) {
            SCOPED_TRACE(std::string(ending.what) + (push ? ", pushed" : ""));
            const std::string code = "E" + std::to_string(++made);
            const Own own = ConnectOwn(u"Held");
            ASSERT_NE(own.transaction, nullptr);
            AddRegion(own.transaction, KCString::FromUTF8(code).c_str());
            const bool held = !ending.whileCallbackRuns && overCom;
            if (held) {
                face_->Reports().Hold();
            }
            Latch running;
            progress.Reset(
                [&] {
                    if (ending.whileCallbackRuns) {
                        running.Enter();
                    }
                },
                [](UserWord handle) {
                    return NXGetAsyncCommitReturnCode(reinterpret_cast<NXTRNHDL_HDLS*>(handle));
                });
            ASSERT_EQ(NXCommit(own.transaction, NXCF_COMMIT, 1, &OnProgress, 0), 0);
            WatchedCall call;
            std::thread opener;
            if (ending.whileCallbackRuns) {
                ASSERT_TRUE(running.AwaitEntered());
                // The callback holds on until the call waits for it, or has
                // returned without waiting, however long the call takes to
                // begin on a busy machine.
                opener = std::thread([&running, &call] {
                    call.AwaitAsleepOrReturned();
                    running.Open();
                });
            }
            bool callbackReturnedFirst = false;
            int callsBeforeReturn = -1;
            std::string answer;
            EndsInTime(ending.what, [&] {
                call.Run([&] {
                    answer = EndTransaction(own.transaction, ending.rollback);
                    callbackReturnedFirst = progress.FirstCallDone();
                    callsBeforeReturn = progress.Calls();
                });
            });
            if (opener.joinable()) {
                opener.join();
            }
            if (held) {
                EXPECT_EQ(callsBeforeReturn, 0);
                face_->Reports().Release();
            }
            EXPECT_EQ(answer, ending.rollback ? "nothing" : "0");
            const bool handleGoes = !ending.rollback || overCom;
            if (ending.whileCallbackRuns && handleGoes) {
                EXPECT_TRUE(callbackReturnedFirst);
            }
            EXPECT_EQ(progress.AwaitCompletingAnswer(), std::optional<int>(0));
            EXPECT_TRUE(progress.AwaitCalls(undisturbed));
            EXPECT_EQ(progress.Calls(), undisturbed);
            EXPECT_EQ(StoredRegion(code), std::vector<std::string>{code});
            if (handleGoes) {
                EndsInTime("the handle's going", [&] {
                    while (NXGetTransactionSession(own.transaction) != nullptr) {
                        std::this_thread::yield();
                    }
                });
            } else {
                EXPECT_EQ(NXReleaseTransaction(own.transaction), 0);
            }
            EXPECT_EQ(NXReleaseSession(own.session), 0);
            EXPECT_EQ(NXDisconnectServer(own.server), 0);
        }
    }
}

// Once the callback has been told that an asynchronous commit completed,
// the commit's code is its outcome, before any poll found it finished,
// whether the store took the commit or refused it.
TEST_P(CommitCallbacksTest, AnAsynchronousCommitsCodeIsItsOutcomeOnceItsCallbackHeardItEnd) {
    struct Outcome {
        const char* what;
        // The new region's code; none when null, which its commit refuses.
        const char16_t* code;
        int answer;
        std::string regions;
    };
    const std::vector<std::string> before = Stored(u"SELECT COUNT(*) FROM Region");
    ASSERT_EQ(before.size(), 1u);
    const int regions = std::stoi(before[0]);
    const Outcome outcomes[] = {
        {"taken", u"OK", 0, std::to_string(regions + 1)},
        {"refused", nullptr, 9016, std::to_string(regions + 1)},
    };
    for (const Outcome& c : outcomes) {
        SCOPED_TRACE(c.what);
        NXTRNHDL_HDLS* transaction = Begin();
        NXOBJHDL_HDLS* region = NXGetNewObject(transaction, u"Region");
        ASSERT_NE(region, nullptr);
        if (c.code != nullptr) {
            const RecordField value{NXFT_STRING, {.text = c.code}, 0};
            ASSERT_EQ(NXSetValue(region, u"code", &value), 0);
        }
        progress.Reset({});
        ASSERT_EQ(NXCommit(transaction, NXCF_COMMIT, 1, &OnProgress, 0), 0);
        ASSERT_TRUE(progress.AwaitCompleted());
        EXPECT_EQ(NXGetAsyncCommitReturnCode(transaction), c.answer);
        EndsInTime("the polls", [&] {
            while (NXAsyncCommitIsFinished(transaction) == 0) {
                std::this_thread::yield();
            }
        });
        EXPECT_EQ(NXGetAsyncCommitReturnCode(transaction), c.answer);
        EXPECT_EQ(Stored(u"SELECT COUNT(*) FROM Region"), std::vector<std::string>{c.regions});
        EXPECT_EQ(NXReleaseTransaction(transaction), 0);
    }
}

// Inside a progress callback of a commit, at its first report and at its
// completing one, of a synchronous and of an asynchronous commit, every call
// on the committing session, on what is under it and on its server is
// refused at once with -10, or answers its failure where it answers no code:
// over SQL such a call waited for ever on the connection that the commit's
// exchange holds.  What only reads what the client holds of a handle still
// answers, and so does another session.  The commit takes its own writes and
// none of the refused calls', as a session of the store's own reads, and
// once the callback has returned the same calls answer again.
TEST_P(CommitCallbacksTest, CallsOnTheCommittingSessionAreRefusedInsideItsCallback) {
    NXSESSION_HDLS* other = Open(server_);
    ASSERT_NE(other, nullptr);
    const NXChar* codeField[] = {u"code"};
    const auto otherCount = [other] { return std::to_string(NXGetRecordCount(other, u"Tag")); };
    const std::string otherTags = otherCount();
    struct Run {
        const char* what;
        bool asynchronous;
        bool atCompletion;
    };
    const Run runs[] = {
        {"at the first report of a synchronous commit", false, false},
        {"at the completing report of a synchronous commit", false, true},
        {"at the first report of an asynchronous commit", true, false},
        {"at the completing report of an asynchronous commit", true, true},
    };
    int made = 0;
    for (const Run& run : runs) {
        SCOPED_TRACE(run.what);
        const std::string code = "C" + std::to_string(++made);
        NXTRNHDL_HDLS* transaction = Begin();
        NXTransactionSetUserData(transaction, 77);
        NXOBJHDL_HDLS* region = NXGetNewObject(transaction, u"Region");
        ASSERT_NE(region, nullptr);
        const KCString codeText = KCString::FromUTF8(code);
        const RecordField codeValue{NXFT_STRING, {.text = codeText.c_str()}, 0};
        ASSERT_EQ(NXSetValue(region, u"code", &codeValue), 0);
        NXCURHDL_HDLS* cursor = NXCreateCursor(root_, u"Region", codeField, 1, u"", nullptr);
        ASSERT_NE(cursor, nullptr);
        ASSERT_EQ(NXGotoFirst(cursor), 0);
        const std::string name = KCString(NXGetTransactionName(transaction)).AsUTF8();
        const std::string id = std::to_string(NXGetRecordID(region));

        const RecordField label{NXFT_STRING, {.text = u"inside"}, 0};
        const RecordFieldEx labels[] = {{u"label", NXFT_STRING, {.text = u"inside"}, 0}};
        const auto answer = [](int code) { return std::to_string(code); };
        const std::vector<roadtest::Case> cases = {
            {"a value of an object of the commit",
             [&] { return answer(NXSetValue(region, u"label", &label)); }, "-10"},
            {"values of it", [&] { return answer(NXSetValues(region, labels, 1)); }, "-10"},
            {"a value read from it",
             [&] {
                 RecordField read{};
                 return answer(NXGetValue(region, u"code", &read));
             },
             "-10"},
            {"its destruction", [&] { return answer(NXDestroyObject(region)); }, "-10"},
            {"the commit's description",
             [&] { return answer(NXSetDescription(transaction, u"inside")); }, "-10"},
            {"a rollback of the commit",
             [&] {
                 NXRollback(transaction);
                 return std::string("done");
             },
             "done"},
            {"a new object in the root", [&] { return Made(NXGetNewObject(root_, u"Region")); },
             "null"},
            {"a transaction in the root",
             [&] { return Made(NXStartTransaction(root_, 0, u"Inside")); }, "null"},
            {"a cursor",
             [&] { return Made(NXCreateCursor(root_, u"Region", codeField, 1, u"", nullptr)); },
             "null"},
            {"a cursor's move", [&] { return answer(NXGotoNext(cursor)); }, "-10"},
            {"a cursor's release", [&] { return answer(NXReleaseCursor(cursor)); }, "-10"},
            {"a service instance",
             [&] {
                 NXSERVICE_HDLS* service = nullptr;
                 return answer(NXCreateServiceInstance(root_, u"CloseOrder", &service)) + " " +
                        Made(service);
             },
             "-10 null"},
            {"a class's count",
             [&] { return std::to_string(NXGetRecordCount(session_, u"Region")); }, "-1"},
            {"a subscription",
             [&] { return answer(NXSubscribeToTableTriggers(session_, u"Region", 1, 0)); }, "-10"},
            {"the server's services",
             [&] {
                 UINT count = 7;
                 const std::string list = Made(NXGetAvailableServices(server_, nullptr, &count, 0));
                 return list + " " + std::to_string(count);
             },
             "null 0"},
            {"the commit's name",
             [&] { return KCString(NXGetTransactionName(transaction)).AsUTF8(); }, name},
            {"the commit's word",
             [&] { return std::to_string(NXTransactionGetUserData(transaction)); }, "77"},
            {"the object's record id", [&] { return std::to_string(NXGetRecordID(region)); }, id},
            {"the session's root",
             [&] { return std::string(NXGetRootTrn(session_) == root_ ? "root" : "another"); },
             "root"},
            {"another session's count", otherCount, otherTags},
        };
        std::vector<std::string> answers;
        const auto askAll = [&] {
            for (const roadtest::Case& c : cases) {
                answers.push_back(c.call());
            }
        };
        const auto askAllAtCompletion = [&](UserWord) {
            askAll();
            return 0;
        };
        progress.Reset(run.atCompletion ? std::function<void()>() : askAll,
                       run.atCompletion ? std::function<int(UserWord)>(askAllAtCompletion)
                                        : std::function<int(UserWord)>());
        int committed = -99;
        EndsInTime("the commit", [&] {
            committed =
                NXCommit(transaction, NXCF_COMMIT, run.asynchronous ? 1 : 0, &OnProgress, 0);
            while (run.asynchronous && NXAsyncCommitIsFinished(transaction) == 0) {
            }
        });
        EXPECT_EQ(committed, 0);
        EXPECT_EQ(NXGetAsyncCommitReturnCode(transaction), 0);
        ASSERT_TRUE(run.atCompletion ? progress.AwaitCompletingAnswer().has_value()
                                     : progress.AwaitFirstCallDone());
        ASSERT_EQ(answers.size(), cases.size());
        for (std::size_t i = 0; i < cases.size(); ++i) {
            EXPECT_EQ(answers[i], cases[i].answer) << cases[i].what;
        }
        EXPECT_EQ(
            Stored(KCString::FromUTF8("SELECT code, label FROM Region WHERE code = '" + code + "'")
                       .c_str()),
            std::vector<std::string>{code + "|NULL"});
        EXPECT_EQ(Stored(u"SELECT code FROM Region WHERE code LIKE 'C_'").size(),
                  static_cast<std::size_t>(made));
        // Outside the callback the same calls answer again.
        EXPECT_EQ(std::to_string(NXGetRecordCount(session_, u"Region")),
                  Stored(u"SELECT count(*) FROM Region").front());
        EXPECT_EQ(NXGotoFirst(cursor), 0);
        EXPECT_EQ(NXReleaseCursor(cursor), 0);
    }
    EXPECT_EQ(NXReleaseSession(other), 0);
}

INSTANTIATE_TEST_SUITE_P(BothRoads, CommitCallbacksTest, ::testing::Values(Road::Sql, Road::Com),
                         RoadName);

}  // namespace
}  // namespace commitcallbackstest
