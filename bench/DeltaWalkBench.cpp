// commiddleware_delta_bench: walking a delta of many changed objects through
// the client API, on the COM road (the server's DCOM face in this process)
// beside the SQL road (the server stand-in on loopback), both over one
// object store.  Each walk begins a merger, steps through every object of
// the class reading its key values and changed fields, and ends the merger,
// which gives the changes back for the next run.  Printed per road: server
// calls per object (from the face's journal and the stand-in's request
// record, so the figure does not depend on the machine) and objects per
// second (the median of the runs).
//
//     commiddleware_delta_bench [--objects N] [--runs N]
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
#include <iostream>
#include <string>
#include <vector>

#include "BenchOptions.h"
#include "DcomFace.h"
#include "FaceContext.h"
#include "GeneratedStore.h"
#include "NXApi.h"
#include "NXDispatch.h"
#include "StandinServer.h"
#include "StoreServer.h"
#include "delta/APIDelta_COM.h"
#include "registry/APIManager.h"

namespace {

const char kSchema[] = R"(
server Vantrel
user bench pw
database Main
type 1 Number INT
type 2 Text   KCSTRING
class 1 Item
    field label Text
    field qty   Number
end
)";

struct Settings {
    LONG objects = 10000;
    int runs = 3;
};

struct Figures {
    double callsPerObject = 0;
    double objectsPerSecond = 0;
};

// One walk of the delta's objects of Item; the number of objects walked,
// -1 on a failure.
long Walk(NXDELTA_HDLS* delta) {
    if (NXDeltaMergerBegin(delta, nullptr) != 0) {
        return -1;
    }
    int count = 0;
    if (NXDeltaLObjItrBegin(delta, u"Item", 0, &count) != 0) {
        return -1;
    }
    for (int i = 0; i < count; ++i) {
        DeltaLObjInfo object{};
        int values = 0;
        const RecordField* key = nullptr;
        int changed = 0;
        const DeltaFieldInfo* fields = nullptr;
        if (NXDeltaLObjItrNext(delta, &object) != 0 ||
            NXDeltaLObjItrGetPrimaryValueV(delta, 0, &values, &key) != 0 ||
            NXDeltaLObjItrGetFieldInfoV(delta, &changed, &fields) != 0) {
            return -1;
        }
    }
    if (NXDeltaLObjItrEnd(delta) != 0 || NXDeltaMergerEnd(delta) != 0) {
        return -1;
    }
    return count;
}

