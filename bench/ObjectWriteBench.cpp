// sqlmiddleware_object_write_bench: writing three fields of many objects by
// record id through the client API, against the server stand-in's object
// store started in this process.  For each way of writing it prints the
// requests the server received per object (counted from its request
// record, so the figure does not depend on the machine), the UPDATE
// executions per object (one is the floor) and objects per second (the
// median of the runs).
//
//     sqlmiddleware_object_write_bench [--objects N] [--runs N]
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include "BenchOptions.h"
#include "NXApi.h"
#include "ObjectStore.h"
#include "SQLCLIProtocol.h"
#include "SchemaFile.h"
#include "StandinServer.h"

namespace {

// The text leaves out the objects: main appends a generate line with the count asked for, which
// for the default reads "generate Item 10000 from 1". The ids therefore run from 1 to the count,
// the range that Measure loops over.
const char kSchema[] = R"(
server Vantrel
version 13
type 1 Number INT
type 2 Text   KCSTRING
type 3 Flag   BOOL
class 1 Item
    field label Text
    field qty   Number
    field done  Flag
end
)";

// Casts without copying or converting, so a caller passing a c_str() must keep the string alive
// until the API call has returned.
const NXChar* Api(const char* text) {
    return reinterpret_cast<const NXChar*>(text);
}

struct Settings {
    LONG objects = 10000;
    int runs = 3;
};

// One way of writing the three fields of object `id` (its handle `held`
// made beforehand, for the ways that keep handles); false on a failure.
using Way = std::function<bool(NXTRNHDL_HDLS* root, LONG id, NXOBJHDL_HDLS* held, int run)>;

// Requests and updates are those of the last run measured, while the rate is the median over all
// runs.
struct Figures {
    double requestsPerObject = 0;
    double updatesPerObject = 0;
    double objectsPerSecond = 0;
};

// Sends the three fields in a single call. The values depend on both id and run, so a repeated run
// changes every field again: object 7 gets "item-7-0", 7 and true in run 0, then "item-7-1", 8 and
// false in run 1.
bool WriteAll(NXOBJHDL_HDLS* object, LONG id, int run) {
    const std::string label = "item-" + std::to_string(id) + "-" + std::to_string(run);
    const RecordFieldEx values[] = {
        {Api("label"), NXFT_STRING, {.text = Api(label.c_str())}, 0},
        {Api("qty"), NXFT_INT, {.intValue = static_cast<INT>(id + run)}, 0},
        {Api("done"), NXFT_BOOL, {.boolValue = (id + run) % 2}, 0},
    };
    return NXSetValues(object, values, 3) == 0;
}

// Writes the same values as WriteAll in three calls, so the two differ in the number of calls
// alone. The first failing call ends the chain and the remaining fields are not attempted.
bool WriteOneByOne(NXOBJHDL_HDLS* object, LONG id, int run) {
    const std::string label = "item-" + std::to_string(id) + "-" + std::to_string(run);
    const RecordField label_{NXFT_STRING, {.text = Api(label.c_str())}, 0};
    const RecordField qty{NXFT_INT, {.intValue = static_cast<INT>(id + run)}, 0};
    const RecordField done{NXFT_BOOL, {.boolValue = (id + run) % 2}, 0};
    return NXSetValue(object, Api("label"), &label_) == 0 &&
           NXSetValue(object, Api("qty"), &qty) == 0 && NXSetValue(object, Api("done"), &done) == 0;
}

// Keeps references to the server and the settings and a plain pointer to the root handle, so all
// three must outlive it; it releases none of them.
class Bench {
  public:
    Bench(standin::StandinServer& server, NXTRNHDL_HDLS* root, const Settings& settings)
        : server_(server), root_(root), settings_(settings) {}

    // Runs `way` over every object `settings_.runs` times.
    bool Measure(const Way& way, bool holdHandles, Figures& figures) {
        // Slot id - 1 belongs to object id. The slots stay null for a way that fetches its own
        // handles.
        std::vector<NXOBJHDL_HDLS*> held(static_cast<std::size_t>(settings_.objects), nullptr);
        if (holdHandles) {
            // The handles are fetched before the log is cleared and the clock started, so their
            // requests and time stay out of the figures.
            for (LONG id = 1; id <= settings_.objects; ++id) {
                held[static_cast<std::size_t>(id - 1)] = NXGetObject(root_, id);
                if (held[static_cast<std::size_t>(id - 1)] == nullptr) {
                    return false;
                }
            }
        }
        std::vector<double> rates;
        for (int run = 0; run < settings_.runs; ++run) {
            // Count reads the whole log, so it has to start empty for each run or the requests of
            // earlier runs would be added in.
            server_.Log().Clear();
            const auto start = std::chrono::steady_clock::now();
            for (LONG id = 1; id <= settings_.objects; ++id) {
                if (!way(root_, id, held[static_cast<std::size_t>(id - 1)], run)) {
                    std::cerr << "object " << id << " was not written\n";
                    return false;
                }
            }
            // The time is taken before Count, whose pass through the log would otherwise lower the
            // rate.
            const std::chrono::duration<double> seconds = std::chrono::steady_clock::now() - start;
            rates.push_back(static_cast<double>(settings_.objects) / seconds.count());
            Count(figures);
        }
        for (NXOBJHDL_HDLS* object : held) {
            NXReleaseObject(object);
        }
        std::sort(rates.begin(), rates.end());
        // Upper middle of the sorted rates: index 1 of 3 runs, index 2 of 4.
        figures.objectsPerSecond = rates[rates.size() / 2];
        return true;
    }

