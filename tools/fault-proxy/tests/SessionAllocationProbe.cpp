// The probe's runs beyond the connect and the commit: the adapter's making
// as the host asks for it, a session that traces everything, and a connect
// over the COM road, each while the memory pool fails one allocation.
#include <cstddef>
#include <cstring>
#include <memory>
#include <ostream>
#include <streambuf>
#include <string>
#include <utility>

#include "KCString.h"
#include "ProbeRuns.h"
#include "VantAdapter.h"
#include "VantBatch.h"
#include "VantConnection.h"
#include "VantTraceFile.h"
#include "ZTXAdapter.h"
#include "ZTXClass.h"
#include "ZTXTransaction.h"

namespace {

using probe::FailingScope;
using probe::ListedCodes;
using probe::Report;

// A stream into a buffer of its own, so that a dump allocates only in the
// adapter.
class FixedStream : private std::streambuf, public std::ostream {
  public:
    FixedStream() : std::ostream(this) { setp(text_, text_ + sizeof text_); }

  private:
    char text_[16384];
};

// What the session does while an allocation fails: a transaction in which
// a new Item with the code `code` is saved and committed; the Items counted
// through `filter`; the new Item's code read by name; the class dumped into
// `dump`; the objects let go.  The step that failed, null when none did;
// the reason is on the framework's error list.  The probe itself allocates
// nothing here, so the failing allocation is always the adapter's.
const char* LoggedWork(VantConnection& connection, const ZTXData& code, const ZTXString& filter,
                       std::ostream& dump) {
    ZTXClass* items = connection.GetClassP(u"Item", true);
    if (items == nullptr) {
        return "no class:";
    }
    ZTXTransaction transaction(connection, u"");
    ZTXStatus status = transaction.Begin();
    if (!status.IsSuccess()) {
        ZTXAdapter::gAddError(status);
        return "begin failed:";
    }
    ZTXObject item = items->NewObject();
    if (!item.IsValid()) {
        return "no new item:";
    }
    status = item.SetData(u"code", code);
    if (status.IsSuccess()) {
        status = item.Save();
    }
    ZTXObjectsStatus objects;
    if (status.IsSuccess()) {
        status = transaction.Commit(objects);
    }
    if (!status.IsSuccess()) {
        ZTXAdapter::gAddError(status);
        return "commit failed:";
    }
    if (items->vGetCount(filter) < 0) {
        return "count failed:";
    }
    if (item.GetData(u"code") != code) {
        return "reading failed:";
    }
    items->Dump(dump, true);
    return nullptr;
}

}  // namespace

// Makes an adapter as a host does (DllNewAdapter) while the `n`-th
// allocation fails, and deletes it.  Writes "made" or "no adapter:" and the
// codes on the framework's error list into `report` (at most `size` bytes,
// ended by a 0); gives 1 when the failing allocation came.
extern "C" __attribute__((visibility("default"))) int ProbeMakeAdapter(unsigned long n,
                                                                       char* report,
                                                                       std::size_t size) {
    bool came = false;
    std::unique_ptr<ZTXAdapter> adapter;
    {
        const FailingScope failing(n);
        adapter.reset(DllNewAdapter());
        came = FailingScope::Failed();
    }
    Report(adapter != nullptr ? "made" : "no adapter:" + ListedCodes(), report, size);
    return came ? 1 : 0;
}

// Connects with Logging "All" to the Host `host` and, while the `n`-th
// allocation fails, does LoggedWork with a new Item of code `code`, its
// traces written into `folder`; then closes.  Reports as ProbeMakeAdapter.
extern "C" __attribute__((visibility("default"))) int ProbeLoggedSession(
    const char* host, const char* folder, const char* code, unsigned long n, char* report,
    std::size_t size) {
    const ZTXString traces = KCString::FromUTF8(folder).str();
    glbDebugObjectFile.ResetForTesting(traces);
    glbDebugBatchFile.ResetForTesting(traces);
    std::string text;
    bool came = false;
    {
        VantAdapter adapter;
        ZTXCollection<ZTXProperty> properties;
        const std::pair<const char16_t*, ZTXString> values[] = {
            {u"Host", KCString::FromUTF8(host).str()},
            {u"Server", u"Vantrel"},
            {u"User", u"Admin"},
            {u"Password", u"secret"},
            {u"Logging", u"All"},
        };
        for (const auto& [name, value] : values) {
            properties.Set(name, ZTXData(value));
        }
        auto* connection =
            dynamic_cast<VantConnection*>(adapter.vNewConnection(u"probe", properties));
        if (connection == nullptr) {
            text = "connect failed:" + ListedCodes();
        } else {
            ZTXAdapter::gGetError(true);
            const ZTXData value(KCString::FromUTF8(code).str());
            const ZTXString filter = u"label = \"none\"";
            FixedStream dump;
            const char* failed = nullptr;
            {
                const FailingScope failing(n);
                failed = LoggedWork(*connection, value, filter, dump);
                came = FailingScope::Failed();
            }
            // A step may have gone on without what failed under it, and said so.
            const std::string listed = ListedCodes();
            text = failed != nullptr ? failed + listed
                   : listed.empty()  ? "done"
                                     : "done with:" + listed;
            const ZTXStatus closed = connection->vClose();
            text += closed.IsSuccess() ? ", closed" : ", close failed";
            connection->Release();
        }
        ZTXAdapter::gGetError(true);
    }
    glbDebugObjectFile.ResetForTesting(u"");
    glbDebugBatchFile.ResetForTesting(u"");
    Report(text, report, size);
    return came ? 1 : 0;
}

// Connects over the COM road (Host "com:") while the `n`-th allocation of
// the connect, the session's opening with it, fails; then lists the
// classes and closes.  Reports "connected, closed" or the step that failed
// and the codes on the framework's error list, as ProbeMakeAdapter.
extern "C" __attribute__((visibility("default"))) int ProbeComSession(unsigned long n, char* report,
                                                                      std::size_t size) {
    std::string text;
    bool came = false;
    {
        VantAdapter adapter;
        ZTXCollection<ZTXProperty> properties;
        // The COM road takes the password in its logon form.
        const std::pair<const char16_t*, ZTXString> values[] = {
            {u"Host", u"com:"},
            {u"Server", u"Vantrel"},
            {u"User", u"Admin"},
            {u"Password", KCString(u"secret").Encrypt(nullptr, nullptr).str()},
        };
        for (const auto& [name, value] : values) {
            properties.Set(name, ZTXData(value));
        }
        ZTXConnection* made = nullptr;
        {
            const FailingScope failing(n);
            made = adapter.vNewConnection(u"probe", properties);
            came = FailingScope::Failed();
        }
        text =
            made != nullptr ? probe::ListClassesAndClose(*made) : "connect failed:" + ListedCodes();
        ZTXAdapter::gGetError(true);
    }
    Report(text, report, size);
    return came ? 1 : 0;
}
