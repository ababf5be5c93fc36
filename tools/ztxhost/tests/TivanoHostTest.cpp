// The host with the Tivano adapter over the integration layer's stand-in
// and the sample order book, as the registry file and DQXPath name them:
// what the connection settles and the classes it offers, word for word as
// the golden file says.
#include "ComClasses.h"
#include "ComRegistry.h"
#include "HostTestSupport.h"

namespace {

using hosttest::Golden;
using hosttest::HostOutput;
using hosttest::Replaced;
using hosttest::RunWith;

constexpr char kTivano[] = TIVANO_DELIVERABLE_PATH;
constexpr char kSamples[] = TIVANO_SAMPLES_DIRECTORY;

class TivanoHostTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(SUCCEEDED(CoInitialize(nullptr)));
        unsetenv("ZTX_SYSTEM_DIRECTORY");
        std::string error;
        ASSERT_TRUE(com::LoadRegistryFile(TIVANO_STANDIN_REGISTRY, &error)) << error;
    }
    void TearDown() override {
        com::ClearRegistry();
        CoUninitialize();
    }
};

TEST_F(TivanoHostTest, ListsTheSampleClassesWithTheirKeysAndLevels) {
    const HostOutput run = RunWith(
        {kTivano, std::string("connect DQXPath=") + kSamples + " User=alice Password=secret",
         "classes"});
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(Replaced(run.out, kSamples, "<samples>"), Golden("tivano-classes.txt"));
    EXPECT_EQ(run.err, "");
}

}  // namespace
