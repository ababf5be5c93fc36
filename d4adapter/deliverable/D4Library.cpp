// What makes the Tivano adapter a library: its version information, read
// by hosts without loading it, and the calls of its entry routine when it
// is loaded and unloaded.
#include "D4Adapter.h"
#include "LibraryEntry.h"
#include "ZTXVersionNote.h"

ZTX_ADAPTER_VERSION_INFO(
    "ZTXAdapterName=Tivano\0"
    "DllDependencies=\0"
    "FileVersion=" ZTX_FILE_VERSION
    "\0"
    "String100=ZTXTivano\0");

WIN_LIBRARY_ENTRY_CALLS()
