// A framework's whole session with the Vantrel adapter (AdapterSession.h)
// through a proxy that breaks it once: it closes the connection after a
// frame, cuts a frame in half or stalls, at every frame of the session and
// in both directions.  Every run ends within its hang limit, either with
// the whole session done as it is done without a fault, or at a step that
// failed with a status that carries a code and names the connection's
// failure (a stall as a time-out) and no other cause, or whose connection's
// failure was raised as ZTXCommFailureException.  The transaction that the session commits is on
// the server whole (the customer, its order and the order's three lines) or
// not at all; a commit that failed while the server made it says that its
// outcome is unknown.  AddressSanitizer, when the build has it,
// watches every run for a crash or a leak.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <future>
#include <iostream>
#include <memory>
#include <optional>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "AdapterSession.h"
#include "CommittedOrder.h"
#include "Fault.h"
#include "FaultProxy.h"
#include "LookupRedirect.h"
#include "ObjectStore.h"
#include "SQLCLISession.h"
#include "SchemaFile.h"
#include "SessionChecks.h"
#include "StandinServer.h"
#include "StoreServices.h"
#include "SweepLimits.h"
#include "VantAdapter.h"
#include "WinServices.h"

namespace {

using adapter_sweep::HasMessage;
using adapter_sweep::kOutcomeUnknown;
using adapter_sweep::NamesConnectionFailure;
using adapter_sweep::NamesLostConnection;
using adapter_sweep::NamesTimeOut;
using adapter_sweep::Said;
using adapter_sweep::SessionOutcome;
using adapter_sweep::Transcript;
using adapter_sweep::WrongCauses;
using fault_proxy::Direction;
using fault_proxy::Fault;
using fault_proxy::FaultKind;

using fault_sweep::kCleanTimeoutMs;
using fault_sweep::kHangLimit;

// A stalled run waits for its time limit; under the sanitizers every run
// costs several times as much.  There a kind of fault strikes every third
// frame of a direction, the three kinds beginning at different frames, so
// that every frame of each direction still meets one of them; elsewhere
// closing and cutting strike every frame, stalling every third.
constexpr int kStride = 3;
#if defined(__SANITIZE_ADDRESS__)
constexpr bool kEveryFrame = false;
#else
constexpr bool kEveryFrame = true;
#endif

int StrideOf(FaultKind kind) {
    return kEveryFrame && kind != FaultKind::kStall ? 1 : kStride;
}

void Anchor() {}

class AdapterSweep : public testing::TestWithParam<std::tuple<FaultKind, Direction>> {
  protected:
    static void SetUpTestSuite() {
        DllMain(win::ModuleOf(reinterpret_cast<const void*>(&Anchor)), kProcessAttach, nullptr);
        // A failed connect tries again at once: the pause is not what the
        // runs look at.
        SQLCLISession::ConnectPacing pacing;
        pacing.retryPauseMs = 1;
        SQLCLISession::SetConnectPacingForTesting(pacing);
        std::shared_ptr<const standin::store::Schema> schema;
        store_ = fault_sweep::SampleStore(&schema);
        if (store_ == nullptr) {
            return;
        }
        std::string error;
        standin::StandinOptions options = schema->options;
        options.store = std::make_shared<standin::store::StoreEngine>(store_);
        standin_ = std::make_unique<standin::StandinServer>(options);
        standin::store::DeclareServices(*schema, standin_->Services());
        if (!standin_->Start(&error)) {
            ADD_FAILURE() << error;
            standin_.reset();
        }
        adapter_ = std::make_unique<VantAdapter>();
    }
    static void TearDownTestSuite() {
        adapter_.reset();
        standin_.reset();
        store_.reset();
        ZTXAdapter::gGetError(true);
        SQLCLISession::SetConnectPacingForTesting({});
        DllMain(nullptr, kProcessDetach, nullptr);
    }
    void SetUp() override { ASSERT_TRUE(standin_ && adapter_); }

    // One session through a proxy with `fault`, committing the customer
    // `tag`; `frames` receives the proxy's count of frames in `direction`,
    // `fired` whether the fault's frame came.
    static SessionOutcome Run(const std::optional<Fault>& fault, int timeoutMs,
                              const std::string& tag, Direction direction = Direction::kToServer,
                              int* frames = nullptr, bool* fired = nullptr) {
        fault_proxy::FaultProxy proxy(standin_->LauncherPort(), fault);
        std::string error;
        EXPECT_TRUE(proxy.Start(&error)) << error;
        fault_proxy::LookupRedirect daemon(standin_->DaemonPort(), proxy.Port());
        EXPECT_TRUE(daemon.Start(&error)) << error;
        const std::string host = "127.0.0.1;Port=" + std::to_string(daemon.Port()) +
                                 ";Timeout=" + std::to_string(timeoutMs);
        auto run = std::async(std::launch::async,
                              [&] { return adapter_sweep::RunSession(*adapter_, host, tag); });
        if (run.wait_for(kHangLimit) != std::future_status::ready) {
            // The run cannot be called back; nothing after it could be trusted.
            std::cerr << "the session hangs: " << (fault ? Describe(*fault) : "no fault")
                      << std::endl;
            std::abort();
        }
        SessionOutcome outcome = run.get();
        proxy.Stop();
        if (frames != nullptr) {
            *frames = proxy.Frames(direction);
        }
        if (fired != nullptr) {
            *fired = proxy.Fired();
        }
        return outcome;
    }

