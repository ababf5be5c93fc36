// A session's transactions end to end: a session logged in to the face
// (pushed to and polling), whose commits the store runs and whose progress
// reports come back from the face through the session's notification road,
// and whose links are ended by class through the session's catalogue.
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "InProcessServer.h"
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
    std::vector<Progress> reports;
};
Heard heard;

void KeepProgress(SHORT percent, const NXChar*, INT complete, UserWord last) {
    std::lock_guard hold(heard.lock);
    heard.reports.push_back({percent, complete, last});
}

class SessionTransactionTest : public ServerTest, public ::testing::WithParamInterface<bool> {
  protected:
    void SetUp() override {
        CatchEvents();
        {
            std::lock_guard hold(heard.lock);
            heard.reports.clear();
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
    // the server gave when it finished.
    EXPECT_EQ(NXSetDescription_COM(child_, u"late"), -3);
    UINT count = 0;
    const ErrorInfo* errors = NXGetLastErrors_COM(child_, &count);
    ASSERT_EQ(count, 1u);
    EXPECT_EQ(errors[0].code, refused);
    EXPECT_EQ(NXHasErrors_COM(child_), 1);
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
    // Not a class of the session: the server is asked without a table.
    EXPECT_EQ(NXDestroyAllLinks_COM(unlinking, u"Nothing", u"members"), 9011);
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

// A synchronous commit with a callback whose wait the test ends after the
// bound when it cannot end by itself; `end` ends it.
int CommitOnItsOwnThread(NXTRNHDL_HDLS* transaction, const std::function<void()>& end,
                         bool& ended) {
    return transactiontest::CommitOnItsOwnThread(
        [transaction] { return NXCommit_COM(transaction, NXCF_COMMIT, 0, &KeepProgress, 0); }, end,
        ended);
}

class ShortProbes {
  public:
    ShortProbes() { APITransaction_COM::SetCommitProbeInterval(std::chrono::milliseconds(20)); }
    ~ShortProbes() { APITransaction_COM::SetCommitProbeInterval(std::chrono::milliseconds(1000)); }
};

TEST_P(SessionTransactionTest, ASynchronousCommitDeliversItsReportsWhenNoDispatcherThreadDoes) {
    const ShortProbes probes;
    // While the hold lasts no dispatcher thread delivers, as when a callback
    // that threw there has ended its loop.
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
    const auto completing = [](NXTRNHDL_HDLS* transaction) {
        return [transaction] {
            VS_TransactionReport done{};
            done.complete = 1;
            done.result1 = -99;
            GetAPIObject<APITransaction_COM>(transaction)->OnReport(done);
        };
    };

    NXTRNHDL_HDLS* linking = NXStartTransaction_COM(NXGetRootTrn_COM(stopped), 0, u"Linking");
    ASSERT_EQ(NXCreateNewLink_COM(linking, 10, u"members", 2), 0);
    bool ended = false;
    EXPECT_EQ(CommitOnItsOwnThread(linking, completing(linking), ended), 0);
    EXPECT_TRUE(ended);
    EXPECT_EQ(Committed(u"SELECT project, person FROM Membership"), u"10\t2");
    EXPECT_EQ(NXSetDescription_COM(linking, u"late"), -3);

    // An open subtransaction makes the store refuse the commit.
    NXTRNHDL_HDLS* refused = NXStartTransaction_COM(NXGetRootTrn_COM(stopped), 0, u"Refused");
    ASSERT_NE(NXStartTransaction_COM(refused, 0, u"Under"), nullptr);
    EXPECT_EQ(CommitOnItsOwnThread(refused, completing(refused), ended), 9015);
    EXPECT_TRUE(ended);
    UINT count = 0;
    const ErrorInfo* errors = NXGetLastErrors_COM(refused, &count);
    ASSERT_EQ(count, 1u);
    EXPECT_EQ(errors[0].code, 9015);
    EXPECT_TRUE(Reports().empty());
    NXReleaseSession_COM(stopped);
}

INSTANTIATE_TEST_SUITE_P(Pull, PollerStoppedTest, ::testing::Values(true));

}  // namespace
}  // namespace servertest
