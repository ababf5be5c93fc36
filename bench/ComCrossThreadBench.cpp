// Interfaces across threads through the COM stand-in: a cookie's round trip
// through the global interface table (registered, taken on another thread,
// revoked), and a call through the proxy of an object of another apartment
// beside the same call made directly.  Every proxy of the COM middleware
// takes its interface from the table at each server call, so the table's
// look-up and the proxied call are what the stand-in adds to one.
#include <benchmark/benchmark.h>

#include "ComApartments.h"
#include "Counter.h"
#include "QueueThread.h"

namespace {

using com::testing::Counter;
using com::testing::ICounter;
using com::testing::QueueThread;

com::Ptr<IGlobalInterfaceTable> Table() {
    com::Ptr<IGlobalInterfaceTable> table;
    table.CreateInstance(CLSID_StdGlobalInterfaceTable, nullptr, CLSCTX_INPROC_SERVER);
    return table;
}

// A single-threaded apartment that owns one counter, registered in the
// table, and runs its message loop until it goes.
class CounterApartment {
  public:
    CounterApartment()
        : thread_(
              [] {
                  MSG msg;
                  while (GetMessageW(&msg, nullptr, 0, 0) == TRUE) {
                      DispatchMessageW(&msg);
                  }
                  CoUninitialize();
              },
              [this] {
                  CoInitialize(nullptr);
                  auto counter = com::Ptr<ICounter>::Attach(new Counter());
                  Table()->RegisterInterfaceInGlobal(counter.Get(), ICounter::Iid, &cookie_);
              }) {}
    ~CounterApartment() {
        Table()->RevokeInterfaceFromGlobal(cookie_);
        thread_.Quit();
    }
    DWORD Cookie() const { return cookie_; }

  private:
    DWORD cookie_ = 0;
    QueueThread thread_;
};

// Registers in the benchmark's thread, takes the interface on a waiting
// thread (which a posted message wakes), revokes.
void BM_CookieRoundTrip(benchmark::State& state) {
    com::testing::RegisterCounterProxy();
    CoInitialize(nullptr);
    HANDLE taken = CreateEventW(nullptr, FALSE, FALSE, nullptr);
    QueueThread taker([taken] {
        CoInitializeEx(nullptr, COINIT_MULTITHREADED);
        com::Ptr<IGlobalInterfaceTable> table = Table();
        MSG msg;
        while (GetMessageW(&msg, nullptr, 0, 0) == TRUE) {
            com::Ptr<ICounter> counter;
            table->GetInterfaceFromGlobal(static_cast<DWORD>(msg.wParam), ICounter::Iid,
                                          counter.OutVoid());
            SetEvent(taken);
        }
        CoUninitialize();
    });
    auto counter = com::Ptr<ICounter>::Attach(new Counter());
    com::Ptr<IGlobalInterfaceTable> table = Table();
    for (auto _ : state) {
        DWORD cookie = 0;
        table->RegisterInterfaceInGlobal(counter.Get(), ICounter::Iid, &cookie);
        PostThreadMessageW(taker.Id(), WM_USER, cookie, 0);
        WaitForSingleObject(taken, INFINITE);
        table->RevokeInterfaceFromGlobal(cookie);
    }
    taker.Quit();
    CloseHandle(taken);
    table.Reset();
    counter.Reset();
    CoUninitialize();
}

void BM_DirectCall(benchmark::State& state) {
    CoInitialize(nullptr);
    auto counter = com::Ptr<ICounter>::Attach(new Counter());
    LONG total = 0;
    for (auto _ : state) {
        counter->Add(1, &total);
    }
    benchmark::DoNotOptimize(total);
    counter.Reset();
    CoUninitialize();
}

void BM_ProxiedCall(benchmark::State& state) {
    com::testing::RegisterCounterProxy();
    CoInitialize(nullptr);
    {
        CounterApartment apartment;
        com::Ptr<ICounter> counter;
        Table()->GetInterfaceFromGlobal(apartment.Cookie(), ICounter::Iid, counter.OutVoid());
        LONG total = 0;
        for (auto _ : state) {
            counter->Add(1, &total);
        }
        benchmark::DoNotOptimize(total);
    }
    CoUninitialize();
}

// As a proxy of the COM middleware calls: the interface from the table,
// the call, the interface released.
void BM_TableAndProxiedCall(benchmark::State& state) {
    com::testing::RegisterCounterProxy();
    CoInitialize(nullptr);
    {
        CounterApartment apartment;
        com::Ptr<IGlobalInterfaceTable> table = Table();
        LONG total = 0;
        for (auto _ : state) {
            com::Ptr<ICounter> counter;
            table->GetInterfaceFromGlobal(apartment.Cookie(), ICounter::Iid, counter.OutVoid());
            counter->Add(1, &total);
        }
        benchmark::DoNotOptimize(total);
    }
    CoUninitialize();
}

BENCHMARK(BM_CookieRoundTrip)->Name("CookieRoundTrip")->UseRealTime();
BENCHMARK(BM_DirectCall)->Name("DirectCall");
BENCHMARK(BM_ProxiedCall)->Name("ProxiedCall")->UseRealTime();
BENCHMARK(BM_TableAndProxiedCall)->Name("TableAndProxiedCall")->UseRealTime();

}  // namespace
