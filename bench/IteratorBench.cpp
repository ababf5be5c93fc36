// Walking 100,000 business objects of a list operation: through the
// framework iterator that the Tivano adapter hands out (one call, the
// enumeration's steps, each object wrapped and its value read by name),
// once with the adapter built into this program and once through the
// deliverable as a host loads it, and through the stand-in's enumeration
// directly, with the same late-bound steps and getter but nothing of the
// adapter.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "BusinessObjects.h"
#include "ComClasses.h"
#include "D4Class.h"
#include "D4Connection.h"
#include "D4Util.h"
#include "Layer.h"
#include "ManagerFixture.h"
#include "ZTXAdapter.h"
#include "ZTXAdapterLibrary.h"
#include "ZTXIterator.h"
#include "ZTXTempFolder.h"
#include "ZTXTestDoubles.h"

namespace {

// Times three ways of reading ItemNo from kObjects objects and reports the rate per object. Each
// benchmark builds an ItemBook outside the timed loop, which writes the library, registers the
// managers that answer for it and opens a connection. The two framework benchmarks share
// WalkIterator, so they differ in where their class comes from and not in how it is walked. The
// third skips the connection and calls the enumeration by DISPID. A walk that sees fewer objects
// than expected ends in an error, not in a flattering time.
constexpr LONG kObjects = 100000;

// The class id and the operation's returnClass have to match, as both are u"Item". The path is
// widened one char at a time, without decoding, so it is right for a folder name in ASCII only.
tivano::LibraryDescription ItemLibrary(const std::string& folder) {
    tivano::ManagerDescription manager{u"ItemManager", {}, {}};
    tivano::ClassDescription item{u"Item", u"ITEMS", u"com.vorlan.dqx.bench", {}};
    tivano::MemberDescription number;
    number.name = u"ItemNo";
    number.value.datatype = u"i4";
    item.members.push_back(number);
    manager.classes.push_back(item);
    tivano::OperationDescription list;
    // ItemBook registers its answer under this same name; change both together.
    list.name = u"listItems";
    list.returnClass = u"Item";
    list.returnOccurs = u"ZeroOrMore";
    manager.operations.push_back(list);
    const std::string path = folder + "/items.dll";
    return tivano::LibraryDescription{std::u16string(path.begin(), path.end()), {manager}};
}

// The library's items, the layer in process and a connection over it.
class ItemBook {
  public:
    ItemBook() {
        CoInitialize(nullptr);
        tivano::RegisterInProcess();
        unsetenv("ZTXDQXS");
        const std::string managers = ManagersFolder();
        std::filesystem::create_directories(managers);
        library_ = ItemLibrary(managers);
        const tivano::ClassDescription& item = library_.managers[0].classes[0];
        // The objects are made once, here, so the timed walks pay for wrapping and reading them
        // but not for creating them.
        for (LONG i = 0; i < kObjects; ++i) {
            com::Ptr<tivano::BusinessObject> made = tivano::BusinessObject::New(item);
            made->SetValue(u"ItemNo", com::Variant(i));
            items_.push_back(com::Ptr<IDispatch>(made.Get()));
        }
        tivano::ManagerBehaviour behaviour;
        // Each call starts a new enumeration over the same items_, so one walk does not use up the
        // next. The lambda holds this, so the book must stay alive and in place while the managers
        // are registered.
        behaviour.answers[u"listItems"] = [this](std::span<const VARIANT>) {
            return com::Variant(tivano::NewEnumeration(items_).Get());
        };
        // A failed write does not end the constructor: the connection is still created, so the
        // destructor can use connection_ without a null test, and Ok() reports the failure.
        ok_ = tivano::WriteManagerLibrary(library_);
        tivano::RegisterManagers(library_, behaviour, std::make_shared<tivano::ManagerJournal>());
        // No DQXPath property is passed here; the connection gets a path whose parent folder
        // contains the DQX folder instead. Nothing in this constructor creates the named file.
        const KCString deliverable = KCString::FromUTF8(root_.Path() + "/libZTXA10-Tivano.so");
        connection_ = new D4Connection(adapter_, u"bench", {}, deliverable);
        connection_->D4Connection_Constructor();
        ok_ = ok_ && connection_->vIsValid();
    }

    // The connection goes first, while the managers and the in-process layer it was built on are
    // still registered.
    ~ItemBook() {
        connection_->ClearClasses();
        connection_->Release();
        tivano::UnregisterManagers(library_);
        tivano::UnregisterInProcess();
        CoUninitialize();
    }

    bool Ok() const { return ok_; }
    std::string ManagersFolder() const { return root_.Path() + "/DQX"; }
    // A null from GetClassP passes through the cast, so callers must test the result.
    D4Class* Items() const {
        return static_cast<D4Class*>(connection_->GetClassP(u"bench.Item", false));
    }
    const std::vector<com::Ptr<IDispatch>>& Objects() const { return items_; }

