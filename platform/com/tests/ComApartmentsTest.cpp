/*
 * Checks how a COM interface pointer gets from one thread's apartment to another, by a cookie of
 * the global interface table or by a marshalling stream, and which thread then runs the calls. A
 * test creates a counter on a home thread, passes the cookie or stream through a captured local,
 * and picks the interface up on a second thread. Home apartments that must serve calls keep a
 * message loop running until Quit. The table holds a reference for a registered cookie, so a test
 * must revoke its cookies before the fixture checks that no counter is left.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <future>
#include <thread>

#include "ComApartments.h"
#include "ComObjectBase.h"
#include "ComSupport.h"
#include "ComThreads.h"
#include "Counter.h"
#include "QueueThread.h"

namespace {

using com::testing::Counter;
using com::testing::CounterProxy;
using com::testing::ICounter;

// Registers the counter's proxy for the test's length.
class Apartments : public ::testing::Test {
  protected:
    void SetUp() override {
        com::testing::RegisterCounterProxy();
        CounterProxy::made = 0;
    }
    void TearDown() override {
        com::UnregisterProxy(ICounter::Iid);
        // A cookie left registered keeps its counter alive and fails the test here.
        EXPECT_EQ(Counter::living.load(), 0);
    }
};

// Asks for the table on the calling thread, which must have COM initialized; otherwise creation
// gives CO_E_NOTINITIALIZED.
com::Ptr<IGlobalInterfaceTable> Table() {
    com::Ptr<IGlobalInterfaceTable> table;
    EXPECT_EQ(table.CreateInstance(CLSID_StdGlobalInterfaceTable, nullptr, CLSCTX_INPROC_SERVER),
              S_OK);
    return table;
}

// The table keeps its own reference, so the caller may release `counter` at once; the object then
// lives until the cookie is revoked.
DWORD Register(ICounter* counter) {
    DWORD cookie = 0;
    EXPECT_EQ(Table()->RegisterInterfaceInGlobal(counter, ICounter::Iid, &cookie), S_OK);
    return cookie;
}

// A thread with its own single-threaded apartment: it runs `setUp`, then
// its message loop until Quit.
class ApartmentThread : public com::testing::QueueThread {
  public:
    // The tests read what `setUp` wrote right after construction, so they need it finished by the
    // time the constructor returns.
    explicit ApartmentThread(const std::function<void()>& setUp = {})
        : QueueThread(
              [] {
                  MSG msg;
                  // GetMessageW gives 0 for WM_QUIT and -1 for an error; comparing with TRUE ends
                  // the loop on both.
                  while (GetMessageW(&msg, nullptr, 0, 0) == TRUE) {
                      DispatchMessageW(&msg);
                  }
                  CoUninitialize();
              },
              [setUp] {
                  // COM comes first because `setUp` registers or marshals objects on this thread.
                  CoInitialize(nullptr);
                  if (setUp) {
                      setUp();
                  }
              }) {}
    ~ApartmentThread() { Quit(); }
};

// Runs `body` on a new thread with COM of the given model, and joins it.
void OnThread(DWORD model, const std::function<void()>& body) {
    // Capturing by reference holds because the join comes before the return. An ASSERT that fails
    // in `body` leaves only `body`, so CoUninitialize still runs, after the locals of `body` have
    // been released.
    std::thread([&] {
        CoInitializeEx(nullptr, model);
        body();
        CoUninitialize();
    }).join();
}

TEST_F(Apartments, AnInterfaceCrossesByCookieAndARevokedCookieGivesNothing) {
    DWORD cookie = 0;
    ApartmentThread home([&] {
        auto counter = com::Ptr<ICounter>::Attach(new Counter());
        cookie = Register(counter.Get());
    });
    EXPECT_NE(cookie, 0u);
    EXPECT_NE(cookie, 0xFFFFFFFFu);
    for (DWORD model : {COINIT_APARTMENTTHREADED, COINIT_MULTITHREADED}) {
        OnThread(model, [&] {
            com::Ptr<ICounter> counter;
            ASSERT_EQ(Table()->GetInterfaceFromGlobal(cookie, ICounter::Iid, counter.OutVoid()),
                      S_OK);
            LONG total = 0;
            EXPECT_EQ(counter->Add(5, &total), S_OK);
            DWORD thread = 0;
            EXPECT_EQ(counter->ThreadOf(&thread, nullptr), S_OK);
            EXPECT_EQ(thread, home.Id());
            EXPECT_EQ(counter->Add(-1, &total), RPC_E_SERVERFAULT);
        });
    }
    EXPECT_EQ(CounterProxy::made.load(), 2);
    OnThread(COINIT_MULTITHREADED, [&] {
        com::Ptr<IGlobalInterfaceTable> table = Table();
        EXPECT_EQ(table->RevokeInterfaceFromGlobal(cookie), S_OK);
        // A non-null start value, so that the null check below proves the call cleared the
        // pointer.
        ICounter* counter = reinterpret_cast<ICounter*>(&table);
        EXPECT_EQ(table->GetInterfaceFromGlobal(cookie, ICounter::Iid,
                                                reinterpret_cast<void**>(&counter)),
                  E_INVALIDARG);
        EXPECT_EQ(counter, nullptr);
        EXPECT_EQ(table->RevokeInterfaceFromGlobal(cookie), E_INVALIDARG);
    });
    home.Quit();
}

TEST_F(Apartments, CookiesThatWereNeverGivenAreRefused) {
    OnThread(COINIT_MULTITHREADED, [] {
        com::Ptr<IGlobalInterfaceTable> table = Table();
        // Zero and all ones are values the table does not give out; the third is an ordinary
        // number that nothing registered here.
        for (DWORD cookie : {0u, 0xFFFFFFFFu, 0x7E57C00Fu}) {
            void* object = &table;
            EXPECT_EQ(table->GetInterfaceFromGlobal(cookie, IID_IUnknown, &object), E_INVALIDARG);
            EXPECT_EQ(object, nullptr);
            EXPECT_EQ(table->RevokeInterfaceFromGlobal(cookie), E_INVALIDARG);
        }
        auto counter = com::Ptr<ICounter>::Attach(new Counter());
        DWORD cookie = 0;
        // The counter has no IDispatch. A refused registration must keep no reference either, or
        // the counter would outlive the test.
        EXPECT_EQ(table->RegisterInterfaceInGlobal(counter.Get(), IID_IDispatch, &cookie),
                  E_NOINTERFACE);
        EXPECT_EQ(table->RegisterInterfaceInGlobal(nullptr, ICounter::Iid, &cookie), E_INVALIDARG);
        EXPECT_EQ(table->RegisterInterfaceInGlobal(counter.Get(), ICounter::Iid, nullptr),
                  E_INVALIDARG);
    });
    std::thread([] {
        com::Ptr<IGlobalInterfaceTable> table;
        EXPECT_EQ(
            table.CreateInstance(CLSID_StdGlobalInterfaceTable, nullptr, CLSCTX_INPROC_SERVER),
            CO_E_NOTINITIALIZED);
    }).join();
}

TEST_F(Apartments, CookiesSkipZeroAndAllOnes) {
    OnThread(COINIT_MULTITHREADED, [] {
        // Counting on from 0xFFFFFFFE, the next two numbers would be 0xFFFFFFFF and 0. The second
        // and third registrations must pass over both and still differ from each other.
        com::SetNextCookieForTesting(0xFFFFFFFE);
        auto counter = com::Ptr<ICounter>::Attach(new Counter());
        DWORD cookies[3] = {};
        for (DWORD& cookie : cookies) {
            cookie = Register(counter.Get());
        }
        EXPECT_EQ(cookies[0], 0xFFFFFFFEu);
        for (DWORD cookie : cookies) {
            EXPECT_NE(cookie, 0u);
            EXPECT_NE(cookie, 0xFFFFFFFFu);
        }
        EXPECT_NE(cookies[1], cookies[2]);
        for (DWORD cookie : cookies) {
            EXPECT_EQ(Table()->RevokeInterfaceFromGlobal(cookie), S_OK);
        }
    });
}

TEST_F(Apartments, AnInterfaceCrossesOnceByStream) {
    IStream* stream = nullptr;
    ApartmentThread home([&] {
        auto counter = com::Ptr<ICounter>::Attach(new Counter());
        // The stream keeps the counter alive once the local pointer goes, and its single reference
        // passes to whoever reads it.
        EXPECT_EQ(CoMarshalInterThreadInterfaceInStream(ICounter::Iid, counter.Get(), &stream),
                  S_OK);
    });
    ASSERT_NE(stream, nullptr);
    OnThread(COINIT_APARTMENTTHREADED, [&] {
        stream->AddRef();  // so that the second read meets a living stream
        com::Ptr<ICounter> counter;
        ASSERT_EQ(CoGetInterfaceAndReleaseStream(stream, ICounter::Iid, counter.OutVoid()), S_OK);
        DWORD thread = 0;
        EXPECT_EQ(counter->ThreadOf(&thread, nullptr), S_OK);
        EXPECT_EQ(thread, home.Id());
        // The first read used up the marshalled interface, so a living stream has nothing more to
        // give.
        com::Ptr<ICounter> again;
        EXPECT_EQ(CoGetInterfaceAndReleaseStream(stream, ICounter::Iid, again.OutVoid()),
                  CO_E_OBJNOTCONNECTED);
        EXPECT_FALSE(again);
        // The second call released the caller's extra reference: the stream
        // is gone and is no longer taken for one.
        EXPECT_EQ(CoGetInterfaceAndReleaseStream(stream, ICounter::Iid, again.OutVoid()),
                  E_INVALIDARG);
    });
    home.Quit();
}

class NotOurStream final : public com::Implements<IStream> {
  public:
    NotOurStream() : Implements(false) {}
};

TEST_F(Apartments, StreamsThatAreNotOursAreRefused) {
    OnThread(COINIT_APARTMENTTHREADED, [] {
        NotOurStream foreign;
        void* object = nullptr;
        EXPECT_EQ(CoGetInterfaceAndReleaseStream(&foreign, IID_IUnknown, &object), E_INVALIDARG);
        // A refused foreign stream keeps its reference: the release in the call's name applies to
        // the library's own streams only.
        EXPECT_EQ(foreign.References(), 1u);
        EXPECT_EQ(CoGetInterfaceAndReleaseStream(nullptr, IID_IUnknown, &object), E_INVALIDARG);
        IStream* stream = nullptr;
        EXPECT_EQ(CoMarshalInterThreadInterfaceInStream(ICounter::Iid, nullptr, &stream),
                  E_INVALIDARG);
        EXPECT_EQ(stream, nullptr);
    });
}

// Which pointer a second thread receives of a counter registered by a
// thread of the given model, with or without the counter's proxy.
struct PassCase {
    const char* name;
    DWORD homeModel;
    bool withProxy;
    // The expected result: whether the second thread gets a pointer other than the object's own.
    bool proxied;
};

// Built on the fixture, so SetUp registers the proxy afresh for the next case after one has
// removed it.
class PassThrough : public Apartments, public ::testing::WithParamInterface<PassCase> {};

TEST_P(PassThrough, OnlyAnApartmentObjectWithAProxyIsProxied) {
    const PassCase& c = GetParam();
    if (!c.withProxy) {
        com::UnregisterProxy(ICounter::Iid);
    }
    OnThread(c.homeModel, [&] {
        auto counter = com::Ptr<ICounter>::Attach(new Counter());
        DWORD cookie = Register(counter.Get());
        // The registering thread gets the object itself.
        com::Ptr<ICounter> same;
        EXPECT_EQ(Table()->GetInterfaceFromGlobal(cookie, ICounter::Iid, same.OutVoid()), S_OK);
        EXPECT_EQ(same.Get(), counter.Get());

        DWORD caller = 0;
        DWORD ranOn = 0;
        ICounter* received = nullptr;
        std::thread([&] {
            CoInitializeEx(nullptr, COINIT_MULTITHREADED);
            com::Ptr<ICounter> other;
            EXPECT_EQ(Table()->GetInterfaceFromGlobal(cookie, ICounter::Iid, other.OutVoid()),
                      S_OK);
            received = other.Get();
            caller = GetCurrentThreadId();
            // In the proxied case the home thread sits in join below and runs no messages, so a
            // call through the proxy could wait for ever; only the pointer is compared then.
            if (!c.proxied) {
                other->ThreadOf(&ranOn, nullptr);
            }
            CoUninitialize();
        }).join();
        // One comparison covers both outcomes: equal pointers are required without a proxy,
        // different ones with it.
        EXPECT_EQ(received == counter.Get(), !c.proxied);
        if (!c.proxied) {
            EXPECT_EQ(ranOn, caller);
        }
        EXPECT_EQ(Table()->RevokeInterfaceFromGlobal(cookie), S_OK);
    });
}

// A free-threaded object is handed over bare although its proxy is registered, and an apartment
// object is handed over bare if it has none.
INSTANTIATE_TEST_SUITE_P(
    Models, PassThrough,
    ::testing::Values(PassCase{"FreeThreaded", COINIT_MULTITHREADED, true, false},
                      PassCase{"ApartmentWithProxy", COINIT_APARTMENTTHREADED, true, true},
                      PassCase{"ApartmentWithoutProxy", COINIT_APARTMENTTHREADED, false, false}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(Apartments, TwoApartmentsCallEachOtherWhileTheyWait) {
    DWORD cookieA = 0;
    ApartmentThread a([&] {
        auto counter = com::Ptr<ICounter>::Attach(new Counter());
        cookieA = Register(counter.Get());
    });
    // This thread has no message loop of its own: the call from A is served inside the wait for
    // ThreadOf.
    std::thread b([&] {
        CoInitialize(nullptr);
        auto own = com::Ptr<ICounter>::Attach(new Counter());
        DWORD cookieB = Register(own.Get());
        com::Ptr<ICounter> proxyA;
        ASSERT_EQ(Table()->GetInterfaceFromGlobal(cookieA, ICounter::Iid, proxyA.OutVoid()), S_OK);
        ASSERT_EQ(proxyA->SetPeer(cookieB), S_OK);
        // A runs the call and, inside it, calls back into this thread's
        // counter while this thread waits for A.
        DWORD ranOn = 0;
        DWORD peerRanOn = 0;
        EXPECT_EQ(proxyA->ThreadOf(&ranOn, &peerRanOn), S_OK);
        EXPECT_EQ(ranOn, a.Id());
        EXPECT_EQ(peerRanOn, GetCurrentThreadId());
        EXPECT_EQ(Table()->RevokeInterfaceFromGlobal(cookieB), S_OK);
        // Both pointers go before CoUninitialize; left to the end of the lambda they would be
        // released after COM has shut down on this thread.
        proxyA.Reset();
        own.Reset();
        CoUninitialize();
    });
    b.join();
    OnThread(COINIT_MULTITHREADED,
             [&] { EXPECT_EQ(Table()->RevokeInterfaceFromGlobal(cookieA), S_OK); });
    a.Quit();
}

TEST_F(Apartments, AProxyOfAnEndedApartmentAnswersDisconnected) {
    DWORD cookie = 0;
    auto home = std::make_unique<ApartmentThread>([&] {
        auto counter = com::Ptr<ICounter>::Attach(new Counter());
        cookie = Register(counter.Get());
    });
    OnThread(COINIT_APARTMENTTHREADED, [&] {
        com::Ptr<ICounter> counter;
        ASSERT_EQ(Table()->GetInterfaceFromGlobal(cookie, ICounter::Iid, counter.OutVoid()), S_OK);
        home.reset();
        LONG total = 0;
        EXPECT_EQ(counter->Add(1, &total), RPC_E_DISCONNECTED);
        EXPECT_EQ(total, 0);
        counter.Reset();
        EXPECT_EQ(Counter::living.load(), 1);  // the table still holds it
        // Revoking works from another apartment after the home has ended, and drops the last
        // reference.
        EXPECT_EQ(Table()->RevokeInterfaceFromGlobal(cookie), S_OK);
    });
}

}  // namespace
