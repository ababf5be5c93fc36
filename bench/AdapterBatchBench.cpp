// vantadapter_batch_bench: new objects with references among them committed
// through the framework (the Vantrel adapter in Batch mode: framework
// objects made, given their values and their references to objects that
// have no record id yet, saved into a framework transaction and sent by its
// commit) beside the same batch sent through the client API directly
// (NXBatchPrepare, NXBatchNewObject for each, one NXBatchSaveRecords,
// NXCommit), against the server stand-in's object store started in this
// process.  The difference is the adapter's cost on top of the batch
// stream.
//
// It prints, for each way, objects per second (the median of the runs; each
// run commits into a transaction that is rolled back afterwards, so that
// every run starts from the same store), and the processor time an object
// of the whole process, client and stand-in, which other programs on the
// machine disturb less.  A run measures the ways one after the other, so
// that a machine whose load changes slows both alike; the ratios are the
// medians of the runs' ratios.  A first run of each way is not counted.
//
//     vantadapter_batch_bench [--objects N] [--runs N] [--ways N]
//
// --ways picks the ways measured, for a profile of one: 1 the framework's,
// 2 the client API's, 3 both (the default).
#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
#include <iostream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "BenchOptions.h"
#include "NXApi.h"
#include "SchemaFile.h"
#include "StandinServer.h"
#include "StoreServer.h"
#include "VantAdapter.h"
#include "VantConnection.h"
#include "WinServices.h"
#include "ZTXClass.h"
#include "ZTXTransaction.h"

namespace {

// Object i refers to object i / 2; object 1 to the part that exists.
const char kSchema[] = R"(
server Vantrel
version 13
user Admin secret
type 1 RecordID  LONG ID
type 2 Text      KCSTRING
type 3 Reference LONG FK
type 4 Integer   INT
class 1 Part primary PartCode
    field code   Text required
    field label  Text
    field parent Reference ref Part
    field weight Integer
    index PartCode primary unique code
end
objects Part code label parent weight
1 root "the first part" NULL 0
end
)";

struct Settings {
    int objects = 100000;
    int runs = 3;
    int ways = 3;
};

std::u16string Code(int i) {
    return u"part-" + ZTXMessageArgument(i);
}

// Commits `count` new parts in a transaction under the current one; false
// on a failure, said on the error stream.
using Way = std::function<bool(VantConnection& connection, int count)>;

bool Fails(const char* what, const ZTXStatus& status) {
    if (status.IsSuccess()) {
        return false;
    }
    std::cerr << what << " failed: code " << status.GetCode() << "\n";
    return true;
}

bool CommitThroughFramework(VantConnection& connection, int count) {
    ZTXClass* parts = connection.GetClassP(u"Part", false);
    unsigned parentKeyNo = 0;
    while (parts != nullptr && parentKeyNo < parts->GetNbForeignKey() &&
           parts->GetForeignKeyP(parentKeyNo)->GetName() != u"FK_parent") {
        ++parentKeyNo;
    }
    if (parts == nullptr || parentKeyNo == parts->GetNbForeignKey()) {
        std::cerr << "the class Part has no reference to its parent\n";
        return false;
    }
    ZTXTransaction transaction(connection, u"");
    if (Fails("begin", transaction.Begin())) {
        return false;
    }
    std::vector<ZTXObject> made;
    made.reserve(static_cast<std::size_t>(count) + 1);
    made.push_back(parts->GetObject(1, {ZTXData(u"root")}, ZTX::SearchScope(3)));
    for (int i = 1; i <= count; ++i) {
        ZTXObject part = parts->NewObject();
        part.SetData(u"code", ZTXData(Code(i)));
        part.SetData(u"label", ZTXData(u"a part"));
        part.SetData(u"weight", ZTXData(i));
        part.SetForeignKey(parentKeyNo, made[static_cast<std::size_t>(i / 2)]);
        if (Fails("save", part.Save())) {
            return false;
        }
        made.push_back(std::move(part));
    }
    ZTXObjectsStatus objects;
    return !Fails("commit", transaction.Commit(objects));
}

bool CommitThroughClientApi(VantConnection& connection, int count) {
    NXTRNHDL_HDLS* trn = NXStartTransaction(connection.GetCurrentTrnHandle(), 0x4000, u"");
    const NXChar* fields[] = {u"code", u"label", u"parent", u"weight"};
    NXBATCH_HDLS* batch = trn != nullptr ? NXBatchPrepare(trn, u"Part", fields, 4) : nullptr;
    bool written = batch != nullptr;
    for (int i = 1; i <= count && written; ++i) {
        const std::u16string code = Code(i);
        const std::u16string parent = u"code = \"" + (i == 1 ? u"root" : Code(i / 2)) + u"\"";
        const RecordField values[] = {
            {NXFT_STRING, {.text = code.c_str()}, 0},
            {NXFT_STRING, {.text = u"a part"}, 0},
            {NXFT_CONDITION, {.condition = NXMakeNewConditionFromString(parent.c_str())}, 0},
            {NXFT_INT, {.intValue = i}, 0},
        };
        written = NXBatchNewObject(batch, values, 4, 0) == 0;
    }
    UINT processed = 0;
    written = written && NXBatchSaveRecords(batch, &processed) == 0 &&
              NXCommit(trn, NXCF_COMMIT, 0, nullptr, 0) == 0;
    NXReleaseBatch(batch);
    NXReleaseTransaction(trn);
    if (!written) {
        std::cerr << "the batch was not committed\n";
    }
    return written;
}

