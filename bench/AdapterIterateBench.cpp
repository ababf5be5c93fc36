// vantadapter_iterate_bench: a full scan of a class of ten fields in four
// ways, against the server stand-in's object store started in this process:
//
// - framework iterator, in the connection's ByRecord and in its Batch
//   buffering mode: the Vantrel adapter's class iterator (the class's
//   GetIterator, GetNext to the end, each field read through the iterator);
// - NXGetNextRecord: the client API's cursor over the same fields
//   (NXCreateCursor, NXSetFetchBuffer, NXGotoFirst and NXGetCurrentValues,
//   NXGetNextRecord to the end);
// - SQLCursorI: the SELECT that the client API sends, on a connection of the
//   SQL client's own, its columns bound to variables.
//
// Every way reads every field of every object, and the ways are checked
// against each other's sums.  Client CPU is the scanning thread's processor
// time: the stand-in's threads are not in it.  Each execution of the SELECT
// reads the objects from SQLite and encodes them once, which all three pay
// alike in their time, not in their client CPU.
//
//     vantadapter_iterate_bench [--objects N] [--runs N] [--window N] [--ways N]
//
// --ways picks the ways measured, for a profile of one: the sum of 1 (the
// framework iterator in ByRecord mode), 2 (in Batch mode), 4
// (NXGetNextRecord) and 8 (SQLCursorI); all of them by default.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <iostream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "AdapterOnStandin.h"
#include "BenchTiming.h"
#include "IterateScans.h"
#include "KCFormatContext.h"
#include "KCMessageSource.h"
#include "NXApi.h"
#include "SQLClient.h"
#include "VantConnection.h"
#include "ZTXClass.h"
#include "ZTXIterator.h"

namespace {

using benchsupport::Digest;
using benchsupport::kFieldCount;
using benchsupport::kFields;
using benchsupport::Measure;
using benchsupport::Median;
using benchsupport::Sample;
using benchsupport::ScanIterator;
using benchsupport::ScanRecords;
using benchsupport::Schema;

// The SELECT the client API sent, on the SQL client's own connection.
class RawScan {
  public:
    RawScan(WORD daemonPort, const KCString& select) {
        SQLErrorPtr err;
        session_ = SQLSessionI::Create(u"127.0.0.1", u"Vantrel", u"", u"Admin", u"secret",
                                       u"Port=" + KCString::FromUInt(daemonPort),
                                       KCSmartPtr<KCMessageSource>(), KCFormatContext(), err);
        if (session_ != nullptr) {
            select_ = session_->Prepare(select, err);
        }
        SQLParamI* trnName = select_ != nullptr ? select_->FindParam(u"TrnName") : nullptr;
        ready_ = trnName != nullptr && trnName->SetValue(SQLValue(KCString(u"Root")), err) &&
                 select_->GetCursor() != nullptr &&
                 select_->GetCursor()->GetColumns().size() >= kFieldCount;
    }

    bool Ready() const { return ready_; }

    bool Scan(ULONG window, Digest& digest) {
        const KCSmartPtr<SQLCursorI> cursor = select_->GetCursor();
        const auto& columns = cursor->GetColumns();
        int integers[3] = {};
        double reals[2] = {};
        KCString texts[3];
        bool flag = false;
        KCDateTime moment;
        bool nulls[kFieldCount] = {};
        std::optional<SQLCursorI::AutoUnbind> unbind[kFieldCount];
        bool bound = select_->SetBatchSize(window);
        for (int f = 0; f < kFieldCount && bound; ++f) {
            const SQLValueI& value = columns[static_cast<std::size_t>(f)]->GetValue();
            unbind[f].emplace(columns[static_cast<std::size_t>(f)]);
            bound = f < 3   ? value.Bind(integers[f], &nulls[f])
                    : f < 5 ? value.Bind(reals[f - 3], &nulls[f])
                    : f < 8 ? value.Bind(texts[f - 5], &nulls[f])
                    : f < 9 ? value.Bind(flag, &nulls[f])
                            : value.Bind(moment, &nulls[f]);
        }
        if (!bound) {
            return false;
        }
        SQLErrorPtr err;
        bool onRow = select_->Execute(nullptr, err) && !cursor->End();
        while (onRow) {
            ++digest.objects;
            digest.integers += integers[0] + integers[1] + integers[2];
            digest.reals += reals[0] + reals[1];
            digest.units += texts[0].length() + texts[1].length() + texts[2].length();
            digest.flags += flag ? 1 : 0;
            digest.moments += moment.Raw();
            onRow = cursor->GotoNext(err);
        }
        return err == nullptr;
    }

  private:
    KCSmartPtr<SQLSessionI> session_;
    KCSmartPtr<SQLStatementI> select_;
    bool ready_ = false;
};

}  // namespace

