// sqlmiddleware_cursor_bench: a full scan of a class's objects through the
// client API's cursor (NXCreateCursor, then NXGetNextRecord to the end) beside
// the same rows fetched with the SQL client's own cursor (SQLCursorI, values
// bound to variables), against the server stand-in in this process.
//
//     sqlmiddleware_cursor_bench [--rows N] [--runs N] [--windows 100,512]
//
// The stand-in serves the cursor's SELECT as generated rows (encoded once, a
// fetch copies its window out), so the server's side costs little; each
// figure is the median of the runs.  Client CPU is the processor time of
// the thread that scans: the stand-in's threads, and the SQL client's
// keep-alive thread, are not in it.  docs/benchmarks.md tells the figures.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "BenchTiming.h"
#include "GeneratedRows.h"
#include "KCFormatContext.h"
#include "KCMessageSource.h"
#include "KCValues.h"
#include "NXApi.h"
#include "SQLClient.h"
#include "ScanSupport.h"
#include "ScriptFile.h"
#include "StandinServer.h"

namespace {

// Four values of the kinds a class's fields have most often, then the class
// and the record id: the columns of a cursor over Order with these fields.
const char16_t kSelect[] =
    u"SELECT number, total, note, placed, cls AS NXClsField, id AS NXIdField "
    u"FROM {:TrnName}.Order AS NXCursorClass WHERE TRUE";
const char16_t* const kFields[] = {u"number", u"total", u"note", u"placed"};

using benchsupport::Digest;

// One row of the scan: its four values and its record id.
void AddRow(Digest& digest, int number, double total, std::size_t noteLength, std::int64_t placed,
            LONG id) {
    ++digest.objects;
    digest.integers += number + static_cast<std::int64_t>(id);
    digest.reals += total;
    digest.units += noteLength;
    digest.moments += placed;
}

using benchsupport::Measure;
using benchsupport::Median;
using benchsupport::Sample;

// The scan through the client API, as the framework adapter iterates a
// class: a cursor with a fetch buffer, the first row, then the next ones.
class ApiScan {
  public:
    explicit ApiScan(WORD daemonPort) {
        NXUseWideStrings(1);
        NXSetOptions(u"SimpleCursorFields=1");
        const std::u16string host =
            u"127.0.0.1;Port=" + std::u16string(KCString::FromUInt(daemonPort).str());
        server_ = NXConnectServer(host.c_str(), u"Vantrel");
        session_ = server_ != nullptr
                       ? NXCreateSession(server_, u"Admin", u"secret", u"Demo", nullptr, u"")
                       : nullptr;
    }
    ~ApiScan() {
        if (session_ != nullptr) {
            NXReleaseSession(session_);
        }
        if (server_ != nullptr) {
            NXDisconnectServer(server_);
        }
    }

    bool Ready() const { return session_ != nullptr; }

    bool Scan(UINT window, Digest& digest) {
        return benchsupport::ScanCursor(
            NXGetRootTrn(session_), u"Order", kFields, 4, window, [&](const RecordInfo& record) {
                const RecordField* fields = record.fields;
                AddRow(digest, fields[0].value.intValue, fields[1].value.doubleValue,
                       std::char_traits<char16_t>::length(fields[2].value.text),
                       static_cast<LONG>(fields[3].value.dateTime), record.recordId);
            });
    }

  private:
    NXSERVER_HDLS* server_ = nullptr;
    NXSESSION_HDLS* session_ = nullptr;
};

// The same SELECT on a connection of the SQL client's own, its columns
// bound to variables as an application of the client binds them.
class RawScan {
  public:
    explicit RawScan(WORD daemonPort) {
        SQLErrorPtr err;
        session_ = SQLSessionI::Create(u"127.0.0.1", u"Vantrel", u"Demo", u"Admin", u"secret",
                                       u"Port=" + KCString::FromUInt(daemonPort),
                                       KCSmartPtr<KCMessageSource>(), KCFormatContext(), err);
        if (session_ != nullptr) {
            select_ = session_->Prepare(kSelect, err);
        }
        SQLParamI* trnName = select_ != nullptr ? select_->FindParam(u"TrnName") : nullptr;
        ready_ = trnName != nullptr && trnName->SetValue(SQLValue(KCString(u"Root")), err);
    }

    bool Ready() const { return ready_; }

    bool Scan(ULONG window, Digest& digest) {
        const KCSmartPtr<SQLCursorI> cursor = select_->GetCursor();
        const auto& columns = cursor->GetColumns();
        int number = 0;
        double total = 0;
        KCString note;
        KCDateTime placed;
        LONG id = 0;
        bool nulls[5] = {};
        const SQLCursorI::AutoUnbind unbind[] = {
            SQLCursorI::AutoUnbind(columns[0]), SQLCursorI::AutoUnbind(columns[1]),
            SQLCursorI::AutoUnbind(columns[2]), SQLCursorI::AutoUnbind(columns[3]),
            SQLCursorI::AutoUnbind(columns[5])};
        if (!columns[0]->GetValue().Bind(number, &nulls[0]) ||
            !columns[1]->GetValue().Bind(total, &nulls[1]) ||
            !columns[2]->GetValue().Bind(note, &nulls[2]) ||
            !columns[3]->GetValue().Bind(placed, &nulls[3]) ||
            !columns[5]->GetValue().Bind(id, &nulls[4]) || !select_->SetBatchSize(window)) {
            return false;
        }
        SQLErrorPtr err;
        bool onRow = select_->Execute(nullptr, err) && !cursor->End();
        while (onRow) {
            AddRow(digest, number, total, note.length(), placed.Raw(), id);
            onRow = cursor->GotoNext(err);
        }
        return err == nullptr;
    }

