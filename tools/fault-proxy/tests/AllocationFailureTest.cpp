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
#include <fstream>
#include <functional>
#include <iostream>
#include <memory>
#include <sstream>
#include <string>

#include "ComClasses.h"
#include "ComRegistry.h"
#include "ComThreads.h"
#include "DcomFace.h"
#include "ObjectStore.h"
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
        const auto schema = standin::store::ParseSchema(in, &error);
        standin_ = standin::store::StartStoreServer(schema, &error);
        if (standin_ == nullptr) {
            ADD_FAILURE() << error;
        }
        // The COM road's server: the DCOM face over a store of its own.
        faceStore_ = schema ? standin::store::ObjectStore::Open(schema, "", &error) : nullptr;
        if (faceStore_ == nullptr) {
            ADD_FAILURE() << error;
        } else {
            face_ = std::make_unique<standin::dcom::DcomFace>(faceStore_);
            face_->RegisterClasses();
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
        standin::dcom::DcomFace::UnregisterClasses();
        face_.reset();
        faceStore_.reset();
        standin_.reset();
    }
    void SetUp() override {
        ASSERT_TRUE(standin_ && face_ && library_);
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
    static inline std::shared_ptr<standin::store::ObjectStore> faceStore_;
    static inline std::unique_ptr<standin::dcom::DcomFace> face_;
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

// Runs `run` without a failing allocation, then with the first, the
// second, ... failing, until a run makes fewer allocations than the failing
// one's number: each run ends as the clean one, which must be `clean`, or
// in a failure that says why; `after` looks at what each run left.  The
// number of allocations the run makes.
unsigned long SweepAllocations(const std::function<std::string(unsigned long n, bool& came)>& run,
                               const std::string& clean,
                               const std::function<void(const std::string& what)>& after) {
    bool came = false;
    if (const std::string first = run(0, came); first != clean) {
        ADD_FAILURE() << "without a failing allocation: " << first;
        return 0;
    }
    unsigned long n = 1;
    for (;; ++n) {
        const std::string report = run(n, came);
        const std::string what = "allocation " + std::to_string(n) + ": " + report;
        if (!came) {
            EXPECT_EQ(report, clean) << what;
            break;
        }
        if (report != clean) {
            EXPECT_TRUE(SaysWhy(report)) << what;
        }
        after(what);
    }
    EXPECT_GT(n, 1u);
    return n - 1;
}

// The adapter's making as a host asks for it (DllNewAdapter), a session
// whose connection traces everything into files (Logging "All"), and a
// connect over the COM road with its session's opening, swept in the same
// way: every run ends in the clean report or in a failure that says why,
// never in an exception and never without a reason.  A COM connect leaves
// no session logged in on the server, whatever ran out.
class SessionAllocationFailure : public AllocationFailure {
  protected:
    static constexpr int kComConnect = 5;
    // A thread of the COM connect left waiting would make a run wait out
    // the apartments' and the creator's limits, a minute each; cut short,
    // the run ends soon and the session it left behind is what fails.
    static constexpr DWORD kComWaitMs = 1000;

    void SetUp() override {
        AllocationFailure::SetUp();
        if (GetParam() == kComConnect) {
            com::SetLongestWaitForTesting(kComWaitMs);
        }
    }
    void TearDown() override { com::SetLongestWaitForTesting(INFINITE); }

    using MakeProbe = int (*)(unsigned long n, char* report, std::size_t size);
    using LoggedProbe = int (*)(const char* host, const char* folder, const char* code,
                                unsigned long n, char* report, std::size_t size);

    // One run with the n-th allocation failing (none for 0).
    std::string RunPhase(unsigned long n, bool& came) const {
        char report[512] = {};
        if (GetParam() == 3 || GetParam() == kComConnect) {
            const auto probe = reinterpret_cast<MakeProbe>(
                dlsym(library_, GetParam() == 3 ? "ProbeMakeAdapter" : "ProbeComSession"));
            came = probe(n, report, sizeof report) != 0;
            if (GetParam() == kComConnect && !came) {
                // No allocation failed: the run is the clean one, which a
                // loaded machine may have slowed past the cut waits.  It
                // runs again with its waits whole, and that run is judged.
                com::SetLongestWaitForTesting(INFINITE);
                came = probe(n, report, sizeof report) != 0;
                com::SetLongestWaitForTesting(kComWaitMs);
            }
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

    // The sessions that the COM road's server holds logged in.
    static std::size_t FaceSessions() {
        std::size_t count = 0;
        faceStore_->Inspect(
            [&](standin::store::StoreContext& store) { count = store.sessions.size(); });
        return count;
    }

    ztxtest::TempFolder traces_;
};

TEST_P(SessionAllocationFailure, EveryAllocationThatFailsEndsInAStatus) {
    ASSERT_FALSE(traces_.Path().empty());
    const char* const kClean[] = {"made", "done, closed", "connected, closed"};
    const unsigned long made = SweepAllocations(
        [this](unsigned long n, bool& came) { return RunPhase(n, came); }, kClean[GetParam() - 3],
        [](const std::string& what) {
            // Whatever ran out, nothing the client held keeps its session
            // logged in on the server.
            if (GetParam() == kComConnect) {
                EXPECT_EQ(FaceSessions(), 0u) << what;
            }
        });
    std::cout << "the phase makes " << made << " allocations\n";
}

std::string SessionPhaseName(const testing::TestParamInfo<int>& info) {
    const char* const kNames[] = {"MakingTheAdapter", "LoggedSession", "ComConnect"};
    return kNames[info.param - 3];
}

INSTANTIATE_TEST_SUITE_P(Phases, SessionAllocationFailure, testing::Values(3, 4, 5),
                         SessionPhaseName);

// The second deliverable's adapter (TivanoAllocationProbe.cpp) opening a
// connection to the sample manager libraries through the integration
// layer's stand-in, swept in the same way: each run lists the classes and
// closes, or its connect gives null with the reasons on the error list.
class TivanoAllocationFailure : public testing::Test {
  protected:
    using Probe = int (*)(const char* dqxPath, unsigned long n, char* report, std::size_t size);

    void SetUp() override {
        ASSERT_FALSE(folder_.Path().empty());
        ASSERT_TRUE(SUCCEEDED(CoInitialize(nullptr)));
        unsetenv("ZTX_SYSTEM_DIRECTORY");
        std::string error;
        ASSERT_TRUE(com::LoadRegistryFile(RegistryWithoutStore(), &error)) << error;
        library_ = dlopen(TIVANO_ALLOCATION_PROBE_PATH, RTLD_NOW | RTLD_LOCAL);
        ASSERT_NE(library_, nullptr) << dlerror();
        probe_ = reinterpret_cast<Probe>(dlsym(library_, "ProbeTivanoConnect"));
        ASSERT_NE(probe_, nullptr);
    }
    void TearDown() override {
        if (library_ != nullptr) {
            dlclose(library_);
        }
        com::ClearRegistry();
        CoUninitialize();
    }

    // The stand-in's registry file without the store it names, so that the
    // layer's objects live in this process and no other test's store is
    // touched.
    std::string RegistryWithoutStore() const {
        std::ifstream in(TIVANO_STANDIN_REGISTRY);
        const std::string path = folder_.Path() + "/tivano.reg";
        std::ofstream out(path);
        bool store = false;
        for (std::string line; std::getline(in, line);) {
            if (line.starts_with("[")) {
                store = line == "[HKCR\\TivanoStandin\\Store]";
            }
            if (!store) {
                out << line << "\n";
            }
        }
        return path;
    }

    std::string Run(unsigned long n, bool& came) const {
        char report[512] = {};
        came = probe_(TIVANO_SAMPLES_DIRECTORY, n, report, sizeof report) != 0;
        return report;
    }

    ztxtest::TempFolder folder_;
    void* library_ = nullptr;
    Probe probe_ = nullptr;
};

TEST_F(TivanoAllocationFailure, EveryAllocationOfTheOpeningThatFailsEndsInAStatusOrANull) {
    const unsigned long made =
        SweepAllocations([this](unsigned long n, bool& came) { return Run(n, came); },
                         "connected, closed", [](const std::string&) {});
    std::cout << "the opening makes " << made << " allocations\n";
}

}  // namespace