// The processor time of the whole process (client and stand-in) so far.
double ProcessCpuSeconds() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    const auto seconds = [](const timeval& time) {
        return static_cast<double>(time.tv_sec) + static_cast<double>(time.tv_usec) / 1e6;
    };
    return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

struct Rates {
    double objectsPerSecond = 0;
    double cpuMicrosPerObject = 0;
};

// One run of `way`; no rate after a failure, said on the error stream.
Rates RunOnce(VantConnection& connection, int objects, const Way& way) {
    ZTXTransaction outer(connection, u"");
    if (Fails("begin", outer.Begin())) {
        return {};
    }
    const double cpu = ProcessCpuSeconds();
    const auto start = std::chrono::steady_clock::now();
    if (!way(connection, objects)) {
        return {};
    }
    const std::chrono::duration<double> seconds = std::chrono::steady_clock::now() - start;
    const Rates rates{objects / seconds.count(), (ProcessCpuSeconds() - cpu) * 1e6 / objects};
    return Fails("rollback", outer.Rollback()) ? Rates{} : rates;
}

double Median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values.empty() ? 0 : values[values.size() / 2];
}

void Anchor() {}

}  // namespace

int main(int argc, char** argv) {
    Settings settings;
    if (!bench::ParseWholeNumberOptions(
            argc, argv,
            {{"--objects", &settings.objects, 1000000},
             {"--runs", &settings.runs, 1000000},
             {"--ways", &settings.ways, 3}},
            "vantadapter_batch_bench [--objects N] [--runs N] [--ways 1..3]")) {
        return 2;
    }
    std::istringstream schemaText(kSchema);
    std::string error;
    const std::unique_ptr<standin::StandinServer> server =
        standin::store::StartStoreServer(standin::store::ParseSchema(schemaText, &error), &error);
    if (server == nullptr) {
        std::cerr << "no server: " << error << "\n";
        return 1;
    }
    DllMain(win::ModuleOf(reinterpret_cast<const void*>(&Anchor)), kProcessAttach, nullptr);
    int status = 0;
    {
        VantAdapter adapter;
        ZTXCollection<ZTXProperty> properties;
        const std::string host = "127.0.0.1;Port=" + std::to_string(server->DaemonPort());
        properties.Set(u"Host", ZTXData(KCString::FromUTF8(host).str()));
        properties.Set(u"Server", ZTXData(u"Vantrel"));
        properties.Set(u"User", ZTXData(u"Admin"));
        properties.Set(u"Password", ZTXData(u"secret"));
        auto* connection =
            dynamic_cast<VantConnection*>(adapter.vNewConnection(u"bench", properties));
        if (connection == nullptr) {
            std::cerr << "no connection to the stand-in\n";
            return 1;
        }
        struct Row {
            const char* way;
            Way commit;
        };
        const Row rows[] = {
            {"framework objects, adapter's batch", CommitThroughFramework},
            {"client API batch", CommitThroughClientApi},
        };
        std::printf("%d new objects with a reference each, committed; median of %d runs\n\n",
                    settings.objects, settings.runs);
        std::vector<std::vector<double>> rates(std::size(rows));
        std::vector<std::vector<double>> cpu(std::size(rows));
        std::vector<double> ratios;
        std::vector<double> cpuRatios;
        // Run -1 is not counted: it grows the heap and the store for both.
        for (int run = -1; run < settings.runs && status == 0; ++run) {
            for (std::size_t turn = 0; turn < std::size(rows) && status == 0; ++turn) {
                // Every other run the other way goes first, so that neither
                // always finds what the other left behind.
                const std::size_t way = run % 2 == 0 ? turn : std::size(rows) - 1 - turn;
                if ((settings.ways & (1 << way)) == 0) {
                    continue;
                }
                const Rates measured = RunOnce(*connection, settings.objects, rows[way].commit);
                status = measured.objectsPerSecond > 0 ? 0 : 1;
                if (run >= 0) {
                    rates[way].push_back(measured.objectsPerSecond);
                    cpu[way].push_back(measured.cpuMicrosPerObject);
                }
            }
            if (status == 0 && run >= 0 && settings.ways == 3) {
                ratios.push_back(rates[1].back() / rates[0].back());
                cpuRatios.push_back(cpu[0].back() / cpu[1].back());
            }
        }
        if (status == 0) {
            std::printf("%-38s %14s %18s\n", "way", "objects/s", "CPU us/object");
            for (std::size_t way = 0; way < std::size(rows); ++way) {
                if (!rates[way].empty()) {
                    std::printf("%-38s %14.0f %18.2f\n", rows[way].way, Median(rates[way]),
                                Median(cpu[way]));
                }
            }
        }
        if (!ratios.empty()) {
            std::printf(
                "\nthrough the framework the commit takes %.2f times as long and %.2f "
                "times the processor time\n",
                Median(ratios), Median(cpuRatios));
        }
        connection->Release();
    }
    DllMain(nullptr, kProcessDetach, nullptr);
    server->Stop();
    return status;
}