    static int CommittedWhole(const std::string& tag) {
        return fault_sweep::CommittedWhole(*store_, tag);
    }

    static inline std::shared_ptr<standin::store::ObjectStore> store_;
    static inline std::unique_ptr<standin::StandinServer> standin_;
    static inline std::unique_ptr<VantAdapter> adapter_;
};

// The sweep's kinds of fault, in the order of the instantiation below.
int KindIndex(FaultKind kind) {
    return kind == FaultKind::kCloseAfter ? 0 : kind == FaultKind::kCut ? 1 : 2;
}

TEST_P(AdapterSweep, EveryFrameEndsInTheWholeSessionOrAFailedStep) {
    const auto [kind, direction] = GetParam();
    const std::string prefix =
        std::string(1, "ACS"[KindIndex(kind)]) + (direction == Direction::kToServer ? "S" : "C");
    int frames = 0;
    const SessionOutcome clean =
        Run(std::nullopt, kCleanTimeoutMs, prefix + "-clean", direction, &frames);
    ASSERT_EQ(clean.failedStep, "") << Transcript(clean);
    ASSERT_EQ(CommittedWhole(prefix + "-clean"), 1);
    ASSERT_GT(frames, 20);

    int whole = 0;
    int failed = 0;
    int raised = 0;
    int committed = 0;
    int unknown = 0;
    fault_sweep::CaseLimit limit;
    const int stride = StrideOf(kind);
    for (int k = 1 + KindIndex(kind) % stride; k <= frames; k += stride) {
        Fault fault;
        fault.kind = kind;
        fault.direction = direction;
        fault.frame = k;
        SCOPED_TRACE(Describe(fault));
        // A run that is repeated commits a customer of its own.
        std::string tag;
        const SessionOutcome outcome = limit.Run([&](int timeoutMs) {
            tag = prefix + "-" + std::to_string(k) + "-" + std::to_string(timeoutMs);
            bool fired = false;
            SessionOutcome once = Run(fault, timeoutMs, tag, fault.direction, nullptr, &fired);
            const bool failedUnstruck = !once.failedStep.empty() && !fired;
            return std::pair(std::move(once), failedUnstruck);
        });
        const int onServer = CommittedWhole(tag);
        committed += onServer == 1 ? 1 : 0;
        if (outcome.failedStep.empty()) {
            // Every step ran: the session is the one without a fault, and
            // so is what it committed.
            ++whole;
            EXPECT_EQ(Transcript(outcome), Transcript(clean));
            EXPECT_EQ(onServer, 1);
            continue;
        }
        ++failed;
        raised += outcome.raised ? 1 : 0;
        // On this road only a rollback lets the communication failure pass
        // to the framework as ZTXCommFailureException; the client API's
        // other entry points answer their failure values.
        if (outcome.raised) {
            EXPECT_EQ(outcome.failedStep, "rollback") << Transcript(outcome);
        }
        adapter_sweep::ExpectAFailedStep(outcome, clean, onServer);
        // The user learns that the connection failed, and of a commit that
        // failed while the server holds it, that it may have been made.  A
        // stalled server is told as a time-out, never as a lost connection;
        // a closed one as lost (or, on a machine slow enough to let a
        // request's time limit pass first, as a time-out).
        if (kind == FaultKind::kStall) {
            EXPECT_TRUE(NamesTimeOut(outcome.status) && !NamesLostConnection(outcome.status))
                << Transcript(outcome) << Said(outcome.status);
        } else {
            EXPECT_TRUE(NamesConnectionFailure(outcome.status))
                << Transcript(outcome) << Said(outcome.status);
        }
        EXPECT_EQ(WrongCauses(outcome.status, clean.connectWarnings), "")
            << Transcript(outcome) << Said(outcome.status);
        if (outcome.failedStep == "commit" && onServer == 1) {
            ++unknown;
            EXPECT_TRUE(HasMessage(outcome.status, kOutcomeUnknown))
                << Transcript(outcome) << Said(outcome.status);
        }
    }
    std::cout << frames << " frames "
              << (direction == Direction::kToServer ? "to the server" : "to the client") << ": "
              << whole << " whole sessions, " << failed << " failed steps (" << raised
              << " raised), " << committed << " commits on the server (" << unknown
              << " reported as of unknown outcome), " << limit.Repeated()
              << " runs repeated with a longer time limit\n";
}

std::string CaseName(const testing::TestParamInfo<AdapterSweep::ParamType>& info) {
    static const char* const kKinds[] = {"CloseAfter", "Cut", "Stall"};
    const auto [kind, direction] = info.param;
    return std::string(kKinds[KindIndex(kind)]) +
           (direction == Direction::kToServer ? "ToServer" : "ToClient");
}

INSTANTIATE_TEST_SUITE_P(
    Faults, AdapterSweep,
    testing::Combine(testing::Values(FaultKind::kCloseAfter, FaultKind::kCut, FaultKind::kStall),
                     testing::Values(Direction::kToServer, Direction::kToClient)),
    CaseName);

}  // namespace
