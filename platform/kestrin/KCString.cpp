/*
 * Holds text as UTF-16 code units and converts it to and from UTF-8, numbers and raw little-endian
 * bytes. The members are thin: most of the work lies in the file-local helpers above them, which
 * take plain views. UTF-8 is repaired by DecodeUTF8 on the way in, but units given directly are
 * kept as they come, so a text can contain unpaired surrogates and AsUTF8 has to deal with them.
 * Conversions to numbers refuse bad text by returning 0 and clearing the optional ok flag.
 */
#include "KCString.h"

#include <algorithm>
#include <bit>
#include <charconv>
#include <cstring>
#include <limits>
#include <stdexcept>
#include <system_error>

namespace {

constexpr char16_t kReplacement = 0xFFFD;
constexpr char16_t kLogonMask = 0x5A5A;

bool IsHighSurrogate(char32_t unit) {
    return unit >= 0xD800 && unit <= 0xDBFF;
}
bool IsLowSurrogate(char32_t unit) {
    return unit >= 0xDC00 && unit <= 0xDFFF;
}

// One-to-one lowercase mapping of the letters names and keys are written
// in: ASCII, Latin-1, Latin Extended-A, the regular runs of Latin
// Extended-B and Latin Extended Additional, basic Greek and Cyrillic.
// Because each unit maps to exactly one unit, comparing the mapped units
// stays a strict weak order.
char16_t FoldCase(char16_t unit) {
    if (unit < 0x80) {
        return (unit >= u'A' && unit <= u'Z') ? static_cast<char16_t>(unit + 0x20) : unit;
    }
    // For runs where the capital is even and its small letter is the next unit: 0x100 and 0x101
    // both give 0x101.
    auto lowerIfEven = [unit] { return static_cast<char16_t>(unit | 1); };
    // For runs where the capital is odd: 0x139 gives 0x13A, and 0x13A stays.
    auto lowerIfOdd = [unit] { return (unit & 1) != 0 ? static_cast<char16_t>(unit + 1) : unit; };
    // Capital and small letter lie 0x20 apart here. 0xD7 is the multiplication sign, and 0x3A2 is
    // unassigned; adding 0x20 to it would make it equal to the final sigma, 0x3C2.
    if ((unit >= 0xC0 && unit <= 0xDE && unit != 0xD7) || (unit >= 0x391 && unit <= 0x3AB) ||
        (unit >= 0x410 && unit <= 0x42F)) {
        return unit == 0x3A2 ? unit : static_cast<char16_t>(unit + 0x20);
    }
    if (unit >= 0x400 && unit <= 0x40F) {
        return static_cast<char16_t>(unit + 0x50);
    }
    switch (unit) {
        case 0xB5:
            return 0x3BC;  // micro sign folds like the Greek letter mu
        case 0x178:
            return 0xFF;
        case 0x17F:
            return u's';
        case 0x1E9E:
            return 0xDF;
        default:
            break;
    }
    // Dotted capital I and dotless small i have no one-unit folding.
    if (unit == 0x130 || unit == 0x131) {
        // Must come before the even runs, where 0x130 | 1 would turn the dotted capital into the
        // dotless small letter.
        return unit;
    }
    if ((unit >= 0x100 && unit <= 0x137) || (unit >= 0x14A && unit <= 0x177) ||
        (unit >= 0x1DE && unit <= 0x1EF) || (unit >= 0x1F8 && unit <= 0x21F) ||
        (unit >= 0x222 && unit <= 0x233) || (unit >= 0x246 && unit <= 0x24F) ||
        (unit >= 0x1E00 && unit <= 0x1E95) || (unit >= 0x1EA0 && unit <= 0x1EFF)) {
        return lowerIfEven();
    }
    // The parity flips at 0x138 and 0x149, small letters without a partner, which therefore belong
    // to neither list.
    if ((unit >= 0x139 && unit <= 0x148) || (unit >= 0x179 && unit <= 0x17E) ||
        (unit >= 0x1CD && unit <= 0x1DC)) {
        return lowerIfOdd();
    }
    return unit;
}

int Sign(int value) {
    return (value > 0) - (value < 0);
}

// Orders by unit value, not by code point: a surrogate pair such as D800 DC00 (U+10000) sorts
// before the single unit FF00.
int CompareExact(std::u16string_view a, std::u16string_view b) {
    return Sign(a.compare(b));
}

// The first pair of units that differ after folding decides; if there is none the shorter text
// comes first, so "ab" sorts before "ABC". Surrogates are not folded, so letters beyond U+FFFF
// compare exactly.
int CompareNoCase(std::u16string_view a, std::u16string_view b) {
    std::size_t common = std::min(a.size(), b.size());
    for (std::size_t i = 0; i < common; ++i) {
        char16_t fa = FoldCase(a[i]);
        char16_t fb = FoldCase(b[i]);
        if (fa != fb) {
            return fa < fb ? -1 : 1;
        }
    }
    return a.size() == b.size() ? 0 : (a.size() < b.size() ? -1 : 1);
}

bool IsNumberPadding(char16_t unit) {
    return unit == u' ' || unit == u'\t' || unit == u'\r' || unit == u'\n';
}

// The text without surrounding blanks, as ASCII; false when any other unit
// lies outside ASCII (then it cannot be part of a number).
bool TrimmedAscii(std::u16string_view text, std::string* ascii) {
    // An all-blank text gives an empty result and true, and blanks between digits are kept; the
    // callers reject both.
    std::size_t first = 0;
    std::size_t last = text.size();
    while (first < last && IsNumberPadding(text[first])) {
        ++first;
    }
    while (last > first && IsNumberPadding(text[last - 1])) {
        --last;
    }
    ascii->clear();
    for (std::size_t i = first; i < last; ++i) {
        if (text[i] >= 0x80) {
            return false;
        }
        ascii->push_back(static_cast<char>(text[i]));
    }
    return true;
}

// Reads an optionally signed decimal integer into its sign and magnitude.
bool ReadInteger(std::u16string_view text, bool* negative, std::uint64_t* magnitude) {
    std::string ascii;
    if (!TrimmedAscii(text, &ascii)) {
        return false;
    }
    const char* begin = ascii.data();
    const char* end = begin + ascii.size();
    *negative = false;
    if (begin != end && (*begin == '+' || *begin == '-')) {
        *negative = *begin == '-';
        ++begin;
    }
    // from_chars alone would accept a second sign or stop early; insist on
    // digits only.
    if (begin == end || !std::all_of(begin, end, [](char c) { return c >= '0' && c <= '9'; })) {
        return false;
    }
    // Only digits are left, so the one way to fail is a number above 2^64 - 1, such as
    // 18446744073709551616.
    auto result = std::from_chars(begin, end, *magnitude);
    return result.ec == std::errc() && result.ptr == end;
}

// The magnitude is read as 64 bits and then held against T's range, which reaches one further
// below zero. For a 32-bit T, "-2147483648" has magnitude kMax + 1; 0 minus it, cut to 32 bits, is
// the smallest value. Refused text yields 0, so only `ok` tells it from a real "0".
template <typename T>
T ReadSigned(std::u16string_view text, bool* ok) {
    bool negative = false;
    std::uint64_t magnitude = 0;
    bool read = ReadInteger(text, &negative, &magnitude);
    constexpr auto kMax = static_cast<std::uint64_t>(std::numeric_limits<T>::max());
    T value = 0;
    if (read && !negative && magnitude <= kMax) {
        value = static_cast<T>(magnitude);
    } else if (read && negative && magnitude <= kMax + 1) {
        // Negate in the unsigned domain: the most negative value has no
        // positive counterpart in T.
        value = static_cast<T>(0 - magnitude);
    } else {
        read = false;
    }
    if (ok != nullptr) {
        *ok = read;
    }
    return value;
}

// "-0" is accepted as 0, but "-1" is refused rather than wrapped to a large value.
template <typename T>
T ReadUnsigned(std::u16string_view text, bool* ok) {
    bool negative = false;
    std::uint64_t magnitude = 0;
    bool read = ReadInteger(text, &negative, &magnitude) && (!negative || magnitude == 0) &&
                magnitude <= std::numeric_limits<T>::max();
    if (ok != nullptr) {
        *ok = read;
    }
    return read ? static_cast<T>(magnitude) : 0;
}

// U+20AC takes the three-byte branch: 0xE0 | 2, 0x80 | 2 and 0x80 | 0x2C give E2 82 AC. Surrogates
// are not filtered here, so AsUTF8 replaces lone ones before the call.
void AppendUTF8(char32_t point, std::string* out) {
    if (point < 0x80) {
        out->push_back(static_cast<char>(point));
    } else if (point < 0x800) {
        out->push_back(static_cast<char>(0xC0 | (point >> 6)));
        out->push_back(static_cast<char>(0x80 | (point & 0x3F)));
    } else if (point < 0x10000) {
        out->push_back(static_cast<char>(0xE0 | (point >> 12)));
        out->push_back(static_cast<char>(0x80 | ((point >> 6) & 0x3F)));
        out->push_back(static_cast<char>(0x80 | (point & 0x3F)));
    } else {
        out->push_back(static_cast<char>(0xF0 | (point >> 18)));
        out->push_back(static_cast<char>(0x80 | ((point >> 12) & 0x3F)));
        out->push_back(static_cast<char>(0x80 | ((point >> 6) & 0x3F)));
        out->push_back(static_cast<char>(0x80 | (point & 0x3F)));
    }
}

// Decodes one UTF-8 sequence at `at`.  On an invalid sequence (stray
// continuation byte, truncation, overlong form, encoded surrogate, beyond
// U+10FFFF) consumes the maximal valid prefix, at least one byte, and gives
// U+FFFD, so every input decodes and nothing is read past the end.
char32_t DecodeUTF8(std::string_view bytes, std::size_t* at) {
    // `*at` must be below bytes.size(): the lead byte is read without a check.
    auto lead = static_cast<unsigned char>(bytes[*at]);
    ++*at;
    if (lead < 0x80) {
        return lead;
    }
    int trailing = 0;
    char32_t point = 0;
    unsigned char low = 0x80;
    unsigned char high = 0xBF;
    if (lead >= 0xC2 && lead <= 0xDF) {
        trailing = 1;
        point = lead & 0x1F;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        trailing = 2;
        point = lead & 0x0F;
        // The narrowed range of the second byte shuts out overlong forms after 0xE0 (below U+0800)
        // and surrogates after 0xED (U+D800 and up).
        low = lead == 0xE0 ? 0xA0 : 0x80;
        high = lead == 0xED ? 0x9F : 0xBF;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        trailing = 3;
        point = lead & 0x07;
        // After 0xF0 it shuts out overlong forms below U+10000, after 0xF4 everything above
        // U+10FFFF.
        low = lead == 0xF0 ? 0x90 : 0x80;
        high = lead == 0xF4 ? 0x8F : 0xBF;
    } else {
        return kReplacement;
    }
    for (int i = 0; i < trailing; ++i) {
        if (*at >= bytes.size()) {
            return kReplacement;
        }
        auto next = static_cast<unsigned char>(bytes[*at]);
        // The offending byte is not consumed, so the next call starts with it: E2 82 41 decodes to
        // U+FFFD and then 'A'.
        if (next < low || next > high) {
            return kReplacement;
        }
        low = 0x80;
        high = 0xBF;
        point = (point << 6) | (next & 0x3F);
        ++*at;
    }
    return point;
}

// XORs each unit with a fixed mask and, when there is a key, with the key's units repeated over
// the text. XOR undoes itself, so Encrypt and Decrypt can share this: without a key 'A' (0x0041)
// becomes 0x5A1B, and a second pass gives 0x0041 again. `key` must be null or point to a KCString.
// The length is unchanged, but units can turn into lone surrogates, which AsUTF8 would replace, so
// a masked text has to travel as units.
KCString Masked(const KCString& text, const void* key, const void* cipher) {
    if (cipher != nullptr) {
        throw std::invalid_argument("KCString: cipher objects are not supported");
    }
    std::u16string_view keyUnits;
    if (key != nullptr) {
        keyUnits = static_cast<const KCString*>(key)->view();
    }
    std::u16string masked(text.view());
    for (std::size_t i = 0; i < masked.size(); ++i) {
        masked[i] ^= kLogonMask;
        if (!keyUnits.empty()) {
            masked[i] ^= keyUnits[i % keyUnits.size()];
        }
    }
    return KCString(std::move(masked));
}

}  // namespace

