// The COM runtime's basic types and result codes.
//
// The COM stand-in is one shared library in the process (libztxcom.so, beside
// libztx.so): the deliverables, the host, the stand-ins and the tests link
// it, so that the process has one registry, one class table and one COM
// state per thread.  What it exports carries COM_API.
#ifndef PLATFORM_COM_COMTYPES_H_
#define PLATFORM_COM_COMTYPES_H_

#include <cstddef>
#include <cstdint>

#include "WinTypes.h"

#define COM_API __attribute__((visibility("default")))

using HRESULT = std::int32_t;
using SCODE = std::int32_t;
using LCID = DWORD;
using DISPID = LONG;
using MEMBERID = DISPID;
using HREFTYPE = DWORD;
using VARTYPE = std::uint16_t;
using VARIANT_BOOL = std::int16_t;
using DATE = double;
using FLOAT = float;
using DOUBLE = double;
using CHAR = char;
using OLECHAR = char16_t;
using LPOLESTR = OLECHAR*;
using LPCOLESTR = const OLECHAR*;
using LPWSTR = char16_t*;
using LPCWSTR = const char16_t*;
using LONG_PTR = std::intptr_t;
using ULONG_PTR = std::uintptr_t;
using SIZE_T = std::size_t;
// A BSTR points at its first unit; the byte length sits in the 4 bytes
// before it and a 0 unit follows the text.
using BSTR = OLECHAR*;

constexpr VARIANT_BOOL VARIANT_TRUE = -1;
constexpr VARIANT_BOOL VARIANT_FALSE = 0;

struct CY {
    LONGLONG int64;
};

// ---- HRESULT: severity bit 31, facility bits 16 to 28, code bits 0 to 15.

constexpr LONG FACILITY_NULL = 0;
constexpr LONG FACILITY_RPC = 1;
constexpr LONG FACILITY_DISPATCH = 2;
constexpr LONG FACILITY_ITF = 4;
constexpr LONG FACILITY_WIN32 = 7;

constexpr bool SUCCEEDED(HRESULT hr) {
    return hr >= 0;
}
constexpr bool FAILED(HRESULT hr) {
    return hr < 0;
}
constexpr LONG HRESULT_FACILITY(HRESULT hr) {
    return (hr >> 16) & 0x1FFF;
}
constexpr LONG HRESULT_CODE(HRESULT hr) {
    return hr & 0xFFFF;
}
constexpr LONG HRESULT_SEVERITY(HRESULT hr) {
    return (hr >> 31) & 1;
}
constexpr HRESULT MAKE_HRESULT(ULONG severity, ULONG facility, ULONG code) {
    return static_cast<HRESULT>((severity << 31) | (facility << 16) | code);
}
// A system error code as a result: 0 stays 0 (and values that already are
// results stay as they are), others take facility 7 and the failure bit.
constexpr HRESULT HRESULT_FROM_WIN32(DWORD error) {
    return static_cast<HRESULT>(error) <= 0
               ? static_cast<HRESULT>(error)
               : static_cast<HRESULT>((error & 0xFFFFu) | (FACILITY_WIN32 << 16) | 0x80000000u);
}

constexpr HRESULT Hr(std::uint32_t value) {
    return static_cast<HRESULT>(value);
}

