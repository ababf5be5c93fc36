// A session's transactions end to end: a session logged in to the face
// (pushed to and polling), whose commits the store runs and whose progress
// reports come back from the face through the session's notification road,
// and whose links are ended by class through the session's catalogue.
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "InProcessServer.h"
#include "KCConsole.h"
#include "NXMiddlewareRows.h"
#include "ServerTesting.h"
#include "TransactionTesting.h"
#include "registry/Shared.h"

namespace servertest {
namespace {

using standin::dcom::InProcessServer;

struct Progress {
    SHORT percent;
    INT complete;
    UserWord last;
};

struct Heard {
    std::mutex lock;
    std::condition_variable changed;
    std::vector<Progress> reports;
    // The threads on which the sessions' events arrived.
    std::vector<std::thread::id> events;
};
Heard heard;

void KeepProgress(SHORT percent, const NXChar*, INT complete, UserWord last) {
    {
        std::lock_guard hold(heard.lock);
        heard.reports.push_back({percent, complete, last});
    }
    heard.changed.notify_all();
}

// A user's progress callback that gives up at every report.
void ThrowingProgress(SHORT percent, const NXChar* text, INT complete, UserWord last) {
    KeepProgress(percent, text, complete, last);
    throw std::runtime_error("progress gave up");
}

void KeepEventThread(NXEvent*, UserWord) {
    {
        std::lock_guard hold(heard.lock);
        heard.events.push_back(std::this_thread::get_id());
    }
    heard.changed.notify_all();
}

// Only a guard against a hang: reports and events come within milliseconds.
constexpr auto kGuard = std::chrono::seconds(5);

// True once `done` holds of what was heard.
template <class Done>
bool AwaitHeard(Done done) {
    std::unique_lock hold(heard.lock);
    return heard.changed.wait_for(hold, kGuard, [&] { return done(heard); });
}

class SessionTransactionTest : public ServerTest, public ::testing::WithParamInterface<bool> {
  protected:
    void SetUp() override {
        CatchEvents();
        {
            std::lock_guard hold(heard.lock);
            heard.reports.clear();
            heard.events.clear();
        }
        if (!GetParam()) {
            face_.Hooks().Withhold(IKvsDatabase4::Iid);
        }
        server_ = NXConnectServer_COM(u"", u"Vantrel");
        ASSERT_NE(server_, nullptr);
        const KCString logonForm = KCString(u"pw").Encrypt(nullptr, nullptr);
        session_ = NXCreateSession_COM(server_, u"ann", logonForm.c_str(), u"Main", nullptr, u"");
        ASSERT_NE(session_, nullptr);
        root_ = NXGetRootTrn_COM(session_);
        child_ = NXStartTransaction_COM(root_, 0, u"Work");
        ASSERT_NE(child_, nullptr);
        ASSERT_EQ(NXCreateNewLink_COM(child_, 10, u"members", 1), 0);
    }
    void TearDown() override {
        face_.Reports().Release();
        NXReleaseSession_COM(session_);
        Shared::Instance().Clear({ComHandleKind::Transaction, ComHandleKind::Session});
    }

    // What a login of the face's own reads in Root.
    std::u16string Committed(const char16_t* query) {
        com::Ptr<IKvsTransaction> root;
        com::Ptr<IKvsSession> reader = LogIn(&root);
        ComStringRetVal answer;
        EXPECT_EQ(root->ExecuteScript(query, answer.Out()), S_OK);
        return answer.Get() != nullptr ? std::u16string(answer.Get()) : u"";
    }

    static std::vector<Progress> Reports() {
        std::lock_guard hold(heard.lock);
        return heard.reports;
    }