// A null pointer gives the empty text, not the one-unit text of Null().
KCString::KCString(const char16_t* text) {
    if (text != nullptr) {
        text_ = text;
    }
}

KCString::KCString(const char16_t* text, std::size_t units) {
    if (text != nullptr) {
        text_.assign(text, units);
    }
}

KCString::KCString(std::u16string_view text) : text_(text) {}

// The null text is a single kNullUnit, which keeps it distinct from the empty text. It is built on
// the first call and shared by all later ones.
const KCString& KCString::Null() {
    static const KCString null(std::u16string(1, kNullUnit));
    return null;
}

KCString KCString::FromUTF8(std::string_view utf8) {
    KCString text;
    text.SetFromUTF8(utf8);
    return text;
}

KCString& KCString::SetFromUTF8(std::string_view utf8) {
    std::u16string units;
    units.reserve(utf8.size());
    std::size_t at = 0;
    while (at < utf8.size()) {
        char32_t point = DecodeUTF8(utf8, &at);
        if (point < 0x10000) {
            units.push_back(static_cast<char16_t>(point));
        } else {
            // U+1F600 less 0x10000 is 0xF600: the upper ten bits, 0x3D, give D83D and the lower
            // ten, 0x200, give DE00.
            point -= 0x10000;
            units.push_back(static_cast<char16_t>(0xD800 | (point >> 10)));
            units.push_back(static_cast<char16_t>(0xDC00 | (point & 0x3FF)));
        }
    }
    text_ = std::move(units);
    return *this;
}

