// Commits through the entry points: the plain road against the store, the
// reported roads against a server whose reports the test sends through a
// dispatcher, and what each road leaves of the transaction.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <mutex>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "FaceValues.h"
#include "KCConsole.h"
#include "NXCallLog.h"
#include "ProgressLog.h"
#include "StandinErrors.h"
#include "TransactionTesting.h"
#include "events/NotificationDispatcher.h"
#include "records/VSRecords.h"
#include "registry/Shared.h"
#include "server/ConnectionLoss.h"

namespace transactiontest {
namespace {

using facetest::ServerCode;
using Texts = std::vector<std::string>;

// Only a guard against a wait without end.
constexpr auto kGuard = std::chrono::seconds(10);

// Whether the call that registered the callback has returned, and the
// reports that came after it.
std::atomic<bool> callReturned{false};
std::atomic<int> lateCalls{0};

void KeepProgress(SHORT percent, const NXChar* text, INT complete, UserWord last) {
    if (callReturned.load()) {
        ++lateCalls;
    }
    ProgressLog::Keep(percent, text, complete, last);
}

// A user's progress callback that gives up at every report it hears.
void ThrowingProgress(SHORT percent, const NXChar* text, INT complete, UserWord last) {
    ProgressLog::Keep(percent, text, complete, last);
    throw std::runtime_error("progress gave up");
}

struct CommitStart {
    LONG kind;
    ULONG_PTR userData;
    LONG reportHandle;
};

class CommitTest : public TransactionTest {
  protected:
    CommitTest() {
        ProgressLog::Clear();
        callReturned = false;
        lateCalls = 0;
        root_ = NewDispatchedRoot();
        child_ = NXStartTransaction_COM(root_, 0, u"Work");
        APITransaction_COM::SetCommitProbeInterval(std::chrono::milliseconds(20));
    }
    ~CommitTest() override {
        APITransaction_COM::SetCommitProbeInterval(std::chrono::milliseconds(1000));
    }

    // The server starts reported commits (answering `answer`) and keeps
    // what it was asked; it tells that a commit finished as `finished` says.
    void ScriptReportedServer(HRESULT answer = S_OK) {
        Hooks().Script<&IKvsTransaction::CommitWithReports>(
            [this, answer](LONG kind, ULONG_PTR userData, LONG reportHandle) {
                std::lock_guard<std::mutex> hold(startsLock_);
                starts_.push_back({kind, userData, reportHandle});
                return answer;
            });
        Hooks().Script<&IKvsTransaction::IsCommitFinished>(
            [this](VS_ErrorInfoVector*, BYTE* finished, HRESULT*) {
                *finished = finished_ ? 1 : 0;
                return S_OK;
            });
    }

    // A report for `transaction` queued to the session's dispatcher.
    void Queue(NXTRNHDL_HDLS* transaction, SHORT percent, const char16_t* text, bool complete,
               LONG code = 0) {
        VS_TransactionNotification notification{};
        notification.transaction = static_cast<LONG>(reinterpret_cast<std::uintptr_t>(transaction));
        notification.report.percent = percent;
        notification.report.text = const_cast<OLECHAR*>(text);
        notification.report.complete = complete ? 1 : 0;
        notification.report.result1 = code;
        KCSmartPtr<VSNotificationQueue> batch(new VSNotificationQueue);
        batch->Add(notification);
        dispatcher_->QueueNotification(batch);
    }
    // Delivers what is queued on a thread of its own, as the dispatcher's
    // apartment does.
    void DispatchElsewhere() {
        std::thread([this] { dispatcher_->DispatchNotifications(); }).join();
    }

    // Until the server says that the transaction's commit has finished,
    // asked past the client, which takes nothing in.
    static void AwaitServerFinished(NXTRNHDL_HDLS* transaction) {
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        BYTE finished = 0;
        while (finished == 0 && std::chrono::steady_clock::now() < until) {
            ComRetVal<VS_ErrorInfoVector> errors;
            HRESULT committed = S_OK;
            Object(transaction)->GetPtr()->IsCommitFinished(errors.Out(), &finished, &committed);
            std::this_thread::yield();
        }
        ASSERT_NE(finished, 0);
    }

    bool Alive(NXTRNHDL_HDLS* transaction) {
        return NXSetDescription_COM(transaction, u"alive?") != -3;
    }

    // A synchronous commit with a callback, made on a thread of its own; a
    // wait that cannot end by itself is ended by a completing report.
    static int CommitOnItsOwnThread(NXTRNHDL_HDLS* transaction, NXCommitFlags flags, bool& ended) {
        return transactiontest::CommitOnItsOwnThread(
            [=] { return NXCommit_COM(transaction, flags, 0, &KeepProgress, 0); },
            [=] {
                VS_TransactionReport done{};
                done.complete = 1;
                Object(transaction)->OnReport(done);
            },
            ended);
    }

