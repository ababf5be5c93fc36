// commiddleware_cursor_bench: a full scan of a class's objects through the
// COM road's cursor (NXGotoFirst and NXGetCurrentValues, then
// NXGetNextRecord to the end) at fetch sizes 1 and 100, against the server's
// DCOM face over an object store in this process.  The figure to set beside
// sqlmiddleware_cursor_bench: rows a second, and the face's calls a row.
#include <benchmark/benchmark.h>

#include <memory>
#include <sstream>
#include <string>

#include "DcomFace.h"
#include "KCString.h"
#include "NXApi.h"
#include "NXDispatch.h"
#include "ObjectStore.h"
#include "SchemaFile.h"
#include "cursor/APICursor_COM.h"
#include "registry/APIManager.h"

namespace {

constexpr int kRows = 100000;

// People with an int, a double and a text of 32 characters.
std::string SchemaText() {
    std::string text = R"(
server Vantrel
user ann pw
database Main
meta People 2.1
type 1 Text KCSTRING
type 2 Int INT
type 3 Real DOUBLE
class 1 Person
    field number Int
    field total Real
    field note Text
end
objects Person number total note
)";
    const std::string note(32, 'n');
    for (int i = 1; i <= kRows; ++i) {
        text += std::to_string(i) + " " + std::to_string(i) + " " + std::to_string(i) + ".5 " +
                note + "\n";
    }
    return text + "end\n";
}

// A face over the store, a session logged in through its own objects and a
// server cursor over every person wrapped as the client's cursor.
class Scan {
  public:
    Scan() {
        APIManager_COM::Instance();
        glbImplIndex.store(NXMW_COM);
        NXUseWideStrings(1);
        std::istringstream in(SchemaText());
        std::string error;
        auto schema = standin::store::ParseSchema(in, &error);
        store_ = schema ? standin::store::ObjectStore::Open(schema, "", &error) : nullptr;
        if (!store_) {
            return;
        }
        face_ = std::make_unique<standin::dcom::DcomFace>(store_);
        auto manager = com::Ptr<IKvsDatabaseManager>::Attach(face_->NewDatabaseManager());
        com::Ptr<IKvsDatabase> database;
        manager->FindDatabase(u"Main", database.Out());
        VS_NotificationSetup setup{};
        const KCString secret = KCString(u"pw").Encrypt(nullptr, nullptr);
        if (!database || database->Login(u"ann", secret.c_str(), u"", &setup, u"here", 0,
                                         session_.Out()) != S_OK) {
            return;
        }
        OLECHAR* name = nullptr;
        session_->GetRootTransaction(root_.Out(), &name);
        CoTaskMemFree(name);
        ULONG count = 0;
        IKvsTable** tables = nullptr;
        session_->GetTables(&count, &tables);
        for (ULONG i = 0; i < count; ++i) {
            if (i == 0) {
                person_ = com::Ptr<IKvsTable>::Attach(tables[i]);
            } else {
                tables[i]->Release();
            }
        }
        CoTaskMemFree(tables);
    }

    // A new cursor's handle; null when the face gave none.
    NXCURHDL_HDLS* Open() {
        OLECHAR number[] = u"number";
        OLECHAR total[] = u"total";
        OLECHAR note[] = u"note";
        OLECHAR* fields[] = {number, total, note};
        VS_CursorSpec request{};
        request.fieldNames = {3, fields};
        com::Ptr<IKvsCursor> server;
        LONG rows = 0;
        if (!root_ || root_->OpenCursor(person_.Get(), &request, &rows, server.Out()) != S_OK) {
            return nullptr;
        }
        KCSmartPtr<APICursor_COM> cursor(new APICursor_COM(nullptr, server.Get()));
        return cursor->GetHandle();
    }

    standin::dcom::FaceHooks& Hooks() { return face_->Hooks(); }

  private:
    std::shared_ptr<standin::store::ObjectStore> store_;
    std::unique_ptr<standin::dcom::DcomFace> face_;
    com::Ptr<IKvsSession> session_;
    com::Ptr<IKvsTransaction> root_;
    com::Ptr<IKvsTable> person_;
};

Scan& TheScan() {
    static Scan scan;
    return scan;
}

void FullScan(benchmark::State& state) {
    const UINT fetchSize = static_cast<UINT>(state.range(0));
    Scan& scan = TheScan();
    std::size_t calls = 0;
    for (auto _ : state) {
        NXCURHDL_HDLS* cursor = scan.Open();
        if (cursor == nullptr) {
            state.SkipWithError("the face gave no cursor");
            return;
        }
        NXSetFetchBuffer(cursor, fetchSize);
        scan.Hooks().ClearJournal();
        RecordInfo record{};
        int rows = 0;
        int code = NXGotoFirst(cursor);
        if (code == 0) {
            code = NXGetCurrentValues(cursor, &record);
        }
        for (; code == 0; code = NXGetNextRecord(cursor, &record)) {
            benchmark::DoNotOptimize(record.fields[2].value.text);
            ++rows;
        }
        calls = scan.Hooks().Journal().size();
        NXReleaseCursor(cursor);
        if (rows != kRows) {
            state.SkipWithError("the scan did not read every row");
            return;
        }
    }
    state.SetItemsProcessed(state.iterations() * kRows);
    state.counters["calls/row"] = static_cast<double>(calls) / kRows;
}
BENCHMARK(FullScan)->ArgName("fetch")->Arg(1)->Arg(100)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
