/*
 * Builds SQL text from parts: the quoting and Boolean functions make literals, which NXFormatSql
 * puts into a pattern.
 */
#include "core/NXSqlText.h"

#include <stdexcept>

// The text a"b becomes "a""b".
KCString NXQuoteString(const KCString& text) {
    KCString quoted(u"\"");
    for (char16_t unit : text.view()) {
        quoted += unit;
        if (unit == u'"') {
            quoted += unit;
        }
    }
    quoted += u'"';
    return quoted;
}

KCString NXSqlBool(int value) {
    return KCString(value != 0 ? u"TRUE" : u"FALSE");
}

// The search goes on in `format` behind each placeholder, never in the text built so far, so a
// "%s" inside an argument stays as it is. Both mismatches throw, so no partly filled statement is
// returned.
KCString NXFormatSql(std::u16string_view format, std::initializer_list<KCString> args) {
    constexpr std::u16string_view kPlaceholder = u"%s";
    KCString text;
    const KCString* arg = args.begin();
    std::size_t from = 0;
    for (std::size_t at = format.find(kPlaceholder); at != std::u16string_view::npos;
         at = format.find(kPlaceholder, from)) {
        if (arg == args.end()) {
            throw std::invalid_argument("a statement text has more placeholders than arguments");
        }
        text += format.substr(from, at - from);
        text += *arg++;
        from = at + kPlaceholder.size();
    }
    if (arg != args.end()) {
        throw std::invalid_argument("a statement text has fewer placeholders than arguments");
    }
    text += format.substr(from);
    return text;
}
