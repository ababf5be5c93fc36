// Service calls as the stand-in runs them: their progress, status, lock
// status and return values, the queue of non-blocking calls behind the one
// that runs, kills over a connection of their own, releases that meet a
// call, and what the transaction does when a call cannot start or its
// connection goes.
#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <string>
#include <vector>

#include "NXApi.h"
#include "SQLCLIProtocol.h"
#include "StandinErrors.h"
#include "WinServices.h"
#include "service/NXSERVICEImpl.h"
#include "testing/ServiceFixture.h"
#include "testing/TestDoubles.h"
#include "transaction/NXTRNHDLImpl.h"

namespace {

using sqlmwtest::Api;
using sqlmwtest::IntField;
using sqlmwtest::ScalarArg;
using sqlmwtest::ServiceTest;
using sqlmwtest::Steps;
using sqlmwtest::Text;
using Strings = std::vector<std::string>;

constexpr char kRepriceCall[] =
    "CALL NONBLOCKING {:TrnName}.[Reprice](\"percent\": 1) OPTIONS PROGRESSION @T";
constexpr char kPurgeCall[] = "CALL NONBLOCKING {:TrnName}.[Purge]() OPTIONS PROGRESSION @T";

// A call that runs until it is killed.
standin::ServiceScript UntilKilled(std::vector<LONG> percents = {}) {
    standin::ServiceScript script = Steps(std::move(percents));
    script.untilKilled = true;
    return script;
}

// A call that fails; it would have returned a value like `returned`.
standin::ServiceScript Failing(LONG code, SQLValue returned) {
    standin::ServiceScript script = Steps({}, 1, returned);
    script.failure = {code, 0, KCString(u"failed ") + KCString::FromInt(code), {}};
    return script;
}

// Reprice's one mandatory argument.
const SvcArgVal kPercent[] = {ScalarArg(NXFT_INT, IntField(1))};

class ServiceRunsTest : public ServiceTest {
  protected:
    void SetUp() override {
        ServiceTest::SetUp();
        transaction_ = Start(Root(), "T");
        ASSERT_NE(transaction_, nullptr);
        // The catalogue is there before the tests read what they sent.
        ASSERT_TRUE(Server().DownloadServices());
        Standin().Log().Clear();
    }
    void TearDown() override {
        NXTrnWorker::FailStartsForTesting(0);
        ServiceTest::TearDown();
    }

    // The texts of the requests executed directly since the log was last
    // cleared.
    Strings Direct() {
        Strings texts;
        for (const standin::Request& request : Requests(MsgExecute)) {
            texts.push_back(request.text.AsUTF8());
        }
        return texts;
    }

