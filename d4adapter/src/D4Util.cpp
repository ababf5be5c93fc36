#include "D4Util.h"

#include <algorithm>
#include <cwctype>

namespace {

bool IsBlank(char16_t unit) {
    return std::iswspace(static_cast<wint_t>(unit)) != 0;
}

}  // namespace

namespace ZTXD4 {

bool trim(const char16_t* text, std::size_t length, std::size_t* start, std::size_t* trimmed) {
    std::size_t first = 0;
    while (first < length && IsBlank(text[first])) {
        ++first;
    }
    std::size_t end = length;
    while (end > first && IsBlank(text[end - 1])) {
        --end;
    }
    *start = first;
    *trimmed = end - first;
    return *trimmed != length;
}

}  // namespace ZTXD4

ZTXString trim(const ZTXString& text) {
    std::size_t start = 0;
    std::size_t length = 0;
    ZTXD4::trim(text.data(), text.size(), &start, &length);
    return text.substr(start, length);
}

ZTXString rtrim(const ZTXString& text) {
    std::size_t end = text.size();
    while (end > 0 && IsBlank(text[end - 1])) {
        --end;
    }
    return text.substr(0, end);
}

ZTXString trimSuffix(const ZTXString& text, const ZTXString& suffix) {
    if (suffix.size() < text.size() && text.ends_with(suffix)) {
        return text.substr(0, text.size() - suffix.size());
    }
    return text;
}

bool cmp_nocase(const ZTXString& a, const ZTXString& b) {
    return std::lexicographical_compare(
        a.begin(), a.end(), b.begin(), b.end(),
        [](char16_t x, char16_t y) { return std::towupper(x) < std::towupper(y); });
}

bool eq_nocase(const ZTXString& a, const ZTXString& b) {
    return !cmp_nocase(a, b) && !cmp_nocase(b, a);
}
