// The report of the main job against the stand-in's sample order book, kept
// by its object store: what a newcomer sees first, word for word.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>

#include "ApiText.h"
#include "CatalogueReport.h"
#include "NXApi.h"
#include "ObjectStore.h"
#include "SchemaFile.h"
#include "StandinServer.h"

namespace {

using catalogue_example::Api;

std::string ReadFile(const std::string& path) {
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

TEST(CatalogueReport, WritesTheSampleCatalogue) {
    std::string error;
    const auto schema = standin::store::LoadSchema(STANDIN_SAMPLES_DIR "/orderbook.schema", &error);
    ASSERT_NE(schema, nullptr) << error;
    const auto store = standin::store::ObjectStore::Open(schema, "", &error);
    ASSERT_NE(store, nullptr) << error;
    standin::StandinOptions options = schema->options;
    options.store = std::make_shared<standin::store::StoreEngine>(store);
    standin::StandinServer standin(options);
    ASSERT_TRUE(standin.Start(&error)) << error;

    const std::string host = "127.0.0.1;Port=" + std::to_string(standin.DaemonPort());
    NXSERVER_HDLS* server = NXConnectServer(Api(host), Api("Vantrel"));
    ASSERT_NE(server, nullptr) << NXGetLastConnectError();
    NXSESSION_HDLS* session =
        NXCreateSession(server, Api("Admin"), Api("secret"), Api(""), nullptr, Api(""));
    ASSERT_NE(session, nullptr) << NXGetLastSessionError();

    std::ostringstream out;
    catalogue_example::CatalogueReport report(server, session, out);
    report.WriteClasses();
    report.WriteServices();
    report.WriteSignals();
    NXReleaseSession(session);
    NXDisconnectServer(server);

    const std::string golden = GOLDEN_DIR "/sample-catalogue.txt";
    if (out.str() != ReadFile(golden)) {
        const std::string actual = ::testing::TempDir() + "sample-catalogue.txt";
        std::ofstream(actual) << out.str();
        FAIL() << "the report differs from " << golden << "; it is in " << actual;
    }
}

}  // namespace