// Walks `delta` on the road `road` (a dispatch column) `runs` times;
// `calls` counts the server calls made since it was last asked.
template <class Calls>
bool Measure(int road, NXDELTA_HDLS* delta, const Settings& settings, Calls calls,
             Figures& figures) {
    glbImplIndex.store(road);
    std::vector<double> rates;
    for (int run = 0; run < settings.runs; ++run) {
        calls();
        const auto start = std::chrono::steady_clock::now();
        const long walked = Walk(delta);
        const std::chrono::duration<double> seconds = std::chrono::steady_clock::now() - start;
        if (walked != settings.objects) {
            std::cerr << "walked " << walked << " of " << settings.objects << " objects\n";
            return false;
        }
        figures.callsPerObject = static_cast<double>(calls()) / static_cast<double>(walked);
        rates.push_back(static_cast<double>(walked) / seconds.count());
    }
    std::sort(rates.begin(), rates.end());
    figures.objectsPerSecond = rates[rates.size() / 2];
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    Settings settings;
    if (!bench::ParseWholeNumberOptions(
            argc, argv,
            {{"--objects", &settings.objects, 10000000}, {"--runs", &settings.runs, 10000000}},
            "commiddleware_delta_bench [--objects N] [--runs N]")) {
        return 2;
    }
    const auto store = benchsupport::GeneratedStore(kSchema, settings.objects);
    if (store == nullptr) {
        return 1;
    }
    std::string error;

    // The SQL road: a session of the stand-in and a delta of its root.
    const std::unique_ptr<standin::StandinServer> started =
        standin::store::StartStoreServer(store, &error);
    if (started == nullptr) {
        std::cerr << "no server: " << error << "\n";
        return 1;
    }
    standin::StandinServer& server = *started;
    glbImplIndex.store(NXMW_SQL);
    NXUseWideStrings(1);
    const KCString host =
        KCString::FromUTF8("127.0.0.1;Port=" + std::to_string(server.DaemonPort()));
    NXSERVER_HDLS* connection = NXConnectServer(host.c_str(), u"Vantrel");
    NXSESSION_HDLS* session =
        connection != nullptr ? NXCreateSession(connection, u"bench", u"pw", u"Main", nullptr, u"")
                              : nullptr;
    NXTRNHDL_HDLS* root = session != nullptr ? NXGetRootTrn(session) : nullptr;
    NXDELTA_HDLS* sqlDelta = nullptr;
    if (root == nullptr || NXDeltaCreate(root, u"SqlWalk", &sqlDelta) != 0 ||
        NXDeltaAddClass(sqlDelta, u"Item", nullptr, 0, nullptr) != 0 ||
        NXDeltaStart(sqlDelta) != 0) {
        std::cerr << "no delta on the SQL road\n";
        return 1;
    }

    // The COM road: a session of the face and a delta of its root.
    APIManager_COM::Instance();
    standin::dcom::DcomFace face(store);
    auto manager = com::Ptr<IKvsDatabaseManager2>::Attach(face.NewDatabaseManager());
    com::Ptr<IKvsDatabase> database;
    com::Ptr<IKvsSession> comSession;
    com::Ptr<IKvsTransaction> comRoot;
    com::Ptr<IKvsDelta> serverDelta;
    const KCString password = KCString(u"pw").Encrypt(nullptr, nullptr);
    VS_NotificationSetup setup{};
    ComStringRetVal rootName;
    if (FAILED(manager->FindDatabase(u"Main", database.Out())) ||
        FAILED(database->Login(u"bench", password.c_str(), u"", &setup, u"here", 0,
                               comSession.Out())) ||
        FAILED(comSession->GetRootTransaction(comRoot.Out(), rootName.Out())) ||
        FAILED(comRoot->CreateDelta(u"ComWalk", serverDelta.Out()))) {
        std::cerr << "no delta on the COM road\n";
        return 1;
    }
    NXDELTA_HDLS* comDelta = APIDelta_COM::Create(serverDelta.Get(), nullptr);
    glbImplIndex.store(NXMW_COM);
    if (NXDeltaAddClass(comDelta, u"Item", nullptr, 0, nullptr) != 0 ||
        NXDeltaStart(comDelta) != 0) {
        std::cerr << "the COM road's delta does not start\n";
        return 1;
    }

    standin::dcom::FaceContext writer(store);
    if (writer.Run(7, KCString(u"UPDATE Item SET qty = -1")).Failed()) {
        std::cerr << "the objects were not changed\n";
        return 1;
    }

    std::printf(
        "a delta of %ld changed objects walked (key values and changed fields of "
        "each), median of %d runs\n\n",
        static_cast<long>(settings.objects), settings.runs);
    std::printf("%-10s %18s %14s\n", "road", "calls/object", "objects/s");
    struct Road {
        const char* name;
        int column;
        NXDELTA_HDLS* delta;
        std::function<std::size_t()> calls;
    };
    const Road roads[] = {
        {"COM", NXMW_COM, comDelta,
         [&face] {
             const std::size_t made = face.Hooks().Journal().size();
             face.Hooks().ClearJournal();
             return made;
         }},
        {"SQL", NXMW_SQL, sqlDelta,
         [&server] {
             const std::size_t made = server.Log().Requests().size();
             server.Log().Clear();
             return made;
         }},
    };
    int status = 0;
    for (const Road& road : roads) {
        Figures figures;
        if (!Measure(road.column, road.delta, settings, road.calls, figures)) {
            status = 1;
            continue;
        }
        std::printf("%-10s %18.2f %14.0f\n", road.name, figures.callsPerObject,
                    figures.objectsPerSecond);
    }
    glbImplIndex.store(NXMW_SQL);
    NXReleaseSession(session);
    NXCloseServer(connection);
    server.Stop();
    return status;
}