std::size_t KCString::FirstInvalidUTF8(std::string_view utf8) {
    static constexpr std::string_view kEncodedReplacement = "\xEF\xBF\xBD";
    std::size_t at = 0;
    while (at < utf8.size()) {
        const std::size_t start = at;
        // U+FFFD can also be correctly encoded in the input, so the result alone does not prove an
        // error; the bytes consumed must differ from EF BF BD.
        if (DecodeUTF8(utf8, &at) == kReplacement &&
            utf8.substr(start, at - start) != kEncodedReplacement) {
            return start;
        }
    }
    return std::string_view::npos;
}

std::string KCString::AsUTF8() const {
    std::string out;
    out.reserve(text_.size());
    for (std::size_t i = 0; i < text_.size(); ++i) {
        char32_t unit = text_[i];
        if (IsHighSurrogate(unit) && i + 1 < text_.size() && IsLowSurrogate(text_[i + 1])) {
            char32_t low = text_[++i];
            AppendUTF8(0x10000 + ((unit - 0xD800) << 10) + (low - 0xDC00), &out);
        } else if (IsHighSurrogate(unit) || IsLowSurrogate(unit)) {
            // A lone surrogate has no UTF-8 form.
            AppendUTF8(kReplacement, &out);
        } else {
            AppendUTF8(unit, &out);
        }
    }
    return out;
}

