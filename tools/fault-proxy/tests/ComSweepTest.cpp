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
//
// A session's own callback throws, and it runs on the caller's thread when a
// commit's batch delivers the session's waiting notifications: a connection
// failure among them reaches the framework as ZTXCommFailureException out of
// the commit, which then leaves nothing behind that refuses later commits.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <future>
#include <iostream>
#include <memory>
#include <optional>
#include <string>

#include "AdapterSession.h"
#include "ComApartment.h"
#include "CommittedOrder.h"
#include "DcomFace.h"
#include "KCString.h"
#include "NXApi.h"
#include "ObjectStore.h"
#include "SchemaFile.h"
#include "SessionChecks.h"
#include "SweepLimits.h"
#include "VantAdapter.h"
#include "WinServices.h"
#include "ZTXCommFailureException.h"
#include "events/NotificationDispatcher.h"
#include "registry/Shared.h"
#include "session/APISession_COM.h"

namespace {

using adapter_sweep::Codes;
using adapter_sweep::CommitOrder;
using adapter_sweep::kConnectionFailed;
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

const ZTXString& LogonPassword() {
    static const ZTXString password = KCString(u"secret").Encrypt(nullptr, nullptr).str();
    return password;
}

// The face over the sample order book and the adapter, for one suite's
// tests.
class ComRoad : public testing::Test {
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

    // What `work` gives, run on a thread of its own as a host runs the
    // adapter: with COM on it.  A run that hangs aborts, naming `what`.
    template <class Work>
    static auto OnHostThread(const std::string& what, Work work) {
        auto run = std::async(std::launch::async, [&] {
            const ztxhost::ComApartment apartment;
            return work();
        });
        if (run.wait_for(kHangLimit) != std::future_status::ready) {
            std::cerr << "hangs: " << what << std::endl;
            std::abort();
        }
        return run.get();
    }

    static inline std::shared_ptr<standin::store::ObjectStore> store_;
    static inline std::unique_ptr<standin::dcom::DcomFace> face_;
    static inline std::unique_ptr<VantAdapter> adapter_;
};

class ComSweep : public ComRoad, public testing::WithParamInterface<ComFault> {
  protected:
    // One session committing the customer `tag`, with call `call` of the
    // face failing as `fault` says (0: none); `calls` receives the number of
    // numbered calls the face answered.
    static SessionOutcome Run(const std::string& tag, std::size_t call, const ComFault& fault,
                              std::size_t* calls = nullptr) {
        standin::dcom::FaceHooks& hooks = face_->Hooks();
        // The session's poller waits on a thread of its own: numbered, its
        // wait would move the session's calls by the threads' timing, and a
        // run would strike another call than the run before it.
        hooks.Unnumbered<&IKvsWaitForNotifications::WaitForNotifications>();
        hooks.ClearJournal();
        hooks.FailCall(call, fault.result, fault.forGood);
        SessionOutcome outcome = OnHostThread(
            std::string(fault.name) + " at call " + std::to_string(call),
            [&] { return adapter_sweep::RunSession(*adapter_, "com:", tag, LogonPassword()); });
        hooks.FailCall(0, S_OK);
        if (calls != nullptr) {
            *calls = hooks.NumberedCalls();
        }
        return outcome;
    }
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

// A server event that the adapter's session callback raises as the
// connection's failure, on either road of a session's notifications: polled
// by the session's own poller, or pushed into the receiver that every
// session of the server connection shares.
struct FlushedFailure {
    const char* name;
    int number;
    bool pushed;
};

const FlushedFailure kFlushedFailures[] = {
    {"Event105Polled", 105, false},
    {"Event114Polled", 114, false},
    {"Event105Pushed", 105, true},
    {"Event114Pushed", 114, true},
};

// How long a posted message may take to reach the other session's queue:
// as long as a loaded machine makes it, only a hang takes longer.
constexpr auto kArrivalLimit = std::chrono::seconds(30);

class ComFlush : public ComRoad, public testing::WithParamInterface<FlushedFailure> {
  protected:
    // A face of its own for each test: one that withholds the polled login
    // is an older server, which pushes the notifications.
    void SetUp() override {
        ComRoad::SetUp();
        face_ = std::make_unique<standin::dcom::DcomFace>(store_);
        face_->RegisterClasses();
        if (GetParam().pushed) {
            face_->Hooks().Withhold(IKvsDatabase4::Iid);
        }
    }

