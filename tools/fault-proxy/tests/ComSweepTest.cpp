// A framework's whole session with the Vantrel adapter (AdapterSession.h)
// over the COM road, against the server's DCOM face in this process, broken
// at every call the face answers: once by a failed remote call, once by a
// server lost from that call on.  Every run ends within its hang limit,
// either with the session done as it is done without a fault, or at a step
// that failed with a status that carries codes and says that the connection
// failed.  The framework is told so by the status, never by
// ZTXCommFailureException: the COM middleware hands a failed call's error
// event to the process-wide callback, which the adapter registers without a
// connection and which therefore drops it.  The customer, order and lines
// that the session commits are in the store whole or not at all.  AddressSanitizer, when the
// build has it, watches every run for a crash or a leak.
#include <gtest/gtest.h>

#include <cstdlib>
#include <future>
#include <iostream>
#include <memory>
#include <string>

#include "AdapterSession.h"
#include "ComApartment.h"
#include "CommittedOrder.h"
#include "DcomFace.h"
#include "KCString.h"
#include "ObjectStore.h"
#include "SchemaFile.h"
#include "SessionChecks.h"
#include "SweepLimits.h"
#include "VantAdapter.h"
#include "WinServices.h"

namespace {

using adapter_sweep::Codes;
using adapter_sweep::NamesConnectionFailure;
using adapter_sweep::Said;
using adapter_sweep::SessionOutcome;
using adapter_sweep::Transcript;
using adapter_sweep::WrongCauses;
using fault_sweep::kHangLimit;

// Under the sanitizers every run costs several times as much: there the
// sweep strikes every second call, the two kinds of fault at different
// calls, so that every call still meets one of them.
#if defined(__SANITIZE_ADDRESS__)
constexpr int kStride = 2;
#else
constexpr int kStride = 1;
#endif

struct ComFault {
    const char* name;
    HRESULT result;
    // From the call on, rather than at that call alone.
    bool forGood;
};

const ComFault kFaults[] = {
    {"FailedCall", RPC_E_SERVERFAULT, false},
    {"ServerLost", RPC_E_DISCONNECTED, true},
};

void Anchor() {}

class ComSweep : public testing::TestWithParam<ComFault> {
  protected:
    static void SetUpTestSuite() {
        DllMain(win::ModuleOf(reinterpret_cast<const void*>(&Anchor)), kProcessAttach, nullptr);
        std::shared_ptr<const standin::store::Schema> schema;
        store_ = fault_sweep::SampleStore(&schema);
        if (store_ == nullptr) {
            return;
        }
        face_ = std::make_unique<standin::dcom::DcomFace>(store_);
        face_->RegisterClasses();
        adapter_ = std::make_unique<VantAdapter>();
    }
    static void TearDownTestSuite() {
        adapter_.reset();
        standin::dcom::DcomFace::UnregisterClasses();
        face_.reset();
        store_.reset();
        ZTXAdapter::gGetError(true);
        DllMain(nullptr, kProcessDetach, nullptr);
    }
    void SetUp() override { ASSERT_TRUE(face_ && adapter_); }

    // One session committing the customer `tag`, with call `call` of the
    // face failing as `fault` says (0: none); `calls` receives the number of
    // calls the face answered.
    static SessionOutcome Run(const std::string& tag, std::size_t call, const ComFault& fault,
                              std::size_t* calls = nullptr) {
        standin::dcom::FaceHooks& hooks = face_->Hooks();
        hooks.ClearJournal();
        hooks.FailCall(call, fault.result, fault.forGood);
        const ZTXString password = KCString(u"secret").Encrypt(nullptr, nullptr).str();
        auto run = std::async(std::launch::async, [&] {
            // The adapter expects COM on every thread of its host.
            const ztxhost::ComApartment apartment;
            return adapter_sweep::RunSession(*adapter_, "com:", tag, password);
        });
        if (run.wait_for(kHangLimit) != std::future_status::ready) {
            std::cerr << "the session hangs: " << fault.name << " at call " << call << std::endl;
            std::abort();
        }
        SessionOutcome outcome = run.get();
        hooks.FailCall(0, S_OK);
        if (calls != nullptr) {
            *calls = hooks.Journal().size();
        }
        return outcome;
    }

    static inline std::shared_ptr<standin::store::ObjectStore> store_;
    static inline std::unique_ptr<standin::dcom::DcomFace> face_;
    static inline std::unique_ptr<VantAdapter> adapter_;
};

TEST_P(ComSweep, EveryCallEndsInTheWholeSessionOrAFailedStepThatSaysTheConnectionFailed) {
    const ComFault& fault = GetParam();
    const std::string prefix = fault.forGood ? "L" : "F";
    std::size_t calls = 0;
    const SessionOutcome clean = Run(prefix + "-clean", 0, fault, &calls);
    const int cleanCommitted = fault_sweep::CommittedWhole(*store_, prefix + "-clean");
    ASSERT_GT(calls, 10u) << Transcript(clean);

    int whole = 0;
    int failed = 0;
    int raised = 0;
    int committed = 0;
    for (std::size_t k = 1 + (fault.forGood ? 1 : 0) % kStride; k <= calls; k += kStride) {
        SCOPED_TRACE(std::string(fault.name) + " at call " + std::to_string(k));
        const std::string tag = prefix + "-" + std::to_string(k);
        const SessionOutcome outcome = Run(tag, k, fault);
        const int onServer = fault_sweep::CommittedWhole(*store_, tag);
        committed += onServer == 1 ? 1 : 0;
        if (outcome.failedStep == clean.failedStep &&
            Codes(outcome.status) == Codes(clean.status)) {
            // The fault struck nothing that the session looks at.
            ++whole;
            EXPECT_EQ(Transcript(outcome), Transcript(clean));
            EXPECT_EQ(onServer, cleanCommitted);
            continue;
        }
        ++failed;
        raised += outcome.raised ? 1 : 0;
        ASSERT_FALSE(outcome.failedStep.empty()) << Transcript(outcome);
        EXPECT_FALSE(outcome.raised) << Transcript(outcome);
        adapter_sweep::ExpectAFailedStep(outcome, clean, onServer);
        EXPECT_TRUE(NamesConnectionFailure(outcome.status))
            << Transcript(outcome) << Said(outcome.status);
        EXPECT_EQ(WrongCauses(outcome.status, clean.connectWarnings), "")
            << Transcript(outcome) << Said(outcome.status);
    }
    std::cout << calls << " calls, " << fault.name << ": " << whole
              << " sessions as without the fault, " << failed << " failed steps (" << raised
              << " raised), " << committed << " commits in the store; without a fault the session "
              << (clean.failedStep.empty()
                      ? "ran whole"
                      : "stopped at " + clean.failedStep + " (" + Codes(clean.status) + ")")
              << "\n";
}

INSTANTIATE_TEST_SUITE_P(Faults, ComSweep, testing::ValuesIn(kFaults),
                         [](const testing::TestParamInfo<ComFault>& info) {
                             return std::string(info.param.name);
                         });

}  // namespace