// Every code page is UTF-8 on this platform: the system code page (0) is
// UTF-8, and no other one is ever asked for.
std::string KCString::AsMbString(UINT) const {
    return AsUTF8();
}

KCString& KCString::Assign(const char16_t* text, std::size_t units) {
    if (text == nullptr) {
        text_.clear();
    } else {
        text_.assign(text, units);
    }
    return *this;
}

// Reads 2 * units bytes from `bytes`, so the caller must have checked that they are there, as
// KCSocketBuffer does before the call. The source needs no alignment, since it is copied bytewise.
KCString& KCString::AssignLittleEndian(const unsigned char* bytes, std::size_t units) {
    text_.resize(units);
    if constexpr (std::endian::native == std::endian::little) {
        if (units > 0) {
            std::memcpy(text_.data(), bytes, 2 * units);
        }
    } else {
        for (char16_t& unit : text_) {
            unit = static_cast<char16_t>(bytes[0] | (bytes[1] << 8));
            bytes += 2;
        }
    }
    return *this;
}

KCString& KCString::Assign(const KCString& other) {
    text_ = other.text_;
    return *this;
}

int KCString::Compare(const KCString& other, int mode) const {
    return Compare(other.view(), mode);
}

int KCString::Compare(std::u16string_view other, int mode) const {
    return CompareTexts(text_, other, mode);
}

