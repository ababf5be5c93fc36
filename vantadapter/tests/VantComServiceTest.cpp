// A framework service run over the COM road while the server fails one of
// the calls that describe, watch or read the run.  The client API answers
// those queries with their defaults (no arguments, not blocking, no end, no
// progress, no value); the run must end in the connection's failure rather
// than in an answer made of defaults, and must not wait for ever on a
// status that a lost server never ends.
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <future>
#include <string>
#include <thread>

#include "ComFaceStandin.h"
#include "DcomFace.h"
#include "ObjectStandin.h"
#include "VantService.h"
#include "ZTXService.h"

namespace {

using standin::dcom::FaceHooks;
using vanttest::Describe;
using vanttest::NamesConnectionFailure;

// Two services over the values schema's types: one that blocks and one
// that runs in the background, each returning a number.
const char kServices[] = R"(
service Close blocking returns Integer
    arg number Integer mandatory
    arg reason Text
    step 1 100 "closed"
    result 41
end
service Reprice returns Integer
    arg percent Integer mandatory
    step 1 100 "repriced"
    result 42
end
service Drain
    step 5 10 "draining"
    step 1000 100 "drained"
end
)";

// More polls than a watched run needs to end: a wait that the failure does
// not end is let go after them, so that the test fails instead of hanging.
constexpr int kPollsBeforeTheServerAnswers = 20;

void NoFault(FaceHooks&) {}

void ClearServiceFaults(FaceHooks& hooks) {
    hooks.Clear<&IKvsService::GetArgumentInfos>();
    hooks.Clear<&IKvsService::IsBlocking>();
    hooks.Clear<&IKvsService::GetStatus>();
    hooks.Clear<&IKvsService::GetProgress>();
    hooks.Clear<&IKvsService::HasReturnValue>();
    hooks.Clear<&IKvsService::GetReturnValue>();
}

class VantComServiceTest : public vanttest::ComFaceTest {
  protected:
    void SetUp() override {
        ComFaceTest::SetUp();
        VantService::SetPollIntervalForTesting(1);
    }
    void TearDown() override {
        VantService::SetPollIntervalForTesting(0);
        ComFaceTest::TearDown();
    }
    std::string Schema() const override { return vanttest::kValuesSchema + std::string(kServices); }

    // Starts `service` with a first argument 5, `fault` breaking the face's
    // calls once its parameters are described; the parameters in
    // *parameters.
    ZTXStatus Run(ZTXService& service, const std::function<void(FaceHooks&)>& fault,
                  ZTXCollection<ZTXParameter>* parameters) {
        bool background = false;
        const ZTXStatus described =
            connection_->vGetServiceInfo(service.GetName(), background, *parameters);
        if (!described.IsSuccess() || parameters->GetNbElement() < 2) {
            ADD_FAILURE() << "the service is not described" << Describe(described);
            return described;
        }
        parameters->GetAt(0).Set(ZTXData(5));
        FaceHooks& hooks = face_->Hooks();
        hooks.ClearJournal();
        fault(hooks);
        const ZTXStatus status = service.vStart(false, *parameters);
        ClearServiceFaults(hooks);
        return status;
    }

    int Calls(const std::string& operation) const {
        int calls = 0;
        for (const std::string& call : face_->Hooks().JournalTexts()) {
            calls += call == operation ? 1 : 0;
        }
        return calls;
    }
};

