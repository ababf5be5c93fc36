// A library built as the first deliverable is (the adapter, the client API
// and the SQL client over the memory pool's global operators, with nothing
// but its own functions exported), whose one function connects through the
// adapter and commits a new object while the memory pool fails one
// allocation.
#include <cstddef>
#include <cstring>
#include <string>

#include "KCString.h"
#include "KMMemoryPool.h"
#include "VantAdapter.h"
#include "VantConnection.h"
#include "WinServices.h"
#include "ZTXAdapter.h"
#include "ZTXClass.h"
#include "ZTXTransaction.h"

namespace {

[[gnu::constructor]] void OnLoad() {
    DllMain(win::ModuleOf(reinterpret_cast<const void*>(&OnLoad)), kProcessAttach, nullptr);
}

[[gnu::destructor]] void OnUnload() {
    DllMain(win::ModuleOf(reinterpret_cast<const void*>(&OnUnload)), kProcessDetach, nullptr);
}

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

// What the commit phase does: a transaction, a new Item with the code
// `code` saved into the transaction's batch, the commit.  The probe itself
// allocates nothing here (the value is made beforehand, the report
// afterwards), so the failing allocation is always the adapter's.
Outcome Commit(VantConnection& connection, const ZTXData& code) {
    ZTXTransaction transaction(connection, u"");
    ZTXStatus status = transaction.Begin();
    if (!status.IsSuccess()) {
        return {"begin failed:", status};
    }
    ZTXClass* items = connection.GetClassP(u"Item", true);
    if (items == nullptr) {
        return {"no class:", ZTXAdapter::gGetError(true)};
    }
    ZTXObject item = items->NewObject();
    if (!item.IsValid()) {
        return {"no new item:", ZTXAdapter::gGetError(true)};
    }
    status = item.SetData(u"code", code);
    if (status.IsSuccess()) {
        status = item.Save();
    }
    if (!status.IsSuccess()) {
        return {"saving failed:", status};
    }
    ZTXObjectsStatus objects;
    status = transaction.Commit(objects);
    return status.IsSuccess() ? Outcome{"committed", status} : Outcome{"commit failed:", status};
}

}  // namespace

// Connects through a new adapter with the Host property `host` and commits
// a new Item of code `code`, then closes; with `phase` 1 the `n`-th
// allocation of the connect fails, with 2 that of the commit.  Writes what
// happened into `report` (at most `size` bytes, ended by a 0); gives 1 when
// the failing allocation came, 0 when the phase made fewer allocations.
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
        auto* connection = dynamic_cast<VantConnection*>(made);
        if (connection == nullptr) {
            text = "connect failed:" + Codes(ZTXAdapter::gGetError(true));
        } else {
            ZTXAdapter::gGetError(true);
            const ZTXData value(KCString::FromUTF8(code).str());
            Outcome outcome{"not run", ZTXStatus()};
            {
                const Failing failing(phase == 2 ? n : 0);
                outcome = Commit(*connection, value);
                came = came || (phase == 2 && Failing::Came());
            }
            text = outcome.step + (outcome.status.IsSuccess() ? "" : Codes(outcome.status));
            const ZTXStatus closed = connection->vClose();
            text += closed.IsSuccess() ? ", closed" : ", close failed:" + Codes(closed);
            connection->Release();
        }
        ZTXAdapter::gGetError(true);
    }
    std::strncpy(report, text.c_str(), size);
    report[size - 1] = '\0';
    return came ? 1 : 0;
}
