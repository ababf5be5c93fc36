// A library built as the second deliverable is (the Tivano adapter over the
// memory pool's global operators, with nothing but its own functions
// exported), whose one function opens a connection through the adapter
// while the memory pool fails one allocation.
#include <cstddef>
#include <string>
#include <utility>

#include "D4Adapter.h"
#include "KCString.h"
#include "LibraryEntry.h"
#include "ProbeRuns.h"

WIN_LIBRARY_ENTRY_CALLS()

// Opens a connection to the manager libraries of the folder `dqxPath`
// while the `n`-th allocation of the opening fails; then lists the classes
// and closes.  Writes "connected, closed" or the step that failed and the
// codes on the framework's error list into `report` (at most `size` bytes,
// ended by a 0); gives 1 when the failing allocation came.
extern "C" __attribute__((visibility("default"))) int ProbeTivanoConnect(const char* dqxPath,
                                                                         unsigned long n,
                                                                         char* report,
                                                                         std::size_t size) {
    std::string text;
    bool came = false;
    {
        D4Adapter adapter;
        ZTXCollection<ZTXProperty> properties;
        const std::pair<const char16_t*, ZTXString> values[] = {
            {u"DQXPath", KCString::FromUTF8(dqxPath).str()},
            {u"User", u"alice"},
            {u"Password", u"secret"},
        };
        for (const auto& [name, value] : values) {
            properties.Set(name, ZTXData(value));
        }
        ZTXConnection* made = nullptr;
        {
            const probe::FailingScope failing(n);
            made = adapter.vNewConnection(u"probe", properties);
            came = probe::FailingScope::Failed();
        }
        text = made != nullptr ? probe::ListClassesAndClose(*made)
                               : "connect failed:" + probe::ListedCodes();
        ZTXAdapter::gGetError(true);
    }
    probe::Report(text, report, size);
    return came ? 1 : 0;
}