constexpr HRESULT S_OK = 0;
constexpr HRESULT S_FALSE = 1;
constexpr HRESULT E_NOTIMPL = Hr(0x80004001);
constexpr HRESULT E_NOINTERFACE = Hr(0x80004002);
constexpr HRESULT E_POINTER = Hr(0x80004003);
constexpr HRESULT E_ABORT = Hr(0x80004004);
constexpr HRESULT E_FAIL = Hr(0x80004005);
constexpr HRESULT E_UNEXPECTED = Hr(0x8000FFFF);
constexpr HRESULT E_ACCESSDENIED = Hr(0x80070005);
constexpr HRESULT E_HANDLE = Hr(0x80070006);
constexpr HRESULT E_OUTOFMEMORY = Hr(0x8007000E);
constexpr HRESULT E_INVALIDARG = Hr(0x80070057);
constexpr HRESULT RPC_E_SERVERFAULT = Hr(0x80010105);
constexpr HRESULT RPC_E_CHANGED_MODE = Hr(0x80010106);
constexpr HRESULT RPC_E_DISCONNECTED = Hr(0x80010108);
constexpr HRESULT RPC_E_TOO_LATE = Hr(0x80010119);
constexpr HRESULT RPC_E_TIMEOUT = Hr(0x8001011F);
constexpr HRESULT DISP_E_UNKNOWNINTERFACE = Hr(0x80020001);
constexpr HRESULT DISP_E_MEMBERNOTFOUND = Hr(0x80020003);
constexpr HRESULT DISP_E_PARAMNOTFOUND = Hr(0x80020004);
constexpr HRESULT DISP_E_TYPEMISMATCH = Hr(0x80020005);
constexpr HRESULT DISP_E_UNKNOWNNAME = Hr(0x80020006);
constexpr HRESULT DISP_E_BADVARTYPE = Hr(0x80020008);
constexpr HRESULT DISP_E_EXCEPTION = Hr(0x80020009);
constexpr HRESULT DISP_E_BADINDEX = Hr(0x8002000B);
constexpr HRESULT DISP_E_ARRAYISLOCKED = Hr(0x8002000D);
constexpr HRESULT DISP_E_BADPARAMCOUNT = Hr(0x8002000E);
constexpr HRESULT TYPE_E_ELEMENTNOTFOUND = Hr(0x8002802B);
constexpr HRESULT TYPE_E_CANTLOADLIBRARY = Hr(0x80029C4A);
constexpr HRESULT CLASS_E_NOAGGREGATION = Hr(0x80040110);
constexpr HRESULT CLASS_E_CLASSNOTAVAILABLE = Hr(0x80040111);
constexpr HRESULT REGDB_E_CLASSNOTREG = Hr(0x80040154);
constexpr HRESULT MK_E_SYNTAX = Hr(0x800401E4);
constexpr HRESULT MK_E_NOOBJECT = Hr(0x800401E5);
constexpr HRESULT CO_E_NOTINITIALIZED = Hr(0x800401F0);
constexpr HRESULT CO_E_CLASSSTRING = Hr(0x800401F3);
constexpr HRESULT CO_E_DLLNOTFOUND = Hr(0x800401F8);
constexpr HRESULT CO_E_ERRORINDLL = Hr(0x800401F9);

// ---- System error codes (the last error).

constexpr DWORD ERROR_SUCCESS = 0;
constexpr DWORD ERROR_FILE_NOT_FOUND = 2;
constexpr DWORD ERROR_PATH_NOT_FOUND = 3;
constexpr DWORD ERROR_INVALID_HANDLE = 6;
constexpr DWORD ERROR_NOT_ENOUGH_MEMORY = 8;
constexpr DWORD ERROR_BAD_FORMAT = 11;
constexpr DWORD ERROR_SHARING_VIOLATION = 32;
constexpr DWORD ERROR_BAD_NETPATH = 53;
constexpr DWORD ERROR_INVALID_PARAMETER = 87;
constexpr DWORD ERROR_INSUFFICIENT_BUFFER = 122;
constexpr DWORD ERROR_MORE_DATA = 234;
constexpr DWORD ERROR_RESOURCE_DATA_NOT_FOUND = 1812;
constexpr DWORD ERROR_RESOURCE_TYPE_NOT_FOUND = 1813;
constexpr DWORD ERROR_RESOURCE_NAME_NOT_FOUND = 1814;
constexpr DWORD ERROR_RESOURCE_LANG_NOT_FOUND = 1815;

// The calling thread's last system error.
COM_API void SetLastError(DWORD error);
COM_API DWORD GetLastError();

#endif  // PLATFORM_COM_COMTYPES_H_