    InProcessServer inProcess_{face_, u"Vantrel"};
    NXSERVER_HDLS* server_ = nullptr;
    NXSESSION_HDLS* session_ = nullptr;
    NXTRNHDL_HDLS* root_ = nullptr;
    NXTRNHDL_HDLS* child_ = nullptr;
};

TEST_P(SessionTransactionTest,
       AnAsynchronousCommitRefusesOthersUntilItsReportsArriveThenGivesTheirCode) {
    face_.Reports().Hold();
    ASSERT_EQ(NXCommit_COM(child_, NXCF_COMMIT, 1, &KeepProgress, 0xABC), 0);
    EXPECT_EQ(NXCommit_COM(child_, NXCF_COMMIT, 0, nullptr, 0), -10);
    EXPECT_EQ(NXGetAsyncCommitReturnCode_COM(child_), -2);
    EXPECT_EQ(NXAsyncCommitIsFinished_COM(child_), 0);
    EXPECT_TRUE(Reports().empty());

    face_.Reports().Release();
    const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (NXAsyncCommitIsFinished_COM(child_) == 0) {
        ASSERT_LT(std::chrono::steady_clock::now(), limit);
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    EXPECT_EQ(NXGetAsyncCommitReturnCode_COM(child_), 0);
    const std::vector<Progress> reports = Reports();
    ASSERT_EQ(reports.size(), 2u);
    EXPECT_EQ(reports[0].percent, 0);
    EXPECT_EQ(reports[0].complete, 0);
    EXPECT_EQ(reports[1].percent, 100);
    EXPECT_EQ(reports[1].complete, 1);
    for (const Progress& report : reports) {
        EXPECT_EQ(report.last, reinterpret_cast<UserWord>(child_));
    }
    EXPECT_EQ(Committed(u"SELECT project, person FROM Membership"), u"10\t1");
    // The commit ended the transaction.
    EXPECT_EQ(NXSetDescription_COM(child_, u"late"), -3);
}

TEST_P(SessionTransactionTest, ASynchronousCommitWithACallbackEndsWithItsCompletingCode) {
    // An open subtransaction makes the store refuse the commit.
    NXTRNHDL_HDLS* under = NXStartTransaction_COM(child_, 0, u"Under");
    ASSERT_NE(under, nullptr);
    const int refused = NXCommit_COM(child_, NXCF_COMMIT, 0, &KeepProgress, 0);
    EXPECT_EQ(refused, 9015);
    ASSERT_EQ(Reports().size(), 1u);
    EXPECT_EQ(Reports()[0].complete, 1);
    // The road ends the transaction as the others do, with the errors that
    // the server gave when it finished: what the commit found, as the plain
    // commit lists it, and an open subtransaction is no error of an object.
    EXPECT_EQ(NXSetDescription_COM(child_, u"late"), -3);
    UINT count = 0;
    NXGetLastErrors_COM(child_, &count);
    EXPECT_EQ(count, 0u);
    EXPECT_EQ(NXHasErrors_COM(child_), 0);
    EXPECT_EQ(Committed(u"SELECT COUNT(*) FROM Membership"), u"0");

    NXTRNHDL_HDLS* again = NXStartTransaction_COM(root_, 0, u"Again");
    ASSERT_EQ(NXCreateNewLink_COM(again, 10, u"members", 2), 0);
    EXPECT_EQ(NXCommit_COM(again, NXCF_FIRST_PHASE, 0, &KeepProgress, 0), 0);
    EXPECT_NE(NXSetDescription_COM(again, u"between the phases"), -3);
    EXPECT_EQ(NXCommit_COM(again, static_cast<NXCommitFlags>(3), 0, &KeepProgress, 0), 0);
    EXPECT_EQ(NXSetDescription_COM(again, u"late"), -3);
    EXPECT_EQ(Committed(u"SELECT project, person FROM Membership"), u"10\t2");
}

TEST_P(SessionTransactionTest, AllLinksOfAClassEndThroughItsTableAndAnUnknownClassAsksTheServer) {
    ASSERT_EQ(NXCommit_COM(child_, NXCF_COMMIT, 0, nullptr, 0), 0);
    ASSERT_EQ(Committed(u"SELECT COUNT(*) FROM Membership"), u"1");

    NXTRNHDL_HDLS* unlinking = NXStartTransaction_COM(root_, 0, u"Unlinking");
    face_.Hooks().ClearJournal();
    // Not a class of the session: the server is asked without a table, and
    // its refusal of the name is an invalid argument.
    EXPECT_EQ(NXDestroyAllLinks_COM(unlinking, u"Nothing", u"members"), -2);
    EXPECT_EQ(Calls("IKvsTransaction.UnlinkAll"), 1);
    // Classes are found without regard to case.
    EXPECT_EQ(NXDestroyAllLinks_COM(unlinking, u"project", u"members"), 0);
    ASSERT_EQ(NXCommit_COM(unlinking, NXCF_COMMIT, 0, nullptr, 0), 0);
    EXPECT_EQ(Committed(u"SELECT COUNT(*) FROM Membership"), u"0");
    // The commit ended the transaction.
    face_.Hooks().ClearJournal();
    EXPECT_EQ(NXDestroyAllLinks_COM(unlinking, u"Project", u"members"), -3);
    EXPECT_EQ(Calls("IKvsTransaction.UnlinkAll"), 0);
}

// The commit waits' probe interval for the life of the guard, then the
// usual second again, however the test leaves.
class ProbeInterval {
  public:
    explicit ProbeInterval(std::chrono::milliseconds interval) {
        APITransaction_COM::SetCommitProbeInterval(interval);
    }
    ~ProbeInterval() { APITransaction_COM::SetCommitProbeInterval(std::chrono::seconds(1)); }
    ProbeInterval(const ProbeInterval&) = delete;
    ProbeInterval& operator=(const ProbeInterval&) = delete;
};

class ShortProbes : public ProbeInterval {
  public:
    ShortProbes() : ProbeInterval(std::chrono::milliseconds(20)) {}
};

// What is written to the console stream while the guard lives.
class CapturedConsole {
  public:
    CapturedConsole() { KCSetConsoleSinkForTesting(&written_); }
    ~CapturedConsole() { KCSetConsoleSinkForTesting(nullptr); }
    CapturedConsole(const CapturedConsole&) = delete;
    CapturedConsole& operator=(const CapturedConsole&) = delete;

    std::string Text() const { return written_.str(); }
    // How often `line` was written.
    std::size_t Count(const std::string& line) const {
        const std::string text = Text();
        std::size_t count = 0;
        for (std::size_t at = text.find(line); at != std::string::npos;
             at = text.find(line, at + 1)) {
            ++count;
        }
        return count;
    }

  private:
    std::ostringstream written_;
};

// A synchronous commit with the callback `progress` whose wait the test
// ends after the bound when it cannot end by itself; `end` ends it.
int CommitOnItsOwnThread(NXTRNHDL_HDLS* transaction, const std::function<void()>& end, bool& ended,
                         NXProgressCallback progress = &KeepProgress) {
    return transactiontest::CommitOnItsOwnThread(
        [=] { return NXCommit_COM(transaction, NXCF_COMMIT, 0, progress, 0); }, end, ended);
}

// A completing report handed to `transaction` by the test itself, which ends
// a wait that nothing else would end.
std::function<void()> Completing(NXTRNHDL_HDLS* transaction, LONG code) {
    return [transaction, code] {
        VS_TransactionReport done{};
        done.complete = 1;
        done.result1 = code;
        GetAPIObject<APITransaction_COM>(transaction)->OnReport(done);
    };
}

// A progress callback that throws at each report, on the dispatcher's thread
// where the face's batch of a commit's reports arrives: the completing
// report behind it still arrives, the commit ends with its outcome, and the
// dispatcher goes on delivering the sessions' events.
TEST_P(SessionTransactionTest, AProgressCallbackThatThrowsLosesNoReportAndDeliveriesGoOn) {
    struct ThrowingCase {
        const char* name;
        bool async;
        LONG person;
    };
    const ThrowingCase cases[] = {{"synchronous", false, 1}, {"asynchronous", true, 2}};
    const CapturedConsole console;
    // Waits that never wake to flush on the caller's thread: only the
    // dispatcher's thread brings the reports.
    const ProbeInterval longProbes(std::chrono::hours(1));
    for (const ThrowingCase& c : cases) {
        SCOPED_TRACE(c.name);
        NXTRNHDL_HDLS* transaction = child_;
        if (c.async) {
            transaction = NXStartTransaction_COM(root_, 0, u"Async");
            ASSERT_NE(transaction, nullptr);
            ASSERT_EQ(NXCreateNewLink_COM(transaction, 10, u"members", c.person), 0);
        }
        {
            std::lock_guard hold(heard.lock);
            heard.reports.clear();
        }
        if (c.async) {
            ASSERT_EQ(NXCommit_COM(transaction, NXCF_COMMIT, 1, &ThrowingProgress, 0), 0);
            EXPECT_TRUE(AwaitHeard([](const Heard& h) { return h.reports.size() >= 2; }));
            EXPECT_EQ(NXAsyncCommitIsFinished_COM(transaction), 1);
            EXPECT_EQ(NXGetAsyncCommitReturnCode_COM(transaction), 0);
        } else {
            bool ended = false;
            EXPECT_EQ(CommitOnItsOwnThread(transaction, Completing(transaction, -99), ended,
                                           &ThrowingProgress),
                      0);
            EXPECT_TRUE(ended);
        }
        const std::vector<Progress> reports = Reports();
        ASSERT_EQ(reports.size(), 2u);
        EXPECT_EQ(reports[0].complete, 0);
        EXPECT_EQ(reports[1].complete, 1);
        EXPECT_EQ(NXSetDescription_COM(transaction, u"late"), -3);
    }
    EXPECT_EQ(Committed(u"SELECT project, person FROM Membership ORDER BY person"),
              u"10\t1\n10\t2");

    // A message posted to ann reaches this session, whose dispatcher the
    // callback threw at, and another session of the server (which shares
    // that dispatcher when pushed to), on their dispatchers' threads.
    const KCString logonForm = KCString(u"pw").Encrypt(nullptr, nullptr);
    NXSESSION_HDLS* other =
        NXCreateSession_COM(server_, u"ann", logonForm.c_str(), u"Main", nullptr, u"");
    NXSESSION_HDLS* poster =
        NXCreateSession_COM(server_, u"ann", logonForm.c_str(), u"Main", nullptr, u"");
    ASSERT_NE(other, nullptr);
    ASSERT_NE(poster, nullptr);
    NXRegisterEventCallback_COM(session_, &KeepEventThread, 0);
    NXRegisterEventCallback_COM(other, &KeepEventThread, 0);
    NXPostMessageToUser_COM(poster, 105, nullptr, 0, u"ann");
    EXPECT_TRUE(AwaitHeard([](const Heard& h) { return h.events.size() >= 2; }));
    std::vector<std::thread::id> threads;
    {
        std::lock_guard hold(heard.lock);
        threads = heard.events;
    }
    EXPECT_EQ(threads.size(), 2u);
    for (const std::thread::id& thread : threads) {
        EXPECT_NE(thread, std::this_thread::get_id());
    }
    NXReleaseSession_COM(other);
    NXReleaseSession_COM(poster);
    // Each report's exception was told where nobody could be told of it.
    EXPECT_EQ(console.Count("std::exception: progress gave up"), 4u) << console.Text();
}

TEST_P(SessionTransactionTest, ASynchronousCommitDeliversItsReportsWhenNoDispatcherThreadDoes) {
    const ShortProbes probes;
    // While the hold lasts no dispatcher thread delivers, as when none could
    // start.
    const NotificationDispatcher::ThreadHold hold;
    bool ended = false;
    const int code = CommitOnItsOwnThread(
        child_, [this] { GetAPIObject<APISession_COM>(session_)->ProcessWaitingNotifications(); },
        ended);
    EXPECT_TRUE(ended);
    EXPECT_EQ(code, 0);
    const std::vector<Progress> reports = Reports();
    ASSERT_FALSE(reports.empty());
    EXPECT_EQ(reports.back().complete, 1);
    EXPECT_EQ(Committed(u"SELECT project, person FROM Membership"), u"10\t1");
    EXPECT_EQ(NXSetDescription_COM(child_, u"late"), -3);
}

// The root lives as long as its session: a release of it is refused and
// ends nothing, however often it comes, and the transactions under the root
// go on.
TEST_P(SessionTransactionTest, TheRootOutlivesItsRelease) {
    EXPECT_EQ(NXReleaseTransaction_COM(root_), NXRC_INVALID_HANDLE);
    EXPECT_EQ(NXReleaseTransaction_COM(root_), NXRC_INVALID_HANDLE);
    EXPECT_EQ(NXGetRootTrn_COM(session_), root_);
    EXPECT_NE(NXGetTransactionName_COM(root_), nullptr);
    NXTRNHDL_HDLS* next = NXStartTransaction_COM(root_, 0, u"Next");
    ASSERT_NE(next, nullptr);
    ASSERT_EQ(NXCommit_COM(child_, NXCF_COMMIT, 0, nullptr, 0), 0);
    EXPECT_EQ(Committed(u"SELECT project, person FROM Membership"), u"10\t1");
    EXPECT_EQ(NXReleaseTransaction_COM(next), 0);
}

INSTANTIATE_TEST_SUITE_P(PullAndPush, SessionTransactionTest, ::testing::Bool());

class PollerStoppedTest : public SessionTransactionTest {};

// A session whose poller has stopped (its wait failed) hears no report any
// more: its commits end as the server tells.
TEST_P(PollerStoppedTest, ASynchronousCommitEndsAsTheServerTells) {
    const ShortProbes probes;
    face_.Hooks().Inject<&IKvsWaitForNotifications::WaitForNotifications>(E_FAIL);
    const KCString logonForm = KCString(u"pw").Encrypt(nullptr, nullptr);
    NXSESSION_HDLS* stopped =
        NXCreateSession_COM(server_, u"ann", logonForm.c_str(), u"Main", nullptr, u"");
    ASSERT_NE(stopped, nullptr);

    NXTRNHDL_HDLS* linking = NXStartTransaction_COM(NXGetRootTrn_COM(stopped), 0, u"Linking");
    ASSERT_EQ(NXCreateNewLink_COM(linking, 10, u"members", 2), 0);
    bool ended = false;
    EXPECT_EQ(CommitOnItsOwnThread(linking, Completing(linking, -99), ended), 0);
    EXPECT_TRUE(ended);
    EXPECT_EQ(Committed(u"SELECT project, person FROM Membership"), u"10\t2");
    EXPECT_EQ(NXSetDescription_COM(linking, u"late"), -3);

    // An open subtransaction makes the store refuse the commit.
    NXTRNHDL_HDLS* refused = NXStartTransaction_COM(NXGetRootTrn_COM(stopped), 0, u"Refused");
    ASSERT_NE(NXStartTransaction_COM(refused, 0, u"Under"), nullptr);
    // No record tells the refusal: the server's answer, with the commit's
    // finish, does.
    EXPECT_EQ(CommitOnItsOwnThread(refused, Completing(refused, -99), ended), 9015);
    EXPECT_TRUE(ended);
    UINT count = 0;
    NXGetLastErrors_COM(refused, &count);
    EXPECT_EQ(count, 0u);
    EXPECT_TRUE(Reports().empty());
    NXReleaseSession_COM(stopped);
}

INSTANTIATE_TEST_SUITE_P(Pull, PollerStoppedTest, ::testing::Values(true));

}  // namespace
}  // namespace servertest
