// The main job's Tivano session (scripts/run-main.sh): two host processes
// over the Tivano adapter, the integration layer's stand-in with the sample
// manager libraries and a store of their order book in a folder of its own,
// sharing one delta file, say it word for word as the golden file does.
#include <sys/wait.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

#include "HostTestSupport.h"
#include "ZTXTempFolder.h"

namespace {

using hosttest::Golden;
using hosttest::Replaced;

constexpr char kSamples[] = TIVANO_SAMPLES_DIRECTORY;

std::string ReadFile(const std::string& path) {
    std::ifstream file(path);
    std::stringstream text;
    text << file.rdbuf();
    return text.str();
}

// The build's registry file with its store in `store`, as run-main.sh
// writes it.
std::string RegistryWithStore(const std::string& store) {
    std::istringstream lines(ReadFile(TIVANO_STANDIN_REGISTRY));
    std::string text;
    bool storeKey = false;
    for (std::string line; std::getline(lines, line);) {
        text += (storeKey ? "@ = \"" + store + "\"" : line) + "\n";
        storeKey = line == "[HKCR\\TivanoStandin\\Store]";
    }
    return text;
}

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
            "connect DQXPath=" + std::string(kSamples) + " User=alice Password=secret\n" +
                ReadFile(std::string(TIVANO_JOB_STEPS_DIR) + "/tivano-job-" + run + "-run.steps"));
        const std::string out = folder.Path() + "/out";
        const std::string err = folder.Path() + "/err";
        // A process of its own: the stand-in's server library keeps the
        // store it first opened for as long as the process lives.
        const std::string command = "ZTX_REGISTRY_FILE='" + registry + "' '" +
                                    ZTXHOST_PROGRAM_PATH + "' --delta-file '" + deltas +
                                    "' --steps '" + steps + "' '" + TIVANO_DELIVERABLE_PATH +
                                    "' >'" + out + "' 2>'" + err + "'";
        const int status = std::system(command.c_str());
        ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << ReadFile(err);
        EXPECT_EQ(ReadFile(err), "");
        seen += std::string("-- The ") + run + " host run\n" + ReadFile(out);
    }
    EXPECT_EQ(Replaced(seen, kSamples, "<samples>"), Golden("tivano-main-job.txt"));
}

}  // namespace