    NXTRNHDL_HDLS* root_ = nullptr;
    NXTRNHDL_HDLS* child_ = nullptr;
    std::mutex startsLock_;
    std::vector<CommitStart> starts_;
    bool finished_ = true;
};

TEST_F(CommitTest, APlainCommitIsOneServerCallAndAnotherConnectionReadsItBack) {
    LONG id = -1;
    Make(Object(child_)->GetPtr().Get(), u"Person", u"name", u"Cy", &id);
    ASSERT_GT(id, 0);
    Hooks().ClearJournal();
    EXPECT_EQ(NXCommit_COM(child_, NXCF_COMMIT, 0, nullptr, 0), 0);
    EXPECT_EQ(facetest::CallsMade(Hooks()), Texts{"IKvsTransaction.Commit"});
    EXPECT_EQ(Committed(u"SELECT name FROM Person ORDER BY id"), (Texts{"Ada", "Bob", "Cy"}));
}

TEST_F(CommitTest, ARefusedCommitKeepsNothingAndItsErrorsAreTheLastWithoutAskingAgain) {
    // Ended on the server, but a dependent here until the handle goes.
    NXTRNHDL_HDLS* grandchild = NXStartTransaction_COM(child_, 0, u"Under");
    ASSERT_EQ(NXCommit_COM(grandchild, NXCF_COMMIT, 0, nullptr, 0), 0);
    LONG id = -1;
    Make(Object(child_)->GetPtr().Get(), u"Person", nullptr, nullptr, &id);  // no name
    const int code = NXCommit_COM(child_, NXCF_COMMIT, 0, nullptr, 0);
    EXPECT_EQ(code, standin::kErrorConstraint);
    EXPECT_EQ(Committed(u"SELECT COUNT(*) FROM Person"), Texts{"2"});

    // The commit ended the transaction: its dependents are gone, and what
    // changes the server's state is refused.
    EXPECT_EQ(NXGetStartTransactionError_COM(grandchild), -3);
    EXPECT_EQ(NXSetDescription_COM(child_, u"late"), -3);
    EXPECT_EQ(NXCreateNewLink_COM(child_, 10, u"members", 1), -3);
    EXPECT_EQ(NXDestroyLink_COM(child_, 10, u"members", 1), -3);
    EXPECT_EQ(std::u16string(NXExecuteScript_COM(child_, u"script")), u"");
    EXPECT_EQ(NXCommit_COM(child_, NXCF_COMMIT, 0, nullptr, 0), -3);

    Hooks().ClearJournal();
    UINT count = 0;
    const ErrorInfo* errors = NXGetLastErrors_COM(child_, &count);
    // What the commit found, on the object it concerns; the refusal itself
    // is the commit's code.
    ASSERT_EQ(count, 1u);
    EXPECT_EQ(errors[0].code, code);
    EXPECT_EQ(errors[0].id, id);
    EXPECT_EQ(Calls("IKvsTransaction.GetLastErrors"), 0u);

    // The handle stays until it is released; a rollback asks nothing.
    NXRollback_COM(child_);
    EXPECT_EQ(Calls("IKvsTransaction.Rollback"), 0u);
    EXPECT_EQ(NXGetStartTransactionError_COM(child_), -3);
}

struct FlagsCase {
    NXCommitFlags flags;
    HRESULT server;
    LONG kind;
    bool ends;
};

TEST_F(CommitTest, TheFlagsChooseTheCommitKindAndWhetherTheTransactionEnds) {
    const FlagsCase cases[] = {
        {NXCF_COMMIT, S_OK, 0, true},
        {NXCF_COMMIT_RESTART, S_OK, 1, true},
        {NXCF_FIRST_PHASE, S_OK, 2, false},
        {static_cast<NXCommitFlags>(3), S_OK, 3, true},
        {NXCF_COMMIT, ServerCode(1038), 0, false},
        {NXCF_COMMIT_RESTART, ServerCode(1038), 1, false},
    };
    std::vector<LONG> kinds;
    HRESULT answer = S_OK;
    Hooks().Script<&IKvsTransaction::Commit>([&](LONG kind, VS_ErrorInfoVector*) {
        kinds.push_back(kind);
        return answer;
    });
    for (const FlagsCase& c : cases) {
        SCOPED_TRACE(std::to_string(c.flags) + " answered " + std::to_string(c.server));
        // The store refuses a second open transaction of the same name.
        const KCString name = KCString(u"Flags") + KCString::FromInt(&c - cases);
        NXTRNHDL_HDLS* transaction = NXStartTransaction_COM(root_, 0, name.c_str());
        ASSERT_NE(transaction, nullptr);
        answer = c.server;
        kinds.clear();
        EXPECT_EQ(NXCommit_COM(transaction, c.flags, 0, nullptr, 0), c.server == S_OK ? 0 : 1038);
        EXPECT_EQ(kinds, std::vector<LONG>{c.kind});
        EXPECT_EQ(Alive(transaction), !c.ends);
    }

    // A kind of commit that does not exist commits nothing, as over the SQL
    // road, rather than a plain commit the caller never asked for.
    answer = S_OK;
    NXTRNHDL_HDLS* open = NXStartTransaction_COM(root_, 0, u"NoSuchKind");
    ASSERT_NE(open, nullptr);
    for (int flags : {4, 99, -1}) {
        SCOPED_TRACE(flags);
        kinds.clear();
        EXPECT_EQ(NXCommit_COM(open, static_cast<NXCommitFlags>(flags), 0, nullptr, 0),
                  NXRC_UNDEFINED_ERROR);
        EXPECT_EQ(kinds, std::vector<LONG>{});
        EXPECT_TRUE(Alive(open));
    }
}

TEST_F(CommitTest, AnAsynchronousCommitWithACallbackRefusesOthersUntilItsPollSeesItEnd) {
    ScriptReportedServer();
    constexpr UserWord kUserData = 0xABCDEF12345;
    finished_ = false;
    ASSERT_EQ(NXCommit_COM(child_, NXCF_COMMIT, 1, &KeepProgress, kUserData), 0);
    ASSERT_EQ(starts_.size(), 1u);
    EXPECT_EQ(starts_[0].userData, kUserData);
    EXPECT_EQ(starts_[0].reportHandle, static_cast<LONG>(reinterpret_cast<std::uintptr_t>(child_)));

    EXPECT_EQ(NXCommit_COM(child_, NXCF_COMMIT, 1, &KeepProgress, 0), -10);
    EXPECT_EQ(NXCommit_COM(child_, NXCF_COMMIT, 0, nullptr, 0), -10);
    EXPECT_EQ(NXGetAsyncCommitReturnCode_COM(child_), -2);
    EXPECT_EQ(NXAsyncCommitIsFinished_COM(child_), 0);

    Queue(child_, 40, u"Saving", false);
    Queue(child_, 100, u"Saved", true, 1037);
    DispatchElsewhere();
    // For the transaction's handle, not the word that went to the server.
    ExpectReported(2, 40, u"Saving", reinterpret_cast<UserWord>(child_));
    // Completed: its code is taken in as a poll takes it in, before any
    // poll.  The server has not finished: the registration is released all
    // the same, and the server is asked again at the next poll.
    EXPECT_EQ(NXGetAsyncCommitReturnCode_COM(child_), 1037);
    EXPECT_EQ(NXAsyncCommitIsFinished_COM(child_), 0);
    EXPECT_EQ(NXGetAsyncCommitReturnCode_COM(child_), 1037);
    EXPECT_TRUE(Alive(child_));
    finished_ = true;
    EXPECT_EQ(NXAsyncCommitIsFinished_COM(child_), 1);
    EXPECT_EQ(NXGetAsyncCommitReturnCode_COM(child_), 1037);
    EXPECT_FALSE(Alive(child_));
}

TEST_F(CommitTest, AnAsynchronousCommitWithoutACallbackRegistersNothingButKeepsItsCode) {
    ScriptReportedServer();
    finished_ = false;
    ASSERT_EQ(NXCommit_COM(child_, NXCF_COMMIT, 1, nullptr, 0), 0);
    EXPECT_EQ(NXGetAsyncCommitReturnCode_COM(child_), 0);
    // Registered or not, the running commit refuses another.
    EXPECT_EQ(NXCommit_COM(child_, NXCF_COMMIT, 1, nullptr, 0), -10);
    Hooks().ClearJournal();
    EXPECT_EQ(NXAsyncCommitIsFinished_COM(child_), 0);
    EXPECT_EQ(NXAsyncCommitIsFinished_COM(child_), 0);
    EXPECT_EQ(Calls("IKvsTransaction.IsCommitFinished"), 2u);

    // The completing report's code is kept although no callback hears it.
    Queue(child_, 100, u"Saved", true, 1037);
    DispatchElsewhere();
    EXPECT_TRUE(ProgressLog::Reports().empty());
    EXPECT_EQ(NXGetAsyncCommitReturnCode_COM(child_), 1037);
    finished_ = true;
    EXPECT_EQ(NXAsyncCommitIsFinished_COM(child_), 1);
    EXPECT_FALSE(Alive(child_));
}

// Without a callback the transaction is still the running commit's own:
// every other commit of it is refused with -10, unsent, until it has ended,
// and then a commit answers how it ended, with its errors, as its poll does.
TEST_F(CommitTest, AnAsynchronousCommitWithoutACallbackRefusesOtherCommitsUntilItHasEnded) {
    struct EndCase {
        const char* name;
        const char16_t* personName;
        int code;
        Texts stored;
        UINT errors;
    };
    const EndCase ends[] = {
        {"taken", u"Cy", 0, {"Ada", "Bob", "Cy"}, 0},
        // Nothing more than the taken case's.
        {"refused", nullptr, standin::kErrorConstraint, {"Ada", "Bob", "Cy"}, 1},
    };
    struct Other {
        const char* what;
        BOOL async;
        NXProgressCallback callback;
    };
    const Other others[] = {
        {"plain", 0, nullptr},
        {"asynchronous", 1, nullptr},
        {"asynchronous with a callback", 1, &KeepProgress},
        {"with a callback", 0, &KeepProgress},
    };
    for (const EndCase& end : ends) {
        SCOPED_TRACE(end.name);
        NXTRNHDL_HDLS* transaction =
            NXStartTransaction_COM(root_, 0, KCString::FromUTF8(end.name).c_str());
        ASSERT_NE(transaction, nullptr);
        LONG id = -1;
        Make(Object(transaction)->GetPtr().Get(), u"Person",
             end.personName != nullptr ? u"name" : nullptr, end.personName, &id);
        face_.Reports().Hold();
        ASSERT_EQ(NXCommit_COM(transaction, NXCF_COMMIT, 1, nullptr, 0), 0);
        Hooks().ClearJournal();
        for (const Other& other : others) {
            SCOPED_TRACE(other.what);
            EXPECT_EQ(NXCommit_COM(transaction, NXCF_COMMIT, other.async, other.callback, 0), -10);
        }
        EXPECT_EQ(Calls("IKvsTransaction.Commit") + Calls("IKvsTransaction.CommitWithReports"), 0u);
        face_.Reports().Release();
        AwaitServerFinished(transaction);

        EXPECT_EQ(NXCommit_COM(transaction, NXCF_COMMIT, 0, nullptr, 0), end.code);
        UINT count = 0;
        const ErrorInfo* errors = NXGetLastErrors_COM(transaction, &count);
        ASSERT_EQ(count, end.errors);
        if (count > 0) {
            EXPECT_EQ(errors[0].code, end.code);
            EXPECT_EQ(errors[0].id, id);
        }
        EXPECT_EQ(NXAsyncCommitIsFinished_COM(transaction), 1);
        EXPECT_EQ(NXGetAsyncCommitReturnCode_COM(transaction), end.code);
        EXPECT_EQ(Committed(u"SELECT name FROM Person ORDER BY id"), end.stored);
        EXPECT_EQ(NXCommit_COM(transaction, NXCF_COMMIT, 0, nullptr, 0), -3);
    }
}

TEST_F(CommitTest, AnAsynchronousCommitThatDoesNotStartLeavesNothingRegistered) {
    ScriptReportedServer(ServerCode(2050));
    EXPECT_EQ(NXCommit_COM(child_, NXCF_COMMIT, 1, &KeepProgress, 0), 2050);
    // No report will ever complete it: nothing may stay registered.
    EXPECT_NE(NXGetAsyncCommitReturnCode_COM(child_), -2);
    EXPECT_EQ(NXCommit_COM(child_, NXCF_COMMIT, 1, &KeepProgress, 0), 2050);
}

TEST_F(CommitTest, ALaterCommitIsNotTakenForCompleteByAnEarlierCompletingReport) {
    ScriptReportedServer();
    ASSERT_EQ(NXCommit_COM(child_, NXCF_COMMIT, 1, &KeepProgress, 0), 0);
    // The server restarts the transaction, which stays open.
    Queue(child_, 100, u"Restarted", true, 1038);
    DispatchElsewhere();
    ASSERT_EQ(NXAsyncCommitIsFinished_COM(child_), 1);
    ASSERT_TRUE(Alive(child_));

    finished_ = false;
    ASSERT_EQ(NXCommit_COM(child_, NXCF_COMMIT, 1, &KeepProgress, 0), 0);
    EXPECT_EQ(NXAsyncCommitIsFinished_COM(child_), 0);
    EXPECT_EQ(NXGetAsyncCommitReturnCode_COM(child_), -2);
    EXPECT_EQ(NXCommit_COM(child_, NXCF_COMMIT, 0, nullptr, 0), -10);
}

struct ReportedCase {
    const char* name;
    NXCommitFlags flags;
    LONG code;
    bool ends;
};

TEST_F(CommitTest, ASynchronousCommitWithACallbackWaitsForItsReportThenEndsAsTheOtherRoads) {
    const ReportedCase cases[] = {
        {"plain", NXCF_COMMIT, 0, true},
        {"first phase", NXCF_FIRST_PHASE, 0, false},
        {"restarted", NXCF_COMMIT, 1038, false},
        {"warnings", NXCF_COMMIT_RESTART, 1037, true},
    };
    for (const ReportedCase& c : cases) {
        SCOPED_TRACE(c.name);
        const KCString name = KCString(u"Reported") + KCString::FromInt(&c - cases);
        NXTRNHDL_HDLS* transaction = NXStartTransaction_COM(root_, 0, name.c_str());
        ASSERT_NE(transaction, nullptr);
        // The server reports while the caller waits; a report queued
        // meanwhile reaches the callback on the caller's thread, during the
        // wait or when it ends.
        std::thread reporter;
        Hooks().Script<&IKvsTransaction::CommitWithReports>([&](LONG, ULONG_PTR, LONG) {
            Queue(transaction, 50, u"Half", false);
            reporter = std::thread([transaction, code = c.code] {
                VS_TransactionReport done{};
                done.percent = 100;
                done.complete = 1;
                done.result1 = code;
                Object(transaction)->OnReport(done);
            });
            return S_OK;
        });
        Hooks().Script<&IKvsTransaction::IsCommitFinished>(
            [](VS_ErrorInfoVector*, BYTE* finished, HRESULT*) {
                *finished = 1;
                return S_OK;
            });
        ProgressLog::Clear();
        Hooks().ClearJournal();
        EXPECT_EQ(NXCommit_COM(transaction, c.flags, 0, &KeepProgress, 0), c.code);
        reporter.join();
        EXPECT_EQ(Calls("IKvsTransaction.IsCommitFinished"), 1u);
        EXPECT_EQ(Alive(transaction), !c.ends);
        const std::vector<Progress> reports = ProgressLog::Reports();
        ASSERT_EQ(reports.size(), 2u);
        const auto half = std::find_if(reports.begin(), reports.end(), [](const Progress& report) {
            return report.text == u"Half";
        });
        ASSERT_NE(half, reports.end());
        EXPECT_EQ(half->thread, std::this_thread::get_id());
        // Nothing stays registered.
        EXPECT_NE(NXGetAsyncCommitReturnCode_COM(transaction), -2);
    }
}

TEST_F(CommitTest, ASynchronousCommitThatDoesNotStartReturnsAtOnce) {
    ScriptReportedServer(ServerCode(2050));
    EXPECT_EQ(NXCommit_COM(child_, NXCF_COMMIT, 0, &KeepProgress, 0), 2050);
    EXPECT_EQ(dispatching_->flushes, 0);
    EXPECT_NE(NXGetAsyncCommitReturnCode_COM(child_), -2);
}

TEST_F(CommitTest, TheWaitEndsWhenTheServerCanNoLongerBeReached) {
    std::vector<INT> events;
    static std::vector<INT>* kept = nullptr;
    kept = &events;
    NXRegisterEventCallback(
        nullptr, [](NXEvent* event, UserWord) { kept->push_back(event->nativeNumber); }, 0);
    ScriptReportedServer();
    // No report ever comes; the flag word asked meanwhile says why.
    Hooks().Inject<&IKvsTransaction::GetFlags>(RPC_E_DISCONNECTED);
    EXPECT_EQ(NXCommit_COM(child_, NXCF_COMMIT, 0, &KeepProgress, 0), -2);
    EXPECT_EQ(events, std::vector<INT>{RPC_E_DISCONNECTED});
    EXPECT_NE(NXGetAsyncCommitReturnCode_COM(child_), -2);
}

// How a loss is met while a synchronous commit with a callback waits; the
// periodic probe is put out of reach, so only the news of the loss can end
// or settle the wait.
struct LossCase {
    const char* name;
    // Runs while the commit has started (on the committing thread); may
    // give a thread of its own to be joined.
    std::function<std::thread(NXTRNHDL_HDLS*)> meet;
    bool serverLost;
    int code;
};

TEST_F(CommitTest, NewsOfALostConnectionEndsOrSettlesTheWaitAtOnce) {
    APITransaction_COM::SetCommitProbeInterval(std::chrono::hours(1));
    static std::atomic<int> lossEvents{0};
    NXRegisterEventCallback(
        nullptr,
        [](NXEvent* event, UserWord) {
            if (event->nativeNumber == RPC_E_DISCONNECTED) {
                ++lossEvents;
            }
        },
        0);
    // Another call of this session that finds the server gone.
    const auto otherCallFails = [this](NXTRNHDL_HDLS*) {
        Hooks().FailCall(Hooks().NumberedCalls() + 1, RPC_E_DISCONNECTED, true);
        return std::thread([root = root_] {
            CoInitialize(nullptr);
            NXSetDescription_COM(root, u"gone?");
            CoUninitialize();
        });
    };
    const LossCase cases[] = {
        {"a call on another thread meets the loss while the commit waits", otherCallFails, true,
         -2},
        {"the loss is met before the wait begins",
         [otherCallFails](NXTRNHDL_HDLS* transaction) {
             otherCallFails(transaction).join();
             return std::thread();
         },
         true, -2},
        // The server asked answers, so the wait goes on until its report.
        {"another server's connection is lost",
         [this](NXTRNHDL_HDLS* transaction) {
             Hooks().Script<&IKvsTransaction::GetFlags>([transaction](LONG* flags) {
                 VS_TransactionReport done{};
                 done.percent = 100;
                 done.complete = 1;
                 done.result1 = 1037;
                 Object(transaction)->OnReport(done);
                 *flags = 0;
                 return S_OK;
             });
             return std::thread([] { RaiseConnectionLoss(RPC_E_DISCONNECTED); });
         },
         false, 1037},
    };
    for (const LossCase& c : cases) {
        SCOPED_TRACE(c.name);
        lossEvents = 0;
        const KCString name = KCString(u"Lossy") + KCString::FromInt(&c - cases);
        NXTRNHDL_HDLS* transaction = NXStartTransaction_COM(root_, 0, name.c_str());
        ASSERT_NE(transaction, nullptr);
        std::thread meeting;
        Hooks().Script<&IKvsTransaction::CommitWithReports>([&](LONG, ULONG_PTR, LONG) {
            meeting = c.meet(transaction);
            return S_OK;
        });
        Hooks().ClearJournal();
        bool ended = false;
        const int code = CommitOnItsOwnThread(transaction, NXCF_COMMIT, ended);
        if (meeting.joinable()) {
            meeting.join();
        }
        EXPECT_TRUE(ended);
        EXPECT_EQ(Calls("IKvsTransaction.CommitWithReports"), 1u);
        EXPECT_EQ(code, c.code);
        // The one probe, made on the news.
        EXPECT_EQ(Calls("IKvsTransaction.GetFlags"), 1u);
        EXPECT_EQ(lossEvents.load() > 0, c.serverLost);
        Hooks().FailCall(0, S_OK);
        Hooks().Clear<&IKvsTransaction::GetFlags>();
        Hooks().Clear<&IKvsTransaction::CommitWithReports>();
    }
    NXRegisterEventCallback(nullptr, nullptr, 0);
}

// The session's dispatcher has no thread of its own, as when it could not
// start: only a flush delivers what is queued.
TEST_F(CommitTest, TheWaitDeliversTheQueuedReportsWhenNoDispatcherThreadDoes) {
    ScriptReportedServer();
    Hooks().Script<&IKvsTransaction::CommitWithReports>([this](LONG, ULONG_PTR, LONG) {
        Queue(child_, 60, u"Most", false);
        Queue(child_, 100, u"Saved", true, 1037);
        return S_OK;
    });
    bool ended = false;
    EXPECT_EQ(CommitOnItsOwnThread(child_, NXCF_COMMIT, ended), 1037);
    EXPECT_TRUE(ended);
    ExpectReported(2, 60, u"Most", reinterpret_cast<UserWord>(child_));
    EXPECT_FALSE(Alive(child_));
}

TEST_F(CommitTest, APollDeliversTheQueuedReportsWhenNoDispatcherThreadDoes) {
    ScriptReportedServer();
    ASSERT_EQ(NXCommit_COM(child_, NXCF_COMMIT, 1, &KeepProgress, 0), 0);
    Queue(child_, 100, u"Saved", true, 1037);
    EXPECT_EQ(NXAsyncCommitIsFinished_COM(child_), 1);
    EXPECT_EQ(NXGetAsyncCommitReturnCode_COM(child_), 1037);
    EXPECT_EQ(ProgressLog::Reports().size(), 1u);
    EXPECT_FALSE(Alive(child_));
}

struct ErrorRecord {
    LONG code;
    SHORT severity;
};

struct UnreportedCase {
    const char* name;
    NXCommitFlags flags;
    // How often the server says that the commit has not finished yet.
    int notYet;
    // What the server answers when asked whether it finished.
    HRESULT answer;
    // What it tells that the commit answered, and the commit's errors.
    HRESULT committed;
    std::vector<ErrorRecord> errors;
    int code;
    bool ends;
};

// No report can come any more (the session's poller has stopped): the
// server, asked whether the commit finished, tells how it ended.
TEST_F(CommitTest, WhenNoReportCanComeTheServerTellsHowTheCommitEnded) {
    static std::vector<INT> events;
    events.clear();
    NXRegisterEventCallback(
        nullptr, [](NXEvent* event, UserWord) { events.push_back(event->nativeNumber); }, 0);
    const UnreportedCase cases[] = {
        {"refused", NXCF_COMMIT, 0, S_OK, ServerCode(9015), {{77, 0}, {9015, 2}}, 9015, true},
        // The records are what the commit found; its answer alone says that
        // it was refused.
        {"refused without a record of it", NXCF_COMMIT, 0, S_OK, ServerCode(9016), {}, 9016, true},
        {"with warnings, after two answers of not yet",
         NXCF_COMMIT,
         2,
         S_OK,
         S_OK,
         {{77, 0}},
         1037,
         true},
        {"restarted",
         NXCF_COMMIT_RESTART,
         0,
         S_OK,
         MAKE_HRESULT(0, 61, NXRC_TRN_RESTARTED),
         {{1038, 0}},
         1038,
         false},
        {"a first phase", NXCF_FIRST_PHASE, 1, S_OK, S_OK, {}, 0, false},
        {"clean", NXCF_COMMIT, 1, S_OK, S_OK, {}, 0, true},
        {"the server cannot say", NXCF_COMMIT, 0, E_FAIL, S_OK, {}, -2, false},
        {"the server is lost", NXCF_COMMIT, 0, RPC_E_DISCONNECTED, S_OK, {}, -2, false},
    };
    dispatching_->notificationsCanArrive = false;
    Hooks().Script<&IKvsTransaction::CommitWithReports>([](LONG, ULONG_PTR, LONG) { return S_OK; });
    for (const UnreportedCase& c : cases) {
        SCOPED_TRACE(c.name);
        const KCString name = KCString(u"Unreported") + KCString::FromInt(&c - cases);
        NXTRNHDL_HDLS* transaction = NXStartTransaction_COM(root_, 0, name.c_str());
        ASSERT_NE(transaction, nullptr);
        int asked = 0;
        Hooks().Script<&IKvsTransaction::IsCommitFinished>(
            [&](VS_ErrorInfoVector* errors, BYTE* finished, HRESULT* committed) {
                if (FAILED(c.answer) || asked++ < c.notYet) {
                    return c.answer;
                }
                *finished = 1;
                *committed = c.committed;
                errors->count = static_cast<ULONG>(c.errors.size());
                errors->data = standin::dcom::TaskArray<VS_ErrorInfo>(c.errors.size());
                for (std::size_t i = 0; i < c.errors.size(); ++i) {
                    errors->data[i] = VS_ErrorInfo{c.errors[i].code, 0, c.errors[i].severity,
                                                   nullptr, static_cast<LONG>(i)};
                }
                return S_OK;
            });
        events.clear();
        bool ended = false;
        EXPECT_EQ(CommitOnItsOwnThread(transaction, c.flags, ended), c.code);
        EXPECT_TRUE(ended);
        EXPECT_EQ(Alive(transaction), !c.ends);
        EXPECT_EQ(events.empty(), SUCCEEDED(c.answer));
        if (SUCCEEDED(c.answer)) {
            // The server's errors are the commit's, read without asking again.
            EXPECT_EQ(asked, c.notYet + 1);
            UINT count = 0;
            NXGetLastErrors_COM(transaction, &count);
            EXPECT_EQ(count, c.errors.size());
        }
        // Nothing stays registered.
        EXPECT_NE(NXGetAsyncCommitReturnCode_COM(transaction), -2);
    }
    Hooks().Clear<&IKvsTransaction::IsCommitFinished>();
    NXRegisterEventCallback(nullptr, nullptr, 0);
}

// A commit that the server answers with success tells what the transaction
// keeps, by one rule on every road, as over SQL: warnings alone make a
// success that says so, an error (a statement the server refused) a
// failure, nothing a plain success.  A synchronous commit answers it, an
// asynchronous one gives it as its return code once a poll has seen it end.
TEST_F(CommitTest, ASucceededCommitSaysWhetherItKeepsWarningsOrErrors) {
    struct KeptCase {
        const char* name;
        std::vector<ErrorRecord> errors;
        int code;
    };
    const KeptCase cases[] = {
        {"warnings", {{77, 0}, {78, 0}}, 1037},
        {"a warning and an error", {{77, 0}, {9015, 1}}, -2},
        {"nothing", {}, 0},
    };
    struct Road {
        const char* name;
        bool async;
        NXProgressCallback callback;
    };
    const Road roads[] = {
        {"plain", false, nullptr},
        {"reported", false, &KeepProgress},
        {"asynchronous", true, &KeepProgress},
        {"asynchronous without a callback", true, nullptr},
    };
    const auto fill = [](const std::vector<ErrorRecord>& kept, VS_ErrorInfoVector* errors) {
        errors->count = static_cast<ULONG>(kept.size());
        errors->data = standin::dcom::TaskArray<VS_ErrorInfo>(kept.size());
        for (std::size_t i = 0; i < kept.size(); ++i) {
            errors->data[i] = VS_ErrorInfo{kept[i].code, 0, kept[i].severity, nullptr, -1};
        }
    };
    for (const Road& road : roads) {
        for (const KeptCase& c : cases) {
            SCOPED_TRACE(std::string(c.name) + ", " + road.name);
            const KCString name = KCString(u"Kept") + KCString::FromInt(&road - roads) +
                                  KCString(u"_") + KCString::FromInt(&c - cases);
            NXTRNHDL_HDLS* transaction = NXStartTransaction_COM(root_, 0, name.c_str());
            ASSERT_NE(transaction, nullptr);
            Hooks().Script<&IKvsTransaction::Commit>([&](LONG, VS_ErrorInfoVector* errors) {
                fill(c.errors, errors);
                return S_OK;
            });
            Hooks().Script<&IKvsTransaction::CommitWithReports>([&](LONG, ULONG_PTR, LONG) {
                Queue(transaction, 100, u"Saved", true);
                return S_OK;
            });
            Hooks().Script<&IKvsTransaction::IsCommitFinished>(
                [&](VS_ErrorInfoVector* errors, BYTE* finished, HRESULT*) {
                    *finished = 1;
                    fill(c.errors, errors);
                    return S_OK;
                });
            const int answer =
                NXCommit_COM(transaction, NXCF_COMMIT, road.async ? 1 : 0, road.callback, 0);
            if (road.async) {
                ASSERT_EQ(answer, 0);
                DispatchElsewhere();
                ASSERT_EQ(NXAsyncCommitIsFinished_COM(transaction), 1);
                EXPECT_EQ(NXGetAsyncCommitReturnCode_COM(transaction), c.code);
            } else {
                EXPECT_EQ(answer, c.code);
            }
            // What the commit kept is there to read.
            UINT count = 0;
            const ErrorInfo* errors = NXGetLastErrors_COM(transaction, &count);
            ASSERT_EQ(count, c.errors.size());
            for (std::size_t i = 0; i < count; ++i) {
                EXPECT_EQ(errors[i].code, c.errors[i].code);
                EXPECT_EQ(errors[i].severity, c.errors[i].severity);
            }
            NXReleaseTransaction_COM(transaction);
        }
    }
    Hooks().Clear<&IKvsTransaction::Commit>();
    Hooks().Clear<&IKvsTransaction::CommitWithReports>();
    Hooks().Clear<&IKvsTransaction::IsCommitFinished>();
}

TEST_F(CommitTest, APollWhoseReportsCannotComeAsksTheServerHowTheCommitEnded) {
    struct PollCase {
        const char* name;
        // What the server answers when asked whether it finished.
        HRESULT answer;
        int code;
        bool ends;
    };
    const PollCase cases[] = {
        {"refused", S_OK, 9015, true},
        // No later poll could learn more: the failure is how it ended.
        {"the server is lost", RPC_E_DISCONNECTED, -2, false},
        {"the server cannot say", E_FAIL, -2, false},
    };
    static std::vector<INT> events;
    NXRegisterEventCallback(
        nullptr, [](NXEvent* event, UserWord) { events.push_back(event->nativeNumber); }, 0);
    ScriptReportedServer();
    for (const PollCase& c : cases) {
        SCOPED_TRACE(c.name);
        const KCString name = KCString(u"Polled") + KCString::FromInt(&c - cases);
        NXTRNHDL_HDLS* transaction = NXStartTransaction_COM(root_, 0, name.c_str());
        ASSERT_NE(transaction, nullptr);
        finished_ = false;
        dispatching_->notificationsCanArrive = true;
        ASSERT_EQ(NXCommit_COM(transaction, NXCF_COMMIT, 1, &KeepProgress, 0), 0);
        dispatching_->notificationsCanArrive = false;
        Hooks().Script<&IKvsTransaction::IsCommitFinished>(
            [](VS_ErrorInfoVector*, BYTE*, HRESULT*) { return S_OK; });
        EXPECT_EQ(NXAsyncCommitIsFinished_COM(transaction), 0);
        // The server says that the commit runs: it is still in progress.
        EXPECT_EQ(NXGetAsyncCommitReturnCode_COM(transaction), -2);
        EXPECT_EQ(NXCommit_COM(transaction, NXCF_COMMIT, 0, nullptr, 0), -10);
        Hooks().Script<&IKvsTransaction::IsCommitFinished>(
            [&c](VS_ErrorInfoVector* errors, BYTE* finished, HRESULT* committed) {
                if (FAILED(c.answer)) {
                    return c.answer;
                }
                *finished = 1;
                *committed = ServerCode(9015);
                errors->count = 1;
                errors->data = standin::dcom::TaskArray<VS_ErrorInfo>(1);
                errors->data[0] = VS_ErrorInfo{9015, 0, 2, nullptr, 0};
                return S_OK;
            });
        events.clear();
        EXPECT_EQ(NXAsyncCommitIsFinished_COM(transaction), 1);
        EXPECT_EQ(NXGetAsyncCommitReturnCode_COM(transaction), c.code);
        EXPECT_EQ(events, FAILED(c.answer) ? std::vector<INT>{c.answer} : std::vector<INT>{});
        EXPECT_EQ(Alive(transaction), !c.ends);
        EXPECT_TRUE(ProgressLog::Reports().empty());
        // Nothing stays registered: the transaction commits again.
        if (!c.ends) {
            EXPECT_EQ(NXCommit_COM(transaction, NXCF_COMMIT, 0, nullptr, 0), 0);
        }
    }
    Hooks().Clear<&IKvsTransaction::IsCommitFinished>();
    NXRegisterEventCallback(nullptr, nullptr, 0);
}

// The commit's own callback throws while its call delivers the session's
// waiting notifications: the call settles the commit first, as far as the
// server tells, then the exception passes on, and nothing stays registered.
TEST_F(CommitTest, AnOwnCallbackThatThrowsPassesOnOnceTheCommitHasSettled) {
    ScriptReportedServer();

    // The synchronous road: the completing report came, so the commit ends.
    Hooks().Script<&IKvsTransaction::CommitWithReports>([this](LONG, ULONG_PTR, LONG) {
        Queue(child_, 100, u"Saved", true, 1037);
        return S_OK;
    });
    EXPECT_THROW(NXCommit_COM(child_, NXCF_COMMIT, 0, &ThrowingProgress, 0), std::runtime_error);
    EXPECT_EQ(NXGetAsyncCommitReturnCode_COM(child_), 1037);
    EXPECT_FALSE(Alive(child_));

    // The asynchronous road's poll: the server has not finished, so the
    // transaction stays open for another commit.
    NXTRNHDL_HDLS* polled = NXStartTransaction_COM(root_, 0, u"Polled");
    Hooks().Script<&IKvsTransaction::CommitWithReports>([this, polled](LONG, ULONG_PTR, LONG) {
        Queue(polled, 100, u"Saved", true);
        return S_OK;
    });
    finished_ = false;
    ASSERT_EQ(NXCommit_COM(polled, NXCF_COMMIT, 1, &ThrowingProgress, 0), 0);
    EXPECT_THROW(NXAsyncCommitIsFinished_COM(polled), std::runtime_error);
    EXPECT_NE(NXGetAsyncCommitReturnCode_COM(polled), -2);
    EXPECT_TRUE(Alive(polled));
    EXPECT_EQ(NXCommit_COM(polled, NXCF_COMMIT, 1, &KeepProgress, 0), 0);
}

// Another commit's callback, of the session or of another session that
// shares the dispatcher, throws at a report that this commit's call
// delivers: the call answers its own commit's outcome, the exception is
// written where nobody can be told of it, and the other commit loses
// nothing but that report's callback.
TEST_F(CommitTest, AnotherCommitsCallbackThatThrowsLeavesThisCommitItsOwnAnswer) {
    struct ThrowerCase {
        const char* name;
        bool otherSession;
        bool async;
    };
    const ThrowerCase cases[] = {
        {"another transaction of the session, synchronous", false, false},
        {"another transaction of the session, polled", false, true},
        {"a transaction of another session, synchronous", true, false},
        {"a transaction of another session, polled", true, true},
    };
    ScriptReportedServer();
    // Each commit's server queues its completing report.
    Hooks().Script<&IKvsTransaction::CommitWithReports>([this](LONG, ULONG_PTR, LONG report) {
        Queue(reinterpret_cast<NXTRNHDL_HDLS*>(static_cast<std::uintptr_t>(report)), 100, u"Saved",
              true, 1037);
        return S_OK;
    });
    for (const ThrowerCase& c : cases) {
        SCOPED_TRACE(c.name);
        const KCString suffix = KCString::FromInt(static_cast<LONG>(&c - cases));
        NXTRNHDL_HDLS* otherRoot = c.otherSession ? NewDispatchedRoot() : root_;
        NXTRNHDL_HDLS* other =
            NXStartTransaction_COM(otherRoot, 0, (KCString(u"Other") + suffix).c_str());
        NXTRNHDL_HDLS* own = NXStartTransaction_COM(root_, 0, (KCString(u"Own") + suffix).c_str());
        ASSERT_NE(other, nullptr);
        ASSERT_NE(own, nullptr);
        ASSERT_EQ(NXCommit_COM(other, NXCF_COMMIT, 1, &ThrowingProgress, 0), 0);
        ProgressLog::Clear();
        std::ostringstream console;
        KCSetConsoleSinkForTesting(&console);
        int code = 0;
        if (c.async) {
            ASSERT_EQ(NXCommit_COM(own, NXCF_COMMIT, 1, &KeepProgress, 0), 0);
            int finished = 0;
            EXPECT_NO_THROW(finished = NXAsyncCommitIsFinished_COM(own));
            EXPECT_EQ(finished, 1);
            code = NXGetAsyncCommitReturnCode_COM(own);
        } else {
            EXPECT_NO_THROW(code = NXCommit_COM(own, NXCF_COMMIT, 0, &KeepProgress, 0));
        }
        KCSetConsoleSinkForTesting(nullptr);
        EXPECT_EQ(code, 1037);
        EXPECT_FALSE(Alive(own));
        EXPECT_NE(console.str().find("progress gave up"), std::string::npos) << console.str();
        // Both callbacks heard their completing reports.
        const std::vector<Progress> reports = ProgressLog::Reports();
        ASSERT_EQ(reports.size(), 2u);
        EXPECT_EQ(reports[0].last, reinterpret_cast<UserWord>(other));
        EXPECT_EQ(reports[1].last, reinterpret_cast<UserWord>(own));
        // The other commit ended as its server told.
        EXPECT_EQ(NXAsyncCommitIsFinished_COM(other), 1);
        EXPECT_EQ(NXGetAsyncCommitReturnCode_COM(other), 1037);
        EXPECT_FALSE(Alive(other));
    }
}

TEST_F(CommitTest, NoCallbackRunsOnceItsCommitHasReturned) {
    ScriptReportedServer();
    std::atomic<bool> stop{false};
    const auto handleWord = static_cast<LONG>(reinterpret_cast<std::uintptr_t>(child_));
    // Reports keep arriving on another thread while the commit ends.
    std::thread reporter([&] {
        VS_TransactionReport progress{};
        progress.percent = 10;
        while (!stop.load()) {
            if (KCSmartPtr<APITransaction_COM> target = Object(
                    reinterpret_cast<NXTRNHDL_HDLS*>(static_cast<std::uintptr_t>(handleWord)))) {
                target->OnReport(progress);
            }
        }
    });
    for (int i = 0; i < 50; ++i) {
        callReturned = false;
        ASSERT_EQ(NXCommit_COM(child_, NXCF_COMMIT, 1, &KeepProgress, 0), 0);
        Queue(child_, 100, u"Restarted", true, 1038);
        dispatcher_->FlushQueue();
        ASSERT_EQ(NXAsyncCommitIsFinished_COM(child_), 1);
        callReturned = true;
    }
    stop = true;
    reporter.join();
    EXPECT_EQ(lateCalls.load(), 0);
}

// Two reports of one commit on two threads, and a release on a third: the
// first report's callback holds on until the test lets it go, the second's
// until the release has returned.
struct ReleaseRace {
    static constexpr SHORT kFirst = 10;
    static constexpr SHORT kSecond = 50;

