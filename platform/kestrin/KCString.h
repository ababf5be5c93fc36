// KCString: the core library's text of 16-bit units.
//
// Text is UTF-16 code units held exactly as given: nothing is normalised.
// The core library's null string is the string whose first unit is 0xFFFF;
// it is distinct from the empty string and travels as that single unit.
#ifndef PLATFORM_KESTRIN_KCSTRING_H_
#define PLATFORM_KESTRIN_KCSTRING_H_

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "WinTypes.h"

class KCDateEx;
class KCTimeEx;
class KCDurationEx;

class KCString {
  public:
    static constexpr std::size_t npos = std::u16string::npos;
    static constexpr char16_t kNullUnit = 0xFFFF;

    // Comparison modes of Compare.
    static constexpr int kExact = 0;
    // The relaxed comparison of names and keys: ignores letter case; a strict
    // weak order, so it can order a map.  Each unit is lowercased on its own,
    // one unit to one unit (ASCII, Latin-1, Latin Extended-A, the regular
    // runs of Latin Extended-B and Latin Extended Additional, basic Greek and
    // Cyrillic; the micro sign, long s and capital sharp s fold to mu, s and
    // sharp s), then the units compare by value.  Every mode other than
    // kNoCase compares exactly.
    static constexpr int kNoCase = 3;

    KCString() = default;
    KCString(const char16_t* text);  // null gives the empty string
    KCString(const char16_t* text, std::size_t units);
    KCString(std::u16string_view text);
    KCString(std::u16string text) : text_(std::move(text)) {}

    // The null string (first unit 0xFFFF).
    static const KCString& Null();
    bool IsNull() const { return !text_.empty() && text_[0] == kNullUnit; }

    static KCString FromUTF8(std::string_view utf8);
    // Replaces the text by the UTF-8 bytes given; invalid sequences become
    // U+FFFD.  Returns *this.
    KCString& SetFromUTF8(std::string_view utf8);
    // The offset of the first byte of `utf8` that begins no UTF-8 character
    // (a stray or missing continuation byte, an overlong form, a surrogate,
    // a point beyond U+10FFFF), or npos when all of it reads as UTF-8.
    static std::size_t FirstInvalidUTF8(std::string_view utf8);
    std::string AsUTF8() const;
    // The text in a code page; 0 is the system code page, which is UTF-8
    // here, and every other code page gives UTF-8 too.  Lone surrogates
    // become U+FFFD.
    std::string AsMbString(UINT codePage = 0) const;

    KCString& Assign(const char16_t* text, std::size_t units);
    KCString& Assign(const KCString& other);
    // Replaces the text by `units` units stored little-endian at `bytes` (the
    // wire's form), in the storage the text already has when it is large
    // enough.  Returns *this.
    KCString& AssignLittleEndian(const unsigned char* bytes, std::size_t units);

    const char16_t* c_str() const { return text_.c_str(); }
    const char16_t* data() const { return text_.data(); }
    std::size_t length() const { return text_.size(); }
    bool empty() const { return text_.empty(); }
    char16_t operator[](std::size_t i) const { return text_[i]; }
    std::u16string_view view() const { return text_; }
    const std::u16string& str() const { return text_; }

    // Below 0, 0 or above 0 as this text sorts before, equal to or after
    // `other` in `mode` (kExact or kNoCase).
    int Compare(const KCString& other, int mode = kExact) const;
    int Compare(std::u16string_view other, int mode = kExact) const;
    int Compare(const char16_t* other, int mode = kExact) const {
        return Compare(ViewOf(other), mode);
    }
    // Compare for two texts that need not be KCStrings.
    static int CompareTexts(std::u16string_view a, std::u16string_view b, int mode = kExact);

    // Searches; npos when absent.
    std::size_t Find(std::u16string_view what, std::size_t from = 0) const;
    std::size_t FindFirstOf(std::u16string_view set, std::size_t from = 0) const;

    KCString Mid(std::size_t from, std::size_t units = npos) const;
    KCString Left(std::size_t units) const { return Mid(0, units); }
    // Removes trailing units that belong to `set`.  Returns *this.
    KCString& RTrim(std::u16string_view set = u" \t");
    KCString& LTrim(std::u16string_view set = u" \t");

    KCString& operator+=(const KCString& other);
    KCString& operator+=(std::u16string_view other);
    KCString& operator+=(char16_t unit);
    KCString& operator+=(const char16_t* other) { return *this += ViewOf(other); }
    friend KCString operator+(KCString left, const KCString& right) { return left += right; }

    friend bool operator==(const KCString& a, const KCString& b) { return a.text_ == b.text_; }
    friend bool operator==(const KCString& a, std::u16string_view b) { return a.text_ == b; }
    friend bool operator==(const KCString& a, const char16_t* b) { return a.text_ == ViewOf(b); }

    // Number readings, decimal with an optional sign.  Leading and trailing
    // blanks (space, tab, CR, LF) are allowed; anything else that is not part
    // of the number, and the empty text, set *ok to false (when ok is not
    // null) and give 0.  Out-of-range values also give ok false and 0; for
    // AsDouble that is a magnitude too large for a double or too small to be
    // told from 0.  Infinity and NaN are not read.  Never throws.
    int AsInt(bool* ok = nullptr) const;
    UINT AsUint(bool* ok = nullptr) const;
    LONG AsLong(bool* ok = nullptr) const;
    ULONG AsULong(bool* ok = nullptr) const;
    std::int64_t AsInt64(bool* ok = nullptr) const;
    std::uint64_t AsUInt64(bool* ok = nullptr) const;
    double AsDouble(bool* ok = nullptr) const;
    // Readings into the core library's value types (defined with them).
    KCDateEx AsKCDateEx(bool* ok = nullptr) const;
    KCTimeEx AsKCTimeEx(bool* ok = nullptr) const;
    KCDurationEx AsKCDurationEx(bool* ok = nullptr) const;

    static KCString FromInt(std::int64_t value);
    static KCString FromUInt(std::uint64_t value);
    // Shortest text that reads back as the same double.
    static KCString FromDouble(double value);

    // The logon form of a text.  With both arguments null every unit is
    // XOR-ed with 0x5A5A, order kept: obfuscation, not protection.  `key`,
    // when not null, points to a KCString whose units, repeated, are XOR-ed
    // in as well (an empty key adds nothing).  Cipher objects are not
    // supported: giving one throws std::invalid_argument.
    KCString Encrypt(const void* key, const void* cipher) const;
    KCString Decrypt(const void* key, const void* cipher) const;

  private:
    // A null pointer reads as the empty text, as in the constructor.
    static std::u16string_view ViewOf(const char16_t* text) {
        return text != nullptr ? std::u16string_view(text) : std::u16string_view();
    }

    std::u16string text_;
};

// Orders KCStrings by KCString::Compare in a given mode, for ordered maps.
template <int Mode>
struct KCStringCompare {
    bool operator()(const KCString& a, const KCString& b) const { return a.Compare(b, Mode) < 0; }
};

#endif  // PLATFORM_KESTRIN_KCSTRING_H_
