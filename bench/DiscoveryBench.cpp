// Opening a Tivano connection over 100 manager libraries of one manager
// and 20 classes each: the folder's listing, each library's documents and
// type library, the managers' validation and the classes' registration,
// then the directory's company lookup.  The libraries are written by the
// stand-in's fixture builder into a folder of the benchmark's own.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <filesystem>
#include <string>

#include "ComClasses.h"
#include "D4Connection.h"
#include "Layer.h"
#include "ManagerFixture.h"
#include "ZTXTempFolder.h"
#include "ZTXTestDoubles.h"

namespace {

// The check in the timed loop multiplies these two, so the number of classes it expects follows
// any change made here.
constexpr int kLibraries = 100;
constexpr int kClassesPerLibrary = 20;

// Library 3 gets the prefix "L3", the manager "L3Manager" and the classes "L3C0" to "L3C19". The
// index in the names keeps classes of different libraries apart.
tivano::LibraryDescription BenchLibrary(int index, const std::string& folder) {
    const std::u16string prefix = u"L" + KCString::FromInt(index).str();
    tivano::ManagerDescription manager{prefix + u"Manager", {}, {}};
    for (int c = 0; c < kClassesPerLibrary; ++c) {
        const std::u16string id = prefix + u"C" + KCString::FromInt(c).str();
        tivano::ClassDescription described{id, u"T_" + id, u"com.vorlan.dqx.bench", {}};
        tivano::MemberDescription key;
        key.name = id + u"Id";
        key.value.datatype = u"i4";
        described.members.push_back(key);
        manager.classes.push_back(std::move(described));
    }
    tivano::OperationDescription list;
    list.name = u"list" + prefix;
    // Names the class made at c = 0, so a library needs at least one class for this operation to
    // refer to.
    list.returnClass = prefix + u"C0";
    manager.operations.push_back(list);
    const std::string path = folder + "/lib" + std::to_string(index) + ".dll";
    // Each byte of the path becomes one UTF-16 unit, so the path has to be ASCII.
    return tivano::LibraryDescription{std::u16string(path.begin(), path.end()), {manager}};
}

void BM_DiscoverLibraries(benchmark::State& state) {
    CoInitialize(nullptr);
    tivano::RegisterInProcess();
    // A value inherited from the shell would otherwise stay visible to the code run below.
    unsetenv("ZTXDQXS");
    ztxtest::TempFolder root;
    const std::string managers = root.Path() + "/DQX";
    std::filesystem::create_directories(managers);
    // The libraries are written before the timed loop, so writing them does not count towards the
    // result.
    for (int i = 0; i < kLibraries; ++i) {
        if (!tivano::WriteManagerLibrary(BenchLibrary(i, managers))) {
            state.SkipWithError("a library could not be written");
            return;
        }
    }
    ztxtest::TestAdapter adapter;
    const KCString deliverable = KCString::FromUTF8(root.Path() + "/libZTXA10-Tivano.so");
    for (auto _ : state) {
        auto* connection = new D4Connection(adapter, u"bench", {}, deliverable);
        connection->D4Connection_Constructor();
        // Demands 100 managers and 100 * 20 = 2000 classes, so that a partial discovery cannot
        // pass for a fast one.
        const bool complete = connection->vIsValid() &&
                              connection->GetManagers().size() == kLibraries &&
                              connection->GetNbClass() == kLibraries * kClassesPerLibrary;
        // Clearing and releasing come before the result is looked at, so a failed pass cleans up
        // too. Both are part of the measured time.
        connection->ClearClasses();
        connection->Release();
        if (!complete) {
            state.SkipWithError("the discovery did not find every manager and class");
            break;
        }
    }
    // An item is one library, so the reported rate is libraries per second.
    state.SetItemsProcessed(state.iterations() * kLibraries);
    tivano::UnregisterInProcess();
    CoUninitialize();
}
BENCHMARK(BM_DiscoverLibraries)->Unit(benchmark::kMillisecond);

}  // namespace