  private:
    KCSmartPtr<SQLSessionI> session_;
    KCSmartPtr<SQLStatementI> select_;
    bool ready_ = false;
};

bool ReadArguments(int argc, char** argv, DWORD& rows, int& runs, std::vector<ULONG>& windows) {
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string_view name = argv[i];
        const std::string value = argv[i + 1];
        if (name == "--rows") {
            rows = static_cast<DWORD>(std::stoul(value));
        } else if (name == "--runs") {
            runs = std::stoi(value);
        } else if (name == "--windows") {
            windows.clear();
            for (std::size_t at = 0; at < value.size();) {
                const std::size_t comma = std::min(value.find(',', at), value.size());
                windows.push_back(static_cast<ULONG>(std::stoul(value.substr(at, comma - at))));
                at = comma + 1;
            }
        } else {
            return false;
        }
    }
    return argc % 2 == 1 && rows > 0 && runs > 0 && !windows.empty();
}

}  // namespace

int main(int argc, char** argv) {
    DWORD rows = 100000;
    int runs = 5;
    std::vector<ULONG> windows = {100, 512};
    if (!ReadArguments(argc, argv, rows, runs, windows)) {
        std::fprintf(
            stderr,
            "usage: sqlmiddleware_cursor_bench [--rows N] [--runs N] [--windows 100,512]\n");
        return 2;
    }

    std::string why;
    const auto script = standin::LoadScript(STANDIN_SAMPLES_DIR "/catalogue.standin", &why);
    if (!script) {
        std::fprintf(stderr, "%s\n", why.c_str());
        return 1;
    }
    standin::StandinServer server(script->options);
    script->RegisterWith(server.Engine());
    standin::Statement select;
    select.columns = {
        {u"number", SQLValueI::INT},      {u"total", SQLValueI::DOUBLE},
        {u"note", SQLValueI::KCSTRING},   {u"placed", SQLValueI::KCDATETIME},
        {u"NXClsField", SQLValueI::LONG}, {u"NXIdField", SQLValueI::LONG, standin::kColumnID}};
    select.generated = standin::GeneratedRows::Make(select.columns, rows, &why);
    if (select.generated == nullptr) {
        std::fprintf(stderr, "%s\n", why.c_str());
        return 1;
    }
    server.Engine().Register(kSelect, select);
    if (!server.Start()) {
        std::fprintf(stderr, "the stand-in does not start\n");
        return 1;
    }

    ApiScan api(server.DaemonPort());
    RawScan raw(server.DaemonPort());
    if (!api.Ready() || !raw.Ready()) {
        std::fprintf(stderr, "the stand-in does not serve the scan\n");
        return 1;
    }

    std::printf("%u objects, %d runs, medians\n\n", static_cast<unsigned>(rows), runs);
    std::printf("%-36s %12s %12s %10s\n", "figure", "client API", "SQLCursorI", "API/raw");
    for (ULONG window : windows) {
        std::vector<double> apiRate, rawRate, apiCpu, rawCpu;
        for (int run = 0; run < runs; ++run) {
            Digest apiDigest, rawDigest;
            bool scanned = true;
            const Sample viaApi =
                Measure([&] { scanned = api.Scan(static_cast<UINT>(window), apiDigest); });
            const Sample viaRaw =
                Measure([&] { scanned = raw.Scan(window, rawDigest) && scanned; });
            if (!scanned || apiDigest.objects != rows || !(apiDigest == rawDigest)) {
                std::fprintf(stderr, "the two scans did not read the same %u rows\n",
                             static_cast<unsigned>(rows));
                return 1;
            }
            apiRate.push_back(rows / viaApi.seconds);
            rawRate.push_back(rows / viaRaw.seconds);
            apiCpu.push_back(viaApi.cpuSeconds * 1e9 / rows);
            rawCpu.push_back(viaRaw.cpuSeconds * 1e9 / rows);
        }
        const std::string name = "window " + std::to_string(window);
        std::printf("%-36s %12.2f %12.2f %10.2f\n", (name + ": rows/s (millions)").c_str(),
                    Median(apiRate) / 1e6, Median(rawRate) / 1e6,
                    Median(apiRate) / Median(rawRate));
        std::printf("%-36s %12.0f %12.0f %10.2f\n", (name + ": client CPU ns/row").c_str(),
                    Median(apiCpu), Median(rawCpu), Median(apiCpu) / Median(rawCpu));
    }
    return 0;
}
