// What the example's tests share: the stand-in serving the sample order book
// in-process, quick retries of failed connects, and reading the golden file.
#ifndef TOOLS_CATALOGUE_EXAMPLE_TESTS_SAMPLESTANDIN_H_
#define TOOLS_CATALOGUE_EXAMPLE_TESTS_SAMPLESTANDIN_H_

#include <gtest/gtest.h>

#include <fstream>
#include <memory>
#include <sstream>
#include <string>

#include "ObjectStore.h"
#include "SQLCLISession.h"
#include "SchemaFile.h"
#include "StandinServer.h"

namespace catalogue_test {

inline std::string ReadFile(const std::string& path) {
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// The stand-in with the sample order book, kept in memory by its object
// store, on free loopback ports: the main job's server.  Null, with a test
// failure, when it cannot start.
inline std::unique_ptr<standin::StandinServer> StartSampleStandin() {
    std::string error;
    const auto schema = standin::store::LoadSchema(STANDIN_SAMPLES_DIR "/orderbook.schema", &error);
    const auto store = schema ? standin::store::ObjectStore::Open(schema, "", &error) : nullptr;
    if (store == nullptr) {
        ADD_FAILURE() << error;
        return nullptr;
    }
    standin::StandinOptions options = schema->options;
    options.store = std::make_shared<standin::store::StoreEngine>(store);
    auto standin = std::make_unique<standin::StandinServer>(options);
    if (!standin->Start(&error)) {
        ADD_FAILURE() << error;
        return nullptr;
    }
    return standin;
}

// While it lives, a failed connect tries again at once: what the tests look
// at is not the pause between attempts.
class QuickRetries {
  public:
    QuickRetries() {
        SQLCLISession::ConnectPacing pacing;
        pacing.retryPauseMs = 1;
        SQLCLISession::SetConnectPacingForTesting(pacing);
    }
    ~QuickRetries() { SQLCLISession::SetConnectPacingForTesting({}); }
    QuickRetries(const QuickRetries&) = delete;
    QuickRetries& operator=(const QuickRetries&) = delete;
};

// A suite of tests that share one sample stand-in, with quick retries;
// `Base` is the suite's kind of test.
template <class Base>
class SampleStandinSuite : public Base {
  protected:
    static void SetUpTestSuite() {
        retries_ = std::make_unique<QuickRetries>();
        standin_ = StartSampleStandin();
    }
    static void TearDownTestSuite() {
        standin_.reset();
        retries_.reset();
    }
    void SetUp() override { ASSERT_TRUE(standin_); }

    static standin::StandinServer& Standin() { return *standin_; }

  private:
    static inline std::unique_ptr<QuickRetries> retries_;
    static inline std::unique_ptr<standin::StandinServer> standin_;
};

}  // namespace catalogue_test

#endif  // TOOLS_CATALOGUE_EXAMPLE_TESTS_SAMPLESTANDIN_H_
