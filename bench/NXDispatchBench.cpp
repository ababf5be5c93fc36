// What a dispatched entry point costs over calling its middleware function
// directly: one atomic load of the implementation index and one indirect call.
#include <benchmark/benchmark.h>

#include "NXDispatch.h"
#include "NXMiddlewareRows.h"

namespace {

// The SQL column's function of every row, as a constant, so that calling it
// is a plain direct call.
#define NX_ROW(row, Name, result, params, sqlFailure, comFailure, releases, sqlState, ...) \
    constexpr auto Name##SqlColumn = &NX_STATE_FN(sqlState, Name##_SQL);
#include "NXApiRows.def"
#undef NX_ROW

template <LONG (*Call)(NXOBJHDL_HDLS*)>
void BM_Call(benchmark::State& state) {
    auto* object = reinterpret_cast<NXOBJHDL_HDLS*>(0x5EED);
    for (auto _ : state) {
        benchmark::DoNotOptimize(object);
        benchmark::DoNotOptimize(Call(object));
    }
}

BENCHMARK(BM_Call<NXGetRecordIDSqlColumn>)->Name("DirectCall");
BENCHMARK(BM_Call<NXGetRecordID>)->Name("DispatchedCall");
// Several threads at once: the index is only read, so they do not contend.
BENCHMARK(BM_Call<NXGetRecordID>)->Name("DispatchedCall")->Threads(4);

}  // namespace
