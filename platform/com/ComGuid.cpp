/*
 * Converts GUIDs to their braced text and back. The exported functions check their arguments and
 * leave the work to com::GuidText and com::ParseGuid, with DuplicateText moving a result into task
 * memory. CLSIDFromString also accepts a ProgID, for which it calls on the class lookup of
 * CLSIDFromProgID.
 */
#include "ComGuid.h"

#include <cstring>

#include "ComClasses.h"
#include "ComText.h"
#include "ComValues.h"

namespace {

constexpr char16_t kDigits[] = u"0123456789ABCDEF";

// Fills the digits from the last to the first, then moves `out` past them, so that calls can
// follow one another. Leading zeros are kept: 0x1F with 4 digits gives "001F".
void PutHex(char16_t*& out, std::uint64_t value, int digits) {
    for (int i = digits - 1; i >= 0; --i) {
        out[i] = kDigits[value & 0xF];
        value >>= 4;
    }
    out += digits;
}

// Reads `digits` hexadecimal digits at `at`; false when one is no digit.
bool GetHex(std::u16string_view text, std::size_t at, int digits, std::uint64_t* value) {
    *value = 0;
    // The caller guarantees that `at + digits` lies within the text; ParseGuid does so by its
    // length check.
    for (int i = 0; i < digits; ++i) {
        int digit = com::HexDigitValue(text[at + i]);
        if (digit < 0) {
            return false;
        }
        *value = (*value << 4) | static_cast<std::uint64_t>(digit);
    }
    return true;
}

HRESULT DuplicateText(const std::u16string& text, LPOLESTR* out) {
    if (out == nullptr) {
        return E_INVALIDARG;
    }
    // One unit more for the terminating 0: the 38 units of a GUID take 39 * 2 = 78 bytes.
    auto* block = static_cast<LPOLESTR>(CoTaskMemAlloc((text.size() + 1) * sizeof(OLECHAR)));
    if (block == nullptr) {
        *out = nullptr;
        return E_OUTOFMEMORY;
    }
    std::memcpy(block, text.c_str(), (text.size() + 1) * sizeof(OLECHAR));
    *out = block;
    return S_OK;
}

}  // namespace

namespace com {

std::u16string GuidText(REFGUID guid) {
    // The text starts as all dashes, so the steps below just skip the dash positions 9, 14, 19 and
    // 24.
    std::u16string text(kGuidTextLength, u'-');
    char16_t* out = text.data();
    *out++ = u'{';
    PutHex(out, guid.Data1, 8);
    ++out;
    PutHex(out, guid.Data2, 4);
    ++out;
    PutHex(out, guid.Data3, 4);
    ++out;
    PutHex(out, guid.Data4[0], 2);
    PutHex(out, guid.Data4[1], 2);
    ++out;
    for (int i = 2; i < 8; ++i) {
        PutHex(out, guid.Data4[i], 2);
    }
    *out = u'}';
    return text;
}

std::optional<GUID> ParseGuid(std::u16string_view text) {
    // The length is tested first, since the tests after it index the text up to position 24 and
    // the digit reads go up to 36.
    if (text.size() != kGuidTextLength || text.front() != u'{' || text.back() != u'}' ||
        text[9] != u'-' || text[14] != u'-' || text[19] != u'-' || text[24] != u'-') {
        return std::nullopt;
    }
    GUID guid{};
    std::uint64_t value = 0;
    if (!GetHex(text, 1, 8, &value)) {
        return std::nullopt;
    }
    guid.Data1 = static_cast<DWORD>(value);
    if (!GetHex(text, 10, 4, &value)) {
        return std::nullopt;
    }
    guid.Data2 = static_cast<WORD>(value);
    if (!GetHex(text, 15, 4, &value)) {
        return std::nullopt;
    }
    guid.Data3 = static_cast<WORD>(value);
    // The first two bytes stand before the dash at 24, the other six after it, from 25 on.
    static constexpr std::size_t kByteAt[8] = {20, 22, 25, 27, 29, 31, 33, 35};
    for (int i = 0; i < 8; ++i) {
        if (!GetHex(text, kByteAt[i], 2, &value)) {
            return std::nullopt;
        }
        guid.Data4[i] = static_cast<BYTE>(value);
    }
    return guid;
}

}  // namespace com

int StringFromGUID2(REFGUID guid, LPOLESTR buffer, int units) {
    if (buffer == nullptr || units < static_cast<int>(kGuidTextLength) + 1) {
        return 0;
    }
    std::u16string text = com::GuidText(guid);
    std::memcpy(buffer, text.c_str(), (text.size() + 1) * sizeof(OLECHAR));
    return static_cast<int>(text.size()) + 1;
}

HRESULT StringFromCLSID(REFCLSID clsid, LPOLESTR* text) {
    return DuplicateText(com::GuidText(clsid), text);
}

HRESULT StringFromIID(REFIID iid, LPOLESTR* text) {
    return DuplicateText(com::GuidText(iid), text);
}

// Takes the braced form alone, with no ProgID lookup, and answers E_INVALIDARG for a malformed
// text where CLSIDFromString answers CO_E_CLASSSTRING.
HRESULT IIDFromString(LPCOLESTR text, IID* iid) {
    if (iid == nullptr) {
        return E_INVALIDARG;
    }
    *iid = IID_NULL;
    if (text == nullptr) {
        return S_OK;
    }
    std::optional<GUID> guid = com::ParseGuid(text);
    if (!guid) {
        return E_INVALIDARG;
    }
    *iid = *guid;
    return S_OK;
}

HRESULT CLSIDFromString(LPCOLESTR text, LPCLSID clsid) {
    if (clsid == nullptr) {
        return E_INVALIDARG;
    }
    *clsid = CLSID_NULL;
    // A null text names no class, as on the original system.
    if (text == nullptr) {
        return S_OK;
    }
    if (text[0] == u'{') {
        std::optional<GUID> guid = com::ParseGuid(text);
        if (!guid) {
            return CO_E_CLASSSTRING;
        }
        *clsid = *guid;
        return S_OK;
    }
    // An unknown or unusable ProgID becomes a malformed class text to the caller; other results,
    // such as CO_E_NOTINITIALIZED, pass through unchanged.
    HRESULT hr = CLSIDFromProgID(text, clsid);
    return hr == REGDB_E_CLASSNOTREG || hr == E_INVALIDARG ? CO_E_CLASSSTRING : hr;
}
