// The state of a service's calls as the server's reports change it, and the
// texts of the requests about a call.
#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <string>

#include "SQLCLIError.h"
#include "service/NXServiceCallText.h"
#include "service/NXServiceRun.h"

namespace {

KCSmartPtr<NXService> Service(bool withReturn) {
    KCSmartPtr<NXType> real(new NXType(3, KCString(u"Real"), SQLValueI::DOUBLE, NXFT_DOUBLE));
    return KCSmartPtr<NXService>(
        new NXService(KCString(u"S"), false, false, withReturn ? real : nullptr));
}

// The server reports a call ended before its return value has been read:
// it still runs for the caller until the call is finished.
TEST(ServiceRunTest, AnEndReportedBeforeTheReturnValueReadsAsRunning) {
    NXServiceRun run(Service(true));
    run.MakeCurrent();
    run.Prepared(false, nullptr);
    EXPECT_EQ(run.ReportedStatus(), NXSS_PREPARED);
    run.OnRunStatus(NXSS_RUNNING);
    EXPECT_EQ(run.ReportedStatus(), NXSS_RUNNING);
    run.OnRunStatus(NXSS_FINISHED);
    EXPECT_EQ(run.RunStatus(), NXSS_FINISHED);
    EXPECT_EQ(run.ReportedStatus(), NXSS_RUNNING);
    run.Finish();
    EXPECT_EQ(run.ReportedStatus(), NXSS_FINISHED);
    EXPECT_FALSE(run.IsCurrent());
    // A failure needs no return value.
    run.Prepared(false, nullptr);
    run.OnRunStatus(NXSS_FAILED);
    EXPECT_EQ(run.ReportedStatus(), NXSS_FAILED);
}

// Progress survives a new call until the server reports again; a call that
// reported none counts as done when it ends, one that could not start as
// not begun.
TEST(ServiceRunTest, TheProgressOfACallOutlivesIt) {
    NXServiceRun run(Service(false));
    EXPECT_EQ(run.Percentage(), -1);
    run.MakeCurrent();
    run.Prepared(false, nullptr);
    run.Finish();
    EXPECT_EQ(run.Percentage(), 100);

    run.MakeCurrent();
    run.Prepared(true, nullptr);
    EXPECT_EQ(run.Percentage(), 100);
    run.OnProgression(40, KCString(u"half"));
    run.OnLockStatus(static_cast<NXSvcLockStatus>(3), KCString(u"locked"));
    run.Finish();
    EXPECT_EQ(run.Percentage(), 40);
    EXPECT_EQ(run.CompletionText().AsUTF8(), "half");

    run.MakeCurrent();
    run.Prepared(false, nullptr);
    KCString lockText;
    EXPECT_EQ(run.LockStatus(lockText), 0);
    EXPECT_TRUE(lockText.empty());
    EXPECT_EQ(run.Percentage(), 40);
    run.Abandon(SQLErrorPtr(new SQLCLIError(4712, KCString(u"refused"), SQLErrorI::SEV_ERROR)));
    EXPECT_EQ(run.Percentage(), -1);
    EXPECT_EQ(run.CompletionText().AsUTF8(), "refused");
    EXPECT_EQ(run.ReportedStatus(), NXSS_FAILED);
    EXPECT_FALSE(run.IsCurrent());
}

// A thread that runs the call never waits for itself; another waits until
// the call is no longer current.
TEST(ServiceRunTest, OnlyAnotherThreadWaitsWhileTheCallIsCurrent) {
    NXServiceRun run(Service(false));
    run.MakeCurrent();
    run.WaitWhileCurrent();
    EXPECT_TRUE(run.IsCurrent());
    auto other = std::async(std::launch::async, [&run] { run.WaitWhileCurrent(); });
    EXPECT_EQ(other.wait_for(std::chrono::milliseconds(20)), std::future_status::timeout);
    run.Leave();
    EXPECT_EQ(other.wait_for(std::chrono::seconds(5)), std::future_status::ready);
}

TEST(ServiceTextTest, NamesAreWrittenAsLiteralsAndNumbersInDecimal) {
    EXPECT_EQ(NXReturnValueText(-7).AsUTF8(), "CALL GetServiceReturnValue( ServiceNo: -7 )");
    EXPECT_EQ(NXKillServiceText(KCString(u"My \"Db\""), KCString(u"host:12:3")).AsUTF8(),
              "CALL KillService( DatabaseName: \"My \"\"Db\"\"\", TrnName: \"host:12:3\" )");
    // Long names are sent whole.
    const KCString longName(std::u16string(600, u'n'));
    EXPECT_EQ(NXKillServiceText(longName, longName).view().size(),
              std::u16string_view(u"CALL KillService( DatabaseName: \"\", TrnName: \"\" )").size() +
                  1200);
}

}  // namespace
