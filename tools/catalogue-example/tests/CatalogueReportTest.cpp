// The report of the main job against the stand-in's sample order book, kept
// by its object store: what a newcomer sees first, word for word.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>

#include "ApiText.h"
#include "CatalogueReport.h"
#include "CommFailureWatch.h"
#include "NXApi.h"
#include "SampleStandin.h"
#include "StandinServer.h"

namespace {

using catalogue_example::Api;

// Drives the report without RunCatalogue, so the golden file holds only what follows the heading
// line that RunCatalogue writes.
TEST(CatalogueReport, WritesTheSampleCatalogue) {
    const std::unique_ptr<standin::StandinServer> standin = catalogue_test::StartSampleStandin();
    ASSERT_TRUE(standin);

    const std::string host = "127.0.0.1;Port=" + std::to_string(standin->DaemonPort());
    NXSERVER_HDLS* server = NXConnectServer(Api(host), Api("Vantrel"));
    ASSERT_NE(server, nullptr) << NXGetLastConnectError();
    NXSESSION_HDLS* session =
        NXCreateSession(server, Api("Admin"), Api("secret"), Api(""), nullptr, Api(""));
    ASSERT_NE(session, nullptr) << NXGetLastSessionError();

    std::ostringstream out;
    // Registered after the connect and the logon, so it keeps only errors that come from here on.
    const catalogue_example::CommFailureWatch watch;
    catalogue_example::CatalogueReport report(server, session, watch, out);
    // The && stops at the first part that fails, and the reason is then printed with the failed
    // check.
    EXPECT_TRUE(report.WriteClasses() && report.WriteServices() && report.WriteSignals())
        << report.Failure();
    // The reason has to stay empty too, not just the three answers be true.
    EXPECT_EQ(report.Failure(), "");
    NXReleaseSession(session);
    NXDisconnectServer(server);

    const std::string golden = GOLDEN_DIR "/sample-catalogue.txt";
    // The comparison is byte for byte. On a difference the actual report is saved, so that it can
    // be laid beside the golden file; the unnamed stream closes at the end of its statement, so
    // the file is complete when the message names it.
    if (out.str() != catalogue_test::ReadFile(golden)) {
        const std::string actual = ::testing::TempDir() + "sample-catalogue.txt";
        std::ofstream(actual) << out.str();
        FAIL() << "the report differs from " << golden << "; it is in " << actual;
    }
}

}  // namespace
