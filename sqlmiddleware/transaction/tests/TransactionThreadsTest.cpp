// Commits on the transaction's worker thread against the stand-in: the
// state the caller sees while one runs, releases that meet one, a worker
// that cannot start, and notifications that arrive while the worker judges
// the outcome.  The last test is the one to run under ThreadSanitizer.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <future>
#include <map>
#include <set>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "NXApi.h"
#include "NXOptions.h"
#include "SQLCLIProtocol.h"
#include "testing/TestDoubles.h"
#include "testing/TransactionFixture.h"
#include "transaction/NXTRNHDLImpl.h"

namespace {

using sqlmwtest::Api;
using sqlmwtest::AsyncOutcome;
using sqlmwtest::ErrorAdded;
using sqlmwtest::ErrorDeleted;
using sqlmwtest::ProgressRecorder;
using sqlmwtest::TransactionTest;
using Strings = std::vector<std::string>;

constexpr auto kWait = std::chrono::seconds(5);

NXTRNHDLImpl* FindTrn(NXTRNHDL_HDLS* transaction) {
    return NXTRNHDLImpl::FromHandle(transaction).get();
}

// Holds the server's reply to a commit until the test lets it go.
class HeldCommit {
  public:
    void Hold(const std::string&) {
        arrived_.set_value();
        released_.wait();
    }
    bool WaitUntilArrived() {
        return arrived_.get_future().wait_for(kWait) == std::future_status::ready;
    }
    void Release() { release_.set_value(); }

