// The late-bound road that the second deliverable takes for every value:
// DispatchCall with a text argument and a text result, against a direct
// virtual call of the same method of the same fake object.
#include <benchmark/benchmark.h>

#include <string>

#include "D4Util.h"
#include "FakeDispatch.h"

namespace {

// What the fake business object knows, reachable both ways.
class Describer {
  public:
    virtual ~Describer() = default;
    virtual std::u16string Describe(std::u16string_view key) const = 0;
};

class FakeOrder final : public tivano::FakeDispatch, public Describer {
  public:
    FakeOrder() : FakeDispatch(u"Order") {
        Declare(u"describe", VT_BSTR, {VT_BSTR}, [this](std::span<const VARIANT> arguments) {
            const std::u16string text = Describe(
                std::u16string_view(arguments[0].bstrVal, SysStringLen(arguments[0].bstrVal)));
            return com::Variant(std::u16string_view(text));
        });
    }
    std::u16string Describe(std::u16string_view key) const override {
        return u"Order " + std::u16string(key);
    }
};

struct Fixture {
    Fixture() {
        CoInitialize(nullptr);
        order = com::Ptr<FakeOrder>::Attach(new FakeOrder());
        member = GetIDsOfNames(order.Get(), "describe", false);
    }
    ~Fixture() {
        order.Reset();
        CoUninitialize();
    }
    com::Ptr<FakeOrder> order;
    DISPID member = 0;
    const ZTXString key = u"ORD-0001";
};

void BM_DispatchCallString(benchmark::State& state) {
    Fixture fixture;
    for (auto _ : state) {
        ZTXString text = DispatchCall(fixture.order.Get(), fixture.member, string_tag, fixture.key);
        benchmark::DoNotOptimize(text.data());
    }
}

void BM_DirectVirtualCall(benchmark::State& state) {
    Fixture fixture;
    const Describer* describer = fixture.order.Get();
    benchmark::DoNotOptimize(describer);
    for (auto _ : state) {
        std::u16string text = describer->Describe(fixture.key);
        benchmark::DoNotOptimize(text.data());
    }
}

BENCHMARK(BM_DispatchCallString);
BENCHMARK(BM_DirectVirtualCall);

}  // namespace
