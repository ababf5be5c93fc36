#include "SqlFunctions.h"

#include <sqlite3.h>

#include <string>

#include "Cell.h"
#include "KCDurationEx.h"

namespace standin::store {

namespace {

std::u16string TextArgument(sqlite3_value* value) {
    const auto* text = reinterpret_cast<const char*>(sqlite3_value_text(value));
    return KCString::FromUTF8(text != nullptr ? text : "").str();
}

// SQL's LIKE: "%" any run, "_" any one unit; letter case counts.
bool Like(std::u16string_view text, std::u16string_view pattern) {
    std::size_t t = 0;
    std::size_t p = 0;
    std::size_t starPattern = std::u16string_view::npos;
    std::size_t starText = 0;
    while (t < text.size()) {
        if (p < pattern.size() && (pattern[p] == u'_' || pattern[p] == text[t])) {
            ++t;
            ++p;
        } else if (p < pattern.size() && pattern[p] == u'%') {
            starPattern = p++;
            starText = t;
        } else if (starPattern != std::u16string_view::npos) {
            p = starPattern + 1;
            t = ++starText;
        } else {
            return false;
        }
    }
    while (p < pattern.size() && pattern[p] == u'%') {
        ++p;
    }
    return p == pattern.size();
}

void LikeFunction(sqlite3_context* context, int /*count*/, sqlite3_value** values) {
    if (sqlite3_value_type(values[0]) == SQLITE_NULL ||
        sqlite3_value_type(values[1]) == SQLITE_NULL) {
        sqlite3_result_null(context);
        return;
    }
    sqlite3_result_int(context, Like(TextArgument(values[0]), TextArgument(values[1])) ? 1 : 0);
}

void EnumTextFunction(sqlite3_context* context, int /*count*/, sqlite3_value** values) {
    const auto* schema = static_cast<const Schema*>(sqlite3_user_data(context));
    const Type* type = schema->FindType(static_cast<LONG>(sqlite3_value_int64(values[0])));
    if (type == nullptr || sqlite3_value_type(values[1]) == SQLITE_NULL) {
        sqlite3_result_null(context);
        return;
    }
    const sqlite3_int64 number = sqlite3_value_int64(values[1]);
    for (const EnumValue& value : type->values) {
        if (value.value == number) {
            const std::string text = value.text.AsUTF8();
            sqlite3_result_text(context, text.data(), static_cast<int>(text.size()),
                                SQLITE_TRANSIENT);
            return;
        }
    }
    sqlite3_result_null(context);
}

// The format's groups in brackets show only when their number is not 0:
// %w weeks, %d days, %h hours, %m minutes, %s seconds.
std::string DurationText(std::int64_t seconds, const std::string& format) {
    const std::int64_t parts[] = {seconds / 604800, seconds % 604800 / 86400,
                                  seconds % 86400 / 3600, seconds % 3600 / 60, seconds % 60};
    auto number = [&](char letter) -> std::int64_t {
        const std::string letters = "wdhms";
        const std::size_t at = letters.find(letter);
        return at == std::string::npos ? -1 : parts[at];
    };
    std::string text;
    std::string group;
    bool inGroup = false;
    bool shown = false;
    for (std::size_t i = 0; i < format.size(); ++i) {
        const char c = format[i];
        std::string& out = inGroup ? group : text;
        if (c == '[' && !inGroup) {
            inGroup = true;
            group.clear();
            shown = false;
        } else if (c == ']' && inGroup) {
            inGroup = false;
            text += shown ? group : std::string();
        } else if (c == '%' && i + 1 < format.size() && number(format[i + 1]) >= 0) {
            const std::int64_t value = number(format[++i]);
            shown = shown || value != 0;
            out += std::to_string(value);
        } else {
            out += c;
        }
    }
    return text;
}

void DurationTextFunction(sqlite3_context* context, int /*count*/, sqlite3_value** values) {
    if (sqlite3_value_type(values[0]) == SQLITE_NULL) {
        sqlite3_result_null(context);
        return;
    }
    std::int64_t seconds = sqlite3_value_int64(values[0]);
    if (sqlite3_value_int(values[2]) == SQLValueI::KCDURATIONEX) {
        KCDurationEx duration;
        seconds = KCDurationEx::FromRaw(static_cast<std::uint64_t>(seconds), &duration)
                      ? duration.AsMilliSeconds() / 1000
                      : 0;
    }
    const auto* format = reinterpret_cast<const char*>(sqlite3_value_text(values[1]));
    const std::string text = DurationText(seconds, format != nullptr ? format : "");
    sqlite3_result_text(context, text.data(), static_cast<int>(text.size()), SQLITE_TRANSIENT);
}

// How many ancestors the class of that id has (0 for the top of its
// hierarchy); null for an id of no class.
void ClassDepthFunction(sqlite3_context* context, int /*count*/, sqlite3_value** values) {
    const auto& schema = *static_cast<const Schema*>(sqlite3_user_data(context));
    const Class* cls = sqlite3_value_type(values[0]) == SQLITE_INTEGER
                           ? schema.FindClass(static_cast<LONG>(sqlite3_value_int64(values[0])))
                           : nullptr;
    if (cls == nullptr) {
        sqlite3_result_null(context);
        return;
    }
    int depth = 0;
    for (const Class* at = cls->parent; at != nullptr; at = at->parent) {
        ++depth;
    }
    sqlite3_result_int(context, depth);
}

}  // namespace

void RegisterSqlFunctions(sqlite3* db, const Schema& schema) {
    const int flags = SQLITE_UTF8 | SQLITE_DETERMINISTIC;
    sqlite3_create_function(db, "standin_like", 2, flags, nullptr, LikeFunction, nullptr, nullptr);
    sqlite3_create_function(db, "standin_enum_text", 2, flags, const_cast<Schema*>(&schema),
                            EnumTextFunction, nullptr, nullptr);
    sqlite3_create_function(db, "standin_duration_text", 3, flags, nullptr, DurationTextFunction,
                            nullptr, nullptr);
    sqlite3_create_function(db, "standin_class_depth", 1, flags, const_cast<Schema*>(&schema),
                            ClassDepthFunction, nullptr, nullptr);
}

}  // namespace standin::store
