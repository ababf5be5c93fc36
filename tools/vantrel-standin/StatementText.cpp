#include "StatementText.h"

#include <algorithm>
#include <cstddef>
#include <string>
#include <unordered_set>

namespace standin {

namespace {

bool IsBlank(char16_t unit) {
    return unit == u' ' || unit == u'\t' || unit == u'\r' || unit == u'\n';
}

bool IsNameStart(char16_t unit) {
    return (unit >= u'a' && unit <= u'z') || (unit >= u'A' && unit <= u'Z') || unit == u'_';
}

bool IsNamePart(char16_t unit) {
    return IsNameStart(unit) || (unit >= u'0' && unit <= u'9');
}

// Walks a text and tells, unit by unit, whether it lies inside a quoted
// literal (its quotes included).
class LiteralTracker {
  public:
    // True when `unit`, the next unit of the text, belongs to a literal.
    bool Feed(char16_t unit) {
        if (quote_ != 0) {
            if (unit == quote_) {
                quote_ = 0;  // a doubled quote reopens at once on the next unit
            }
            return true;
        }
        if (unit == u'\'' || unit == u'"') {
            quote_ = unit;
            return true;
        }
        return false;
    }

  private:
    char16_t quote_ = 0;
};

}  // namespace

KCString NormaliseStatement(const KCString& text) {
    std::u16string result;
    result.reserve(text.length());
    LiteralTracker literals;
    bool pendingBlank = false;
    for (const char16_t unit : text.view()) {
        const bool inLiteral = literals.Feed(unit);
        if (!inLiteral && IsBlank(unit)) {
            pendingBlank = !result.empty();
            continue;
        }
        if (pendingBlank) {
            result += u' ';
            pendingBlank = false;
        }
        result += unit;
    }
    return KCString(std::move(result));
}

std::vector<KCString> ParameterNames(const KCString& text) {
    std::vector<KCString> names;
    // Names seen, so that a text of thousands of parameters is read in one
    // pass.
    std::unordered_set<std::u16string_view> seen;
    const std::u16string_view units = text.view();
    LiteralTracker literals;
    for (std::size_t i = 0; i < units.size(); ++i) {
        if (literals.Feed(units[i]) || units[i] != u':' || i + 1 >= units.size() ||
            !IsNameStart(units[i + 1])) {
            continue;
        }
        std::size_t end = i + 1;
        while (end < units.size() && IsNamePart(units[end])) {
            ++end;
        }
        const std::u16string_view name = units.substr(i + 1, end - i - 1);
        if (seen.insert(name).second) {
            names.emplace_back(name);
        }
        i = end - 1;
    }
    return names;
}

}  // namespace standin
