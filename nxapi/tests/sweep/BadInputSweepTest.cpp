// Every dispatched row of the client API, on both roads, with the call log
// off and on and with wide strings on and off (so that the reads of narrow
// texts, names and arrays, which check their bytes as UTF-8, are swept
// too), given a null, a released, a wrong-kind and a garbage handle in each
// handle argument, a null in each out-parameter, an empty and a null text in
// each text argument and a negative and an oversized count with each array
// given in: each answers as its road answers an unknown
// handle (the hand-written table of FailureAnswers.cpp, not the row list
// that the dispatch answers from), and a bad first handle leaves the call's
// out-parameters as that table says, unless the client API gives that row
// another answer for that input (SweepCases.cpp); none crashes or hangs; the
// two roads answer each case alike but where SweepRoads.cpp says why not.
// The SQL road runs against the server stand-in over loopback, the COM road
// against the server's DCOM face in the worker's process, both over a copy
// of one store of the sample order book.
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "ObjectStore.h"
#include "SchemaFile.h"
#include "SweepCases.h"
#include "SweepRoads.h"
#include "SweepRunner.h"

namespace {

using nxsweep::Family;
using nxsweep::Road;
using nxsweep::Strings;

struct SweepRun {
    Family family;
    bool logOn;
    Strings strings;
};

std::vector<SweepRun> AllRuns() {
    std::vector<SweepRun> runs;
    for (const Family& family : nxsweep::Families()) {
        for (Strings strings : {Strings::Wide, Strings::Narrow}) {
            for (bool logOn : {false, true}) {
                runs.push_back({family, logOn, strings});
            }
        }
    }
    return runs;
}

std::string RunName(const testing::TestParamInfo<SweepRun>& info) {
    return std::string(info.param.family.name) + (info.param.logOn ? "LogOn" : "LogOff") +
           (info.param.strings == Strings::Narrow ? "Narrow" : "");
}

// The threads of this process, as the system counts them.
std::size_t Threads() {
    std::size_t threads = 0;
    for ([[maybe_unused]] const auto& task :
         std::filesystem::directory_iterator("/proc/self/task")) {
        ++threads;
    }
    return threads;
}

class BadInputSweep : public testing::TestWithParam<SweepRun> {
  protected:
    // The store is read once; every worker forks a copy of it.
    static void SetUpTestSuite() {
        std::string error;
        const auto schema =
            standin::store::LoadSchema(STANDIN_SAMPLES_DIR "/orderbook.schema", &error);
        store_ = schema ? standin::store::ObjectStore::Open(schema, "", &error) : nullptr;
        if (store_ == nullptr) {
            ADD_FAILURE() << error;
        }
    }
    static void TearDownTestSuite() { store_.reset(); }

    static inline std::shared_ptr<standin::store::ObjectStore> store_;
};

TEST_P(BadInputSweep, EveryCaseGetsTheAnswerOfItsRowAlikeOnBothRoads) {
    ASSERT_NE(store_, nullptr);
    // Workers are forked: no other thread may hold a lock they would need.
    ASSERT_EQ(Threads(), 1u);
    const SweepRun& run = GetParam();
    const std::vector<nxsweep::Case> cases = nxsweep::CasesOf(run.family);
    const std::string logFile = run.logOn ? (std::filesystem::temp_directory_path() /
                                             ("nxapi-sweep-" + std::to_string(::getpid()) + ".log"))
                                                .string()
                                          : "";
    const nxsweep::SweepReport sql = nxsweep::Sweep(cases, Road::Sql, run.strings, logFile, store_);
    const nxsweep::SweepReport com = nxsweep::Sweep(cases, Road::Com, run.strings, logFile, store_);
    for (const nxsweep::SweepReport* report : {&sql, &com}) {
        for (const std::string& failure : report->failures) {
            ADD_FAILURE() << failure;
        }
        EXPECT_EQ(report->casesRun, static_cast<int>(cases.size()));
    }
    for (std::size_t i = 0; i < cases.size(); ++i) {
        // A case that gave no answer on a road has failed already.
        if (sql.given[i].empty() || com.given[i].empty()) {
            continue;
        }
        if (const std::string disagreement =
                nxsweep::RoadsDisagreement(cases[i], sql.given[i], com.given[i]);
            !disagreement.empty()) {
            ADD_FAILURE() << disagreement;
        }
    }
    RecordProperty("cases", static_cast<int>(cases.size()));
    RecordProperty("workers", sql.workers + com.workers);
    if (!logFile.empty()) {
        std::filesystem::remove(logFile);
    }
}

INSTANTIATE_TEST_SUITE_P(Rows, BadInputSweep, testing::ValuesIn(AllRuns()), RunName);

}  // namespace