int main(int argc, char** argv) {
    int objects = 100000;
    int runs = 5;
    int window = 512;
    int ways = 15;
    if (!benchsupport::ReadNumbers(argc, argv,
                                   {{"--objects", &objects},
                                    {"--runs", &runs},
                                    {"--window", &window},
                                    {"--ways", &ways}}) ||
        ways > 15) {
        std::cerr << "usage: vantadapter_iterate_bench [--objects N] [--runs N] [--window N] "
                     "[--ways 1..15]\n";
        return 2;
    }
    const benchsupport::AdapterOnStandin bench(Schema(objects));
    VantConnection* connection = bench.Connection();
    ZTXClass* items = connection != nullptr ? connection->GetClassP(u"Item", false) : nullptr;
    if (items == nullptr) {
        std::cerr << "no connection to the stand-in, or no class Item\n";
        return 1;
    }
    standin::StandinServer& server = bench.Server();
    const auto fetch = static_cast<unsigned>(window);
    // The SELECT that the client API sends for the cursor, for the SQL
    // client's own scan.
    server.Log().Clear();
    Digest first;
    if (!ScanRecords(connection->GetRootTrn(), fetch, first)) {
        std::cerr << "the client API's cursor does not scan\n";
        return 1;
    }
    KCString select;
    for (const KCString& text : server.Log().StatementTexts()) {
        if (text.AsUTF8().starts_with("SELECT ")) {
            select = text;
        }
    }
    RawScan raw(server.DaemonPort(), select);
    if (!raw.Ready()) {
        std::cerr << "the SQL client cannot run the cursor's SELECT\n";
        return 1;
    }
    constexpr int kWays = 4;
    constexpr int kRecords = 2;
    constexpr int kRaw = 3;
    const char16_t* const modes[2] = {u"ByRecord", u"Batch"};
    std::vector<double> rate[kWays];
    std::vector<double> cpu[kWays];
    // Requests a scan sends, from the stand-in's record of the last run.
    std::size_t requests[kWays] = {};
    for (int run = 0; run < runs; ++run) {
        Digest digests[kWays];
        const std::function<bool()> scans[kWays] = {
            [&] { return ScanIterator(*items, fetch, digests[0]); },
            [&] { return ScanIterator(*items, fetch, digests[1]); },
            [&] { return ScanRecords(connection->GetRootTrn(), fetch, digests[kRecords]); },
            [&] { return raw.Scan(fetch, digests[kRaw]); },
        };
        const Digest* measured = nullptr;
        for (int way = 0; way < kWays; ++way) {
            if ((ways & (1 << way)) == 0) {
                continue;
            }
            if (way < kRecords) {
                connection->SetConnectionProperty(u"BufferingMode", ZTXData(modes[way]));
                connection->UpdateProperties();
            }
            bool scanned = false;
            const std::size_t before = server.Log().Requests().size();
            const Sample sample = Measure([&] { scanned = scans[way](); });
            requests[way] = server.Log().Requests().size() - before;
            if (!scanned || digests[way].objects != static_cast<std::uint64_t>(objects) ||
                (measured != nullptr && !(*measured == digests[way]))) {
                std::cerr << "the scans did not read the same " << objects << " objects\n";
                return 1;
            }
            measured = &digests[way];
            rate[way].push_back(objects / sample.seconds);
            cpu[way].push_back(sample.cpuSeconds * 1e9 / objects);
        }
    }
    std::printf("%d objects of ten fields, window %d, %d runs, medians\n\n", objects, window, runs);
    std::printf("%-28s %14s %16s %12s %10s\n", "way", "objects/s", "client CPU ns", "CPU ratio",
                "requests");
    const char* const names[kWays] = {"framework iterator ByRecord", "framework iterator Batch",
                                      "NXGetNextRecord", "SQLCursorI"};
    const bool rawMeasured = !cpu[kRaw].empty();
    for (int way = 0; way < kWays; ++way) {
        if (rate[way].empty()) {
            continue;
        }
        std::printf("%-28s %14.0f %16.0f %12.2f %10zu\n", names[way], Median(rate[way]),
                    Median(cpu[way]), rawMeasured ? Median(cpu[way]) / Median(cpu[kRaw]) : 0.0,
                    requests[way]);
    }
    for (int way = 0; way < kRecords && !rate[kRecords].empty(); ++way) {
        if (!rate[way].empty()) {
            std::printf("\n%s / NXGetNextRecord: %.2f of the time, %.2f of the client CPU",
                        names[way], Median(rate[kRecords]) / Median(rate[way]),
                        Median(cpu[way]) / Median(cpu[kRecords]));
        }
    }
    std::printf("\n");
    return 0;
}