  private:
    std::promise<void> arrived_;
    std::promise<void> release_;
    std::shared_future<void> released_ = release_.get_future().share();
};

using TransactionThreadsTest = TransactionTest;

// While the worker commits, the transaction answers that it is busy and
// refuses another commit and a rollback without a word to the server; once
// it has ended, its progress has been reported, the caller reads its code,
// and what was made in the closed transaction goes at the first question.
TEST_F(TransactionThreadsTest, AWorkersCommitKeepsTheTransactionBusyUntilItEnds) {
    NXTRNHDL_HDLS* transaction = Start(Root(), "T");
    NXTRNHDL_HDLS* child = Start(transaction, "Child");
    standin::Reply reply;
    reply.notifications = {sqlmwtest::Progression(u"T", 30, u"writing"),
                           sqlmwtest::Progression(u"T", 100, u"written")};
    Answer(sqlmwtest::kCommitText, "T", reply);
    HeldCommit held;
    BeforeCommitReply([&](const std::string& name) { held.Hold(name); });

    ASSERT_EQ(NXCommit(transaction, NXCF_COMMIT, 1, &ProgressRecorder::Callback, 0), 0);
    ASSERT_TRUE(held.WaitUntilArrived());
    EXPECT_EQ(NXAsyncCommitIsFinished(transaction), 0);
    EXPECT_EQ(NXCommit(transaction, NXCF_COMMIT, 0, nullptr, 0), -10);
    EXPECT_EQ(NXCommit(transaction, NXCF_COMMIT, 1, &ProgressRecorder::Callback, 0), -10);
    NXRollback(transaction);
    EXPECT_NE(FindTrn(child), nullptr);
    held.Release();

    EXPECT_EQ(AsyncOutcome(transaction), 0);
    EXPECT_EQ(FindTrn(child), nullptr);
    EXPECT_EQ(Executions(sqlmwtest::kCommitText),
              Strings{"TrnName=T Phase=0 WithRestart=0 Progression=1"});
    EXPECT_EQ(Executions(sqlmwtest::kRollbackText), Strings{});
    std::vector<std::pair<SHORT, std::string>> reported;
    for (const ProgressRecorder::Call& call : ProgressRecorder::Calls()) {
        reported.emplace_back(call.percent, call.text);
        EXPECT_EQ(call.handle, reinterpret_cast<UserWord>(transaction));
    }
    EXPECT_EQ(reported, (std::vector<std::pair<SHORT, std::string>>{
                            {30, "writing"}, {100, "written"}, {100, ""}}));
    EXPECT_EQ(NXCommit(transaction, NXCF_COMMIT, 1, &ProgressRecorder::Callback, 0), -3);
}

// The last release of a transaction whose commit runs on the worker waits
// for the commit to end; what the worker used is still there until then.
TEST_F(TransactionThreadsTest, ReleasingWaitsForTheWorkersCommit) {
    NXTRNHDL_HDLS* transaction = Start(Root(), "T");
    NXTRNHDL_HDLS* parent = Start(Root(), "Parent");
    NXTRNHDL_HDLS* nested = Start(parent, "Nested");
    std::promise<void> arrived;
    std::atomic<int> arrivals{0};
    BeforeCommitReply([&](const std::string&) {
        if (arrivals.fetch_add(1) == 0) {
            arrived.set_value();
        }
        // Long enough for the release to come while the reply is held.
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    });
    ASSERT_EQ(NXCommit(transaction, NXCF_COMMIT, 1, &ProgressRecorder::Callback, 0), 0);
    ASSERT_EQ(arrived.get_future().wait_for(kWait), std::future_status::ready);
    EXPECT_EQ(NXReleaseTransaction(transaction), 0);
    EXPECT_EQ(FindTrn(transaction), nullptr);
    ASSERT_EQ(ProgressRecorder::Calls().size(), 1u);
    EXPECT_EQ(ProgressRecorder::Calls()[0].complete, 1);

    // The same when the commit runs in a transaction under the one released.
    ASSERT_EQ(NXCommit(nested, NXCF_COMMIT, 1, &ProgressRecorder::Callback, 0), 0);
    EXPECT_EQ(NXReleaseTransaction(parent), 0);
    EXPECT_EQ(FindTrn(nested), nullptr);
    EXPECT_EQ(ProgressRecorder::Calls().size(), 2u);
}

// A commit that cannot have its thread sends nothing, says so, and leaves
// the transaction idle and open for a commit that can run.
TEST_F(TransactionThreadsTest, AWorkerThatCannotStartLeavesTheTransactionIdle) {
    NXTRNHDL_HDLS* transaction = Start(Root(), "T");
    NXTrnWorker::FailStartsForTesting(1);
    EXPECT_EQ(NXCommit(transaction, NXCF_COMMIT, 1, &ProgressRecorder::Callback, 0), -2);
    EXPECT_EQ(NXAsyncCommitIsFinished(transaction), 1);
    EXPECT_TRUE(FindTrn(transaction)->IsOpen());
    EXPECT_EQ(Executions(sqlmwtest::kCommitText), Strings{});
    EXPECT_TRUE(ProgressRecorder::Calls().empty());

    ASSERT_EQ(NXCommit(transaction, NXCF_COMMIT, 1, &ProgressRecorder::Callback, 0), 0);
    EXPECT_EQ(AsyncOutcome(transaction), 0);
    EXPECT_FALSE(FindTrn(transaction)->IsOpen());
    EXPECT_EQ(Executions(sqlmwtest::kCommitText).size(), 1u);
}

// The worker's commit runs on a statement of the transaction's own, so a
// commit of another transaction that the caller starts at once cannot
// change what the worker sends.
TEST_F(TransactionThreadsTest, TheWorkersCommitKeepsItsOwnParameters) {
    for (int round = 0; round < 20; ++round) {
        SCOPED_TRACE(round);
        NXTRNHDL_HDLS* background = Start(Root(), "Background");
        NXTRNHDL_HDLS* foreground = Start(Root(), "Foreground");
        Standin().Log().Clear();
        ASSERT_EQ(NXCommit(background, NXCF_FIRST_PHASE, 1, &ProgressRecorder::Callback, 0), 0);
        EXPECT_EQ(NXCommit(foreground, NXCF_SECOND_PHASE, 0, nullptr, 0), 0);
        EXPECT_EQ(AsyncOutcome(background), 0);
        std::map<std::string, DWORD> statementOf;
        Strings lines;
        for (const standin::Request& execution : Requests(MsgExecStmt)) {
            if (execution.text == sqlmwtest::kCommitText) {
                lines.push_back(sqlmwtest::ParamLine(execution));
                statementOf[lines.back().substr(0, lines.back().find(' '))] = execution.objectId;
            }
        }
        std::sort(lines.begin(), lines.end());
        EXPECT_EQ(lines, (Strings{"TrnName=Background Phase=1 WithRestart=0 Progression=1",
                                  "TrnName=Foreground Phase=2 WithRestart=0 Progression=0"}));
        EXPECT_NE(statementOf["TrnName=Background"], statementOf["TrnName=Foreground"]);
        NXReleaseTransaction(background);
        NXReleaseTransaction(foreground);
    }
}

// A callback of a running commit cannot wait for that commit: releasing its
// transaction or its session from there is refused, and works afterwards.
TEST_F(TransactionThreadsTest, ACommitsCallbackCannotReleaseWhatTheCommitUses) {
    for (bool asynchronous : {true, false}) {
        SCOPED_TRACE(asynchronous ? "on the worker" : "on the caller's thread");
        NXTRNHDL_HDLS* transaction = Start(Root(), "T");
        std::vector<int> released;
        ProgressRecorder::OnEach([&](const ProgressRecorder::Call& call) {
            released.push_back(NXReleaseTransaction(reinterpret_cast<NXTRNHDL_HDLS*>(call.handle)));
            released.push_back(NXReleaseSession(session_));
        });
        if (asynchronous) {
            ASSERT_EQ(NXCommit(transaction, NXCF_COMMIT, 1, &ProgressRecorder::Callback, 0), 0);
            EXPECT_EQ(AsyncOutcome(transaction), 0);
        } else {
            EXPECT_EQ(NXCommit(transaction, NXCF_COMMIT, 0, &ProgressRecorder::Callback, 0), 0);
        }
        EXPECT_EQ(released, (std::vector<int>{-10, -10}));
        ProgressRecorder::Clear();
        EXPECT_EQ(NXReleaseTransaction(transaction), 0);
    }
    EXPECT_NE(NXGetRootTrn(session_), nullptr);
}

// A lost connection fails the worker's commit; the session's event callback
// hears of it and throws, and the commit is judged all the same: it answers
// the connection's error, never 0, and the transaction is idle and closed.
TEST_F(TransactionThreadsTest, AThrowingEventCallbackLeavesTheWorkersCommitJudged) {
    NXTRNHDL_HDLS* transaction = Start(Root(), "T");
    std::atomic<int> events{0};
    static std::atomic<int>* seen = nullptr;
    seen = &events;
    NXRegisterEventCallback(
        session_,
        [](NXEvent*, UserWord) {
            seen->fetch_add(1);
            throw std::runtime_error("the callback gives up");
        },
        0);
    glbCommErrorToSessionCB = true;
    Standin().Faults().DropConnectionAt(1, MsgExecStmt);

    ASSERT_EQ(NXCommit(transaction, NXCF_COMMIT, 1, &ProgressRecorder::Callback, 0), 0);
    const int outcome = AsyncOutcome(transaction);
    glbCommErrorToSessionCB = false;
    NXRegisterEventCallback(session_, nullptr, 0);
    EXPECT_GE(outcome, 6200);
    EXPECT_LT(outcome, 6300);
    EXPECT_EQ(events.load(), 1);
    EXPECT_FALSE(FindTrn(transaction)->IsOpen());
    EXPECT_FALSE(FindTrn(transaction)->IsBusy());
}

// Notifications that add and delete the transaction's errors arrive on the
// SQL client's thread while the worker commits and judges, and while the
// caller keeps asking about them: the worker judges them all, the list ends
// as the server left it, and nothing waits for ever.
TEST_F(TransactionThreadsTest, NotificationsRaceTheWorkersCommit) {
    constexpr LONG kAdded = 200;
    constexpr LONG kPushed = 50;
    NXTRNHDL_HDLS* transaction = Start(Root(), "T");
    standin::Reply reply;
    for (LONG number = 1; number <= kAdded; ++number) {
        reply.notifications.push_back(ErrorAdded(u"T", number, 7000 + number, u"warned", 1));
        if (number % 2 == 0) {
            reply.notifications.push_back(ErrorDeleted(u"T", number));
        }
    }
    Answer(sqlmwtest::kCommitText, "T", reply);
    const DWORD sessionId = static_cast<DWORD>(Impl(session_).SessionId());
    BeforeCommitReply([&](const std::string&) {
        for (LONG i = 1; i <= kPushed; ++i) {
            Standin().PushNotification(sessionId,
                                       ErrorAdded(u"T", 1000 + i, 8000 + i, u"pushed", 1));
        }
    });

    ASSERT_EQ(NXCommit(transaction, NXCF_COMMIT, 1, &ProgressRecorder::Callback, 0), 0);
    while (NXAsyncCommitIsFinished(transaction) == 0) {
        UINT count = 0;
        NXGetLastErrors(transaction, &count);
        EXPECT_LE(count, static_cast<UINT>(kAdded + kPushed));
        EXPECT_EQ(NXHasErrors(transaction), 0);
        NXHasWarnings(transaction);
    }
    EXPECT_EQ(NXGetAsyncCommitReturnCode(transaction), 1037);

    UINT count = 0;
    const ErrorInfo* errors = NXGetLastErrors(transaction, &count);
    ASSERT_EQ(count, static_cast<UINT>(kAdded / 2 + kPushed));
    std::set<INT> codes;
    INT lastReplied = 0;
    for (UINT i = 0; i < count; ++i) {
        codes.insert(errors[i].code);
        if (errors[i].code < 8000) {
            // The reply's notifications keep the server's order.
            EXPECT_GT(errors[i].code, lastReplied);
            lastReplied = errors[i].code;
        }
    }
    std::set<INT> expected;
    for (LONG number = 1; number <= kAdded; number += 2) {
        expected.insert(7000 + number);
    }
    for (LONG i = 1; i <= kPushed; ++i) {
        expected.insert(8000 + i);
    }
    EXPECT_EQ(codes, expected);
}

}  // namespace
