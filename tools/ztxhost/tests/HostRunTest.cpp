#include "HostRun.h"
#include "ZTXTempFolder.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

namespace {

const std::string kDeliverable = VANT_DELIVERABLE_PATH;

struct HostOutput {
    int status;
    std::string out;
    std::string err;
};

HostOutput RunWith(const std::vector<std::string>& arguments) {
    std::ostringstream out;
    std::ostringstream err;
    const int status = ztxhost::RunHost(arguments, out, err);
    return {status, out.str(), err.str()};
}

std::string Golden(const std::string& name) {
    std::ifstream file(std::string(GOLDEN_DIR) + "/" + name);
    std::stringstream text;
    text << file.rdbuf();
    return text.str();
}

// The output with the library's path in its place holder.
std::string WithoutPath(std::string text) {
    for (std::size_t at; (at = text.find(kDeliverable)) != std::string::npos;) {
        text.replace(at, kDeliverable.size(), "<deliverable>");
    }
    return text;
}

class HostRunTest : public ::testing::Test {
  protected:
    void SetUp() override { ASSERT_FALSE(folder_.Path().empty()); }

    std::string Write(const std::string& name, const std::string& text) {
        return folder_.Write(name, text);
    }

    ztxtest::TempFolder folder_;
};

TEST_F(HostRunTest, ShowsTheAdapterAndItsProperties) {
    const HostOutput run = RunWith({kDeliverable});
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.err, "");
    EXPECT_EQ(WithoutPath(run.out), Golden("info-properties.txt"));

    // The same steps from a file.
    const HostOutput fromFile = RunWith(
        {"--steps", Write("steps", "# what the adapter is\n\ninfo\n  properties\n"), kDeliverable});
    EXPECT_EQ(fromFile.status, 0) << fromFile.err;
    EXPECT_EQ(fromFile.out, run.out);
}

TEST_F(HostRunTest, HelpListsTheSteps) {
    const HostOutput run = RunWith({"--help"});
    EXPECT_EQ(run.status, 0);
    for (const char* step : {"info", "properties", "connect [NAME=VALUE]...", "connect-text"}) {
        EXPECT_NE(run.out.find(std::string("  ") + step), std::string::npos) << step;
    }
}

TEST_F(HostRunTest, BadInputGivesAMessageAndAnExitStatus) {
    struct Case {
        std::vector<std::string> arguments;
        int status;
        std::string message;
    };
    const std::string text = Write("text.so", "no library\n");
    const Case cases[] = {
        {{}, 2, "no adapter library given"},
        {{"--steps"}, 2, "--steps wants a file"},
        {{"--verbose", kDeliverable}, 2, "unknown option --verbose"},
        {{"--steps", folder_.Path() + "/none", kDeliverable}, 2, "none: cannot be read"},
        {{folder_.Path() + "/missing.so"}, 1, "missing.so: no such file"},
        {{text}, 1, "text.so: no ELF file"},
        {{ZTX_LIBRARY_PATH}, 1, "exports no DllNewAdapter"},
        // Step names are checked before anything is loaded.
        {{folder_.Path() + "/missing.so", "info", "conect"},
         2,
         "argument 2: no step is named \"conect\""},
        {{kDeliverable, "info \"unclosed"}, 2, "argument 1: a quote is not closed"},
        {{kDeliverable, "connect Foo=1"}, 1, "the adapter has no connect property \"Foo\""},
        {{kDeliverable, "connect Host"}, 2, "\"Host\" is not written NAME=VALUE"},
        {{kDeliverable, "connect Host=a host=b"}, 2, "Host is given twice"},
        {{kDeliverable, "connect-text /Host:a stray"}, 1, "\"stray\", which is no option"},
        {{kDeliverable, "connect-text /Host:a -host:b"}, 1, "gives host more than once"},
        {{kDeliverable, "connect-text /Hots:a"}, 1, "names \"Hots\", which is no connection"},
        {{kDeliverable, "connect Host=127.0.0.1 User=Admin"}, 1, "not built into this adapter"},
    };
    for (const Case& c : cases) {
        const HostOutput run = RunWith(c.arguments);
        EXPECT_EQ(run.status, c.status) << c.message << "\n" << run.err;
        EXPECT_NE(run.err.find(c.message), std::string::npos) << c.message << "\n" << run.err;
    }
}

TEST_F(HostRunTest, AFailedStepStopsTheRun) {
    const HostOutput run = RunWith({kDeliverable, "connect-text /Hots:a", "info"});
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.out, "");
    EXPECT_NE(run.err.find("The connection was not opened:\n  error -1 [VantAdapter:"),
              std::string::npos)
        << run.err;
}

}  // namespace
