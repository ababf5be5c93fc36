// The main job as a user runs it: the host (tools/ztxhost) with the first
// deliverable and the session of scripts/main-job.steps, against a
// stand-in with the sample order book, through a proxy that breaks the
// connection once: it closes it after a frame or stalls, at frames of the
// session in both directions.  Every run ends within its hang limit, either
// with exit status 0 and the whole output of the run without a fault, or
// with exit status 1 after the output of the steps before the one that met
// the fault, and a message on the error stream that names the connection's
// failure (a stall as a time-out) and no other cause.  The new customer with its order and lines is
// on the server whole or not at all; when it is there while the commit failed, the message says
// that the commit may have been made.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <future>
#include <iostream>
#include <memory>
#include <optional>
#include <regex>
#include <sstream>
#include <string>
#include <tuple>
#include <utility>

#include "CommittedOrder.h"
#include "Fault.h"
#include "FaultProxy.h"
#include "HostRun.h"
#include "LookupRedirect.h"
#include "ObjectStore.h"
#include "SchemaFile.h"
#include "StandinServer.h"
#include "StoreServices.h"
#include "SweepLimits.h"
#include "ZTXTempFolder.h"

namespace {

using fault_proxy::Direction;
using fault_proxy::Fault;
using fault_proxy::FaultKind;
using fault_sweep::kCleanTimeoutMs;
using fault_sweep::kHangLimit;

// Each run loads the deliverable and starts a server of its own.  Closing
// strikes every other frame of a direction, a stall, which costs its time
// limit, every ninth; each direction begins at a different frame.
// Under the sanitizers every run costs several times as much, and each kind
// strikes a third of those frames.
#if defined(__SANITIZE_ADDRESS__)
constexpr int kSanitizerStride = 3;
#else
constexpr int kSanitizerStride = 1;
#endif
int StrideOf(FaultKind kind) {
    return (kind == FaultKind::kStall ? 9 : 2) * kSanitizerStride;
}

// The texts that name the connection's failure (the adapter's message 7004,
// or a client API's code of the connection, 6200 to 6299), a request that
// the server let time out (message 7045, the client's 6213) and the commit's
// unknown outcome (message 7044).
constexpr char kConnectionFailed[] = "The connection to the Vantrel server failed or was refused.";
constexpr char kClientCode[] = "ErrorCode = 62";
constexpr char kClientLost[] = "ErrorCode = 6201\n";
constexpr char kTimedOut[] =
    "The Vantrel server did not answer within the time limit (the Timeout option of Host); the "
    "connection was given up.";
constexpr char kOutcomeUnknown[] = "the transaction may have been committed";
// A connect whose SQL road failed while no server was open falls back to
// the COM road, which knows no server here: the adapter says so in a line
// after the first road's reason.
constexpr char kFellBack[] = "The connect then fell back to the COM road";
// The iteration of the session, and the last line of one that failed.
constexpr char kIterationHeading[] = "Customer where creditLimit >= 5000, ordered by name:\n";
const std::regex kIterationStopped(
    "The iteration (failed after [0-9]+ object\\(s\\)|stopped at object [0-9]+, whose values "
    "cannot be read) \\(the error stream says why\\)\\.\n$");
// The connection's failure heads the status of the iteration, before the
// client's code that it left behind ("Invalid handle.").
const std::regex kIterationCauseFirst(
    "(The iteration failed|The values of object [0-9]+ cannot be read):\n"
    "  fatal -1 \\[VantConnection:[0-9]+\\]: ");

bool Holds(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
}

// The conditions printed on the error stream that give a cause other than
// the connection's failure: a message of the adapter's own (code -1) but for
// those of the failure, or a warning that the job without a fault did not
// print.  A broken connection is not a missing service, a delta the server
// refused, or a class without keys.  The framework's codes say what failed,
// not why, and stay.
std::string WrongCauses(const std::string& err, const std::string& cleanErr) {
    std::istringstream lines(err);
    std::string wrong;
    for (std::string line; std::getline(lines, line);) {
        const std::size_t text = line.find("]: ");
        if (text == std::string::npos) {
            continue;
        }
        const std::string said = line.substr(text + 3);
        const bool known = line.rfind("  warning ", 0) == 0 ? Holds(cleanErr, "]: " + said + "\n")
                           : line.rfind("  error -1 ", 0) == 0 || line.rfind("  fatal -1 ", 0) == 0
                               ? said == kConnectionFailed || said == kTimedOut ||
                                     Holds(said, kOutcomeUnknown) || said.rfind(kFellBack, 0) == 0
                               : true;
        if (!known) {
            wrong += line + "\n";
        }
    }
    return wrong;
}

struct HostOutput {
    int status = -1;
    std::string out;
    std::string err;
};

// A server with the sample order book and the store it serves, for one run.
struct SampleServer {
    std::shared_ptr<standin::store::ObjectStore> store;
    std::unique_ptr<standin::StandinServer> server;

