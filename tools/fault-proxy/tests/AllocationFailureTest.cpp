// The first deliverable's code under a memory pool that fails: a library
// built as the deliverable is (AllocationProbe.cpp) connects through the
// adapter and commits new objects of two classes in one batch, and the pool
// fails the first, the second, ... allocation of the connect, then of the
// commit, until one of them makes fewer allocations than the failing one's
// number.  Every run ends: the connect fails with a status on the
// framework's error list, or the commit or the close fails with one, or the
// run goes on as without the failure.  The store, read afterwards through a
// connection of its own, holds all of the run's objects when the commit
// said so and none otherwise, and no status calls the failure a lost
// connection.  None crashes; AddressSanitizer, when the build has it, finds
// no fault and no leak.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <cstring>
#include <iostream>
#include <memory>
#include <sstream>
#include <string>

#include "SchemaFile.h"
#include "StandinServer.h"
#include "StoreServer.h"
#include "ZTXTempFolder.h"

namespace {

const char kSchema[] = R"(
server Vantrel
database Works
user Admin secret
meta Works 1.0
type 1 Text KCSTRING
type 2 Integer INT
type 3 Reference LONG FK
type 4 RecordID LONG ID
class 20 Crate primary CrateKey
    field code Text required
    index CrateKey primary unique code
end
class 10 Item primary ItemKey
    field code Text required
    field label Text
    field count Integer
    field run Text
    field crate Reference ref Crate.id
    index ItemKey primary unique code
end
objects Item code label count
100 A first 1
end
)";

using Probe = int (*)(const char* host, const char* code, int phase, unsigned long n, char* report,
                      std::size_t size);

class AllocationFailure : public testing::TestWithParam<int> {
  protected:
    static void SetUpTestSuite() {
        std::istringstream in(kSchema);
        std::string error;
        standin_ =
            standin::store::StartStoreServer(standin::store::ParseSchema(in, &error), &error);
        if (standin_ == nullptr) {
            ADD_FAILURE() << error;
        }
        library_ = dlopen(ALLOCATION_PROBE_PATH, RTLD_NOW | RTLD_LOCAL);
        if (library_ == nullptr) {
            ADD_FAILURE() << dlerror();
        }
    }
    static void TearDownTestSuite() {
        if (library_ != nullptr) {
            dlclose(library_);
        }
        standin_.reset();
    }
    void SetUp() override {
        ASSERT_TRUE(standin_ && library_);
        probe_ = reinterpret_cast<Probe>(dlsym(library_, "ProbeConnectAndCommit"));
        ASSERT_NE(probe_, nullptr);
    }

    // One run; `came` says whether the failing allocation came.
    std::string Run(const std::string& code, int phase, unsigned long n, bool& came) const {
        const std::string host =
            "127.0.0.1;Port=" + std::to_string(standin_->DaemonPort()) + ";Timeout=20000";
        char report[512] = {};
        came = probe_(host.c_str(), code.c_str(), phase, n, report, sizeof report) != 0;
        return report;
    }

    Probe probe_ = nullptr;
    static inline std::unique_ptr<standin::StandinServer> standin_;
    static inline void* library_ = nullptr;
};

// "connect failed: -1 3034", for instance: a failure and the codes of its
// status, none of them 0.
bool FailedWithCodes(const std::string& report) {
    for (const char* failed : {"connect failed:", "begin failed:", "no class:", "no new object:",
                               "saving failed:", "commit failed:", "close failed:"}) {
        const std::size_t at = report.find(failed);
        if (at == std::string::npos) {
            continue;
        }
        std::istringstream codes(report.substr(at + std::strlen(failed)));
        int code = 0;
        int count = 0;
        while (codes >> code) {
            if (code == 0) {
                return false;
            }
            ++count;
        }
        return count > 0;
    }
    return false;
}

// What the store holds of a run, as the report's end says: all ("1+3"),
// nothing ("0+0"), or a part.
std::string Stored(const std::string& report) {
    const std::size_t at = report.rfind(", stored ");
    return at != std::string::npos ? report.substr(at + 9) : "not said";
}

