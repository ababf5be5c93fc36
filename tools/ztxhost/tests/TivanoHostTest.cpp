// The host with the Tivano adapter over the integration layer's stand-in
// and the sample order book, as the registry file and DQXPath name them:
// what the connection settles and the classes it offers, word for word as
// the golden file says.
#include <fstream>
#include <string>
#include <vector>

#include "ComClasses.h"
#include "ComRegistry.h"
#include "HostTestSupport.h"
#include "ZTXTempFolder.h"

namespace {

using hosttest::Golden;
using hosttest::HostOutput;
using hosttest::kTivanoSamples;
using hosttest::Replaced;
using hosttest::RunWith;

constexpr char kTivano[] = TIVANO_DELIVERABLE_PATH;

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
        {kTivano, std::string("connect DQXPath=") + kTivanoSamples + " User=alice Password=secret",
         "classes"});
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(Replaced(run.out, kTivanoSamples, "<samples>"), Golden("tivano-classes.txt"));
    EXPECT_EQ(run.err, "");
}

// The properties step shows what the framework's dialogs show: the Host
// property's choices as the adapter fills them in, never an empty list.
TEST_F(TivanoHostTest, ThePropertiesShowTheChoicesTheAdapterFillsIn) {
    const HostOutput run = RunWith({kTivano, "properties"});
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_NE(run.out.find("  Host           \"TivanoBackEnd\" required one of TivanoBackEnd\n"),
              std::string::npos)
        << run.out;
    EXPECT_EQ(run.out.find("one of\n"), std::string::npos) << run.out;
}

// What a new user meets first: each mistake a message that names it and a
// failed run.
TEST_F(TivanoHostTest, MistakesOfANewUserEndInAMessageThatNamesThem) {
    ztxtest::TempFolder folder;
    const std::string deltaFile = folder.Path() + "/vantrel.delta";
    std::ofstream(deltaFile) << "DeltaName=NewCustomers\nDeltaClass=Customer\n";
    struct Case {
        const char* what;
        std::string dqxPath;
        bool registry;
        std::vector<std::string> more;
        std::string message;
    };
    const Case cases[] = {
        {"a sample folder that is missing",
         folder.Path() + "/missing",
         true,
         {},
         "No business-object manager was found"},
        {"a DQXPath without manager libraries",
         folder.Path(),
         true,
         {},
         "No business-object manager was found; the last folder searched was " + folder.Path()},
        {"no registry file",
         kTivanoSamples,
         false,
         {},
         "no registry file is named (ZTX_REGISTRY_FILE)"},
        {"a delta file of another adapter",
         kTivanoSamples,
         true,
         {"--delta-file", deltaFile},
         "the adapter has no delta property \"DeltaName\""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        if (!c.registry) {
            com::ClearRegistry();
        }
        std::vector<std::string> arguments = c.more;
        arguments.insert(arguments.end(),
                         {kTivano, "connect DQXPath=" + c.dqxPath + " User=alice Password=secret",
                          "changes sales.Order where methodName=listOrders"});
        const HostOutput run = RunWith(arguments);
        EXPECT_EQ(run.status, 1);
        EXPECT_NE(run.err.find(c.message), std::string::npos) << run.err;
        // Without a registry file the adapter's own complaint names no
        // cause: the host's message leads.
        if (!c.registry) {
            EXPECT_EQ(run.err.rfind("ztxhost: " + c.message, 0), 0u) << run.err;
        }
        std::string error;
        ASSERT_TRUE(com::LoadRegistryFile(TIVANO_STANDIN_REGISTRY, &error)) << error;
    }
}

}  // namespace
