// The main job's Tivano session (scripts/run-main.sh): two host processes
// over the Tivano adapter, the integration layer's stand-in with the sample
// manager libraries and a store of their order book in a folder of its own,
// sharing one delta file, say it word for word as the golden file does.
#include <string>

#include "HostTestSupport.h"
#include "ZTXTempFolder.h"

namespace {

using hosttest::Golden;
using hosttest::kTivanoSamples;
using hosttest::ReadFile;
using hosttest::RegistryWithStore;
using hosttest::Replaced;

TEST(TivanoMainJobTest, TheTwoRunsReadAsTheGoldenFile) {
    ztxtest::TempFolder folder;
    ASSERT_FALSE(folder.Path().empty());
    const std::string registry =
        folder.Write("tivano-standin.reg", RegistryWithStore(folder.Path() + "/orderbook.store"));
    const std::string deltas =
        folder.Write("sales.delta", "SubscriptionID=SalesFeed\nRequestNumber=1\n");
    std::string seen;
    for (const char* run : {"first", "second"}) {
        SCOPED_TRACE(run);
        const std::string steps = folder.Write(
            "steps",
            "connect DQXPath=" + std::string(kTivanoSamples) + " User=alice Password=secret\n" +
                ReadFile(std::string(TIVANO_JOB_STEPS_DIR) + "/tivano-job-" + run + "-run.steps"));
        const hosttest::HostOutput output = hosttest::RunTivanoProcess(
            folder.Path(), registry, "--delta-file '" + deltas + "'", steps);
        ASSERT_EQ(output.status, 0) << output.err;
        EXPECT_EQ(output.err, "");
        seen += std::string("-- The ") + run + " host run\n" + output.out;
    }
    EXPECT_EQ(Replaced(seen, kTivanoSamples, "<samples>"), Golden("tivano-main-job.txt"));
}

}  // namespace
