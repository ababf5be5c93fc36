// What makes the Vantrel adapter a library: its version information, read
// by hosts without loading it, and the calls of its entry routine when it
// is loaded and unloaded.
#include "VantAdapter.h"
#include "WinServices.h"
#include "ZTXVersionNote.h"

ZTX_ADAPTER_VERSION_INFO(
    "ZTXAdapterName=Vantrel211\0"
    "DllDependencies=\0"
    "FileVersion=" ZTX_FILE_VERSION "\0");

namespace {

// What the entry routine touches (the client API's string form and
// options, this library's statics) is set up before any initialiser runs,
// so the order among the library's initialisers does not matter.
[[gnu::constructor]] void OnLoad() {
    DllMain(win::ModuleOf(reinterpret_cast<const void*>(&OnLoad)), kProcessAttach, nullptr);
}

[[gnu::destructor]] void OnUnload() {
    DllMain(win::ModuleOf(reinterpret_cast<const void*>(&OnUnload)), kProcessDetach, nullptr);
}

}  // namespace
