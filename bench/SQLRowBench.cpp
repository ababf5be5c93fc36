// Throughput of the SQL client's row encoding: a ten-column row written with
// kinds (a batch's parameter rows) and read without kinds into result
// columns (a cursor's window).
#include <benchmark/benchmark.h>

#include <memory>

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
// text, date-time), with variables bound to its columns as a cursor's are.
class BoundWindow {
  public:
    static constexpr int kRows = 512;

    BoundWindow() {
        const std::vector<SQLValue> row = {SQLValue(7), SQLValue(1.75),
                                           SQLValue(KCString(u"row-0000000007-abcdefghijklmnopq")),
                                           SQLValue(KCDateTime(1704067207))};
        for (const SQLValue& value : row) {
            columns_.push_back(new SQLCLIColumn(KCString(u"c"), value.GetKind(), 0));
        }
        for (int i = 0; i < kRows; ++i) {
            for (const SQLValue& value : row) {
                StreamSQLValueWoKind(frame_, value);
            }
        }
        columns_[0]->GetValue().Bind(id_, &nulls_[0]);
        columns_[1]->GetValue().Bind(amount_, &nulls_[1]);
        columns_[2]->GetValue().Bind(label_, &nulls_[2]);
        columns_[3]->GetValue().Bind(stamp_, &nulls_[3]);
        reader_ = std::make_unique<SQLRowReader>(columns_);
    }
    ~BoundWindow() {
        for (SQLColumnI* column : columns_) {
            column->GetValue().Unbind();
        }
        KCDeleteAll(columns_, true);
    }
    BoundWindow(const BoundWindow&) = delete;
    BoundWindow& operator=(const BoundWindow&) = delete;

    // The frame at its first row.
    SQLSocketBuffer& Frame() {
        frame_.SetPosition(KCSocketBuffer::kHeaderSize);
        return frame_;
    }
    const SQLRowReader& Reader() const { return *reader_; }
    const KCString& Label() const { return label_; }

  private:
    SQLSocketBuffer frame_{4088, 13};
    KCPointerVector<SQLColumnI*> columns_;
    int id_ = 0;
    double amount_ = 0;
    KCString label_;
    KCDateTime stamp_;
    bool nulls_[4] = {};
    std::unique_ptr<SQLRowReader> reader_;
};

// The window read into the bound variables, as the cursor reads it.
void BM_DecodeWindowIntoBoundVariables(benchmark::State& state) {
    BoundWindow window;
    for (auto _ : state) {
        SQLSocketBuffer& frame = window.Frame();
        for (int i = 0; i < BoundWindow::kRows; ++i) {
            window.Reader().Read(frame);
            benchmark::DoNotOptimize(window.Label().data());
        }
        if (!frame.ok()) {
            state.SkipWithError("frame failed");
        }
    }
    state.SetItemsProcessed(state.iterations() * BoundWindow::kRows);
}
BENCHMARK(BM_DecodeWindowIntoBoundVariables);

// The check of a window as it arrives, before any row is read: its rows
// passed over value by value must end where the reply does.
void BM_CheckWindowFillsTheReply(benchmark::State& state) {
    BoundWindow window;
    for (auto _ : state) {
        if (!window.Reader().FillFrame(window.Frame(), BoundWindow::kRows)) {
            state.SkipWithError("the window does not fill the reply");
        }
    }
    state.SetItemsProcessed(state.iterations() * BoundWindow::kRows);
}
BENCHMARK(BM_CheckWindowFillsTheReply);

}  // namespace

BENCHMARK_MAIN();
