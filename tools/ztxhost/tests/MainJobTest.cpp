// The main job (scripts/run-main.sh): the host runs "info", a connect to the
// stand-in with the sample order book, then the session of
// scripts/main-job.steps, and says it word for word as the golden files do.
#include <fstream>
#include <sstream>

#include "HostTestSupport.h"
#include "ZTXTempFolder.h"

namespace {

using hosttest::Golden;
using hosttest::HostOutput;
using hosttest::HostSampleTest;
using hosttest::kDeliverable;
using hosttest::RunWith;
using hosttest::WithoutLines;
using hosttest::WithoutPath;

class MainJobTest : public HostSampleTest {};

TEST_F(MainJobTest, TheSessionReadsAsItsGoldenFiles) {
    std::ifstream file(MAIN_JOB_STEPS);
    std::stringstream session;
    session << file.rdbuf();
    ASSERT_FALSE(session.str().empty()) << MAIN_JOB_STEPS;
    ztxtest::TempFolder folder;
    ASSERT_FALSE(folder.Path().empty());
    // What run-main.sh gives the host.
    const std::string steps =
        folder.Write("steps", "info\n" + Connect("Password=secret") + "\n" + session.str());

    const HostOutput run = RunWith({"--steps", steps, kDeliverable});
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(WithoutPath(WithoutPort(run.out)), Golden("main-job.txt"));
    // The two things of the sample that the adapter cannot model.
    EXPECT_EQ(WithoutLines(run.err, "VantClass"), Golden("main-job-warnings.txt"));
}

}  // namespace
