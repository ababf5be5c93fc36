// Throughput of the SQL client's row encoding: a ten-column row written with
// kinds (a batch's parameter rows) and read without kinds into result
// columns (a cursor's window).
#include <benchmark/benchmark.h>

#include "SQLCLIDefinitions.h"
#include "SQLRowReader.h"
#include "SQLValueSamples.h"
#include "SQLWire.h"

namespace {

constexpr int kRowsPerFrame = 100;

void BM_EncodeRowWithKind(benchmark::State& state) {
    const std::vector<SQLValue> row = TenColumnRow();
    SQLSocketBuffer frame(4088, 13);
    for (auto _ : state) {
        frame.Reset();
        for (int i = 0; i < kRowsPerFrame; ++i) {
            for (const SQLValue& value : row) {
                StreamSQLValueWiKind(frame, value);
            }
        }
        benchmark::DoNotOptimize(frame.Data());
    }
    state.SetItemsProcessed(state.iterations() * kRowsPerFrame);
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(
                                                     frame.Length() - KCSocketBuffer::kHeaderSize));
}
BENCHMARK(BM_EncodeRowWithKind);

void BM_DecodeRowWithoutKind(benchmark::State& state) {
    const std::vector<SQLValue> row = TenColumnRow();
    SQLSocketBuffer frame(4088, 13);
    KCPointerVector<SQLColumnI*> columns;
    for (const SQLValue& value : row) {
        columns.push_back(new SQLCLIColumn(KCString(u"c"), value.GetKind(), 0));
    }
    for (int i = 0; i < kRowsPerFrame; ++i) {
        for (const SQLValue& value : row) {
            StreamSQLValueWoKind(frame, value);
        }
    }
    for (auto _ : state) {
        frame.SetPosition(KCSocketBuffer::kHeaderSize);
        for (int i = 0; i < kRowsPerFrame; ++i) {
            for (SQLColumnI* column : columns) {
                UnstreamSQLValueWoKind(frame, static_cast<SQLCLIColumn*>(column)->MutableValue());
            }
        }
        if (!frame.ok()) {
            state.SkipWithError("frame failed");
        }
    }
    state.SetItemsProcessed(state.iterations() * kRowsPerFrame);
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(
                                                     frame.Length() - KCSocketBuffer::kHeaderSize));
    KCDeleteAll(columns, true);
}
BENCHMARK(BM_DecodeRowWithoutKind);

// A cursor's window of the fetch benchmark's rows (int, double, 32-unit
// text, date-time) read into variables bound to the columns, as the cursor
// reads it.
void BM_DecodeWindowIntoBoundVariables(benchmark::State& state) {
    const std::vector<SQLValue> row = {SQLValue(7), SQLValue(1.75),
                                       SQLValue(KCString(u"row-0000000007-abcdefghijklmnopq")),
                                       SQLValue(KCDateTime(1704067207))};
    SQLSocketBuffer frame(4088, 13);
    KCPointerVector<SQLColumnI*> columns;
    for (const SQLValue& value : row) {
        columns.push_back(new SQLCLIColumn(KCString(u"c"), value.GetKind(), 0));
    }
    constexpr int kWindow = 512;
    for (int i = 0; i < kWindow; ++i) {
        for (const SQLValue& value : row) {
            StreamSQLValueWoKind(frame, value);
        }
    }
    int id = 0;
    double amount = 0;
    KCString label;
    KCDateTime stamp;
    bool nulls[4] = {};
    columns[0]->GetValue().Bind(id, &nulls[0]);
    columns[1]->GetValue().Bind(amount, &nulls[1]);
    columns[2]->GetValue().Bind(label, &nulls[2]);
    columns[3]->GetValue().Bind(stamp, &nulls[3]);
    const SQLRowReader reader(columns);
    for (auto _ : state) {
        frame.SetPosition(KCSocketBuffer::kHeaderSize);
        for (int i = 0; i < kWindow; ++i) {
            reader.Read(frame);
            benchmark::DoNotOptimize(label.data());
        }
        if (!frame.ok()) {
            state.SkipWithError("frame failed");
        }
    }
    state.SetItemsProcessed(state.iterations() * kWindow);
    for (SQLColumnI* column : columns) {
        column->GetValue().Unbind();
    }
    KCDeleteAll(columns, true);
}
BENCHMARK(BM_DecodeWindowIntoBoundVariables);

}  // namespace

BENCHMARK_MAIN();
