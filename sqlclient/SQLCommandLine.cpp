/*
 * Splits a text of key=value pairs separated by semicolons into a list once, at construction; the
 * lookups then search that list, ignoring case. For example, " Host = a b ;;flag" gives Host with
 * the value "a b", and flag with an empty value.
 */
#include "SQLCommandLine.h"

namespace {

constexpr std::u16string_view kBlanks = u" \t";

bool IsBlank(char16_t c) {
    return c == u' ' || c == u'\t';
}

}  // namespace

SQLCommandLine::SQLCommandLine(const KCString& text) {
    std::u16string_view rest = text.view();
    // The text ends at its first NUL, as a C string would.
    rest = rest.substr(0, rest.find(u'\0'));
    std::size_t i = 0;
    while (i < rest.size()) {
        while (i < rest.size() && IsBlank(rest[i])) {
            ++i;
        }
        if (i == rest.size()) {
            break;
        }
        // Empty entries, as in ";;", leave no argument.
        if (rest[i] == u';') {
            ++i;
            continue;
        }
        // The key's first character is taken whatever it is, even "=".
        std::size_t keyEnd = rest.find_first_of(u";=", i + 1);
        if (keyEnd == std::u16string_view::npos) {
            keyEnd = rest.size();
        }
        Arg arg;
        arg.name = KCString(rest.substr(i, keyEnd - i));
        arg.name.RTrim(kBlanks);
        i = keyEnd;
        if (i < rest.size() && rest[i] == u'=') {
            ++i;
            while (i < rest.size() && IsBlank(rest[i])) {
                ++i;
            }
            // Only a semicolon ends a value, so "a=b=c" gives a the value "b=c".
            std::size_t valueEnd = rest.find(u';', i);
            if (valueEnd == std::u16string_view::npos) {
                valueEnd = rest.size();
            }
            arg.value = KCString(rest.substr(i, valueEnd - i));
            arg.value.RTrim(kBlanks);
            i = valueEnd;
        }
        args_.push_back(std::move(arg));
    }
}

int SQLCommandLine::GetArg(const KCString& key, int defaultValue) const {
    const Arg* arg = FindArg(key);
    // The default serves absent keys only; a key given without a value still goes through AsInt.
    return arg != nullptr ? arg->value.AsInt() : defaultValue;
}

KCString SQLCommandLine::GetArg(const KCString& key, const KCString& defaultValue) const {
    const Arg* arg = FindArg(key);
    return arg != nullptr ? arg->value : defaultValue;
}

bool SQLCommandLine::IsArgPresent(const KCString& key) const {
    return FindArg(key) != nullptr;
}

// Searches in text order, so the first of several equal keys wins. The pointer leads into args_
// and holds only while that list is unchanged.
const SQLCommandLine::Arg* SQLCommandLine::FindArg(const KCString& key) const {
    for (const Arg& arg : args_) {
        if (arg.name.Compare(key, KCString::kNoCase) == 0) {
            return &arg;
        }
    }
    return nullptr;
}