int KCString::CompareTexts(std::u16string_view a, std::u16string_view b, int mode) {
    return mode == kNoCase ? CompareNoCase(a, b) : CompareExact(a, b);
}

std::size_t KCString::Find(std::u16string_view what, std::size_t from) const {
    return text_.find(what, from);
}

std::size_t KCString::FindFirstOf(std::u16string_view set, std::size_t from) const {
    return text_.find_first_of(set, from);
}

KCString KCString::Mid(std::size_t from, std::size_t units) const {
    // substr throws when `from` lies past the end; here such a start gives an empty text. A
    // `units` that reaches too far is cut at the end.
    if (from >= text_.size()) {
        return KCString();
    }
    return KCString(text_.substr(from, units));
}

KCString& KCString::RTrim(std::u16string_view set) {
    // npos means nothing outside the set was found, so the whole text goes.
    std::size_t keep = text_.find_last_not_of(set);
    text_.erase(keep == npos ? 0 : keep + 1);
    return *this;
}

KCString& KCString::LTrim(std::u16string_view set) {
    text_.erase(0, std::min(text_.find_first_not_of(set), text_.size()));
    return *this;
}

KCString& KCString::operator+=(const KCString& other) {
    text_ += other.text_;
    return *this;
}

KCString& KCString::operator+=(std::u16string_view other) {
    text_ += other;
    return *this;
}

KCString& KCString::operator+=(char16_t unit) {
    text_ += unit;
    return *this;
}

int KCString::AsInt(bool* ok) const {
    return ReadSigned<int>(text_, ok);
}
UINT KCString::AsUint(bool* ok) const {
    return ReadUnsigned<UINT>(text_, ok);
}
LONG KCString::AsLong(bool* ok) const {
    return ReadSigned<LONG>(text_, ok);
}
ULONG KCString::AsULong(bool* ok) const {
    return ReadUnsigned<ULONG>(text_, ok);
}
std::int64_t KCString::AsInt64(bool* ok) const {
    return ReadSigned<std::int64_t>(text_, ok);
}
std::uint64_t KCString::AsUInt64(bool* ok) const {
    return ReadUnsigned<std::uint64_t>(text_, ok);
}

double KCString::AsDouble(bool* ok) const {
    std::string ascii;
    // The character list keeps out words such as "inf" and "nan", which from_chars would accept.
    bool read = TrimmedAscii(text_, &ascii) && !ascii.empty() &&
                ascii.find_first_not_of("0123456789.eE+-") == std::string::npos;
    double value = 0.0;
    if (read) {
        const char* begin = ascii.data();
        const char* end = begin + ascii.size();
        // from_chars takes no leading plus; skip it, but only one sign.
        if (*begin == '+') {
            ++begin;
            read = begin != end && *begin != '+' && *begin != '-';
        }
        if (read) {
            auto result = std::from_chars(begin, end, value);
            // Out of range covers both too large and too small to be told
            // from 0; either way the text does not name a usable double.
            read = result.ec == std::errc() && result.ptr == end;
        }
    }
    if (ok != nullptr) {
        *ok = read;
    }
    return read ? value : 0.0;
}

KCString KCString::FromInt(std::int64_t value) {
    // The longest result, -9223372036854775808, has 20 characters, so to_chars cannot run out of
    // room. It writes no terminator; result.ptr marks the end.
    char digits[24];
    auto result = std::to_chars(digits, digits + sizeof digits, value);
    return KCString(std::u16string(digits, result.ptr));
}

KCString KCString::FromUInt(std::uint64_t value) {
    char digits[24];
    auto result = std::to_chars(digits, digits + sizeof digits, value);
    return KCString(std::u16string(digits, result.ptr));
}

KCString KCString::FromDouble(double value) {
    char digits[32];
    // Gives the shortest text that reads back as the same double: 0.1 becomes "0.1". An infinity
    // becomes "inf", which AsDouble refuses.
    auto result = std::to_chars(digits, digits + sizeof digits, value);
    return KCString(std::u16string(digits, result.ptr));
}

KCString KCString::Encrypt(const void* key, const void* cipher) const {
    return Masked(*this, key, cipher);
}

KCString KCString::Decrypt(const void* key, const void* cipher) const {
    return Masked(*this, key, cipher);
}
