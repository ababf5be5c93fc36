// A process started with REZEZUVIV_OPTIONS naming a call-log file, a
// profiling file and the COM preference (see CMakeLists.txt): the options are
// in force from load on, and yet before any connect every call goes to the SQL
// middleware and nothing is written.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "NXDispatch.h"
#include "NXOptions.h"
#include "RowCalls.h"
#include "WinServices.h"

namespace {

const std::string kDir = NXTEST_ENV_DIR;

std::string ExpectedLogFile() {
    return kDir + "/nx call-nxapi_env_tests-" + std::to_string(GetCurrentProcessId()) + ".log";
}

TEST(EnvironmentOptionsTest, FileNamesAndComPreferenceAreSetAtLoad) {
    EXPECT_EQ(glbLogFileName.AsUTF8(), ExpectedLogFile());
    EXPECT_EQ(glbProfilingFileName.AsUTF8(), kDir + "/profile.txt");
    EXPECT_TRUE(glbUseCOM);
}

TEST(EnvironmentOptionsTest, BeforeAnyConnectNoCallIsLoggedOrCounted) {
    std::filesystem::remove(ExpectedLogFile());
    ASSERT_EQ(glbImplIndex.load(), 0);
    EXPECT_EQ(NXGetMiddlewareInUse(), NXMW_SQL);
    for (const nxtest::RowCall& row : nxtest::AllRowCalls()) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(row.callEntryPoint(), row.callColumn(0));
    }
    EXPECT_FALSE(std::filesystem::exists(ExpectedLogFile()));
    EXPECT_EQ(glbImplIndex.load(), 0);
}

}  // namespace