    bool Start(std::string* error) {
        const auto schema =
            standin::store::LoadSchema(STANDIN_SAMPLES_DIR "/orderbook.schema", error);
        store = schema ? standin::store::ObjectStore::Open(schema, "", error) : nullptr;
        if (store == nullptr) {
            return false;
        }
        standin::StandinOptions options = schema->options;
        options.store = std::make_shared<standin::store::StoreEngine>(store);
        server = std::make_unique<standin::StandinServer>(options);
        standin::store::DeclareServices(*schema, server->Services());
        return server->Start(error);
    }

    int CommittedWhole() const { return fault_sweep::CommittedWhole(*store, "C9000"); }
};

std::string MainJobSteps() {
    std::ifstream file(MAIN_JOB_STEPS);
    std::stringstream steps;
    steps << file.rdbuf();
    return steps.str();
}

// The text with what differs from run to run, the numbers of the port and
// of the time limit, in place holders.
std::string Comparable(std::string text) {
    for (const std::string key : {"Port=", "Timeout="}) {
        for (std::size_t at = text.find(key); at != std::string::npos;
             at = text.find(key, at + key.size())) {
            const std::size_t digits = at + key.size();
            const std::size_t end = text.find_first_not_of("0123456789", digits);
            text.replace(digits, (end == std::string::npos ? text.size() : end) - digits, "<>");
        }
    }
    return text;
}

class HostSweep : public testing::TestWithParam<std::tuple<FaultKind, Direction>> {
  protected:
    void SetUp() override {
        ASSERT_FALSE(folder_.Path().empty());
        session_ = MainJobSteps();
        ASSERT_FALSE(session_.empty()) << MAIN_JOB_STEPS;
    }

    // The main job through a proxy with `fault` against `server`; `frames`
    // receives the proxy's count of frames in `direction`, `fired` whether
    // the fault's frame came.
    HostOutput Run(const SampleServer& server, const std::optional<Fault>& fault, int timeoutMs,
                   Direction direction = Direction::kToServer, int* frames = nullptr,
                   bool* fired = nullptr) {
        fault_proxy::FaultProxy proxy(server.server->LauncherPort(), fault);
        std::string error;
        EXPECT_TRUE(proxy.Start(&error)) << error;
        fault_proxy::LookupRedirect daemon(server.server->DaemonPort(), proxy.Port());
        EXPECT_TRUE(daemon.Start(&error)) << error;
        const std::string port = std::to_string(daemon.Port());
        const std::string steps =
            folder_.Write("steps", "connect Host=127.0.0.1;Port=" + port +
                                       " Server=Vantrel User=Admin Password=secret\n" + session_);
        auto run = std::async(std::launch::async, [&] {
            std::ostringstream out;
            std::ostringstream err;
            const int status = ztxhost::RunHost(
                {"--timeout", std::to_string(timeoutMs), "--steps", steps, VANT_DELIVERABLE_PATH},
                out, err);
            return HostOutput{status, out.str(), err.str()};
        });
        if (run.wait_for(kHangLimit) != std::future_status::ready) {
            std::cerr << "the host hangs: " << (fault ? Describe(*fault) : "no fault") << std::endl;
            std::abort();
        }
        HostOutput output = run.get();
        proxy.Stop();
        if (frames != nullptr) {
            *frames = proxy.Frames(direction);
        }
        if (fired != nullptr) {
            *fired = proxy.Fired();
        }
        output.out = Comparable(output.out);
        output.err = Comparable(output.err);
        return output;
    }

