// The registry: one tree of keys per machine, kept in memory and filled at
// start from the registry file that ZTX_REGISTRY_FILE names (see
// docs/standins.md for its form).  HKEY_CLASSES_ROOT is the view of
// HKEY_LOCAL_MACHINE\SOFTWARE\Classes, as on the original system.  Only
// text values are modelled.
#ifndef PLATFORM_COM_COMREGISTRY_H_
#define PLATFORM_COM_COMREGISTRY_H_

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "ComTypes.h"

struct HKEY__;
using HKEY = HKEY__*;
using PHKEY = HKEY*;
using REGSAM = DWORD;

inline HKEY const HKEY_CLASSES_ROOT = reinterpret_cast<HKEY>(std::uintptr_t{0x80000000});
inline HKEY const HKEY_LOCAL_MACHINE = reinterpret_cast<HKEY>(std::uintptr_t{0x80000002});

constexpr REGSAM KEY_QUERY_VALUE = 0x0001;
constexpr REGSAM KEY_ENUMERATE_SUB_KEYS = 0x0008;
constexpr REGSAM KEY_READ = 0x20019;

// Results are system error codes: ERROR_SUCCESS, ERROR_FILE_NOT_FOUND for a
// missing key, ERROR_INVALID_HANDLE for a key that is not open,
// ERROR_BAD_NETPATH for an unknown machine.
COM_API LONG RegOpenKeyExW(HKEY key, LPCWSTR subKey, DWORD options, REGSAM access, PHKEY result);
// The default value of `subKey` (null or empty: of `key` itself), with its
// terminating 0; *bytes gives the buffer's size in bytes and receives the
// value's.  A null `data` asks for the size; a buffer too small gives
// ERROR_MORE_DATA.
COM_API LONG RegQueryValueW(HKEY key, LPCWSTR subKey, LPWSTR data, LONG* bytes);
COM_API LONG RegCloseKey(HKEY key);
// The predefined key `key` of `machine` (null, empty or the local name:
// this machine).  The handle is closed with RegCloseKey.
COM_API LONG RegConnectRegistryW(LPCWSTR machine, HKEY key, PHKEY result);

// The system folder: the environment variable ZTX_SYSTEM_DIRECTORY, else the
// value "SystemDirectory" of HKEY_LOCAL_MACHINE\SOFTWARE\ZTX\Platform.
// Returns the units written without the terminator, the units needed with it
// when `units` is too small, 0 with the last error when none is named.
COM_API UINT GetSystemDirectoryW(LPWSTR buffer, UINT units);

namespace com {

constexpr char kRegistryFileVariable[] = "ZTX_REGISTRY_FILE";
constexpr char kSystemDirectoryVariable[] = "ZTX_SYSTEM_DIRECTORY";

// One key: its default value (when set), its named values and its subkeys.
// Names compare without regard to ASCII case.
struct COM_API RegistryKey {
    struct NameLess {
        bool operator()(const std::u16string& a, const std::u16string& b) const;
    };
    std::optional<std::u16string> defaultValue;
    std::map<std::u16string, std::u16string, NameLess> values;
    std::map<std::u16string, std::unique_ptr<RegistryKey>, NameLess> subkeys;

    // The key at `path` (names separated by "\"), null when absent.
    const RegistryKey* Find(std::u16string_view path) const;
    // The key at `path`, made with every missing key on the way.
    RegistryKey* Make(std::u16string_view path);
};

// What a registry file holds: the HKEY_LOCAL_MACHINE tree of each machine
// it names ("" is the local machine).
struct COM_API RegistryImage {
    std::map<std::u16string, RegistryKey, RegistryKey::NameLess> machines;
};

// Reads the text of a registry file.  False with the line and the reason in
// `error` for a malformed text; `image` then holds nothing.
COM_API bool ParseRegistryText(std::string_view text, RegistryImage* image, std::string* error);

// Adds the machines, keys and values of a registry file to the process's
// registry (values replace values of the same name).  False with a message,
// the registry unchanged, when the file cannot be read or is malformed.
COM_API bool LoadRegistryFile(const std::string& path, std::string* error);
COM_API bool LoadRegistryText(std::string_view text, std::string* error);

// Sets one text value ("" for the default value) of a key of `machine`.
COM_API void SetRegistryValue(std::u16string_view machine, std::u16string_view keyPath,
                              std::u16string_view name, std::u16string_view value);
// Empties the registry of every machine (tests).
COM_API void ClearRegistry();

// The text of a value, nothing when the key or the value is absent.
COM_API std::optional<std::u16string> ReadRegistryValue(std::u16string_view machine,
                                                        std::u16string_view keyPath,
                                                        std::u16string_view name);
// Whether `machine` names this machine: empty, ".", "localhost" or the host's
// own name, without regard to case.
COM_API bool IsLocalMachine(std::u16string_view machine);
// Whether the registry knows `machine` (the local machine always).
COM_API bool IsKnownMachine(std::u16string_view machine);

}  // namespace com

#endif  // PLATFORM_COM_COMREGISTRY_H_
