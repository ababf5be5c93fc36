// Service calls of several transactions at once against the stand-in:
// starts, queued calls, kills, status reads and the server's notifications
// racing each other.  This is the test to run under ThreadSanitizer.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "NXApi.h"
#include "testing/ServiceFixture.h"
#include "testing/TestDoubles.h"

namespace {

using sqlmwtest::IntField;
using sqlmwtest::ScalarArg;
using sqlmwtest::ServiceTest;
using sqlmwtest::Steps;

// A killed call ends failed, so both end states count as an end here.
bool Ended(NXSvcStatus status) {
    return status == NXSS_FINISHED || status == NXSS_FAILED;
}

using ServiceThreadsTest = ServiceTest;

// Each thread works on a transaction of its own and starts two calls on it per round, so the
// second may wait in the queue behind the first while their states are read. The start, kill and
// release codes are not checked, since they depend on who wins the race; the test asks only that
// both calls come to an end.
TEST_F(ServiceThreadsTest, StartsKillsReadsAndNotificationsRaceCleanly) {
    constexpr int kThreads = 3;
    constexpr int kRounds = 8;
    standin::ServiceScript script = Steps({20, 40, 60}, 1, SQLValue(1.5));
    script.steps[1].lockStatus = 2;
    script.steps[1].lockText = KCString(u"waiting");
    Script(u"Reprice", script);
    const SvcArgVal percent[] = {ScalarArg(NXFT_INT, IntField(1))};

    std::vector<std::thread> threads;
    // Each thread writes only its own element, so the counts need no lock; they are read after the
    // threads have been joined.
    std::vector<int> unended(kThreads, 0);
    for (int t = 0; t < kThreads; ++t) {
        NXTRNHDL_HDLS* transaction = Start(Root(), ("T" + std::to_string(t)).c_str());
        ASSERT_NE(transaction, nullptr);
        threads.emplace_back([&, t, transaction] {
            for (int round = 0; round < kRounds; ++round) {
                NXSERVICE_HDLS* first = Make(transaction, "Reprice");
                NXSERVICE_HDLS* second = Make(transaction, "Reprice");
                NXStartService(first, percent, 1);
                NXStartService(second, percent, 1);
                // The kill hits whichever call runs, or none.
                std::thread killer([&] {
                    // Rounds 1, 3, 5 and 7 kill, the even ones let both calls run out.
                    if (round % 2 == 1) {
                        NXKillService(first);
                    }
                });
                // A call that never ends is counted in unended after ten seconds instead of
                // keeping this loop going.
                const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(10);
                while (!(Ended(NXGetServiceStatus(first)) && Ended(NXGetServiceStatus(second))) &&
                       std::chrono::steady_clock::now() < limit) {
                    NXGetCompletionPercentage(first);
                    NXGetLastCompletionText(second);
                    NXSvcLockStatus lock{};
                    NXGetLockStatusInfo(first, &lock);
                    NXGetServiceReturnValue(second);
                }
                // The killer uses first by reference, so it must be done before the handle is
                // released and the variable goes.
                killer.join();
                if (!Ended(NXGetServiceStatus(first)) || !Ended(NXGetServiceStatus(second))) {
                    ++unended[t];
                }
                NXReleaseService(first);
                NXReleaseService(second);
            }
        });
    }
    for (std::thread& thread : threads) {
        thread.join();
    }
    EXPECT_EQ(unended, std::vector<int>(kThreads, 0));
}

}  // namespace