    NXTRNHDL_HDLS* transaction_ = nullptr;
};

// A non-blocking call reports its progress as it goes; once it has ended,
// its last progress, lock status and return value stay with the handle.
TEST_F(ServiceRunsTest, ANonBlockingCallReportsItsProgressThenItsReturnValue) {
    standin::ServiceScript script = Steps({30, 70}, 5, SQLValue(12.5));
    script.steps.insert(script.steps.begin() + 1,
                        standin::ServiceStep{5, -1, KCString(), 4, KCString(u"waiting for Order")});
    Script(u"Reprice", script);
    NXSERVICE_HDLS* service = Make(transaction_, "Reprice");
    ASSERT_EQ(NXStartService(service, kPercent, 1), 0);

    std::vector<SHORT> seen;
    NXSvcStatus status = NXSS_PREPARED;
    while (status != NXSS_FINISHED && status != NXSS_FAILED) {
        status = NXGetServiceStatus(service);
        const SHORT percentage = NXGetCompletionPercentage(service);
        if (seen.empty() || seen.back() != percentage) {
            seen.push_back(percentage);
        }
    }
    EXPECT_EQ(status, NXSS_FINISHED);
    // Whatever was seen of the progress came in the server's order.
    std::vector<SHORT> expected = {0, 30, 70};
    for (SHORT percentage : seen) {
        while (!expected.empty() && expected.front() != percentage) {
            expected.erase(expected.begin());
        }
        EXPECT_FALSE(expected.empty()) << "seen " << percentage;
    }
    EXPECT_EQ(NXGetCompletionPercentage(service), 70);
    EXPECT_EQ(Text(NXGetLastCompletionText(service)), "step 2");
    NXSvcLockStatus lock{};
    EXPECT_EQ(Text(NXGetLockStatusInfo(service, &lock)), "waiting for Order");
    EXPECT_EQ(lock, 4);
    const SvcArgVal* returned = NXGetServiceReturnValue(service);
    ASSERT_NE(returned, nullptr);
    EXPECT_EQ(returned->isArray, 0);
    EXPECT_EQ(returned->scalar.type, NXFT_DOUBLE);
    EXPECT_EQ(returned->scalar.value.doubleValue, 12.5);
    EXPECT_EQ(Calls(), Strings{kRepriceCall});
    EXPECT_EQ(Direct(), Strings{"CALL GetServiceReturnValue( ServiceNo: 1 )"});
}

// The server reports the end of a non-blocking call before the call has
// read its return value: until it has, the caller sees it running.
TEST_F(ServiceRunsTest, AnEndReportedBeforeTheReturnValueIsReadReadsAsRunning) {
    std::promise<void> arrived;
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    standin::Statement held;
    held.columns = {{u"ReturnValue", SQLValueI::KCSTRING}};
    held.handler = [&](const standin::Call&) {
        arrived.set_value();
        released.wait();
        standin::Reply reply;
        reply.rows = {{sqlmwtest::TextValue(u"3.5")}};
        return reply;
    };
    Engine().Register(u"CALL GetServiceReturnValue( ServiceNo: 1 )", held);
    NXSERVICE_HDLS* service = Make(transaction_, "Reprice");
    ASSERT_EQ(NXStartService(service, kPercent, 1), 0);
    ASSERT_EQ(arrived.get_future().wait_for(std::chrono::seconds(5)), std::future_status::ready);
    // The status as the next NXGetServiceStatus would answer it; asking the
    // API itself would wait for the connection that reads the value.
    const NXServiceRun& run = *NXSERVICEImpl::FromHandle(service)->Run();
    EXPECT_EQ(run.RunStatus(), NXSS_FINISHED);
    EXPECT_EQ(run.ReportedStatus(), NXSS_RUNNING);
    release.set_value();
    EXPECT_EQ(WaitForEnd(service), NXSS_FINISHED);
    EXPECT_EQ(NXGetServiceReturnValue(service)->scalar.value.doubleValue, 3.5);
}

// A blocking call has ended when its start returns; its reply carries its
// return value, and a call that reported no progress counts as done.
TEST_F(ServiceRunsTest, ABlockingCallReturnsWithItsValue) {
    Script(u"Count", Steps({}, 1, SQLValue::Of<SQLValueI::LONG>(42)));
    NXSERVICE_HDLS* service = Make(transaction_, "Count");
    EXPECT_EQ(NXStartService(service, nullptr, 0), 0);
    EXPECT_EQ(NXGetServiceStatus(service), NXSS_FINISHED);
    EXPECT_EQ(NXGetCompletionPercentage(service), 100);
    const SvcArgVal* returned = NXGetServiceReturnValue(service);
    ASSERT_NE(returned, nullptr);
    EXPECT_EQ(returned->scalar.type, NXFT_INT);
    EXPECT_EQ(returned->scalar.value.intValue, 42);
    EXPECT_EQ(Direct(), Strings{});
}

// A call that the server fails ends with status 3 and no return value is
// asked for; a blocking one answers the server's code.
TEST_F(ServiceRunsTest, ACallThatFailsEndsFailedWithoutAReturnValue) {
    struct Case {
        const char16_t* service;
        const SvcArgVal* args;
        UINT count;
        SQLValue returned;
        int started;
    };
    const std::vector<Case> cases = {
        {u"Reprice", kPercent, 1, SQLValue(1.0), 0},
        {u"Count", nullptr, 0, SQLValue::Of<SQLValueI::LONG>(1), 4711},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(KCString(c.service).AsUTF8());
        Script(c.service, Failing(4711, c.returned));
        // Each in a transaction of its own: the status tells of the end
        // before the worker has let go of the transaction.
        NXTRNHDL_HDLS* transaction = Start(Root(), KCString(c.service).AsUTF8().c_str());
        NXSERVICE_HDLS* service = Make(transaction, KCString(c.service).AsUTF8().c_str());
        Standin().Log().Clear();
        EXPECT_EQ(NXStartService(service, c.args, c.count), c.started);
        EXPECT_EQ(WaitForEnd(service), NXSS_FAILED);
        EXPECT_EQ(Direct(), Strings{});
        const SvcArgVal* returned = NXGetServiceReturnValue(service);
        ASSERT_NE(returned, nullptr);
        EXPECT_EQ(returned->scalar.type, NXFT_NULL);
    }
}

// The second of two non-blocking starts returns at once and runs after the
// first, on the first's worker: it needs no thread of its own.  A blocking
// start meanwhile is refused.
TEST_F(ServiceRunsTest, TwoNonBlockingStartsRunOneAfterTheOtherOnOneWorker) {
    Script(u"Purge", UntilKilled());
    Script(u"Reprice", Steps({50}, 1, SQLValue(2.5)));
    NXSERVICE_HDLS* first = Make(transaction_, "Purge");
    NXSERVICE_HDLS* second = Make(transaction_, "Reprice");
    NXSERVICE_HDLS* blocking = Make(transaction_, "Count");
    ASSERT_EQ(NXStartService(first, nullptr, 0), 0);
    EXPECT_EQ(NXGetServiceStatus(first), NXSS_RUNNING);

    NXTrnWorker::FailStartsForTesting(1);
    EXPECT_EQ(NXStartService(second, kPercent, 1), 0);
    EXPECT_EQ(NXGetServiceStatus(second), NXSS_PREPARED);
    EXPECT_EQ(NXStartService(blocking, nullptr, 0), -10);
    EXPECT_EQ(Calls(), Strings{kPurgeCall});

    EXPECT_EQ(NXKillService(first), 0);
    EXPECT_EQ(WaitForEnd(second), NXSS_FINISHED);
    EXPECT_EQ(NXGetServiceStatus(first), NXSS_FAILED);
    EXPECT_EQ(Calls(), (Strings{kPurgeCall, kRepriceCall}));
    EXPECT_EQ(NXGetServiceReturnValue(second)->scalar.value.doubleValue, 2.5);
}

// The kill travels over a connection of its own, without a database, which
// goes with the kill; the caller of the blocking call hears of it.
TEST_F(ServiceRunsTest, AKillStopsABlockingCallAndItsCallerLearnsIt) {
    Script(u"Archive", UntilKilled());
    NXSERVICE_HDLS* service = Make(transaction_, "Archive");
    auto started =
        std::async(std::launch::async, [&] { return NXStartService(service, nullptr, 0); });
    ASSERT_TRUE(Standin().Services().WaitUntilRunning(u"T", 5000));
    Standin().Log().Clear();
    EXPECT_EQ(NXKillService(service), 0);
    EXPECT_EQ(started.get(), standin::kErrorServiceKilled);
    EXPECT_EQ(NXGetServiceStatus(service), NXSS_FAILED);

    const std::vector<standin::Request> logons = Requests(MsgLogon);
    ASSERT_EQ(logons.size(), 1u);
    EXPECT_EQ(logons[0].text.AsUTF8(), "*");
    EXPECT_EQ(Direct(), Strings{"CALL KillService( DatabaseName: \"Demo\", TrnName: \"T\" )"});
    EXPECT_EQ(Impl(session_).KillConnection(), nullptr);
    EXPECT_TRUE(Standin().Log().WaitFor(
        [](const std::vector<standin::Request>& requests) {
            return std::any_of(requests.begin(), requests.end(),
                               [](const standin::Request& r) { return r.code == MsgLogoff; });
        },
        30000));
}

TEST_F(ServiceRunsTest, AKillWithNothingRunningAnswersTheServersCode) {
    NXSERVICE_HDLS* service = Make(transaction_, "Reprice");
    sqlmwtest::EventRecorder events;
    NXRegisterEventCallback(session_, &sqlmwtest::EventRecorder::Callback, events.Word());
    EXPECT_EQ(NXKillService(service), standin::kErrorNoServiceRun);
    // Only communication errors become events.
    EXPECT_TRUE(events.Events().empty());
    NXRegisterEventCallback(session_, nullptr, 0);
    EXPECT_EQ(Impl(session_).KillConnection(), nullptr);
}

// While no connection can be had, the kill checks the session's own with a
// probe; it ends with the probe's failure, or with the connection's failure
// once the connection's time-out has passed.
TEST_F(ServiceRunsTest, AKillThatCannotConnectGivesUpAfterTheTimeOut) {
    static std::atomic<DWORD> clock{0};
    NXSERVICE_HDLS* service = Make(transaction_, "Reprice");
    Standin().RefuseConnections(standin::StandinServer::Port::kDaemon, true);
    // Each look at the clock moves it on six seconds: the fixture's time-out
    // of thirty seconds passes after a few attempts.
    win::SetTickSourceForTesting([] { return clock.fetch_add(6000); });
    Standin().Log().Clear();
    const int code = NXKillService(service);
    win::SetTickSourceForTesting(nullptr);
    EXPECT_GE(code, 6200);
    EXPECT_LT(code, 6300);
    std::size_t probes = 0;
    for (const std::string& text : Direct()) {
        probes += text == "1+1" ? 1 : 0;
    }
    EXPECT_GE(probes, 1u);
    EXPECT_LE(probes, 6u);

    // A probe that fails ends the kill at once with its code.
    Engine().Register(u"1+1", sqlmwtest::Failing(4713));
    Standin().Log().Clear();
    EXPECT_EQ(NXKillService(service), 4713);
    EXPECT_EQ(Direct(), Strings{"1+1"});
    Standin().RefuseConnections(standin::StandinServer::Port::kDaemon, false);
}

// A queued call whose handle goes before its turn never runs; the worker
// goes on with what is left.
TEST_F(ServiceRunsTest, AQueuedCallReleasedBeforeItsTurnNeverRuns) {
    Script(u"Purge", UntilKilled());
    NXSERVICE_HDLS* first = Make(transaction_, "Purge");
    NXSERVICE_HDLS* released = Make(transaction_, "Reprice");
    NXSERVICE_HDLS* kept = Make(transaction_, "Count");
    ASSERT_EQ(NXStartService(first, nullptr, 0), 0);
    ASSERT_EQ(NXStartService(released, kPercent, 1), 0);
    // Started blocking while a call runs, a blocking service is refused.
    ASSERT_EQ(NXStartService(kept, nullptr, 0), -10);
    EXPECT_EQ(NXReleaseService(released), 0);
    EXPECT_EQ(NXKillService(first), 0);
    EXPECT_EQ(WaitForEnd(first), NXSS_FAILED);
    EXPECT_EQ(NXReleaseTransaction(transaction_), 0);
    EXPECT_EQ(Calls(), Strings{kPurgeCall});
}

// Releasing a service whose call runs waits for that call to end; releasing
// the transaction waits for the call that runs on its worker, and what
// waits in the queue then never starts.
TEST_F(ServiceRunsTest, ReleasesWaitForTheCallThatRuns) {
    Script(u"Reprice", Steps({50, 100}, 20, SQLValue(1.0)));
    NXSERVICE_HDLS* running = Make(transaction_, "Reprice");
    NXSERVICE_HDLS* next = Make(transaction_, "Reprice");
    ASSERT_EQ(NXStartService(running, kPercent, 1), 0);
    ASSERT_EQ(NXStartService(next, kPercent, 1), 0);
    EXPECT_EQ(NXReleaseService(running), 0);
    // The call had ended, its return value read, when the release returned.
    Strings direct = Direct();
    ASSERT_FALSE(direct.empty());
    EXPECT_EQ(direct[0], "CALL GetServiceReturnValue( ServiceNo: 1 )");
    // The next call had taken the worker by then: it runs to its end.
    EXPECT_EQ(NXReleaseTransaction(transaction_), 0);
    EXPECT_EQ(Calls(), (Strings{kRepriceCall, kRepriceCall}));

    NXTRNHDL_HDLS* other = Start(Root(), "U");
    NXSERVICE_HDLS* busy = Make(other, "Reprice");
    NXSERVICE_HDLS* queued = Make(other, "Reprice");
    ASSERT_EQ(NXStartService(busy, kPercent, 1), 0);
    ASSERT_EQ(NXStartService(queued, kPercent, 1), 0);
    Standin().Log().Clear();
    EXPECT_EQ(NXReleaseTransaction(other), 0);
    direct = Direct();
    ASSERT_FALSE(direct.empty());
    EXPECT_EQ(direct[0], "CALL GetServiceReturnValue( ServiceNo: 3 )");
    EXPECT_FALSE(Standin().Services().WaitUntilRunning(u"U", 0));
    // Both handles went with their transaction.
    EXPECT_EQ(NXReleaseService(busy), -3);
    EXPECT_EQ(NXReleaseService(queued), -3);
}

// A call whose preparation the server refuses answers the refusal and
// leaves the transaction free; a queued one that is refused ends failed
// with the refusal's text, and the queue goes on.
TEST_F(ServiceRunsTest, ARefusedPreparationLeavesTheTransactionFree) {
    standin::Statement refused;
    refused.prepareError = {4712, 0, KCString(u"no such class"), {}};
    Engine().Register(u"CALL NONBLOCKING {:TrnName}.[Reprice](\"percent\": 1) OPTIONS PROGRESSION",
                      refused);
    NXSERVICE_HDLS* reprice = Make(transaction_, "Reprice");
    NXSERVICE_HDLS* count = Make(transaction_, "Count");
    EXPECT_EQ(NXStartService(reprice, kPercent, 1), 4712);
    EXPECT_EQ(NXStartService(count, nullptr, 0), 0);

    Script(u"Purge", UntilKilled());
    NXSERVICE_HDLS* first = Make(transaction_, "Purge");
    ASSERT_EQ(NXStartService(first, nullptr, 0), 0);
    ASSERT_EQ(NXStartService(reprice, kPercent, 1), 0);
    const SvcArgVal percentTwo[] = {ScalarArg(NXFT_INT, IntField(2))};
    NXSERVICE_HDLS* after = Make(transaction_, "Reprice");
    ASSERT_EQ(NXStartService(after, percentTwo, 1), 0);
    EXPECT_EQ(NXKillService(first), 0);
    EXPECT_EQ(WaitForEnd(after), NXSS_FINISHED);
    EXPECT_EQ(NXGetServiceStatus(reprice), NXSS_FAILED);
    EXPECT_EQ(NXGetCompletionPercentage(reprice), 0);
    EXPECT_EQ(Text(NXGetLastCompletionText(reprice)), "no such class");
}

// A non-blocking call that the server refuses before it runs answers the
// refusal, which joins the transaction's errors, and ends failed.
TEST_F(ServiceRunsTest, ACallRefusedBeforeItRunsEndsFailed) {
    Engine().Register(u"CALL NONBLOCKING {:TrnName}.[Reprice](\"percent\": 1) OPTIONS PROGRESSION",
                      sqlmwtest::Failing(4714));
    NXSERVICE_HDLS* service = Make(transaction_, "Reprice");
    EXPECT_EQ(NXStartService(service, kPercent, 1), 4714);
    EXPECT_EQ(WaitForEnd(service), NXSS_FAILED);
    UINT count = 0;
    const ErrorInfo* errors = NXGetLastErrors(transaction_, &count);
    ASSERT_EQ(count, 1u);
    EXPECT_EQ(errors[0].code, 4714);
    EXPECT_EQ(errors[0].severity, 1);
    EXPECT_EQ(Direct(), Strings{});
}

// A call that cannot have its thread sends nothing and leaves the
// transaction free.
TEST_F(ServiceRunsTest, ACallWithoutAThreadLeavesTheTransactionFree) {
    NXSERVICE_HDLS* reprice = Make(transaction_, "Reprice");
    NXSERVICE_HDLS* count = Make(transaction_, "Count");
    NXTrnWorker::FailStartsForTesting(1);
    EXPECT_EQ(NXStartService(reprice, kPercent, 1), -2);
    EXPECT_EQ(Calls(), Strings{});
    EXPECT_EQ(NXStartService(count, nullptr, 0), 0);
    EXPECT_EQ(NXStartService(reprice, kPercent, 1), 0);
    EXPECT_EQ(WaitForEnd(reprice), NXSS_FINISHED);
}

// A non-blocking call waits for the server's word on it; when the
// connection goes meanwhile, the call ends with the connection's error, so
// that releasing its transaction does not wait for ever.
TEST_F(ServiceRunsTest, ACallWhoseConnectionGoesEnds) {
    Script(u"Purge", UntilKilled());
    NXSERVICE_HDLS* service = Make(transaction_, "Purge");
    ASSERT_EQ(NXStartService(service, nullptr, 0), 0);
    // The call's check of its connection is the next ping.
    Standin().Faults().DropConnectionAt(1, MsgPing);
    EXPECT_EQ(NXReleaseTransaction(transaction_), 0);
}

}  // namespace
