// vantadapter_road_iterate_bench: a class of ten fields scanned on each road
// over one object store in this process, at fetch sizes 1 and 100, two ways:
//
// - framework iterator: the Vantrel adapter's class iterator in the
//   connection's Batch buffering mode (GetIterator with the fetch size,
//   GetNext to the end, each field read through the iterator);
// - client API loop: NXCreateCursor over the same fields, NXSetFetchBuffer,
//   NXGotoFirst and NXGetCurrentValues, NXGetNextRecord to the end.
//
// The COM road reaches the server's DCOM face in this process, the SQL road
// the stand-in over loopback.  A process uses one middleware while a server
// is open, so the COM road's runs come first, then the SQL road's.  Every
// scan reads every field of every object and is checked against the others'
// sums.  Server calls are those of one scan, from the face's journal and
// the stand-in's request record.  Client CPU is the scanning thread's: on
// the COM road it holds the face's work too (its objects run on the
// caller's thread), on the SQL road the stand-in's threads are not in it.
//
//     vantadapter_road_iterate_bench [--objects N] [--runs N]
#include <cstdint>
#include <cstdio>
#include <functional>
#include <iostream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "AdapterOnFace.h"
#include "AdapterOnStandin.h"
#include "BenchTiming.h"
#include "IterateScans.h"
#include "NXApi.h"
#include "ObjectStore.h"
#include "SchemaFile.h"
#include "VantConnection.h"

namespace {

using benchsupport::Digest;

constexpr unsigned kFetchSizes[] = {1, 100};
constexpr int kRoads = 2;
constexpr int kWays = 4;  // iterator and loop, each at both fetch sizes

struct Figures {
    std::vector<double> seconds;
    std::vector<double> cpuSeconds;
    std::size_t calls = 0;
};

struct Road {
    const char* name;
    VantConnection* connection;
    // The server calls since it was last asked.
    std::function<std::size_t()> calls;
};

// Scans the road's class `runs` times each way; false, with the cause
// printed, when a scan fails or reads other sums than `expected`, which the
// first scan of all sets once it has read every object.
bool MeasureRoad(const Road& road, int runs, int objects, Digest& expected,
                 Figures figures[kWays]) {
    VantConnection* connection = road.connection;
    ZTXClass* items = connection != nullptr ? connection->GetClassP(u"Item", false) : nullptr;
    if (items == nullptr) {
        std::cerr << road.name << ": no connection, or no class Item\n";
        return false;
    }
    connection->SetConnectionProperty(u"BufferingMode", ZTXData(u"Batch"));
    connection->UpdateProperties();
    for (int run = 0; run < runs; ++run) {
        for (int way = 0; way < kWays; ++way) {
            const unsigned fetch = kFetchSizes[way % 2];
            Digest digest;
            bool scanned = false;
            road.calls();
            const benchsupport::Sample sample = benchsupport::Measure([&] {
                scanned = way < 2
                              ? benchsupport::ScanIterator(*items, fetch, digest)
                              : benchsupport::ScanRecords(connection->GetRootTrn(), fetch, digest);
            });
            figures[way].calls = road.calls();
            if (expected.objects == 0 && scanned &&
                digest.objects == static_cast<std::uint64_t>(objects)) {
                expected = digest;
            }
            if (!scanned || !(digest == expected)) {
                std::cerr << road.name << ": scan " << way << " did not read the " << objects
                          << " objects alike\n";
                return false;
            }
            figures[way].seconds.push_back(sample.seconds);
            figures[way].cpuSeconds.push_back(sample.cpuSeconds);
        }
    }
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    int objects = 100000;
    int runs = 3;
    if (!benchsupport::ReadNumbers(argc, argv, {{"--objects", &objects}, {"--runs", &runs}})) {
        std::cerr << "usage: vantadapter_road_iterate_bench [--objects N] [--runs N]\n";
        return 2;
    }
    std::istringstream text(benchsupport::Schema(objects));
    std::string error;
    const auto schema = standin::store::ParseSchema(text, &error);
    const auto store = schema ? standin::store::ObjectStore::Open(schema, "", &error) : nullptr;
    if (store == nullptr) {
        std::cerr << "no store: " << error << "\n";
        return 1;
    }
    Figures figures[kRoads][kWays];
    Digest expected;
    {
        benchsupport::AdapterOnFace com(store);
        standin::dcom::FaceHooks& hooks = com.Hooks();
        const Road road{"COM", com.Connection(), [&hooks] {
                            // The session's poller waits for notifications
                            // whatever the scan does.
                            std::size_t made = 0;
                            for (const std::string& call : hooks.JournalTexts()) {
                                made += call.starts_with("IKvsWaitForNotifications.") ? 0 : 1;
                            }
                            hooks.ClearJournal();
                            return made;
                        }};
        if (!MeasureRoad(road, runs, objects, expected, figures[0])) {
            return 1;
        }
    }
    {
        const benchsupport::AdapterOnStandin sql(store);
        standin::StandinServer& server = sql.Server();
        const Road road{"SQL", sql.Connection(), [&server] {
                            const std::size_t made = server.Log().Requests().size();
                            server.Log().Clear();
                            return made;
                        }};
        if (!MeasureRoad(road, runs, objects, expected, figures[1])) {
            return 1;
        }
    }
    std::printf("%d objects of ten fields, Batch mode, medians of %d runs\n\n", objects, runs);
    std::printf("%-4s %-20s %5s %12s %10s %12s %10s %10s %10s\n", "road", "way", "fetch",
                "objects/s", "CPU ns", "calls/obj", "time/loop", "CPU/loop", "time/SQL");
    const char* const roads[kRoads] = {"COM", "SQL"};
    for (int road = 0; road < kRoads; ++road) {
        for (int way = 0; way < kWays; ++way) {
            const Figures& f = figures[road][way];
            const Figures& loop = figures[road][2 + way % 2];
            const Figures& sql = figures[1][way];
            const double seconds = benchsupport::Median(f.seconds);
            std::printf("%-4s %-20s %5u %12.0f %10.0f %12.3f %10.2f %10.2f %10.2f\n", roads[road],
                        way < 2 ? "framework iterator" : "client API loop", kFetchSizes[way % 2],
                        objects / seconds, benchsupport::Median(f.cpuSeconds) * 1e9 / objects,
                        static_cast<double>(f.calls) / objects,
                        seconds / benchsupport::Median(loop.seconds),
                        benchsupport::Median(f.cpuSeconds) / benchsupport::Median(loop.cpuSeconds),
                        seconds / benchsupport::Median(sql.seconds));
        }
    }
    return 0;
}
