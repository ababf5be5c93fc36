// The few Windows kernel services the system calls, rebuilt over POSIX.
#ifndef PLATFORM_WIN_WINSERVICES_H_
#define PLATFORM_WIN_WINSERVICES_H_

#include <span>
#include <string>

#include "WinTypes.h"

// Milliseconds since an arbitrary start; wraps around after 2^32 ms as on
// Windows.  Tests may replace the source (see win::SetTickSourceForTesting).
DWORD GetTickCount();

BOOL QueryPerformanceCounter(LARGE_INTEGER* count);
BOOL QueryPerformanceFrequency(LARGE_INTEGER* frequency);

void Sleep(DWORD milliseconds);

DWORD GetCurrentProcessId();

// Copies the text of string resource `id` of `module` into `buffer` (at most
// `bufferUnits` units including the terminating 0) and returns the number of
// units copied without the terminator; 0 when the module has no such string.
int LoadStringW(HMODULE module, UINT id, WCHAR* buffer, int bufferUnits);

namespace win {

using TickSource = DWORD (*)();

// Replaces the source of GetTickCount; null restores the monotonic clock.
void SetTickSourceForTesting(TickSource source);

// The module (executable or shared library) that holds `address`.
HMODULE ModuleOf(const void* address);

// Full path of the module that holds `address`, UTF-8; empty when unknown.
std::string ModulePath(const void* address);

// Full path of the running executable, UTF-8; empty when unknown.
std::string ExecutablePath();

// The local machine's network name, UTF-8.
std::string HostName();

// One entry of a module's string table.
struct StringResource {
    UINT id;
    const char16_t* text;
};

// Makes `table` the string table of `module`; the table must outlive every
// lookup.  A module registers its table once, before its first lookup.
void RegisterStringTable(HMODULE module, std::span<const StringResource> table);

}  // namespace win

#endif  // PLATFORM_WIN_WINSERVICES_H_