TEST_P(AllocationFailure, EveryAllocationThatFailsEndsInAStatus) {
    const int phase = GetParam();
    const char* what = phase == 1 ? "connect" : "commit";
    bool came = false;
    const std::string clean = Run(std::string(what) + "-clean", phase == 2 ? 2 : 0, 0, came);
    ASSERT_EQ(clean, phase == 2 ? "committed, closed, stored 1+3" : "committed, closed");

    unsigned long runs = 0;
    unsigned long failed = 0;
    unsigned long n = 1;
    for (;; ++n) {
        const std::string code = std::string(what) + "-" + std::to_string(n);
        const std::string report = Run(code, phase, n, came);
        if (!came) {
            // The phase makes fewer allocations: the run is the clean one.
            EXPECT_EQ(report, clean) << n;
            break;
        }
        ++runs;
        SCOPED_TRACE("allocation " + std::to_string(n) + " of the " + what);
        if (report != clean) {
            ++failed;
            EXPECT_TRUE(FailedWithCodes(report)) << report;
        }
        // A commit keeps all of the run or nothing, and says which; memory
        // that ran out is never said to be a lost connection.
        if (phase == 2) {
            EXPECT_EQ(Stored(report), report.starts_with("committed") ? "1+3" : "0+0") << report;
        }
        EXPECT_EQ(report.find("connection lost"), std::string::npos) << report;
    }
    std::cout << "the " << what << " makes " << n - 1 << " allocations; " << runs
              << " runs with one failing, " << failed << " ended in a failure status\n";
}

INSTANTIATE_TEST_SUITE_P(Phases, AllocationFailure, testing::Values(1, 2),
                         [](const testing::TestParamInfo<int>& info) {
                             return std::string(info.param == 1 ? "Connect" : "Commit");
                         });

// The adapter's making as a host asks for it (DllNewAdapter) and a session
// whose connection traces everything into files (Logging "All"), swept in
// the same way: every run ends in the clean report or in a failure that says
// why, never in an exception and never without a reason.
class SessionAllocationFailure : public AllocationFailure {
  protected:
    using MakeProbe = int (*)(unsigned long n, char* report, std::size_t size);
    using LoggedProbe = int (*)(const char* host, const char* folder, const char* code,
                                unsigned long n, char* report, std::size_t size);

    // One run with the n-th allocation failing (none for 0).
    std::string RunPhase(unsigned long n, bool& came) const {
        char report[512] = {};
        if (GetParam() == 3) {
            const auto probe = reinterpret_cast<MakeProbe>(dlsym(library_, "ProbeMakeAdapter"));
            came = probe(n, report, sizeof report) != 0;
        } else {
            const auto probe = reinterpret_cast<LoggedProbe>(dlsym(library_, "ProbeLoggedSession"));
            const std::string host =
                "127.0.0.1;Port=" + std::to_string(standin_->DaemonPort()) + ";Timeout=20000";
            const std::string code = "logged-" + std::to_string(n);
            came = probe(host.c_str(), traces_.Path().c_str(), code.c_str(), n, report,
                         sizeof report) != 0;
        }
        return report;
    }

    ztxtest::TempFolder traces_;
};

// "no adapter: -1" or "count failed: -1, closed": a failed step and the
// codes on the error list, none of them 0.
bool SaysWhy(const std::string& report) {
    const std::size_t colon = report.find(':');
    if (colon == std::string::npos) {
        return false;
    }
    std::istringstream codes(report.substr(colon + 1, report.find(',', colon) - colon - 1));
    int count = 0;
    for (int code = 0; codes >> code; ++count) {
        if (code == 0) {
            return false;
        }
    }
    return count > 0;
}

TEST_P(SessionAllocationFailure, EveryAllocationThatFailsEndsInAStatus) {
    ASSERT_FALSE(traces_.Path().empty());
    bool came = false;
    const std::string clean = RunPhase(0, came);
    ASSERT_EQ(clean, GetParam() == 3 ? "made" : "done, closed");
    unsigned long n = 1;
    for (;; ++n) {
        const std::string report = RunPhase(n, came);
        if (!came) {
            EXPECT_EQ(report, clean) << n;
            break;
        }
        if (report != clean) {
            EXPECT_TRUE(SaysWhy(report)) << "allocation " << n << ": " << report;
        }
    }
    EXPECT_GT(n, 1u);
    std::cout << "the phase makes " << n - 1 << " allocations\n";
}

INSTANTIATE_TEST_SUITE_P(Phases, SessionAllocationFailure, testing::Values(3, 4),
                         [](const testing::TestParamInfo<int>& info) {
                             return std::string(info.param == 3 ? "MakingTheAdapter"
                                                                : "LoggedSession");
                         });

}  // namespace
