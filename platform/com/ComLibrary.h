// Manager libraries: our container of what a manager library carries on the
// original system (RCDATA resources by number or name and language, a type
// library, a version block), its writer for fixtures, and the system calls
// that read it: LoadLibraryExW as a data file with the resource calls,
// LoadTypeLib and the file version calls.  The byte form is written down in
// docs/standins.md ("ZTXMLIB 1").
#ifndef PLATFORM_COM_COMLIBRARY_H_
#define PLATFORM_COM_COMLIBRARY_H_

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "ComTypeLib.h"

// A resource type or name is a number below 0x10000 carried in the
// pointer, or a text; a text "#123" names the number 123.
inline LPWSTR MAKEINTRESOURCEW(WORD id) {
    return reinterpret_cast<LPWSTR>(static_cast<std::uintptr_t>(id));
}
inline bool IS_INTRESOURCE(LPCWSTR id) {
    return (reinterpret_cast<std::uintptr_t>(id) >> 16) == 0;
}
constexpr WORD RT_RCDATA_NUMBER = 10;
inline LPWSTR const RT_RCDATA = MAKEINTRESOURCEW(RT_RCDATA_NUMBER);

constexpr DWORD LOAD_LIBRARY_AS_DATAFILE = 0x2;
constexpr DWORD ERROR_RESOURCE_ENUM_USER_STOP = 15106;
constexpr DWORD ERROR_MOD_NOT_FOUND = 126;

struct HRSRC__;
using HRSRC = HRSRC__*;
using HGLOBAL = void*;

using ENUMRESTYPEPROCW = BOOL (*)(HMODULE module, LPWSTR type, LONG_PTR parameter);
using ENUMRESNAMEPROCW = BOOL (*)(HMODULE module, LPCWSTR type, LPWSTR name, LONG_PTR parameter);
using ENUMRESLANGPROCW = BOOL (*)(HMODULE module, LPCWSTR type, LPCWSTR name, WORD language,
                                  LONG_PTR parameter);

// Opens a manager library as a data file (the only form modelled: other
// flags give ERROR_INVALID_PARAMETER).  Null with the last error set for a
// missing file (ERROR_FILE_NOT_FOUND) or one that is no container
// (ERROR_BAD_FORMAT).
COM_API HMODULE LoadLibraryExW(LPCWSTR path, void* file, DWORD flags);
// The file of a module: the executable for null, a library opened as a data
// file, or a loaded shared library (a handle from win::ModuleOf).  Returns
// the units written without the terminator; a buffer too small receives the
// first size-1 units and a terminator, and gives `size` with
// ERROR_INSUFFICIENT_BUFFER; 0 with ERROR_MOD_NOT_FOUND for an unknown handle.
COM_API DWORD GetModuleFileNameW(HMODULE module, LPWSTR buffer, DWORD size);
COM_API BOOL FreeLibrary(HMODULE module);
// Enumerations list texts first (in the order of their upper-case forms),
// then numbers in ascending order; languages ascending.  A callback that
// returns FALSE stops them (FALSE, ERROR_RESOURCE_ENUM_USER_STOP).
COM_API BOOL EnumResourceTypesW(HMODULE module, ENUMRESTYPEPROCW callback, LONG_PTR parameter);
COM_API BOOL EnumResourceNamesW(HMODULE module, LPCWSTR type, ENUMRESNAMEPROCW callback,
                                LONG_PTR parameter);
COM_API BOOL EnumResourceLanguagesW(HMODULE module, LPCWSTR type, LPCWSTR name,
                                    ENUMRESLANGPROCW callback, LONG_PTR parameter);
COM_API HRSRC FindResourceExW(HMODULE module, LPCWSTR type, LPCWSTR name, WORD language);
COM_API HGLOBAL LoadResource(HMODULE module, HRSRC resource);
COM_API void* LockResource(HGLOBAL data);
COM_API DWORD SizeofResource(HMODULE module, HRSRC resource);

// The type library of a manager library; TYPE_E_CANTLOADLIBRARY when the
// file is missing, malformed or carries none.
COM_API HRESULT LoadTypeLib(LPCOLESTR path, ITypeLib** library);

struct VS_FIXEDFILEINFO {
    DWORD dwSignature;  // 0xFEEF04BD
    DWORD dwStrucVersion;
    DWORD dwFileVersionMS;
    DWORD dwFileVersionLS;
    DWORD dwProductVersionMS;
    DWORD dwProductVersionLS;
    DWORD dwFileFlagsMask;
    DWORD dwFileFlags;
    DWORD dwFileOS;
    DWORD dwFileType;
    DWORD dwFileSubtype;
    DWORD dwFileDateMS;
    DWORD dwFileDateLS;
};

// The size of the file's version block; 0 with the last error when the file
// is missing, no container or has no version block.
COM_API DWORD GetFileVersionInfoSizeW(LPCWSTR path, DWORD* handle);
// Copies the version block; a buffer smaller than the block gives FALSE and
// ERROR_INSUFFICIENT_BUFFER rather than a cut block.
COM_API BOOL GetFileVersionInfoW(LPCWSTR path, DWORD handle, DWORD length, void* data);
// "\" gives the VS_FIXEDFILEINFO, "\VarFileInfo\Translation" the language
// and code-page pairs, "\StringFileInfo\<lang><codepage>\<key>" (eight
// hexadecimal digits) a 0-terminated text whose length counts its
// terminator.  FALSE for anything else.
COM_API BOOL VerQueryValueW(const void* block, LPCWSTR subBlock, void** buffer, UINT* length);

namespace com {

// A resource type or name: a number or a text.
struct ResourceId {
    WORD number = 0;
    std::u16string text;  // empty: the number

    static ResourceId Number(WORD number) { return {number, {}}; }
    static ResourceId Text(std::u16string text) { return {0, std::move(text)}; }
    bool IsNumber() const { return text.empty(); }
};

struct Resource {
    ResourceId type;
    ResourceId name;
    WORD language = 0;
    std::string data;
};

struct VersionStrings {
    WORD language = 0x0409;
    WORD codePage = 0x04B0;
    std::vector<std::pair<std::u16string, std::u16string>> entries;
};

struct VersionDescription {
    VS_FIXEDFILEINFO fixed{};
    std::vector<VersionStrings> tables;
};

struct ManagerLibrary {
    std::vector<Resource> resources;
    std::optional<LibraryDescription> typeLibrary;
    std::optional<VersionDescription> version;
};

// The container's bytes.
COM_API std::string WriteManagerLibrary(const ManagerLibrary& library);
COM_API bool WriteManagerLibraryFile(const std::string& path, const ManagerLibrary& library);
// Reads a container; false with the reason for malformed bytes (nothing is
// read beyond them, whatever their counts and lengths say).
COM_API bool ReadManagerLibrary(std::string_view bytes, ManagerLibrary* library,
                                std::string* error);
// The block that GetFileVersionInfoW gives for a version description.
COM_API std::string VersionBlock(const VersionDescription& version);

}  // namespace com

#endif  // PLATFORM_COM_COMLIBRARY_H_
