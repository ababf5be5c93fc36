/*
 * Converts between UTF-8 and UTF-16 and offers comparisons that fold ASCII letters only,
 * independent of the locale. The two directions treat bad input differently: FromUtf8 rejects the
 * whole text, while ToUtf8 substitutes a replacement character and goes on. EqualNoCase and
 * HexDigitValue both rest on FoldCase.
 */
#include "ComText.h"

namespace com {

std::optional<std::u16string> FromUtf8(std::string_view text) {
    std::u16string result;
    // The byte count is an upper bound for the units: one to three bytes give one unit, four bytes
    // give two.
    result.reserve(text.size());
    std::size_t at = 0;
    while (at < text.size()) {
        auto lead = static_cast<unsigned char>(text[at]);
        char32_t point = 0;
        std::size_t length = 0;
        char32_t minimum = 0;
        if (lead < 0x80) {
            point = lead;
            length = 1;
        } else if ((lead & 0xE0) == 0xC0) {
            point = lead & 0x1F;
            length = 2;
            minimum = 0x80;
        } else if ((lead & 0xF0) == 0xE0) {
            point = lead & 0x0F;
            length = 3;
            minimum = 0x800;
        } else if ((lead & 0xF8) == 0xF0) {
            point = lead & 0x07;
            length = 4;
            minimum = 0x10000;
        } else {
            // A continuation byte in lead position (0x80 to 0xBF) or a byte from 0xF8 up ends
            // here.
            return std::nullopt;
        }
        // `at` is below the size here, so the subtraction cannot wrap; a sequence cut off by the
        // end of the text is refused before its bytes are read.
        if (text.size() - at < length) {
            return std::nullopt;
        }
        for (std::size_t i = 1; i < length; ++i) {
            auto next = static_cast<unsigned char>(text[at + i]);
            if ((next & 0xC0) != 0x80) {
                return std::nullopt;
            }
            // Each continuation byte adds six bits: E2 82 AC goes from 0x2 to 0x82 to 0x20AC.
            point = (point << 6) | (next & 0x3F);
        }
        // `minimum` refuses overlong forms, such as C0 80 for 0. The other tests refuse values
        // beyond Unicode and encoded surrogates.
        if (point < minimum || point > 0x10FFFF || (point >= 0xD800 && point <= 0xDFFF)) {
            return std::nullopt;
        }
        if (point >= 0x10000) {
            // U+1F600 leaves 0xF600, whose upper ten bits 0x3D give 0xD83D and lower ten bits
            // 0x200 give 0xDE00.
            point -= 0x10000;
            result.push_back(static_cast<char16_t>(0xD800 + (point >> 10)));
            result.push_back(static_cast<char16_t>(0xDC00 + (point & 0x3FF)));
        } else {
            result.push_back(static_cast<char16_t>(point));
        }
        at += length;
    }
    return result;
}

std::string ToUtf8(std::u16string_view text) {
    std::string result;
    result.reserve(text.size());
    for (std::size_t at = 0; at < text.size(); ++at) {
        char32_t point = text[at];
        if (point >= 0xD800 && point <= 0xDBFF && at + 1 < text.size() && text[at + 1] >= 0xDC00 &&
            text[at + 1] <= 0xDFFF) {
            point = 0x10000 + ((point - 0xD800) << 10) + (text[at + 1] - 0xDC00);
            // The low surrogate is already part of `point`, so the loop must not visit it again.
            ++at;
        } else if (point >= 0xD800 && point <= 0xDFFF) {
            point = 0xFFFD;
        }
        if (point < 0x80) {
            result.push_back(static_cast<char>(point));
        } else if (point < 0x800) {
            result.push_back(static_cast<char>(0xC0 | (point >> 6)));
            result.push_back(static_cast<char>(0x80 | (point & 0x3F)));
        } else if (point < 0x10000) {
            result.push_back(static_cast<char>(0xE0 | (point >> 12)));
            result.push_back(static_cast<char>(0x80 | ((point >> 6) & 0x3F)));
            result.push_back(static_cast<char>(0x80 | (point & 0x3F)));
        } else {
            // U+1F600 becomes F0 9F 98 80.
            result.push_back(static_cast<char>(0xF0 | (point >> 18)));
            result.push_back(static_cast<char>(0x80 | ((point >> 12) & 0x3F)));
            result.push_back(static_cast<char>(0x80 | ((point >> 6) & 0x3F)));
            result.push_back(static_cast<char>(0x80 | (point & 0x3F)));
        }
    }
    return result;
}

std::u16string_view TextOf(const char16_t* text) {
    // Building a string_view from a null pointer is undefined, hence the test.
    return text == nullptr ? std::u16string_view() : std::u16string_view(text);
}

char16_t FoldCase(char16_t unit) {
    return unit >= u'a' && unit <= u'z' ? static_cast<char16_t>(unit - u'a' + u'A') : unit;
}

int HexDigitValue(char16_t unit) {
    if (unit >= u'0' && unit <= u'9') {
        return unit - u'0';
    }
    // After folding, one range covers both cases: "f" becomes "F" and gives 15, while "g" falls
    // through to -1.
    char16_t folded = FoldCase(unit);
    if (folded >= u'A' && folded <= u'F') {
        return folded - u'A' + 10;
    }
    return -1;
}

bool EqualNoCase(std::u16string_view a, std::u16string_view b) {
    if (a.size() != b.size()) {
        return false;
    }
    for (std::size_t i = 0; i < a.size(); ++i) {
        // Letters outside ASCII must match exactly, so "é" and "É" differ.
        if (FoldCase(a[i]) != FoldCase(b[i])) {
            return false;
        }
    }
    return true;
}

}  // namespace com
