// sqlmiddleware_batch_bench: new objects with references among them written
// through the client API, by one batch (NXBatchPrepare, NXBatchNewObject
// for each, one NXBatchSaveRecords) beside one by one (NXGetNewObject and
// NXSetValues for each), against the server stand-in's object store started
// in this process.  In the batch each object refers to one made before it
// in the same batch by a condition on its key, as a client without record
// ids writes it; one by one it refers to it by the record id it got.
//
// It prints, for each way, objects per second (the median of the runs, the
// write alone: each run's transaction is rolled back afterwards), the
// requests the server received in a run, and for the batch the bytes of its
// stream per object.
//
//     sqlmiddleware_batch_bench [--objects N] [--runs N] [--ways 1|2|3]
//
// --ways 1 measures the batch alone, 2 the objects one by one, 3 both (so
// that a profile can be taken of either).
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
#include "SQLCLIProtocol.h"
#include "SchemaFile.h"
#include "StandinServer.h"
#include "StoreServer.h"

namespace {

const char kSchema[] = R"(
server Vantrel
version 13
type 1 Integer   INT
type 2 Text      KCSTRING
type 3 Reference LONG FK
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

const NXChar* Api(const char* text) {
    return reinterpret_cast<const NXChar*>(text);
}

struct Settings {
    LONG objects = 100000;
    int runs = 3;
    // 1 the batch, 2 one by one, 3 both.
    int ways = 3;
};

struct Figures {
    double objectsPerSecond = 0;
    std::size_t requests = 0;
    double bytesPerObject = 0;
};

std::string Code(LONG i) {
    return "part-" + std::to_string(i);
}

// Object i refers to object i / 2, the first to the part that exists.
std::string ParentCode(LONG i) {
    return i == 1 ? std::string("root") : Code(i / 2);
}

// Writes `count` objects in `trn`; false on a failure.
using Way = std::function<bool(NXTRNHDL_HDLS* trn, LONG count)>;

bool WriteByBatch(NXTRNHDL_HDLS* trn, LONG count) {
    const NXChar* fields[] = {Api("code"), Api("label"), Api("parent"), Api("weight")};
    NXBATCH_HDLS* batch = NXBatchPrepare(trn, Api("Part"), fields, 4);
    if (batch == nullptr) {
        return false;
    }
    bool written = true;
    for (LONG i = 1; i <= count && written; ++i) {
        const std::string code = Code(i);
        const std::string parent = "code = \"" + ParentCode(i) + "\"";
        const RecordField values[] = {
            {NXFT_STRING, {.text = Api(code.c_str())}, 0},
            {NXFT_STRING, {.text = Api("a part")}, 0},
            {NXFT_CONDITION, {.condition = NXMakeNewConditionFromString(Api(parent.c_str()))}, 0},
            {NXFT_INT, {.intValue = static_cast<INT>(i)}, 0},
        };
        written = NXBatchNewObject(batch, values, 4, 0) == 0;
    }
    UINT processed = 0;
    written = written && NXBatchSaveRecords(batch, &processed) == 0 &&
              processed == static_cast<UINT>(count);
    NXReleaseBatch(batch);
    return written;
}

bool WriteOneByOne(NXTRNHDL_HDLS* trn, LONG count) {
    // Record ids of the objects made, the existing part first.
    std::vector<LONG> ids(static_cast<std::size_t>(count) + 1, 1);
    for (LONG i = 1; i <= count; ++i) {
        NXOBJHDL_HDLS* object = NXGetNewObject(trn, Api("Part"));
        if (object == nullptr) {
            return false;
        }
        ids[static_cast<std::size_t>(i)] = NXGetRecordID(object);
        const std::string code = Code(i);
        const RecordFieldEx values[] = {
            {Api("code"), NXFT_STRING, {.text = Api(code.c_str())}, 0},
            {Api("label"), NXFT_STRING, {.text = Api("a part")}, 0},
            {Api("parent"), NXFT_OBJECT_REF, {.intValue = ids[static_cast<std::size_t>(i / 2)]}, 0},
            {Api("weight"), NXFT_INT, {.intValue = static_cast<INT>(i)}, 0},
        };
        const bool written = NXSetValues(object, values, 4) == 0;
        NXReleaseObject(object);
        if (!written) {
            return false;
        }
    }
    return true;
}

// The bytes of the streams the server received, summed.
std::size_t StreamBytes(const std::vector<standin::Request>& requests) {
    std::size_t bytes = 0;
    for (const standin::Request& request : requests) {
        for (const standin::BoundParam& param : request.params) {
            if (param.name == u"Stream" && param.value.GetKind() == SQLValueI::BLOB) {
                bytes += param.value.As<SQLValueI::BLOB>().Size();
            }
        }
    }
    return bytes;
}

bool Measure(standin::StandinServer& server, NXTRNHDL_HDLS* root, const Settings& settings,
             const Way& way, Figures& figures) {
    std::vector<double> rates;
    for (int run = 0; run < settings.runs; ++run) {
        NXTRNHDL_HDLS* trn = NXStartTransaction(root, 0, Api(""));
        if (trn == nullptr) {
            return false;
        }
        server.Log().Clear();
        const auto start = std::chrono::steady_clock::now();
        if (!way(trn, settings.objects)) {
            std::cerr << "the objects were not written\n";
            return false;
        }
        const std::chrono::duration<double> seconds = std::chrono::steady_clock::now() - start;
        rates.push_back(static_cast<double>(settings.objects) / seconds.count());
        const std::vector<standin::Request> requests = server.Log().Requests();
        const auto objects = static_cast<double>(settings.objects);
        figures.requests = requests.size();
        figures.bytesPerObject = static_cast<double>(StreamBytes(requests)) / objects;
        NXRollback(trn);
        NXReleaseTransaction(trn);
    }
    std::sort(rates.begin(), rates.end());
    figures.objectsPerSecond = rates[rates.size() / 2];
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    Settings settings;
    if (!bench::ParseWholeNumberOptions(argc, argv,
                                        {{"--objects", &settings.objects, 1000000},
                                         {"--runs", &settings.runs, 1000000},
                                         {"--ways", &settings.ways, 3}},
                                        "sqlmiddleware_batch_bench [--objects N] [--runs N] "
                                        "[--ways 1|2|3]")) {
        return 2;
    }
    std::istringstream schemaText(kSchema);
    std::string error;
    const std::unique_ptr<standin::StandinServer> started =
        standin::store::StartStoreServer(standin::store::ParseSchema(schemaText, &error), &error);
    if (started == nullptr) {
        std::cerr << "no server: " << error << "\n";
        return 1;
    }
    standin::StandinServer& server = *started;
    const std::string host = "127.0.0.1;Port=" + std::to_string(server.DaemonPort());
    NXSERVER_HDLS* connection = NXConnectServer(Api(host.c_str()), Api("Vantrel"));
    NXSESSION_HDLS* session =
        connection != nullptr
            ? NXCreateSession(connection, Api("bench"), Api(""), Api("Demo"), nullptr, Api(""))
            : nullptr;
    NXTRNHDL_HDLS* root = session != nullptr ? NXGetRootTrn(session) : nullptr;
    if (root == nullptr) {
        std::cerr << "no session on the stand-in\n";
        return 1;
    }

    struct Row {
        const char* way;
        Way write;
    };
    const Row rows[] = {
        {"one batch, references by condition", WriteByBatch},
        {"NXGetNewObject, NXSetValues each", WriteOneByOne},
    };
    std::printf("%ld new objects with a reference each, median of %d runs\n\n",
                static_cast<long>(settings.objects), settings.runs);
    std::printf("%-38s %14s %14s %16s\n", "way", "objects/s", "requests/run", "bytes/object");
    std::vector<double> rates;
    int status = 0;
    for (std::size_t way = 0; way < 2; ++way) {
        if ((settings.ways & (1 << way)) == 0) {
            continue;
        }
        const Row& row = rows[way];
        Figures figures;
        if (!Measure(server, root, settings, row.write, figures)) {
            status = 1;
            continue;
        }
        rates.push_back(figures.objectsPerSecond);
        std::printf("%-38s %14.0f %14zu %16.1f\n", row.way, figures.objectsPerSecond,
                    figures.requests, figures.bytesPerObject);
    }
    if (rates.size() == 2) {
        std::printf("\nthe batch writes %.1f times as many objects a second\n",
                    rates[0] / rates[1]);
    }
    NXReleaseSession(session);
    NXCloseServer(connection);
    server.Stop();
    return status;
}
