// Globally unique identifiers: class, interface and library identifiers, and
// their text form "{XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}".
#ifndef PLATFORM_COM_COMGUID_H_
#define PLATFORM_COM_COMGUID_H_

#include <optional>
#include <string>
#include <string_view>

#include "ComTypes.h"

struct GUID {
    DWORD Data1;
    WORD Data2;
    WORD Data3;
    BYTE Data4[8];

    friend constexpr bool operator==(const GUID& a, const GUID& b) {
        if (a.Data1 != b.Data1 || a.Data2 != b.Data2 || a.Data3 != b.Data3) {
            return false;
        }
        for (int i = 0; i < 8; ++i) {
            if (a.Data4[i] != b.Data4[i]) {
                return false;
            }
        }
        return true;
    }
};
using IID = GUID;
using CLSID = GUID;
using REFGUID = const GUID&;
using REFIID = const IID&;
using REFCLSID = const CLSID&;
using LPCLSID = CLSID*;

constexpr GUID GUID_NULL{};
constexpr IID IID_NULL{};
constexpr CLSID CLSID_NULL{};

// The length of the text form without its terminating 0.
constexpr std::size_t kGuidTextLength = 38;

// Writes the text form of `guid` and a terminating 0 into `buffer`; returns
// the units written with the terminator, 0 when `units` is too small.
COM_API int StringFromGUID2(REFGUID guid, LPOLESTR buffer, int units);
// The text form of `clsid` in a block of the task allocator (CoTaskMemFree).
COM_API HRESULT StringFromCLSID(REFCLSID clsid, LPOLESTR* text);
COM_API HRESULT StringFromIID(REFIID iid, LPOLESTR* text);
// A text in braces is read as a class identifier; any other text is looked
// up as a ProgID.  CO_E_CLASSSTRING for a malformed text or an unknown
// ProgID; `clsid` is CLSID_NULL after a failure.  A null text gives
// CLSID_NULL and S_OK, as on the original system.
COM_API HRESULT CLSIDFromString(LPCOLESTR text, LPCLSID clsid);
COM_API HRESULT IIDFromString(LPCOLESTR text, IID* iid);

namespace com {

// The text form of `guid`.
COM_API std::u16string GuidText(REFGUID guid);
// Reads the braced text form exactly (38 units, hexadecimal digits of
// either case); nothing for any other text.
COM_API std::optional<GUID> ParseGuid(std::u16string_view text);

}  // namespace com

#endif  // PLATFORM_COM_COMGUID_H_
