/*
 * Scans a statement's text once from left to right and collects its colon names. Quoted runs and
 * bracketed names are jumped over whole, so a colon inside them is never looked at. Each branch of
 * the scan moves the position forward, so it ends on any text.
 */
#include "statement/StatementParameters.h"

#include <algorithm>
#include <string_view>

namespace {

// Units above 0x7F count as letters, surrogate halves included, so a character outside ASCII does
// not cut a name short.
bool IsNameStart(char16_t unit) {
    return (unit >= u'a' && unit <= u'z') || (unit >= u'A' && unit <= u'Z') || unit == u'_' ||
           unit > 0x7F;
}

bool IsNamePart(char16_t unit) {
    return IsNameStart(unit) || (unit >= u'0' && unit <= u'9');
}

// Where the quoted run that opens at `at` ends: after its unit `close`,
// which is doubled inside it; the end of the text when it is not closed.
std::size_t QuotedEnd(std::u16string_view text, std::size_t at, char16_t close) {
    std::size_t pos = at + 1;
    while (pos < text.size()) {
        if (text[pos++] != close) {
            continue;
        }
        // For 'it''s' the quote after "it" is followed by another, so both are passed and the run
        // ends at the last quote.
        if (pos < text.size() && text[pos] == close) {
            ++pos;
            continue;
        }
        return pos;
    }
    return pos;
}

}  // namespace

std::vector<KCString> ParameterNamesOf(const KCString& text) {
    const std::u16string_view units = text.view();
    std::vector<KCString> names;
    std::size_t pos = 0;
    while (pos < units.size()) {
        const char16_t unit = units[pos];
        if (unit == u'\'' || unit == u'"') {
            pos = QuotedEnd(units, pos, unit);
        } else if (unit == u'[') {
            pos = QuotedEnd(units, pos, u']');
        } else if (unit == u':' && pos + 1 < units.size() && IsNameStart(units[pos + 1])) {
            const std::size_t start = ++pos;
            while (pos < units.size() && IsNamePart(units[pos])) {
                ++pos;
            }
            KCString name(units.substr(start, pos - start));
            const bool known = std::any_of(names.begin(), names.end(), [&](const KCString& seen) {
                return seen.Compare(name, KCString::kNoCase) == 0;
            });
            if (!known) {
                names.push_back(std::move(name));
            }
        } else {
            ++pos;
        }
    }
    return names;
}
