// What a dispatched entry point costs over calling its middleware function
// directly: one atomic load of the implementation index and one indirect call.
#include <benchmark/benchmark.h>

#include "NXDispatch.h"
#include "NXMiddlewareRows.h"
#include "core/ComFrame.h"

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

// The COM frame of the same row around a call that asks no server: the
// object's own word, as the user-data rows read it.
struct ReadOwnWord {
    using Object = APIBase;
    static LONG Call(TempMemoryPool&, APIBase& object, NXOBJHDL_HDLS*) {
        return static_cast<LONG>(object.GetUserData());
    }
};

LONG NXGetRecordIDComFrame(NXOBJHDL_HDLS* object) {
    return ComFrameWith<NXRow::NXGetRecordID, ReadOwnWord>(object);
}

// The COM frame with a handle that the registry holds.
void BM_ComFrameKnownHandle(benchmark::State& state) {
    auto* object = reinterpret_cast<NXOBJHDL_HDLS*>(0xC0DE);
    if (state.thread_index() == 0) {
        Shared::Instance().Register(ComHandleKind::Object, object,
                                    KCSmartPtr<APIBase>(new APIBase));
    }
    for (auto _ : state) {
        benchmark::DoNotOptimize(object);
        benchmark::DoNotOptimize(NXGetRecordIDComFrame(object));
    }
    if (state.thread_index() == 0) {
        Shared::Instance().Unregister(ComHandleKind::Object, object);
    }
}

BENCHMARK(BM_Call<NXGetRecordIDSqlColumn>)->Name("DirectCall");
BENCHMARK(BM_Call<NXGetRecordIDComFrame>)->Name("ComFrameUnknownHandle");
BENCHMARK(BM_ComFrameKnownHandle)->Name("ComFrameKnownHandle");
// Every lookup takes the registry's one lock.
BENCHMARK(BM_ComFrameKnownHandle)->Name("ComFrameKnownHandle")->Threads(4);
BENCHMARK(BM_Call<NXGetRecordID>)->Name("DispatchedCall");
// Several threads at once: the index is only read, so they do not contend.
BENCHMARK(BM_Call<NXGetRecordID>)->Name("DispatchedCall")->Threads(4);

}  // namespace
