// The profiling report: its layout, and the counting and timing that the
// logging wrappers do into the process's profiling columns.
//
// This program is the only one to count into the process's columns, which
// are only ever added to and never reset.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "LogFiles.h"
#include "LogValues.h"
#include "NXDispatch.h"
#include "NXLogRows.h"
#include "NXProfiling.h"

namespace {

using nxtest::N;

// A callee that takes `ticks` of the fixed clock.
auto Taking(LONGLONG ticks, int result) {
    return [ticks, result](auto...) {
        nxtest::FixedClock::Advance(ticks);
        return result;
    };
}

TEST(ProfilingReportTest, TwoColumnsGiveSecondsAndCountsPerCalledEntryPoint) {
    nxtest::FixedClock clock;
    nxtest::ScratchFolder folder;
    const std::string file = folder.File("profile.txt");
    { std::ofstream(file) << "earlier report\n"; }

    NXProfilingColumns columns;
    columns.NameOrAddColumn(u"load");
    auto& load = columns.Current();
    load.nbCalls[113] = 10;  // NXGetNextRecord
    load.ticks[113] = 2'500'000;
    load.nbCalls[29] = 1;  // NXCreateSession
    load.ticks[29] = 125;
    columns.NameOrAddColumn(u"check");
    auto& check = columns.Current();
    check.nbCalls[113] = 3;
    check.ticks[113] = 750'000;
    check.nbCalls[236] = 0x80000000u;  // NXSQLExecuteRequest, counted past 2^31
    check.ticks[236] = -1;

    NXAppendProfilingReport(KCString::FromUTF8(file), columns, NXMW_SQL);
    EXPECT_EQ(nxtest::ReadFile(file), "earlier report\n" + nxtest::Golden("two-columns.txt"));
}

TEST(ProfilingReportTest, OneUnnamedColumnAndTheComMiddleware) {
    nxtest::FixedClock clock;
    nxtest::ScratchFolder folder;
    const std::string file = folder.File("profile.txt");
    NXProfilingColumns columns;
    columns.Current().nbCalls[113] = 10;
    columns.Current().ticks[113] = 1'000'000;
    NXAppendProfilingReport(KCString::FromUTF8(file), columns, NXMW_COM);
    EXPECT_EQ(nxtest::ReadFile(file),
              "************************************************\n"
              "*** Profiling via COM on 2026-03-14 15:09:26\n"
              "************************************************\n"
              "\t\n"
              "NXGetNextRecord\t1.000000\n"
              "\n\n"
              "\t\n"
              "NXGetNextRecord\t10\n");
}

TEST(ProfilingReportTest, AFileThatCannotBeOpenedLosesTheReport) {
    nxtest::ScratchFolder folder;
    const std::string file = folder.File("missing/profile.txt");
    NXProfilingColumns columns;
    NXAppendProfilingReport(KCString::FromUTF8(file), columns, NXMW_SQL);
    EXPECT_FALSE(std::filesystem::exists(file));
}

// The process's profiling, as the wrappers feed it and the last disconnect
// reports it.
class ProcessProfilingTest : public ::testing::Test {
  protected:
    void SetUp() override {
        glbProfilingFileName = KCString::FromUTF8(file_);
        glbImplIndex.store(2);
    }
    void TearDown() override {
        glbImplIndex.store(0);
        glbProfilingFileName = KCString();
    }

    nxtest::FixedClock clock_;
    nxtest::ScratchFolder folder_;
    std::string file_ = folder_.File("profile.txt");
};

TEST_F(ProcessProfilingTest, CallsAreCountedAndTimedInTheColumnTheyStartedIn) {
    auto* cursor = reinterpret_cast<NXCURHDL_HDLS*>(0x400);
    NXSetOptions(N("NewProfilingColName=load"));
    for (int i = 0; i < 3; ++i) {
        NXGotoNext_LOGGED(Taking(250'000, 0), cursor);
    }
    // A call that opens a new column while it runs stays whole in its own.
    NXGotoFirst_LOGGED(
        [](auto...) {
            nxtest::FixedClock::Advance(100'000);
            NXSetOptions(N("NewProfilingColName=check"));
            nxtest::FixedClock::Advance(400'000);
            return 0;
        },
        cursor);
    NXGotoNext_LOGGED(Taking(1'000'000, 1011), cursor);
    // Calls through the entry points are counted under their own rows.
    NXGetCount(cursor);
    NXGetCount(cursor);

    TermProfiling();
    EXPECT_EQ(nxtest::ReadFile(file_), nxtest::Golden("process-profile.txt"));
    EXPECT_FALSE(std::filesystem::exists(folder_.File("calls.log")));
}

TEST_F(ProcessProfilingTest, EveryLastDisconnectAppendsTheTotalsSinceLoad) {
    glbImplIndex.store(3);
    const auto row = static_cast<std::size_t>(NXRow::NXGetCount);
    const ULONG before = glbProfilingColumns.Current().nbCalls[row].load();
    NXGetCount(reinterpret_cast<NXCURHDL_HDLS*>(0x400));
    TermProfiling();
    TermProfiling();
    const std::string report = nxtest::ReadFile(file_);
    const std::string once = report.substr(0, report.size() / 2);
    EXPECT_EQ(report, once + once) << "the same totals twice";
    EXPECT_EQ(once.find("*** Profiling via COM on 2026-03-14 15:09:26\n"), 49u) << report;

    // The count table's line of the entry point, in the second report.
    const std::size_t start = report.rfind("\nNXGetCount\t") + 1;
    const std::string line = report.substr(start, report.find('\n', start) - start);
    const std::string counted = "\t" + std::to_string(before + 1);
    EXPECT_EQ(line.substr(line.size() - counted.size()), counted)
        << "counted since load, in the column in use: " << line;
}

}  // namespace
