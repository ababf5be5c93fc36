// A library built as the first deliverable is (the adapter, the client API
// and the SQL client over the memory pool's global operators, with nothing
// but its own functions exported), whose one function connects through the
// adapter and commits a new object while the memory pool fails one
// allocation.
#include <cstddef>
#include <cstring>
#include <string>
#include <vector>

#include "KCString.h"
#include "KMMemoryPool.h"
#include "LibraryEntry.h"
#include "VantAdapter.h"
#include "VantConnection.h"
#include "ZTXAdapter.h"
#include "ZTXClass.h"
#include "ZTXTransaction.h"

WIN_LIBRARY_ENTRY_CALLS()

namespace {

std::string Codes(const ZTXStatus& status) {
    std::string codes;
    for (unsigned i = 0; i < status.GetNbStatus(); ++i) {
        codes += " " + std::to_string(status.GetVal(i).code);
    }
    return codes;
}

// The allocations of one phase of the run: the n-th fails.
class Failing {
  public:
    explicit Failing(unsigned long n) { KMMemoryPool::FailAllocationForTesting(n); }
    ~Failing() { KMMemoryPool::FailAllocationForTesting(0); }
    Failing(const Failing&) = delete;
    Failing& operator=(const Failing&) = delete;
    // Whether the failing allocation came.
    static bool Came() { return !KMMemoryPool::FailurePendingForTesting(); }
};

// Where a phase stopped and with what status.
struct Outcome {
    const char* step;
    ZTXStatus status;
};

// Sets the values of the object in turn and saves it; the first status
// that fails.
ZTXStatus SetAndSave(ZTXObject& object, std::initializer_list<const ZTXData*> values) {
    const char16_t* const names[] = {u"code", u"run"};
    const char16_t* const* name = names;
    for (const ZTXData* value : values) {
        if (const ZTXStatus status = object.SetData(*name++, *value); !status.IsSuccess()) {
            return status;
        }
    }
    return object.Save();
}

// What the commit phase does: a transaction, a new Crate and three new
// Items of it, all marked with `run`, saved into the transaction's batch,
// the commit, which sends two classes.  The probe itself allocates nothing
// here (the values are made beforehand, the report afterwards), so the
// failing allocation is always the adapter's.
Outcome Commit(VantConnection& connection, const std::vector<ZTXData>& run) {
    ZTXTransaction transaction(connection, u"");
    ZTXStatus status = transaction.Begin();
    if (!status.IsSuccess()) {
        return {"begin failed:", status};
    }
    ZTXClass* crates = connection.GetClassP(u"Crate", true);
    ZTXClass* items = connection.GetClassP(u"Item", true);
    if (crates == nullptr || items == nullptr) {
        return {"no class:", ZTXAdapter::gGetError(true)};
    }
    ZTXObject crate = crates->NewObject();
    if (!crate.IsValid()) {
        return {"no new object:", ZTXAdapter::gGetError(true)};
    }
    status = SetAndSave(crate, {&run[0]});
    for (std::size_t i = 1; status.IsSuccess() && i < run.size(); ++i) {
        ZTXObject item = items->NewObject();
        if (!item.IsValid()) {
            return {"no new object:", ZTXAdapter::gGetError(true)};
        }
        status = item.SetForeignKey(0, crate);
        if (status.IsSuccess()) {
            status = SetAndSave(item, {&run[i], &run[0]});
        }
    }
    if (!status.IsSuccess()) {
        return {"saving failed:", status};
    }
    ZTXObjectsStatus objects;
    status = transaction.Commit(objects);
    return status.IsSuccess() ? Outcome{"committed", status} : Outcome{"commit failed:", status};
}

// How many of the run's objects the store holds, read through a connection
// of its own: "crates+items".
std::string Stored(VantAdapter& adapter, const ZTXCollection<ZTXProperty>& properties,
                   const std::vector<ZTXData>& run) {
    ZTXConnection* made = adapter.vNewConnection(u"reader", properties);
    auto* reader = dynamic_cast<VantConnection*>(made);
    if (reader == nullptr) {
        return "unread";
    }
    const ZTXString mark = u"\"" + run[0].AsString() + u"\"";
    const int crates = reader->GetClassP(u"Crate", true)->vGetCount(u"code = " + mark);
    const int items = reader->GetClassP(u"Item", true)->vGetCount(u"run = " + mark);
    reader->vClose();
    reader->Release();
    return std::to_string(crates) + "+" + std::to_string(items);
}

// Whether a status says that the connection was lost.
bool SaysConnectionLost(const ZTXStatus& status) {
    for (unsigned i = 0; i < status.GetNbStatus(); ++i) {
        if (status.GetVal(i).text == VantAdapter::GetMessage(7004)) {
            return true;
        }
    }
    return false;
}

}  // namespace

// Connects through a new adapter with the Host property `host` and commits
// a new Crate of code `code` with three Items, then closes; with `phase` 1
// the `n`-th allocation of the connect fails, with 2 that of the commit.
// Writes what happened into `report` (at most `size` bytes, ended by a 0),
// "connection lost" when a status says so, and after a commit that met the
// failure what the store then holds of the run ("stored 1+3" for all of
// it); gives 1 when the failing allocation came, 0 when the phase made
// fewer allocations.
extern "C" __attribute__((visibility("default"))) int ProbeConnectAndCommit(
    const char* host, const char* code, int phase, unsigned long n, char* report,
    std::size_t size) {
    std::string text;
    bool came = false;
    {
        VantAdapter adapter;
        ZTXCollection<ZTXProperty> properties;
        properties.Set(u"Host", ZTXData(KCString::FromUTF8(host).str()));
        properties.Set(u"Server", ZTXData(u"Vantrel"));
        properties.Set(u"User", ZTXData(u"Admin"));
        properties.Set(u"Password", ZTXData(u"secret"));
        properties.Set(u"BufferingMode", ZTXData(u"Batch"));
        ZTXConnection* made = nullptr;
        {
            const Failing failing(phase == 1 ? n : 0);
            made = adapter.vNewConnection(u"probe", properties);
            came = phase == 1 && Failing::Came();
        }
        const ZTXString mark = KCString::FromUTF8(code).str();
        std::vector<ZTXData> run{ZTXData(mark)};
        for (const char16_t* item : {u"-1", u"-2", u"-3"}) {
            run.emplace_back(mark + item);
        }
        auto* connection = dynamic_cast<VantConnection*>(made);
        if (connection == nullptr) {
            text = "connect failed:" + Codes(ZTXAdapter::gGetError(true));
        } else {
            ZTXAdapter::gGetError(true);
            Outcome outcome{"not run", ZTXStatus()};
            {
                const Failing failing(phase == 2 ? n : 0);
                outcome = Commit(*connection, run);
                came = came || (phase == 2 && Failing::Came());
            }
            text = outcome.step + (outcome.status.IsSuccess() ? "" : Codes(outcome.status));
            if (SaysConnectionLost(outcome.status)) {
                text += ", connection lost";
            }
            const ZTXStatus closed = connection->vClose();
            text += closed.IsSuccess() ? ", closed" : ", close failed:" + Codes(closed);
            connection->Release();
        }
        ZTXAdapter::gGetError(true);
        if (phase == 2) {
            text += ", stored " + Stored(adapter, properties, run);
        }
        ZTXAdapter::gGetError(true);
    }
    std::strncpy(report, text.c_str(), size);
    report[size - 1] = '\0';
    return came ? 1 : 0;
}