TEST_F(VantComServiceTest, ARunWhoseQueriesMeetABrokenConnectionFailsWithIt) {
    struct Case {
        const char* what;
        const char16_t* service;
        std::function<void(FaceHooks&)> fault;
        // The run reached the server's start.
        bool started;
    };
    const Case cases[] = {
        {"the argument descriptions", u"Close",
         [](FaceHooks& h) { h.Inject<&IKvsService::GetArgumentInfos>(RPC_E_SERVERFAULT, 1); },
         false},
        {"the blocking mode, the server lost from then on", u"Close",
         [](FaceHooks& h) {
             h.Inject<&IKvsService::IsBlocking>(RPC_E_DISCONNECTED);
             h.Inject<&IKvsService::GetStatus>(RPC_E_DISCONNECTED, kPollsBeforeTheServerAnswers);
         },
         true},
        {"the status of a run that does not block", u"Reprice",
         [](FaceHooks& h) {
             h.Inject<&IKvsService::GetStatus>(RPC_E_DISCONNECTED, kPollsBeforeTheServerAnswers);
         },
         true},
        {"the progress", u"Close",
         [](FaceHooks& h) { h.Inject<&IKvsService::GetProgress>(RPC_E_SERVERFAULT, 1); }, true},
        {"whether it returns a value", u"Close",
         [](FaceHooks& h) { h.Inject<&IKvsService::HasReturnValue>(RPC_E_SERVERFAULT, 1); }, true},
        {"the return value", u"Close",
         [](FaceHooks& h) { h.Inject<&IKvsService::GetReturnValue>(RPC_E_SERVERFAULT, 1); }, true},
    };
    // Without a fault each service runs whole, so that what fails below is
    // the fault's doing.
    for (const auto& [name, value] : {std::pair{u"Close", 41}, std::pair{u"Reprice", 42}}) {
        KCSmartPtr<ZTXService> service = connection_->vCreateServiceInstance(name);
        ASSERT_NE(service, nullptr) << Describe(TakeErrors());
        ZTXCollection<ZTXParameter> parameters;
        const ZTXStatus ran = Run(*service, NoFault, &parameters);
        EXPECT_TRUE(ran.IsSuccess()) << Describe(ran);
        EXPECT_EQ(service->GetState(), ZTX::kServiceFinished);
        EXPECT_EQ(parameters.GetAt(parameters.GetNbElement() - 1).Value().AsInteger(0), value);
    }
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        KCSmartPtr<ZTXService> service = connection_->vCreateServiceInstance(c.service);
        ASSERT_NE(service, nullptr) << Describe(TakeErrors());
        ZTXCollection<ZTXParameter> parameters;
        const ZTXStatus status = Run(*service, c.fault, &parameters);
        EXPECT_TRUE(status.IsError()) << Describe(status);
        EXPECT_TRUE(NamesConnectionFailure(status)) << Describe(status);
        EXPECT_EQ(Calls("IKvsService.Start"), c.started ? 1 : 0);
        // One question about a watched run is enough to learn the loss.
        EXPECT_LE(Calls("IKvsService.GetStatus"), 1);
        EXPECT_EQ(parameters.GetAt(parameters.GetNbElement() - 1).Value().GetType(), ZTX::kNull);
        if (c.started) {
            EXPECT_EQ(service->GetState(), ZTX::kServiceStopped);
        } else {
            // Nothing of the failed read was kept: the same instance, asked
            // again, runs whole.
            ZTXCollection<ZTXParameter> again;
            const ZTXStatus ran = Run(*service, NoFault, &again);
            EXPECT_TRUE(ran.IsSuccess()) << Describe(ran);
            EXPECT_EQ(again.GetAt(again.GetNbElement() - 1).Value().AsInteger(0), 41);
        }
        TakeErrors();
    }
}

// A stop ends the run it stops, also on the COM road, where the stopped
// instance answers "prepared" for good rather than "failed"; a stop whose
// kill never reached the server fails with the connection, as the run
// may go on there.  Each case has a session of its own: the server tells
// a run's end by its transaction, and a killed run that ends late would
// end the next run in the same transaction too.
class VantComStopTest : public VantComServiceTest, public testing::WithParamInterface<HRESULT> {};

TEST_P(VantComStopTest, AStopEndsTheRunAndSaysWhenTheKillWasNotDelivered) {
    const HRESULT kill = GetParam();
    KCSmartPtr<ZTXService> service = connection_->vCreateServiceInstance(u"Drain");
    ASSERT_NE(service, nullptr) << Describe(TakeErrors());
    ZTXCollection<ZTXParameter> parameters;
    auto run = std::async(std::launch::async, [&] {
        const ztxhost::ComApartment apartment;
        return service->vStart(false, parameters);
    });
    const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (service->GetProgress().text != u"draining" && std::chrono::steady_clock::now() < limit) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    ASSERT_EQ(service->GetState(), ZTX::kServiceRunning);
    if (kill != S_OK) {
        face_->Hooks().Inject<&IKvsService::Kill>(kill, 1);
    }
    const ZTXStatus stopped = service->vStop();
    face_->Hooks().Clear<&IKvsService::Kill>();
    if (kill == S_OK) {
        EXPECT_TRUE(stopped.IsSuccess()) << Describe(stopped);
    } else {
        EXPECT_TRUE(NamesConnectionFailure(stopped)) << Describe(stopped);
    }
    ASSERT_EQ(run.wait_for(std::chrono::seconds(10)), std::future_status::ready);
    const ZTXStatus ended = run.get();
    EXPECT_TRUE(ended.IsError()) << Describe(ended);
    EXPECT_EQ(service->GetState(), ZTX::kServiceStopped);
    TakeErrors();
}

INSTANTIATE_TEST_SUITE_P(Kills, VantComStopTest, testing::Values(S_OK, RPC_E_SERVERFAULT));

}  // namespace
