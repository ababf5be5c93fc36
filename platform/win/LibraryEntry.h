// WIN_LIBRARY_ENTRY_CALLS(): named once in a library, it calls the library's
// entry routine as the system's loader calls it: `DllMain` with
// kProcessAttach when the library is loaded, kProcessDetach when it is
// unloaded, each with the library's own module.  The library declares
// `DllMain` and the two reasons before it names the macro.
#ifndef PLATFORM_WIN_LIBRARYENTRY_H_
#define PLATFORM_WIN_LIBRARYENTRY_H_

#include "WinServices.h"

#define WIN_LIBRARY_ENTRY_CALLS()                                                               \
    namespace {                                                                                 \
    [[gnu::constructor]] void OnLibraryLoad() {                                                 \
        DllMain(win::ModuleOf(reinterpret_cast<const void*>(&OnLibraryLoad)), kProcessAttach,   \
                nullptr);                                                                       \
    }                                                                                           \
    [[gnu::destructor]] void OnLibraryUnload() {                                                \
        DllMain(win::ModuleOf(reinterpret_cast<const void*>(&OnLibraryUnload)), kProcessDetach, \
                nullptr);                                                                       \
    }                                                                                           \
    }

#endif  // PLATFORM_WIN_LIBRARYENTRY_H_
