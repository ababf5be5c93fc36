// The COM road's twin of sqlmiddleware_condition_bench: the same typical
// filter, built on the client's side and written as the native text that
// the server reads.  Nothing reaches a server; the COM road sends only the
// text.
//
// Built: each comparison made from a field, an operator and a value, joined
// by AND and OR, then folded and written.  Read: the filter's text read into
// one condition and written.  Read a long run: a run of N comparisons joined
// by AND read and written, its time per comparison.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <initializer_list>
#include <string>

#include "KCString.h"
#include "NXApi.h"
#include "NXDispatch.h"

namespace {

const NXChar kFilter[] =
    u"priority >= 3 AND cost < 100.5 AND done = 0 AND owner != -1 AND "
    u"due >= TO_DATE(1704067200) AND title % \"Rep*\" AND "
    u"(state = 1 OR state = 2 OR state = 4)";

RecordField Value(NXFieldType type, FieldValue value) {
    return RecordField{type, value, 0};
}

NXCONDITION_HDLS* Compare(const NXChar* field, NXConditionOperators op, RecordField value,
                          NXCompareAgainst against = CMPA_VALUE) {
    return NXMakeNewCondition(field, op, &value, against);
}

void UseTheComRoad() {
    glbIsWide.store(true);
    glbImplIndex.store(1);
}

void BM_BuildFoldAndWriteFilter(benchmark::State& state) {
    UseTheComRoad();
    for (auto _ : state) {
        NXCONDITION_HDLS* filter =
            Compare(u"priority", CD_GREATER_OR_EQUAL, Value(NXFT_INT, {.intValue = 3}));
        for (NXCONDITION_HDLS* term :
             {Compare(u"cost", CD_LESS, Value(NXFT_DOUBLE, {.doubleValue = 100.5})),
              Compare(u"done", CD_EQUAL, Value(NXFT_BOOL, {.boolValue = 0})),
              Compare(u"owner", CD_NOT_EQUAL, Value(NXFT_INT, {.intValue = -1})),
              Compare(u"due", CD_GREATER_OR_EQUAL, Value(NXFT_DATETIME, {.dateTime = 1704067200})),
              Compare(u"title", CD_EQUAL, Value(NXFT_STRING, {.text = u"Rep*"}), CMPA_REGEXP)}) {
            NXMakeANDConditions(filter, term);
        }
        NXCONDITION_HDLS* states = Compare(u"state", CD_EQUAL, Value(NXFT_ENUM, {.intValue = 1}));
        for (INT accepted : {2, 4}) {
            NXMakeORConditions(
                states, Compare(u"state", CD_EQUAL, Value(NXFT_ENUM, {.intValue = accepted})));
        }
        NXMakeANDConditions(filter, states);
        benchmark::DoNotOptimize(NXGetConditionAsNativeString(filter));
        NXReleaseCondition(filter);
    }
    state.SetItemsProcessed(state.iterations());
}

void BM_ReadAndWriteFilter(benchmark::State& state) {
    UseTheComRoad();
    for (auto _ : state) {
        NXCONDITION_HDLS* filter = NXMakeNewConditionFromString(kFilter);
        benchmark::DoNotOptimize(NXGetConditionAsNativeString(filter));
        NXReleaseCondition(filter);
    }
    state.SetItemsProcessed(state.iterations());
}

void BM_ReadAndWriteLongRun(benchmark::State& state) {
    UseTheComRoad();
    std::u16string text;
    for (std::int64_t i = 0; i < state.range(0); ++i) {
        text += (i == 0 ? u"" : u" AND ") + std::u16string(u"priority != ") +
                KCString::FromInt(i).str();
    }
    for (auto _ : state) {
        NXCONDITION_HDLS* filter = NXMakeNewConditionFromString(text.c_str());
        benchmark::DoNotOptimize(NXGetConditionAsNativeString(filter));
        NXReleaseCondition(filter);
    }
    state.counters["us_per_term"] = benchmark::Counter(
        static_cast<double>(state.range(0)),
        benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
    state.SetComplexityN(state.range(0));
}

}  // namespace

BENCHMARK(BM_BuildFoldAndWriteFilter);
BENCHMARK(BM_ReadAndWriteFilter);
BENCHMARK(BM_ReadAndWriteLongRun)
    ->Arg(1000)
    ->Arg(4000)
    ->Arg(16000)
    ->Arg(64000)
    ->Unit(benchmark::kMillisecond)
    ->Complexity(benchmark::oN);
