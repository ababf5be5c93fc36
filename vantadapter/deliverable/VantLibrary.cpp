// What makes the Vantrel adapter a library: its version information, read
// by hosts without loading it, and the calls of its entry routine when it
// is loaded and unloaded.
#include "LibraryEntry.h"
#include "VantAdapter.h"
#include "ZTXVersionNote.h"

ZTX_ADAPTER_VERSION_INFO(
    "ZTXAdapterName=Vantrel211\0"
    "DllDependencies=\0"
    "FileVersion=" ZTX_FILE_VERSION "\0");

// What the entry routine touches (the client API's string form and
// options, this library's statics) is set up before any initialiser runs,
// so the order among the library's initialisers does not matter.
WIN_LIBRARY_ENTRY_CALLS()
