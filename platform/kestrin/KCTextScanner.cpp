/*
 * Moves a cursor forward over a borrowed text, one expected piece at a time. A reading that fails
 * leaves the cursor where it was, so a caller can try another form at the same place.
 */
#include "KCTextScanner.h"

std::u16string_view KCTextScanner::Trimmed(std::u16string_view text) {
    while (!text.empty() && IsBlank(text.front())) {
        text.remove_prefix(1);
    }
    while (!text.empty() && IsBlank(text.back())) {
        text.remove_suffix(1);
    }
    return text;
}

bool KCTextScanner::Accept(char16_t unit) {
    if (AtEnd() || text_[at_] != unit) {
        return false;
    }
    ++at_;
    return true;
}

void KCTextScanner::SkipBlanks() {
    while (!AtEnd() && IsBlank(text_[at_])) {
        ++at_;
    }
}

// Stops after maxDigits even if more digits follow: with limits 1 and 2, "123" gives 12 and leaves
// "3". Overflow is not checked; up to 18 digits always fit.
bool KCTextScanner::ReadDigits(int minDigits, int maxDigits, std::int64_t* value) {
    std::size_t start = at_;
    std::int64_t result = 0;
    int count = 0;
    while (count < maxDigits && !AtEnd() && IsDigit(text_[at_])) {
        result = result * 10 + (text_[at_] - u'0');
        ++at_;
        ++count;
    }
    if (count < minDigits) {
        at_ = start;
        return false;
    }
    *value = result;
    return true;
}

// A failure gives back the minus sign too.
bool KCTextScanner::ReadSigned(int minDigits, int maxDigits, std::int64_t* value) {
    std::size_t start = at_;
    bool negative = Accept(u'-');
    if (!ReadDigits(minDigits, maxDigits, value)) {
        at_ = start;
        return false;
    }
    if (negative) {
        *value = -*value;
    }
    return true;
}