    // A connection of user Admin over the COM road; null, with a failure,
    // when it does not open.
    static VantConnection* Connect() {
        ZTXCollection<ZTXProperty> properties;
        properties.Set(u"Host", ZTXData(u"com:"));
        properties.Set(u"Server", ZTXData(u"Vantrel"));
        properties.Set(u"User", ZTXData(u"Admin"));
        properties.Set(u"Password", ZTXData(LogonPassword()));
        ZTXConnection* made = adapter_->vNewConnection(u"flush", properties);
        const ZTXStatus errors = ZTXAdapter::gGetError(true);
        EXPECT_NE(made, nullptr) << Said(errors);
        return dynamic_cast<VantConnection*>(made);
    }
    static void Close(VantConnection* connection) {
        if (connection != nullptr) {
            EXPECT_TRUE(connection->vClose().IsSuccess());
            connection->Release();
        }
    }
};

TEST_P(ComFlush, AFailureThatACommitsFlushRaisesLeavesNoTransactionRefusingLaterCommits) {
    const FlushedFailure& failure = GetParam();
    // Customer codes have 16 characters at most.
    const std::string tag =
        "F" + std::to_string(failure.number) + (failure.pushed ? "-push" : "-poll");
    const std::string later = tag + "-L";
    struct Raised {
        ZTXStatus status;
        ZTXConnection* connection;
    };
    VantConnection* broken = nullptr;
    VantConnection* poster = nullptr;
    const std::optional<Raised> raised = OnHostThread(tag, [&]() -> std::optional<Raised> {
        broken = Connect();
        poster = Connect();
        if (broken == nullptr || poster == nullptr) {
            return std::nullopt;
        }
        EXPECT_EQ(GetAPIObject<APISession_COM>(broken->GetSession())->Polls(), !failure.pushed);
        // Held, the dispatcher threads leave the event to the first flush
        // on a caller's thread: the commit's batch.
        const NotificationDispatcher::ThreadHold hold;
        // The face tells a message posted to a user as the server event of
        // its number to that user's other sessions.
        RecordField argument{};
        argument.type = NXFT_STRING;
        argument.value.text = u"server gone";
        NXPostMessageToUser(poster->GetSession(), failure.number, &argument, 1, u"Admin");
        EXPECT_TRUE(hold.AwaitQueued(kArrivalLimit));
        ZTXObjectsStatus objects;
        try {
            const ZTXStatus status = CommitOrder(*broken, tag, objects);
            ADD_FAILURE() << "the commit gave a status: " << Said(status);
        } catch (const ZTXCommFailureException& thrown) {
            return Raised{thrown.GetStatus(), thrown.GetConnection()};
        }
        return std::nullopt;
    });
    ASSERT_TRUE(raised.has_value());
    EXPECT_EQ(raised->connection, broken);
    const ZTXStatus& status = raised->status;
    ASSERT_EQ(status.GetNbStatus(), 1u) << Said(status);
    EXPECT_EQ(status.GetVal(0).type, ZTX::kFatal);
    EXPECT_TRUE(adapter_sweep::HasMessage(status, kConnectionFailed)) << Said(status);
    const ZTXData* native = status.GetContext(u"Native Number");
    ASSERT_NE(native, nullptr) << Said(status);
    EXPECT_EQ(native->AsInteger(0), failure.number);
    const ZTXData* text = status.GetContext(u"Argument 0");
    ASSERT_NE(text, nullptr) << Said(status);
    EXPECT_EQ(text->AsString(), u"server gone");
    EXPECT_EQ(fault_sweep::CommittedWhole(*store_, tag), 0);

    // The broken connection stays open meanwhile, as a framework may keep
    // it: what its commit left on the server must not stand in the way.
    const ZTXStatus committed = OnHostThread(later, [&] {
        VantConnection* fresh = Connect();
        ZTXObjectsStatus objects;
        const ZTXStatus status =
            fresh != nullptr ? CommitOrder(*fresh, later, objects) : ZTXError(3034);
        Close(fresh);
        return status;
    });
    EXPECT_TRUE(committed.IsSuccess()) << Said(committed);
    EXPECT_EQ(fault_sweep::CommittedWhole(*store_, later), 1);
    OnHostThread("closing", [&] {
        Close(poster);
        // The framework gives up a connection whose failure was raised.
        if (broken != nullptr) {
            broken->Release();
        }
    });
}

INSTANTIATE_TEST_SUITE_P(Failures, ComFlush, testing::ValuesIn(kFlushedFailures),
                         [](const testing::TestParamInfo<FlushedFailure>& info) {
                             return std::string(info.param.name);
                         });

}  // namespace
