// What a typical filter costs: parsing its text, translating its tree into
// the SQL of a cursor's WHERE clause with its constants as parameters, and
// both together, as the session does for every filter text it is given.
//
// BM_ParseAndTranslateLongRun: the same for a run of N comparisons joined by
// AND, as a long filter reaches the session; its rows give the time and the
// characters of SQL per comparison, which stay flat as N grows when the cost
// grows as the text the user wrote.
//
// The filter has five comparisons, one pattern match and one list of
// accepted values, which the condition language writes as an OR of
// equalities.  The catalogue is a session whose connection answers from a
// script, so nothing here waits on a socket.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <string>

#include "condition/NXCExpr.h"
#include "condition/NXCParser.h"
#include "testing/ConditionCatalogue.h"

namespace {

const KCString kFilter(
    u"priority >= 3 AND cost < 100.5 AND done = 0 AND owner != -1 AND "
    u"due >= \"2024-01-01 00:00:00 Z\" AND title % \"Rep*\" AND "
    u"(state = 1 OR state = 2 OR state = 4)");

sqlmwtest::ConditionCatalogue& Catalogue() {
    static sqlmwtest::ConditionCatalogue catalogue;
    return catalogue;
}

void BM_ParseFilter(benchmark::State& state) {
    NXCParser parser;
    for (auto _ : state) {
        KCSmartPtr<NXCExpr> tree = parser.Parse(kFilter);
        benchmark::DoNotOptimize(tree.get());
    }
    state.SetItemsProcessed(state.iterations());
}

void BM_TranslateFilter(benchmark::State& state) {
    NXCParser parser;
    const KCSmartPtr<NXCExpr> tree = parser.Parse(kFilter);
    NXSESSIONImpl& session = Catalogue().Session();
    NXClass* task = Catalogue().Class(u"Task");
    for (auto _ : state) {
        NXCExpr::ConstValues constants;
        KCString sql = tree->PrintSQL(session, task, false, KCString(), &constants);
        benchmark::DoNotOptimize(sql.data());
    }
    state.SetItemsProcessed(state.iterations());
}

void BM_ParseAndTranslateFilter(benchmark::State& state) {
    NXSESSIONImpl& session = Catalogue().Session();
    NXClass* task = Catalogue().Class(u"Task");
    for (auto _ : state) {
        NXCExpr::ConstValues constants;
        KCString sql = session.TranslateInSQL(kFilter, task, &constants);
        benchmark::DoNotOptimize(sql.data());
    }
    state.SetItemsProcessed(state.iterations());
}

// "priority != 0 AND priority != 1 AND ...": `terms` comparisons.
KCString LongRun(std::int64_t terms) {
    std::u16string text;
    for (std::int64_t i = 0; i < terms; ++i) {
        text += (i == 0 ? u"" : u" AND ") + std::u16string(u"priority != ") +
                KCString::FromInt(i).str();
    }
    return KCString(std::move(text));
}

void BM_ParseAndTranslateLongRun(benchmark::State& state) {
    NXSESSIONImpl& session = Catalogue().Session();
    NXClass* task = Catalogue().Class(u"Task");
    const KCString filter = LongRun(state.range(0));
    std::size_t sqlLength = 0;
    for (auto _ : state) {
        NXCExpr::ConstValues constants;
        KCString sql = session.TranslateInSQL(filter, task, &constants);
        sqlLength = sql.length();
        benchmark::DoNotOptimize(sql.data());
    }
    const double terms = static_cast<double>(state.range(0));
    state.counters["us_per_term"] = benchmark::Counter(
        terms, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
    state.counters["sql_chars_per_term"] = static_cast<double>(sqlLength) / terms;
    state.SetComplexityN(state.range(0));
}

}  // namespace

BENCHMARK(BM_ParseFilter);
BENCHMARK(BM_TranslateFilter);
BENCHMARK(BM_ParseAndTranslateFilter);
BENCHMARK(BM_ParseAndTranslateLongRun)
    ->Arg(1000)
    ->Arg(4000)
    ->Arg(16000)
    ->Unit(benchmark::kMillisecond)
    ->Complexity(benchmark::oN);
