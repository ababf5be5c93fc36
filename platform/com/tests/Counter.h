// A counter object for the tests and benchmarks of interfaces across
// threads, with its proxy: every call of the proxy runs through its stub.
#ifndef PLATFORM_COM_TESTS_COUNTER_H_
#define PLATFORM_COM_TESTS_COUNTER_H_

#include <atomic>
#include <memory>
#include <stdexcept>

#include "ComApartments.h"
#include "ComObjectBase.h"
#include "ComSupport.h"
#include "ComThreads.h"

namespace com::testing {

struct ICounter : IUnknown {
    static constexpr IID Iid{0x5E7E00C0, 0x0001, 0x0001, {1, 2, 3, 4, 5, 6, 7, 8}};
    // Adds to the total; a negative amount throws.
    virtual HRESULT Add(LONG amount, LONG* total) = 0;
    // The thread that runs the call and, when it has a peer and `peerThread`
    // is not null, the thread that runs the peer's.
    virtual HRESULT ThreadOf(DWORD* thread, DWORD* peerThread) = 0;
    // Takes a peer counter from the global interface table.
    virtual HRESULT SetPeer(DWORD cookie) = 0;

  protected:
    ~ICounter() = default;
};

class Counter final : public com::Implements<ICounter> {
  public:
    Counter() { ++living; }
    ~Counter() override { --living; }

    // Counters made and not yet deleted.
    static inline std::atomic<int> living{0};

    HRESULT Add(LONG amount, LONG* total) override {
        if (amount < 0) {
            throw std::runtime_error("negative");
        }
        total_ += amount;
        *total = total_;
        return S_OK;
    }
    HRESULT ThreadOf(DWORD* thread, DWORD* peerThread) override {
        *thread = GetCurrentThreadId();
        if (peer_ && peerThread != nullptr) {
            DWORD unused = 0;
            return peer_->ThreadOf(peerThread, &unused);
        }
        return S_OK;
    }
    HRESULT SetPeer(DWORD cookie) override {
        com::Ptr<IGlobalInterfaceTable> table;
        HRESULT hr =
            table.CreateInstance(CLSID_StdGlobalInterfaceTable, nullptr, CLSCTX_INPROC_SERVER);
        return FAILED(hr) ? hr
                          : table->GetInterfaceFromGlobal(cookie, ICounter::Iid, peer_.OutVoid());
    }

  private:
    LONG total_ = 0;
    com::Ptr<ICounter> peer_;
};

class CounterProxy final : public com::Implements<ICounter> {
  public:
    explicit CounterProxy(std::shared_ptr<com::Stub> stub) : stub_(std::move(stub)) { ++made; }

    // Proxies made since a test reset it.
    static inline std::atomic<int> made{0};

    HRESULT Add(LONG amount, LONG* total) override {
        return stub_->Call([&] { return Target()->Add(amount, total); });
    }
    HRESULT ThreadOf(DWORD* thread, DWORD* peerThread) override {
        return stub_->Call([&] { return Target()->ThreadOf(thread, peerThread); });
    }
    HRESULT SetPeer(DWORD cookie) override {
        return stub_->Call([&] { return Target()->SetPeer(cookie); });
    }

  private:
    ICounter* Target() const { return static_cast<ICounter*>(stub_->Object()); }
    std::shared_ptr<com::Stub> stub_;
};

// Counters of other apartments are reached through CounterProxy.
inline void RegisterCounterProxy() {
    RegisterProxy(ICounter::Iid, [](std::shared_ptr<Stub> stub, void** proxy) {
        IUnknown* made = new CounterProxy(std::move(stub));
        HRESULT hr = made->QueryInterface(ICounter::Iid, proxy);
        made->Release();
        return hr;
    });
}

}  // namespace com::testing

#endif  // PLATFORM_COM_TESTS_COUNTER_H_
