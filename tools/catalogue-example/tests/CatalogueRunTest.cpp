// The example's whole run against the stand-in's sample catalogue: what it
// prints and answers when all goes well, and when a stage fails.
#include "CatalogueRun.h"

#include <gtest/gtest.h>

#include <memory>
#include <sstream>
#include <string>

#include "ApiText.h"
#include "NXApi.h"
#include "SampleStandin.h"
#include "StandinServer.h"

namespace {

using catalogue_example::Api;
using catalogue_example::CatalogueSettings;

class CatalogueRunTest : public catalogue_test::SampleStandinSuite<testing::Test> {
  protected:
    static CatalogueSettings Settings() {
        CatalogueSettings settings;
        settings.port = Standin().DaemonPort();
        settings.user = "Admin";
        settings.password = "secret";
        return settings;
    }

    int Run(const CatalogueSettings& settings) {
        return catalogue_example::RunCatalogue(settings, out_, err_);
    }

    std::ostringstream out_;
    std::ostringstream err_;
};

TEST_F(CatalogueRunTest, AWholeRunWritesTheReportAndAnswersZero) {
    const CatalogueSettings settings = Settings();
    ASSERT_EQ(Run(settings), 0) << err_.str();
    EXPECT_EQ(err_.str(), "");
    EXPECT_EQ(out_.str(), "Catalogue of database Demo on server Vantrel (127.0.0.1, port " +
                              std::to_string(settings.port) + "), user Admin\n\n" +
                              catalogue_test::ReadFile(GOLDEN_DIR "/sample-catalogue.txt"));
}

TEST_F(CatalogueRunTest, AFailedStageAnswersOneWithItsCause) {
    struct Case {
        const char* name;
        void (*change)(CatalogueSettings&);
        // How the message begins, and what it says of the cause.
        const char* begins;
        const char* cause;
    };
    const Case cases[] = {
        {"unknown server", [](CatalogueSettings& s) { s.server = "Elsewhere"; },
         "nx-catalogue: cannot reach server Elsewhere at 127.0.0.1, port ",
         "(error 6204: Unable to retrieve port number for server 'Elsewhere' on host "
         "'127.0.0.1'."},
        {"wrong password", [](CatalogueSettings& s) { s.password = "guessed"; },
         "nx-catalogue: cannot open a session as Admin (error ", "password"},
        {"unknown database", [](CatalogueSettings& s) { s.database = "Nowhere"; },
         "nx-catalogue: cannot open a session as Admin (error ", "Nowhere"},
        {"COM road", [](CatalogueSettings& s) { s.host = "com:" + s.host; },
         "nx-catalogue: cannot reach server Vantrel at com:127.0.0.1, port ", "(error -8"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        out_.str("");
        err_.str("");
        CatalogueSettings settings = Settings();
        c.change(settings);
        EXPECT_EQ(Run(settings), 1);
        EXPECT_EQ(out_.str(), "");
        const std::string err = err_.str();
        EXPECT_EQ(err.rfind(c.begins, 0), 0u) << err;
        EXPECT_NE(err.find(c.cause), std::string::npos) << err;
        EXPECT_EQ(err.find("error 0"), std::string::npos) << err;
    }
}

// The connect reads the numbers of its options and names the one that is
// none, where it would have given up with "connection lost".
void DropEvent(NXEvent*, UserWord) {}

TEST_F(CatalogueRunTest, AnOptionNumberThatIsNoNumberIsNamed) {
    // The COM attempt after the SQL one raises an error event, which would
    // be thrown without a callback.
    NXRegisterEventCallback(nullptr, &DropEvent, 0);
    const std::string host =
        "127.0.0.1;Port=" + std::to_string(Standin().DaemonPort()) + ";Timeout=abc";
    EXPECT_EQ(NXConnectServer(Api(host), Api("Vantrel")), nullptr);
    const int code = NXGetLastConnectError();
    EXPECT_EQ(code, 6212);
    EXPECT_EQ(catalogue_example::Text(NXFormatMessage(nullptr, code, 0)),
              "The option Timeout cannot have the value 'abc': it takes milliseconds from 1 to "
              "2147483647.");
}

}  // namespace