  private:
    void Count(Figures& figures) {
        std::size_t updates = 0;
        const std::vector<standin::Request> requests = server_.Log().Requests();
        for (const standin::Request& request : requests) {
            const bool execution = request.code == MsgExecStmt || request.code == MsgExecute;
            // Searching backwards from position 0 can match only at the start, so this is a prefix
            // test. Requests with other codes still count towards the requests per object, but not
            // towards the updates.
            if (execution && request.text.AsUTF8().rfind("UPDATE", 0) == 0) {
                ++updates;
            }
        }
        const auto objects = static_cast<double>(settings_.objects);
        figures.requestsPerObject = static_cast<double>(requests.size()) / objects;
        figures.updatesPerObject = static_cast<double>(updates) / objects;
    }

    standin::StandinServer& server_;
    NXTRNHDL_HDLS* root_;
    const Settings& settings_;
};

}  // namespace

int main(int argc, char** argv) {
    Settings settings;
    if (!bench::ParseWholeNumberOptions(
            argc, argv,
            {{"--objects", &settings.objects, 10000000}, {"--runs", &settings.runs, 10000000}},
            "sqlmiddleware_object_write_bench [--objects N] [--runs N]")) {
        return 2;
    }
    std::istringstream schemaText(std::string(kSchema) + "generate Item " +
                                  std::to_string(settings.objects) + " from 1\n");
    std::string error;
    const auto schema = standin::store::ParseSchema(schemaText, &error);
    // A schema that fails to parse skips the store, so `error` still holds the parser's message
    // when the null store is reported below.
    const auto store =
        schema != nullptr ? standin::store::ObjectStore::Open(schema, "", &error) : nullptr;
    if (store == nullptr) {
        std::cerr << "no store: " << error << "\n";
        return 1;
    }
    standin::StandinOptions options = schema->options;
    options.store = std::make_shared<standin::store::StoreEngine>(store);
    options.scripted = false;
    standin::StandinServer server(options);
    if (!server.Start(&error)) {
        std::cerr << "no server: " << error << "\n";
        return 1;
    }
    const std::string host = "127.0.0.1;Port=" + std::to_string(server.DaemonPort());
    NXSERVER_HDLS* connection = NXConnectServer(Api(host.c_str()), Api("Vantrel"));
    NXSESSION_HDLS* session =
        connection != nullptr
            ? NXCreateSession(connection, Api("bench"), Api(""), Api("Demo"), nullptr, Api(""))
            : nullptr;
    // Each step runs only if the one before it gave a handle, so the null test below covers
    // connection, session and root alike.
    NXTRNHDL_HDLS* root = session != nullptr ? NXGetRootTrn(session) : nullptr;
    if (root == nullptr) {
        std::cerr << "no session on the stand-in\n";
        return 1;
    }

    struct Row {
        const char* way;
        Way write;
        bool holdHandles;
    };
    const Row rows[] = {
        {"NXGetObject, NXSetValues, release",
         [](NXTRNHDL_HDLS* trn, LONG id, NXOBJHDL_HDLS*, int run) {
             NXOBJHDL_HDLS* object = NXGetObject(trn, id);
             const bool written = object != nullptr && WriteAll(object, id, run);
             NXReleaseObject(object);
             return written;
         },
         false},
        {"NXSetValues on handles held",
         [](NXTRNHDL_HDLS*, LONG id, NXOBJHDL_HDLS* held, int run) {
             return WriteAll(held, id, run);
         },
         true},
        {"NXSetValue per field on handles held",
         [](NXTRNHDL_HDLS*, LONG id, NXOBJHDL_HDLS* held, int run) {
             return WriteOneByOne(held, id, run);
         },
         true},
    };
    Bench bench(server, root, settings);
    std::printf("%ld objects, three fields each, median of %d runs\n\n",
                static_cast<long>(settings.objects), settings.runs);
    std::printf("%-40s %18s %18s %14s\n", "way", "requests/object", "UPDATEs/object", "objects/s");
    int status = 0;
    for (const Row& row : rows) {
        Figures figures;
        // A failing way loses only its own row; the others are still measured, and the exit status
        // reports the failure.
        if (!bench.Measure(row.write, row.holdHandles, figures)) {
            status = 1;
            continue;
        }
        std::printf("%-40s %18.2f %18.2f %14.0f\n", row.way, figures.requestsPerObject,
                    figures.updatesPerObject, figures.objectsPerSecond);
    }
    // Session, then connection, then server: the client side closes while the server it talks to
    // is still running.
    NXReleaseSession(session);
    NXCloseServer(connection);
    server.Stop();
    return status;
}