    ztxtest::TempFolder folder_;
    std::string session_;
};

int KindIndex(FaultKind kind) {
    return kind == FaultKind::kCloseAfter ? 0 : 1;
}

TEST_P(HostSweep, EveryFrameEndsInTheWholeJobOrAFailedStepThatSaysWhy) {
    const auto [kind, direction] = GetParam();
    int frames = 0;
    HostOutput clean;
    {
        SampleServer server;
        std::string error;
        ASSERT_TRUE(server.Start(&error)) << error;
        clean = Run(server, std::nullopt, kCleanTimeoutMs, direction, &frames);
        ASSERT_EQ(clean.status, 0) << clean.err;
        ASSERT_EQ(server.CommittedWhole(), 1);
    }
    ASSERT_GT(frames, 20);

    int whole = 0;
    int failed = 0;
    int unknown = 0;
    fault_sweep::CaseLimit limit;
    const int stride = StrideOf(kind);
    for (int k = 1 + (direction == Direction::kToServer ? 0 : 1) % stride; k <= frames;
         k += stride) {
        Fault fault;
        fault.kind = kind;
        fault.direction = direction;
        fault.frame = k;
        SCOPED_TRACE(Describe(fault));
        // A run that is repeated has a server of its own.
        std::unique_ptr<SampleServer> server;
        bool started = true;
        const HostOutput run = limit.Run([&](int timeoutMs) {
            server = std::make_unique<SampleServer>();
            std::string error;
            started = server->Start(&error);
            if (!started) {
                ADD_FAILURE() << error;
                return std::pair(HostOutput{}, false);
            }
            bool fired = false;
            HostOutput once = Run(*server, fault, timeoutMs, fault.direction, nullptr, &fired);
            const bool failedUnstruck = once.status != 0 && !fired;
            return std::pair(std::move(once), failedUnstruck);
        });
        ASSERT_TRUE(started);
        const int onServer = server->CommittedWhole();
        if (run.status == 0) {
            ++whole;
            EXPECT_EQ(run.out, clean.out) << run.err;
            EXPECT_EQ(onServer, 1);
            continue;
        }
        ++failed;
        EXPECT_EQ(run.status, 1) << run.err;
        // What the steps before the failed one printed, and nothing more
        // but, where the iteration failed, a last line that says so: a
        // count would read as all there is.
        std::string printed = run.out;
        std::smatch stopped;
        const bool saidStopped = std::regex_search(printed, stopped, kIterationStopped);
        if (saidStopped) {
            printed.erase(stopped.position(0));
        }
        EXPECT_EQ(printed, clean.out.substr(0, printed.size())) << run.out << run.err;
        const std::size_t iteration = printed.find(kIterationHeading);
        EXPECT_EQ(saidStopped, iteration != std::string::npos &&
                                   printed.find(" object(s)\n", iteration) == std::string::npos)
            << run.out << run.err;
        if (saidStopped) {
            EXPECT_TRUE(std::regex_search(run.err, kIterationCauseFirst)) << run.err;
        }
        // A stalled server is told as a time-out, never as a lost
        // connection; a closed one as lost (or, on a machine slow enough to
        // let a request's time limit pass first, as a time-out).
        if (kind == FaultKind::kStall) {
            EXPECT_TRUE(Holds(run.err, kTimedOut) && !Holds(run.err, kConnectionFailed) &&
                        !Holds(run.err, kClientLost))
                << run.out << run.err;
        } else {
            EXPECT_TRUE(Holds(run.err, kConnectionFailed) || Holds(run.err, kTimedOut) ||
                        Holds(run.err, kClientCode))
                << run.out << run.err;
        }
        EXPECT_EQ(WrongCauses(run.err, clean.err), "") << run.out << run.err;
        if (onServer == 1 && run.out.find("Commit: done.") == std::string::npos) {
            ++unknown;
            EXPECT_NE(run.err.find(kOutcomeUnknown), std::string::npos) << run.err;
        }
    }
    std::cout << frames << " frames "
              << (direction == Direction::kToServer ? "to the server" : "to the client") << ": "
              << whole << " whole jobs, " << failed << " failed steps, " << unknown
              << " commits of unknown outcome, " << limit.Repeated()
              << " runs repeated with a longer time limit\n";
}

std::string CaseName(const testing::TestParamInfo<HostSweep::ParamType>& info) {
    const auto [kind, direction] = info.param;
    return std::string(KindIndex(kind) == 0 ? "CloseAfter" : "Stall") +
           (direction == Direction::kToServer ? "ToServer" : "ToClient");
}

INSTANTIATE_TEST_SUITE_P(
    Faults, HostSweep,
    testing::Combine(testing::Values(FaultKind::kCloseAfter, FaultKind::kStall),
                     testing::Values(Direction::kToServer, Direction::kToClient)),
    CaseName);

}  // namespace
