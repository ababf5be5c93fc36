// The example's whole road (connect, session, catalogue, services, signals,
// disconnect) through a proxy that breaks it once, at every frame of a run,
// in every way and in both directions.  Every run ends within its time limit
// and answers 0 or 1; a run that answers 1 says why, with a code that is not
// 0; a run that answers 0 has written the whole report.
//
// A byte changed on its way to the server makes a request that the server
// refuses, and a refused request fails the run: those runs are held to the
// same promise.  A byte changed on its way back cannot always be told, since
// frames carry no checksum of their own (real traffic has TCP's): a changed
// letter of a name, a changed number or flag looks like a true answer, and
// a changed name can hide what it named.  Those runs may answer 0 with a
// report that the byte altered, but never with fewer classes, services or
// signals, nor without a class's count of objects; they are counted.
#include <gtest/gtest.h>

#include <cctype>
#include <chrono>
#include <cstdlib>
#include <future>
#include <iostream>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <tuple>
#include <utility>

#include "CatalogueRun.h"
#include "Fault.h"
#include "FaultProxy.h"
#include "LookupRedirect.h"
#include "SampleStandin.h"
#include "StandinServer.h"
#include "SweepLimits.h"

namespace {

using catalogue_example::CatalogueSettings;
using fault_proxy::Direction;
using fault_proxy::Fault;
using fault_proxy::FaultKind;
using fault_sweep::kCleanTimeoutMs;
using fault_sweep::kHangLimit;

struct Outcome {
    int status = -1;
    std::string out;
    std::string err;
};

class CatalogueSweep : public catalogue_test::SampleStandinSuite<
                           testing::TestWithParam<std::tuple<FaultKind, Direction>>> {
  protected:
    // One run of the example through a proxy with `fault`; `frames` receives
    // the proxy's count of frames in `direction`, `fired` whether the fault
    // came.
    static Outcome Run(const std::optional<Fault>& fault, LONG timeoutMs,
                       Direction direction = Direction::kToServer, int* frames = nullptr,
                       bool* fired = nullptr) {
        fault_proxy::FaultProxy proxy(Standin().LauncherPort(), fault);
        std::string error;
        EXPECT_TRUE(proxy.Start(&error)) << error;
        fault_proxy::LookupRedirect daemon(Standin().DaemonPort(), proxy.Port());
        EXPECT_TRUE(daemon.Start(&error)) << error;

        CatalogueSettings settings;
        settings.port = daemon.Port();
        settings.user = "Admin";
        settings.password = "secret";
        settings.timeoutMs = timeoutMs;
        auto run = std::async(std::launch::async, [settings] {
            Outcome outcome;
            std::ostringstream out;
            std::ostringstream err;
            outcome.status = catalogue_example::RunCatalogue(settings, out, err);
            outcome.out = out.str();
            outcome.err = err.str();
            return outcome;
        });
        if (run.wait_for(kHangLimit) != std::future_status::ready) {
            // The run cannot be called back; nothing after it could be trusted.
            std::cerr << "the run hangs: " << (fault ? Describe(*fault) : "no fault") << std::endl;
            std::abort();
        }
        const Outcome outcome = run.get();
        proxy.Stop();
        if (frames != nullptr) {
            *frames = proxy.Frames(direction);
        }
        if (fired != nullptr) {
            *fired = proxy.Fired();
        }
        return outcome;
    }
};

// The report without its first line, which names the port that the run was
// given.
std::string Report(const std::string& out) {
    const std::size_t end = out.find('\n');
    return end == std::string::npos ? std::string() : out.substr(end + 1);
}

// The whole report, or where it first differs.
testing::AssertionResult SameReport(const std::string& actual, const std::string& expected) {
    if (Report(actual) == Report(expected)) {
        return testing::AssertionSuccess();
    }
    std::istringstream a(Report(actual));
    std::istringstream e(Report(expected));
    std::string aLine;
    std::string eLine;
    for (int line = 2;; ++line) {
        const bool aMore = static_cast<bool>(std::getline(a, aLine));
        const bool eMore = static_cast<bool>(std::getline(e, eLine));
        if (aMore != eMore || aLine != eLine) {
            return testing::AssertionFailure()
                   << "answered 0, but line " << line << " reads \"" << (aMore ? aLine : "")
                   << "\" where the whole report has \"" << (eMore ? eLine : "") << "\"";
        }
    }
}

// What a changed value cannot take away from a report: its headings with
// the number of classes, services and signals, and a count of objects for
// every class that has one.
testing::AssertionResult SameOutline(const std::string& actual, const std::string& expected) {
    const auto outline = [](const std::string& report) {
        std::istringstream lines(Report(report));
        std::string outline;
        int counts = 0;
        std::string previous;
        for (std::string line; std::getline(lines, line); previous = line) {
            // A heading is underlined.
            if (!line.empty() && line.find_first_not_of('=') == std::string::npos) {
                outline += previous + "\n";
            }
            counts += line.ends_with(" objects)") ? 1 : 0;
        }
        return outline + std::to_string(counts) + " counts of objects\n";
    };
    if (outline(actual) == outline(expected)) {
        return testing::AssertionSuccess();
    }
    return testing::AssertionFailure() << "answered 0 with less than the whole report:\n"
                                       << outline(actual) << "where the whole report has\n"
                                       << outline(expected);
}

// A message that names a cause: something after the program's name, and no
// code 0 standing for a failure.
testing::AssertionResult NamesACause(const std::string& err) {
    const std::string prefix = "nx-catalogue: ";
    if (err.rfind(prefix, 0) != 0 || err.size() <= prefix.size() + 1) {
        return testing::AssertionFailure() << "no message: \"" << err << "\"";
    }
    for (const char* success : {"error 0)", "error 0:", "Successful completion"}) {
        if (err.find(success) != std::string::npos) {
            return testing::AssertionFailure() << "a failure reported as success: " << err;
        }
    }
    // A code whose text says nothing, or a thing that could not be read
    // without the reason.
    const std::size_t unread = err.find("cannot read the class");
    if (err.find("Undefined error.") != std::string::npos ||
        (unread != std::string::npos && err.find(": ", unread) == std::string::npos)) {
        return testing::AssertionFailure() << "no cause named: " << err;
    }
    return testing::AssertionSuccess();
}

TEST_P(CatalogueSweep, EveryFrameEndsInTheWholeReportOrAClearFailure) {
    const auto [kind, direction] = GetParam();
    int frames = 0;
    const Outcome clean = Run(std::nullopt, kCleanTimeoutMs, direction, &frames);
    ASSERT_EQ(clean.status, 0) << clean.err;
    ASSERT_NE(clean.out.find("Signals (2 public)"), std::string::npos) << clean.out;
    ASSERT_GT(frames, 20);

    int whole = 0;
    int failed = 0;
    int altered = 0;
    fault_sweep::CaseLimit limit;
    for (int k = 1; k <= frames; ++k) {
        Fault fault;
        fault.kind = kind;
        fault.direction = direction;
        fault.frame = k;
        SCOPED_TRACE(Describe(fault));
        const Outcome outcome = limit.Run([&](int timeoutMs) {
            bool fired = false;
            Outcome once = Run(fault, timeoutMs, fault.direction, nullptr, &fired);
            const bool failedUnstruck = once.status != 0 && !fired;
            return std::pair(std::move(once), failedUnstruck);
        });
        if (outcome.status != 0) {
            EXPECT_EQ(outcome.status, 1);
            EXPECT_TRUE(NamesACause(outcome.err));
            ++failed;
            continue;
        }
        EXPECT_EQ(outcome.err, "");
        const testing::AssertionResult same = SameReport(outcome.out, clean.out);
        if (same) {
            ++whole;
        } else if (kind == FaultKind::kFlip && direction == Direction::kToClient) {
            EXPECT_TRUE(SameOutline(outcome.out, clean.out)) << same.message();
            ++altered;
        } else {
            ADD_FAILURE() << same.message();
        }
    }
    // A fault at the last frames, after the report, leaves it whole: runs
    // that all fail would say nothing of the rest.
    EXPECT_GT(whole, 0);
    std::cout << frames << " runs: " << whole << " whole, " << failed << " failed with a cause"
              << (kind == FaultKind::kFlip ? ", " + std::to_string(altered) + " altered" : "")
              << ", " << limit.Repeated() << " run again with a longer time limit\n";
}

std::string CaseName(const testing::TestParamInfo<CatalogueSweep::ParamType>& info) {
    static const char* const kKinds[] = {"CloseAfter", "Cut", "Flip", "Stall"};
    const auto [kind, direction] = info.param;
    return std::string(kKinds[static_cast<int>(kind)]) +
           (direction == Direction::kToServer ? "ToServer" : "ToClient");
}

INSTANTIATE_TEST_SUITE_P(Faults, CatalogueSweep,
                         testing::Combine(testing::Values(FaultKind::kCloseAfter, FaultKind::kCut,
                                                          FaultKind::kFlip, FaultKind::kStall),
                                          testing::Values(Direction::kToServer,
                                                          Direction::kToClient)),
                         CaseName);

}  // namespace