    std::mutex lock;
    std::condition_variable changed;
    bool firstEntered = false;
    bool firstOpen = false;
    bool secondEntered = false;
    bool released = false;
    bool secondSawTheRelease = false;

    void Reset() {
        std::lock_guard hold(lock);
        firstEntered = firstOpen = secondEntered = released = secondSawTheRelease = false;
    }
    bool Await(const bool& what) {
        std::unique_lock hold(lock);
        return changed.wait_for(hold, kGuard, [&] { return what; });
    }
    void Set(bool& what) {
        std::lock_guard hold(lock);
        what = true;
        changed.notify_all();
    }
};
ReleaseRace releaseRace;

void RacingProgress(SHORT percent, const NXChar*, INT, UserWord) {
    if (percent == ReleaseRace::kFirst) {
        releaseRace.Set(releaseRace.firstEntered);
        releaseRace.Await(releaseRace.firstOpen);
    } else if (percent == ReleaseRace::kSecond) {
        releaseRace.Set(releaseRace.secondEntered);
        const bool released = releaseRace.Await(releaseRace.released);
        std::lock_guard hold(releaseRace.lock);
        releaseRace.secondSawTheRelease = released;
    }
}

// A release waits for the callback that runs as it begins, and not for one
// that begins after it, which may itself wait for the release to return.
TEST_F(CommitTest, AReleaseWaitsForNoCallbackThatBeginsAfterIt) {
    releaseRace.Reset();
    ScriptReportedServer();
    const KCSmartPtr<APITransaction_COM> transaction = Object(child_);
    ASSERT_EQ(NXCommit_COM(child_, NXCF_COMMIT, 1, &RacingProgress, 0), 0);
    const auto report = [&transaction](SHORT percent, bool complete) {
        VS_TransactionReport told{};
        told.percent = percent;
        told.text = const_cast<OLECHAR*>(u"Saving");
        told.complete = complete ? 1 : 0;
        transaction->OnReport(told);
    };
    std::thread first([&] { report(ReleaseRace::kFirst, false); });
    ASSERT_TRUE(releaseRace.Await(releaseRace.firstEntered));
    int answer = -99;
    std::thread releasing([&] {
        answer = NXReleaseTransaction_COM(child_);
        releaseRace.Set(releaseRace.released);
    });
    // The release has begun once a commit of the transaction is refused as
    // for one that is going, where the running commit refused it with -10.
    const auto until = std::chrono::steady_clock::now() + kGuard;
    int refused = 0;
    while ((refused = NXCommit_COM(child_, NXCF_COMMIT, 0, nullptr, 0)) == -10 &&
           std::chrono::steady_clock::now() < until) {
        std::this_thread::yield();
    }
    EXPECT_EQ(refused, -3);
    std::thread second([&] { report(ReleaseRace::kSecond, false); });
    EXPECT_TRUE(releaseRace.Await(releaseRace.secondEntered));
    releaseRace.Set(releaseRace.firstOpen);
    first.join();
    releasing.join();
    second.join();
    EXPECT_EQ(answer, 0);
    EXPECT_TRUE(releaseRace.secondSawTheRelease);
    // The handle goes once the completing report has been delivered.
    EXPECT_NE(NXGetTransactionSession_COM(child_), nullptr);
    report(100, true);
    EXPECT_EQ(NXGetTransactionSession_COM(child_), nullptr);
}

// A commit refused because another commit of its transaction runs never
// counts as running: a release that another thread makes meanwhile takes
// the transaction, whichever moment of the refused calls it meets.
TEST_F(CommitTest, ACommitRefusedWhileAnotherRunsLeavesAReleaseItsTransaction) {
    ScriptReportedServer();
    for (int round = 0; round < 50; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        NXTRNHDL_HDLS* transaction = NXStartTransaction_COM(root_, 0, nullptr);
        ASSERT_NE(transaction, nullptr);
        const KCSmartPtr<APITransaction_COM> object = Object(transaction);
        ASSERT_EQ(NXCommit_COM(transaction, NXCF_COMMIT, 1, &KeepProgress, 0), 0);
        std::atomic<bool> stop{false};
        std::atomic<int> refused{0};
        std::thread committing([&] {
            CoInitializeEx(nullptr, COINIT_MULTITHREADED);
            while (!stop.load()) {
                if (NXCommit_COM(transaction, NXCF_COMMIT, 0, nullptr, 0) == -10) {
                    ++refused;
                }
            }
            CoUninitialize();
        });
        while (refused.load() == 0) {
            std::this_thread::yield();
        }
        EXPECT_EQ(NXReleaseTransaction_COM(transaction), 0);
        stop = true;
        committing.join();
        // The handle goes with the commit's completing report.
        VS_TransactionReport done{};
        done.complete = 1;
        object->OnReport(done);
        EXPECT_EQ(NXGetTransactionSession_COM(transaction), nullptr);
        if (HasFailure()) {
            return;
        }
    }
}

TEST_F(CommitTest, WithTheCallLogOnEachReportIsACallAroundTheCallback) {
    const std::filesystem::path log = std::filesystem::temp_directory_path() /
                                      ("commit-test-" + std::to_string(::getpid()) + ".log");
    std::filesystem::remove(log);
    NXResetCallLogForTesting();
    glbLogFileName = KCString::FromUTF8(log.string());
    // The text reaches the log and the callback wide in either string mode.
    NXUseWideStrings(0);
    ScriptReportedServer();
    ASSERT_EQ(NXCommit_COM(child_, NXCF_COMMIT, 1, &KeepProgress, 0), 0);
    Queue(child_, 40, u"Saving", false);
    Queue(child_, 100, u"Saved", true);
    DispatchElsewhere();
    ASSERT_EQ(NXAsyncCommitIsFinished_COM(child_), 1);
    // Without a callback a report writes nothing.
    Queue(child_, 100, u"Unheard", true);
    DispatchElsewhere();
    glbLogFileName = KCString();
    NXUseWideStrings(1);
    NXResetCallLogForTesting();

    std::ifstream in(log, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    std::filesystem::remove(log);
    const std::string expected =
        "__Progression__(percent=40, textP=\"Saving\", complete=0)\n \n"
        "__Progression__(percent=100, textP=\"Saved\", complete=1)\n \n";
    const std::string written = text.str();
    ASSERT_GE(written.size(), expected.size());
    // After the banner.
    EXPECT_EQ(written.substr(written.size() - expected.size()), expected);
    EXPECT_EQ(ProgressLog::Reports().size(), 2u);
    EXPECT_EQ(ProgressLog::Reports()[0].text, u"Saving");
}

}  // namespace
}  // namespace transactiontest
