// A late-bound call through the COM stand-in: the member is looked up once
// by name, then called many times with a text and a number, as the second
// deliverable calls its managers.  Beside it, the same call looked up every
// time, and Invoke itself with arguments prepared once.
#include <benchmark/benchmark.h>

#include "ComSupport.h"
#include "FakeDispatch.h"

namespace {

using com::testing::FakeDispatch;
using com::testing::FakeMethod;
using com::testing::MethodOutcome;

com::Ptr<IDispatch> NewManager() {
    com::FunctionDescription describe{
        u"describe", 7, INVOKE_FUNC, VT_BSTR, {{u"text", VT_BSTR}, {u"n", VT_I4}}};
    std::vector<FakeMethod> methods;
    methods.push_back({describe, [](const std::vector<const VARIANT*>& arguments) {
                           MethodOutcome outcome;
                           outcome.result = com::Variant(std::u16string_view(
                               arguments[0]->bstrVal, SysStringLen(arguments[0]->bstrVal)));
                           return outcome;
                       }});
    return com::Ptr<IDispatch>::Attach(new FakeDispatch(u"OrderManager", std::move(methods)));
}

// The calling thread's COM, the object, its member and the arguments.
struct Call {
    Call() {
        CoInitialize(nullptr);
        manager = NewManager();
        com::LookUpName(manager.Get(), u"describe", &member);
    }
    ~Call() {
        manager.Reset();
        CoUninitialize();
    }
    com::Ptr<IDispatch> manager;
    DISPID member = 0;
    const com::Variant arguments[2] = {com::Variant(std::u16string_view(u"ORD-0001")),
                                       com::Variant(LONG{42})};
};

void BM_LookUpOnceCallMany(benchmark::State& state) {
    Call call;
    for (auto _ : state) {
        com::Variant result =
            com::Invoke(call.manager.Get(), call.member, DISPATCH_METHOD, call.arguments);
        benchmark::DoNotOptimize(result.Get().bstrVal);
    }
}

void BM_LookUpEveryCall(benchmark::State& state) {
    Call call;
    for (auto _ : state) {
        DISPID member = 0;
        com::LookUpName(call.manager.Get(), u"describe", &member);
        com::Variant result =
            com::Invoke(call.manager.Get(), member, DISPATCH_METHOD, call.arguments);
        benchmark::DoNotOptimize(result.Get().bstrVal);
    }
}

void BM_RawInvoke(benchmark::State& state) {
    Call call;
    // Last argument first.
    VARIANT raw[] = {call.arguments[1].Get(), call.arguments[0].Get()};
    DISPPARAMS parameters{raw, nullptr, 2, 0};
    for (auto _ : state) {
        com::Variant result;
        call.manager->Invoke(call.member, IID_NULL, LOCALE_SYSTEM_DEFAULT, DISPATCH_METHOD,
                             &parameters, result.Out(), nullptr, nullptr);
        benchmark::DoNotOptimize(result.Get().bstrVal);
    }
}

BENCHMARK(BM_LookUpOnceCallMany)->Name("LookUpOnceCallMany");
BENCHMARK(BM_LookUpEveryCall)->Name("LookUpEveryCall");
BENCHMARK(BM_RawInvoke)->Name("RawInvoke");

}  // namespace
