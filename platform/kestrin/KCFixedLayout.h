// Helpers for the fixed-size records of the core library that travel as
// raw bytes (the zone information, the format context's head): integers
// little-endian, texts as fixed arrays of 16-bit units padded with zeros.
// Internal to the core library.
#ifndef PLATFORM_KESTRIN_KCFIXEDLAYOUT_H_
#define PLATFORM_KESTRIN_KCFIXEDLAYOUT_H_

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

#include "KCString.h"
#include "WinTypes.h"

namespace kcfixedlayout {

template <typename T>
void PutLittleEndian(T value, BYTE* out) {
    auto bits = static_cast<std::uint64_t>(value);
    for (std::size_t i = 0; i < sizeof(T); ++i) {
        out[i] = static_cast<BYTE>(bits >> (8 * i));
    }
}

template <typename T>
T GetLittleEndian(const BYTE* in) {
    std::uint64_t bits = 0;
    for (std::size_t i = 0; i < sizeof(T); ++i) {
        bits |= static_cast<std::uint64_t>(in[i]) << (8 * i);
    }
    return static_cast<T>(bits);
}

// Keeps the first `units.size()` units of `text` (a null string counts as
// empty); the rest of the array becomes zeros.
inline void StoreText(std::u16string_view text, std::span<char16_t> units) {
    std::size_t kept = text.size() < units.size() ? text.size() : units.size();
    for (std::size_t i = 0; i < units.size(); ++i) {
        units[i] = i < kept ? text[i] : u'\0';
    }
}
inline void StoreText(const KCString& text, std::span<char16_t> units) {
    StoreText(text.IsNull() ? std::u16string_view() : text.view(), units);
}

// The units up to the first zero, or all of them.
inline KCString LoadText(std::span<const char16_t> units) {
    std::size_t length = 0;
    while (length < units.size() && units[length] != u'\0') {
        ++length;
    }
    return KCString(units.data(), length);
}

inline void EncodeUnits(std::span<const char16_t> units, BYTE* out) {
    for (std::size_t i = 0; i < units.size(); ++i) {
        PutLittleEndian<std::uint16_t>(units[i], out + 2 * i);
    }
}

inline void DecodeUnits(const BYTE* in, std::span<char16_t> units) {
    for (std::size_t i = 0; i < units.size(); ++i) {
        units[i] = GetLittleEndian<std::uint16_t>(in + 2 * i);
    }
}

}  // namespace kcfixedlayout

#endif  // PLATFORM_KESTRIN_KCFIXEDLAYOUT_H_
