/*
 * Tests creation on named machines through CoCreateInstanceEx: which machine's table is searched,
 * what is recorded about each attempt, how failures appear in the result list, and how a slow
 * machine behaves towards a waiting thread. The fixture registers one class for two machines, and
 * its creator counts the objects made, so a test can show that a refused request never got that
 * far. The last test also passes an object between threads through the global interface table.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "ComApartments.h"
#include "ComObjectBase.h"
#include "ComSupport.h"
#include "ComThreads.h"
#include "FakeDispatch.h"

namespace {

struct IRemoteThing : IUnknown {
    static constexpr IID Iid{0x5E7E00D0, 0x0001, 0x0001, {8, 7, 6, 5, 4, 3, 2, 1}};

  protected:
    // Not public, so nobody can delete an object through this interface; it ends with its last
    // Release.
    ~IRemoteThing() = default;
};

class RemoteThing final : public com::Implements<IRemoteThing> {};

constexpr CLSID kRemoteClass{0x5E7E00D1, 0x0001, 0x0001, {1, 1, 2, 2, 3, 3, 4, 4}};
constexpr DWORD kCreatorContexts =
    CLSCTX_INPROC_SERVER | CLSCTX_LOCAL_SERVER | CLSCTX_REMOTE_SERVER;

// A class of the machines "ServerTwo" and "SlowServer", counting creations.
class RemoteCreation : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_EQ(CoInitialize(nullptr), S_OK);
        for (const char16_t* machine : {u"ServerTwo", u"SlowServer"}) {
            // The creators keep a pointer to the fixture, so TearDown has to unregister both
            // before the fixture goes away.
            com::RegisterClass({kRemoteClass, u"", CLSCTX_INPROC_SERVER | CLSCTX_REMOTE_SERVER,
                                [this](IUnknown*, REFIID iid, void** object) {
                                    ++created_;
                                    return com::testing::HandOver(new RemoteThing(), iid, object);
                                }},
                               machine);
        }
        // The list of activations outlasts a test, and the tests expect exactly one entry.
        com::ClearRemoteActivations();
    }
    void TearDown() override {
        com::UnregisterClass(kRemoteClass, u"ServerTwo");
        com::UnregisterClass(kRemoteClass, u"SlowServer");
        // Delays are kept outside the fixture as well; without this, SlowServer would stay slow
        // for later tests.
        com::SetMachineDelay(u"SlowServer", 0);
        CoUninitialize();
    }

    // The creator's authentication: none, identify.
    COAUTHINFO auth_{RPC_C_AUTHN_NONE,         RPC_C_AUTHZ_NONE, nullptr,  RPC_C_AUTHN_LEVEL_NONE,
                     RPC_C_IMP_LEVEL_IDENTIFY, nullptr,          EOAC_NONE};
    // Atomic because one test creates its object on a second thread.
    std::atomic<int> created_{0};
};

TEST_F(RemoteCreation, AClassOfANamedMachineIsCreatedAndItsAuthenticationRecorded) {
    COSERVERINFO server{0, const_cast<char16_t*>(u"servertwo"), &auth_, 0};
    MULTI_QI result{&IRemoteThing::Iid, nullptr, E_FAIL};
    ASSERT_EQ(CoCreateInstanceEx(kRemoteClass, nullptr, kCreatorContexts, &server, 1, &result),
              S_OK);
    EXPECT_EQ(result.hr, S_OK);
    ASSERT_NE(result.pItf, nullptr);
    result.pItf->Release();

    std::vector<com::RemoteActivation> activations = com::RemoteActivations();
    ASSERT_EQ(activations.size(), 1u);
    // The record keeps the name as the caller wrote it, not "ServerTwo" as it was registered.
    EXPECT_EQ(activations[0].machine, u"servertwo");
    EXPECT_EQ(activations[0].clsid, kRemoteClass);
    EXPECT_TRUE(activations[0].withAuthentication);
    EXPECT_EQ(activations[0].authenticationLevel, RPC_C_AUTHN_LEVEL_NONE);
    EXPECT_EQ(activations[0].impersonationLevel, RPC_C_IMP_LEVEL_IDENTIFY);
    EXPECT_EQ(activations[0].principal, u"");
    EXPECT_FALSE(activations[0].withIdentity);

    // The local machine does not serve the class.
    EXPECT_EQ(CoCreateInstanceEx(kRemoteClass, nullptr, kCreatorContexts, nullptr, 1, &result),
              REGDB_E_CLASSNOTREG);
    // The entry still held the pointer released above; the failed call replaced it with null.
    EXPECT_EQ(result.pItf, nullptr);
}

TEST_F(RemoteCreation, AnUnknownMachineGivesAnRpcFailure) {
    COSERVERINFO server{0, const_cast<char16_t*>(u"nowhere"), nullptr, 0};
    MULTI_QI result{&IRemoteThing::Iid, nullptr, S_OK};
    HRESULT hr = CoCreateInstanceEx(kRemoteClass, nullptr, kCreatorContexts, &server, 1, &result);
    EXPECT_EQ(hr, RPC_E_UNKNOWN_MACHINE);
    EXPECT_TRUE(FAILED(hr));
    EXPECT_EQ(HRESULT_FACILITY(hr), FACILITY_RPC);
    // The failure is written to the entry as well, replacing the S_OK it started with.
    EXPECT_EQ(result.hr, hr);
    EXPECT_EQ(result.pItf, nullptr);
    // The attempt is recorded although no machine answered.
    ASSERT_EQ(com::RemoteActivations().size(), 1u);
    EXPECT_FALSE(com::RemoteActivations()[0].withAuthentication);
    EXPECT_EQ(created_.load(), 0);
}

TEST_F(RemoteCreation, AMissingOrIncompleteInterfaceListCreatesNothing) {
    COSERVERINFO server{0, const_cast<char16_t*>(u"ServerTwo"), &auth_, 0};
    // The second entry names no interface. One such entry spoils the whole request, so the valid
    // first one gets nothing either.
    MULTI_QI partly[2] = {{&IRemoteThing::Iid, nullptr, S_OK}, {nullptr, nullptr, S_OK}};
    EXPECT_EQ(CoCreateInstanceEx(kRemoteClass, nullptr, kCreatorContexts, &server, 2, partly),
              E_INVALIDARG);
    EXPECT_EQ(partly[0].pItf, nullptr);
    EXPECT_EQ(CoCreateInstanceEx(kRemoteClass, nullptr, kCreatorContexts, &server, 1, nullptr),
              E_INVALIDARG);
    EXPECT_EQ(CoCreateInstanceEx(kRemoteClass, nullptr, kCreatorContexts, &server, 0, partly),
              E_INVALIDARG);
    EXPECT_EQ(created_.load(), 0);

    // In contrast, an interface that is named but not offered does not stop the creation; only its
    // own entry fails.
    MULTI_QI mixed[2] = {{&IRemoteThing::Iid, nullptr, S_OK}, {&IID_IDispatch, nullptr, S_OK}};
    EXPECT_EQ(CoCreateInstanceEx(kRemoteClass, nullptr, kCreatorContexts, &server, 2, mixed),
              CO_S_NOTALLINTERFACES);
    EXPECT_EQ(mixed[1].hr, E_NOINTERFACE);
    EXPECT_EQ(mixed[1].pItf, nullptr);
    ASSERT_NE(mixed[0].pItf, nullptr);
    mixed[0].pItf->Release();
}

// A creator thread makes the object of a slow machine and hands it over by
// cookie; the waiter gives up first, then sees it arrive.
TEST_F(RemoteCreation, ADelayedMachineOutlastsAShorterWait) {
    // In milliseconds, like the wait of 20 below: the gap lets the first wait run out well before
    // the object is there.
    com::SetMachineDelay(u"SlowServer", 150);
    // Resets itself once a wait succeeds, and starts unset. The wait that times out takes nothing
    // from it.
    HANDLE done = CreateEventW(nullptr, FALSE, FALSE, nullptr);
    HRESULT created = E_FAIL;
    DWORD cookie = 0;
    std::thread creator([&] {
        CoInitialize(nullptr);
        COSERVERINFO server{0, const_cast<char16_t*>(u"SlowServer"), &auth_, 0};
        MULTI_QI result{&IID_IUnknown, nullptr, S_OK};
        created = CoCreateInstanceEx(kRemoteClass, nullptr, kCreatorContexts, &server, 1, &result);
        if (SUCCEEDED(created)) {
            // Declared in this block so that the table is released before the thread gives up COM.
            com::Ptr<IGlobalInterfaceTable> table;
            table.CreateInstance(CLSID_StdGlobalInterfaceTable, nullptr, CLSCTX_INPROC_SERVER);
            // The table takes a reference of its own, so the object survives both the Release
            // below and the end of this thread.
            table->RegisterInterfaceInGlobal(result.pItf, IID_IUnknown, &cookie);
            result.pItf->Release();
        }
        // Signalled after a failure too, or the unlimited wait would never return.
        SetEvent(done);
        CoUninitialize();
    });
    EXPECT_EQ(WaitForSingleObject(done, 20), WAIT_TIMEOUT);
    EXPECT_EQ(WaitForSingleObject(done, INFINITE), WAIT_OBJECT_0);
    // Joining makes the result and the cookie ready to read, and ensures the creator has finished
    // with the event before it is closed.
    creator.join();
    CloseHandle(done);
    ASSERT_EQ(created, S_OK);
    com::Ptr<IGlobalInterfaceTable> table;
    ASSERT_EQ(table.CreateInstance(CLSID_StdGlobalInterfaceTable, nullptr, CLSCTX_INPROC_SERVER),
              S_OK);
    com::Ptr<IRemoteThing> thing;
    // Registered as IUnknown but fetched as IRemoteThing: the table asks the object for the
    // interface wanted.
    EXPECT_EQ(table->GetInterfaceFromGlobal(cookie, IRemoteThing::Iid, thing.OutVoid()), S_OK);
    EXPECT_TRUE(thing);
    // Gives back the reference that the table held.
    EXPECT_EQ(table->RevokeInterfaceFromGlobal(cookie), S_OK);
}

}  // namespace
