// Integer widths and basic types of the original 32-bit Windows build.
//
// On Linux x86_64 `long` is 64 bits; every record, wire field and API
// signature of this project uses these aliases instead, so that a `LONG`
// stays 32 bits as it was on Windows.  Wide text is 16-bit units.
#ifndef PLATFORM_WIN_WINTYPES_H_
#define PLATFORM_WIN_WINTYPES_H_

#include <cstdint>

using BOOL = std::int32_t;
using BYTE = std::uint8_t;
using WORD = std::uint16_t;
using DWORD = std::uint32_t;
using UINT = std::uint32_t;
using INT = std::int32_t;
using LONG = std::int32_t;
using ULONG = std::uint32_t;
using SHORT = std::int16_t;
using USHORT = std::uint16_t;
using LONGLONG = std::int64_t;
using ULONGLONG = std::uint64_t;
using WCHAR = char16_t;

// The C `long` of the original, as a name of its own for declarations that
// spell `long`/`unsigned long` in the original's interfaces.
using Long32 = std::int32_t;
using ULong32 = std::uint32_t;

// A word the original keeps in an `unsigned long` but which may hold an
// address (user data, callback user data): pointer-sized here.
using UserWord = std::uintptr_t;

union LARGE_INTEGER {
    struct {
        DWORD LowPart;
        LONG HighPart;
    } u;
    LONGLONG QuadPart;
};

constexpr BOOL FALSE = 0;
constexpr BOOL TRUE = 1;

// Opaque handle of a loaded module (shared library), as returned by dladdr's
// base address.
using HMODULE = void*;

#endif  // PLATFORM_WIN_WINTYPES_H_
