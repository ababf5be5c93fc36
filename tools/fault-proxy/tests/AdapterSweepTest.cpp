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
#include <vector>

#include "AdapterSession.h"
#include "CommittedOrder.h"
#include "Fault.h"
#include "FaultProxy.h"
#include "LookupRedirect.h"
#include "ObjectStore.h"
#include "SQLCLISession.h"
#include "SchemaFile.h"
#include "StandinServer.h"
#include "StoreServices.h"
#include "SweepLimits.h"
#include "VantAdapter.h"
#include "WinServices.h"

namespace {

using adapter_sweep::SessionOutcome;
using fault_proxy::Direction;
using fault_proxy::Fault;
using fault_proxy::FaultKind;

using fault_sweep::kCaseTimeoutMs;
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
        std::string error;
        const auto schema =
            standin::store::LoadSchema(STANDIN_SAMPLES_DIR "/orderbook.schema", &error);
        store_ = schema ? standin::store::ObjectStore::Open(schema, "", &error) : nullptr;
        if (store_ == nullptr) {
            ADD_FAILURE() << error;
            return;
        }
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
    // `tag`; `frames` receives the proxy's count of frames in `direction`.
    static SessionOutcome Run(const std::optional<Fault>& fault, int timeoutMs,
                              const std::string& tag, Direction direction = Direction::kToServer,
                              int* frames = nullptr) {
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
        return outcome;
    }

    static int CommittedWhole(const std::string& tag) {
        return fault_sweep::CommittedWhole(*store_, tag);
    }

    static inline std::shared_ptr<standin::store::ObjectStore> store_;
    static inline std::unique_ptr<standin::StandinServer> standin_;
    static inline std::unique_ptr<VantAdapter> adapter_;
};

// Whether one of the status's conditions has the text of the adapter's
// message `number`.
bool HasMessage(const ZTXStatus& status, LONG number) {
    const ZTXString text = VantAdapter::GetMessage(number);
    for (unsigned i = 0; i < status.GetNbStatus(); ++i) {
        if (status.GetVal(i).text == text) {
            return true;
        }
    }
    return false;
}

// The connection's failure (7004), a request the server let time out
// (7045), or the commit's unknown outcome (7044); the client API's codes of a
// lost connection (6201) and of a time-out (6213).
constexpr LONG kConnectionFailed = 7004;
constexpr LONG kTimedOut = 7045;
constexpr LONG kOutcomeUnknown = 7044;
constexpr int kClientLost = 6201;
constexpr int kClientTimedOut = 6213;

// Whether a condition's contexts give a client API code that `accept`s.
template <class Accept>
bool HasClientCode(const ZTXStatus& status, Accept accept) {
    for (unsigned i = 0; i < status.GetNbStatus(); ++i) {
        for (const ZTXStatus::Context& context : status.GetVal(i).contexts) {
            if (context.name == u"ErrorCode" && accept(context.value.AsInteger(0))) {
                return true;
            }
        }
    }
    return false;
}

// Whether the status says that the connection failed: the adapter's message
// of either kind, or a failure of the client API's connection (codes 6200 to
// 6299) in a condition's contexts.
bool NamesConnectionFailure(const ZTXStatus& status) {
    return HasMessage(status, kConnectionFailed) || HasMessage(status, kTimedOut) ||
           HasClientCode(status, [](int code) { return code >= 6200 && code < 6300; });
}

bool NamesTimeOut(const ZTXStatus& status) {
    return HasMessage(status, kTimedOut) ||
           HasClientCode(status, [](int code) { return code == kClientTimedOut; });
}

bool NamesLostConnection(const ZTXStatus& status) {
    return HasMessage(status, kConnectionFailed) ||
           HasClientCode(status, [](int code) { return code == kClientLost; });
}

// The conditions of a failed step that give a cause other than the
// connection's failure: a message of the adapter's own (code -1) but for
// those of the failure, or a warning that the connect without a fault did
// not give.  A broken connection is not a missing service, a delta the
// server refused, or a class without keys.  The framework's codes say what
// failed, not why, and stay.
std::string WrongCauses(const ZTXStatus& status, const std::vector<ZTXString>& cleanWarnings) {
    std::string wrong;
    for (unsigned i = 0; i < status.GetNbStatus(); ++i) {
        const ZTXStatus::Condition& condition = status.GetVal(i);
        const bool known = condition.type == ZTX::kWarning
                               ? std::find(cleanWarnings.begin(), cleanWarnings.end(),
                                           condition.text) != cleanWarnings.end()
                               : condition.code != -1 ||
                                     condition.text == VantAdapter::GetMessage(kConnectionFailed) ||
                                     condition.text == VantAdapter::GetMessage(kTimedOut) ||
                                     condition.text == VantAdapter::GetMessage(kOutcomeUnknown);
        if (!known) {
            wrong += KCString(condition.text).AsUTF8() + "\n";
        }
    }
    return wrong;
}

// Every condition of the status with its contexts, for messages.
std::string Said(const ZTXStatus& status) {
    std::string text;
    for (unsigned i = 0; i < status.GetNbStatus(); ++i) {
        const ZTXStatus::Condition& condition = status.GetVal(i);
        text += std::to_string(condition.code) + " " + KCString(condition.text).AsUTF8();
        for (const ZTXStatus::Context& context : condition.contexts) {
            text += "; " + KCString(context.name).AsUTF8() + "=" +
                    KCString(context.value.AsString()).AsUTF8();
        }
        text += "\n";
    }
    return text;
}

std::string Transcript(const SessionOutcome& outcome) {
    std::string text;
    for (const std::string& line : outcome.lines) {
        text += line + "\n";
    }
    return text;
}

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
    std::size_t commitStep = 0;
    while (commitStep < clean.lines.size() && clean.lines[commitStep].rfind("commit:", 0) != 0) {
        ++commitStep;
    }

    int whole = 0;
    int failed = 0;
    int raised = 0;
    int committed = 0;
    int unknown = 0;
    const int stride = StrideOf(kind);
    for (int k = 1 + KindIndex(kind) % stride; k <= frames; k += stride) {
        Fault fault;
        fault.kind = kind;
        fault.direction = direction;
        fault.frame = k;
        SCOPED_TRACE(Describe(fault));
        const std::string tag = prefix + "-" + std::to_string(k);
        const SessionOutcome outcome = Run(fault, kCaseTimeoutMs, tag);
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
        EXPECT_TRUE(outcome.status.IsError()) << Transcript(outcome);
        for (unsigned i = 0; i < outcome.status.GetNbStatus(); ++i) {
            EXPECT_NE(outcome.status.GetVal(i).code, 0) << Transcript(outcome);
        }
        // Steps before the failed one did what they do without a fault.
        for (std::size_t i = 0; i + 1 < outcome.lines.size(); ++i) {
            EXPECT_EQ(outcome.lines[i], clean.lines[i]) << Transcript(outcome);
        }
        // A session that stopped before its commit committed nothing.
        if (outcome.lines.size() <= commitStep) {
            EXPECT_EQ(onServer, 0) << Transcript(outcome);
        }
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
              << " reported as of unknown outcome)\n";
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