  private:
    // Declared first, so it is constructed before the members that follow and destroyed after
    // them.
    ztxtest::TempFolder root_;
    ztxtest::TestAdapter adapter_;
    tivano::LibraryDescription library_;
    std::vector<com::Ptr<IDispatch>> items_;
    D4Connection* connection_ = nullptr;
    bool ok_ = false;
};

// Walks the class's objects through its framework iterator; false, with
// the benchmark's error set, when it did not give every object.
bool WalkIterator(benchmark::State& state, ZTXClass& items) {
    // A new iterator for each walk puts the cost of starting the list inside the timed iteration.
    ZTXIterator iterator = items.GetIterator(u"", u"", 1000);
    LONG seen = 0;
    // The numbers 0 to 99,999 add up to 4,999,950,000, which does not fit in 32 bits.
    int64_t sum = 0;
    // The end of the objects and a failure both stop this loop; the count of objects seen tells
    // them apart.
    while (!iterator.GetNext().IsError()) {
        sum += iterator.GetData(u"ItemNo").AsInteger(0);
        ++seen;
    }
    benchmark::DoNotOptimize(sum);
    if (seen != kObjects) {
        state.SkipWithError("the iterator did not give every object");
    }
    return seen == kObjects;
}

void BM_FrameworkIterator(benchmark::State& state) {
    ItemBook book;
    D4Class* items = book.Items();
    if (!book.Ok() || items == nullptr) {
        state.SkipWithError("the item library could not be opened");
        return;
    }
    for (auto _ : state) {
        if (!WalkIterator(state, *items)) {
            break;
        }
    }
    state.SetItemsProcessed(state.iterations() * kObjects);
}
BENCHMARK(BM_FrameworkIterator)->Unit(benchmark::kMillisecond);

// The same walk through the deliverable: loaded as a host loads it, its
// own adapter connected to the item library's folder.
void BM_DeliverableIterator(benchmark::State& state) {
    // Needed for the library it wrote and the managers it registered; its own connection is not
    // walked here.
    ItemBook book;
    ZTXAdapterLibrary library;
    std::string error;
    if (!book.Ok() || !library.Load(TIVANO_DELIVERABLE_PATH, &error)) {
        state.SkipWithError(("the deliverable could not be loaded: " + error).c_str());
        return;
    }
    {
        // The adapter's code lives in the loaded library, so this inner block destroys the adapter
        // before library goes out of scope.
        const std::unique_ptr<ZTXAdapter> adapter(library.NewAdapter());
        ZTXCollection<ZTXProperty> properties;
        const std::string folder = book.ManagersFolder();
        properties.Set(u"DQXPath", ZTXData(std::u16string(folder.begin(), folder.end())));
        // A null adapter gives a null connection, and that a null class, so the one test of items
        // below covers all three failures.
        ZTXConnection* connection =
            adapter != nullptr ? adapter->vNewConnection(u"bench", properties) : nullptr;
        ZTXClass* items =
            connection != nullptr ? connection->GetClassP(u"bench.Item", false) : nullptr;
        if (items == nullptr) {
            state.SkipWithError("the deliverable gave no connection with the item class");
        }
        for (auto _ : state) {
            // SkipWithError does not leave the function, so items is tested again before it is
            // dereferenced. Control then still reaches the Release below.
            if (items == nullptr || !WalkIterator(state, *items)) {
                break;
            }
        }
        if (connection != nullptr) {
            connection->Release();
        }
    }
    state.SetItemsProcessed(state.iterations() * kObjects);
}
BENCHMARK(BM_DeliverableIterator)->Unit(benchmark::kMillisecond);

void BM_EnumerationDirect(benchmark::State& state) {
    ItemBook book;
    if (!book.Ok()) {
        state.SkipWithError("the item library could not be opened");
        return;
    }
    // Looked up once on the first object and used for the rest, which works because they are all
    // made from the same class description.
    const DISPID getter = GetIDsOfNames(book.Objects().front().Get(), "getItemNo", false);
    for (auto _ : state) {
        const com::Ptr<IDispatch> enumeration = tivano::NewEnumeration(book.Objects());
        const DISPID more = GetIDsOfNames(enumeration.Get(), "hasMoreElements", false);
        const DISPID next = GetIDsOfNames(enumeration.Get(), "nextElement", false);
        LONG seen = 0;
        int64_t sum = 0;
        // A full walk makes 300,001 late-bound calls: 100,001 to hasMoreElements, the last one
        // answering false, and 100,000 each to nextElement and the getter.
        while (DispatchCall(enumeration.Get(), more, bool_tag)) {
            const IDispatchPtr element = DispatchCall(enumeration.Get(), next, IDispatchPtr_tag);
            sum += DispatchCall(element.Get(), getter, long_tag);
            ++seen;
        }
        benchmark::DoNotOptimize(sum);
        if (seen != kObjects) {
            state.SkipWithError("the enumeration did not give every object");
            break;
        }
    }
    state.SetItemsProcessed(state.iterations() * kObjects);
}
BENCHMARK(BM_EnumerationDirect)->Unit(benchmark::kMillisecond);

}  // namespace
