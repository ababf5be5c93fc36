/*
 * Gives SQLite functions that SQL statements call while they run: each reads its arguments from
 * sqlite3_value pointers and answers through the context with a value, null or an error.
 * RegisterSqlFunctions ties them to one connection and hands the schema's address to those that
 * look up types and classes, so the schema must outlive the connection's use of them. Two
 * functions refuse writes, and mark the error with a constraint code after setting its text.
 * StepRow reads that code and turns CHECK into a bad parameter and TRIGGER into a constraint
 * failure, keeping the words.
 */
#include "SqlFunctions.h"

#include <sqlite3.h>

#include <string>

#include "Cell.h"
#include "KCDurationEx.h"
#include "StoreFailure.h"

namespace standin::store {

namespace {

// SQLite gives a null pointer for an SQL null, which becomes an empty text here. Callers for whom
// null matters test the type first.
std::u16string TextArgument(sqlite3_value* value) {
    const auto* text = reinterpret_cast<const char*>(sqlite3_value_text(value));
    return KCString::FromUTF8(text != nullptr ? text : "").str();
}

// SQL's LIKE: "%" any run, "_" any one unit; letter case counts.
bool Like(std::u16string_view text, std::u16string_view pattern) {
    // Walks both texts once and remembers just the last "%" and where its run began. Text "abcbd"
    // with pattern "a%bd": after "a" the "%" takes nothing, "b" fits, "c" does not fit "d"; the
    // run grows to "b", then to "bc", and "bd" fits the rest.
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
            // The last "%" takes one more unit and matching starts again right behind it. Earlier
            // ones need no second try, since the last can take up whatever they would.
            p = starPattern + 1;
            t = ++starText;
        } else {
            return false;
        }
    }
    // The text is used up, so what is left of the pattern must be able to match nothing: "ab" fits
    // "ab%%" but not "ab_".
    while (p < pattern.size() && pattern[p] == u'%') {
        ++p;
    }
    return p == pattern.size();
}

void LikeFunction(sqlite3_context* context, int /*count*/, sqlite3_value** values) {
    // As with SQL's own LIKE, a null on either side gives null, so neither the condition nor its
    // NOT holds for that row.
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
    // Null for a type number the schema does not have, and for a null value; a number that the
    // type does not list ends as null below.
    if (type == nullptr || sqlite3_value_type(values[1]) == SQLITE_NULL) {
        sqlite3_result_null(context);
        return;
    }
    const sqlite3_int64 number = sqlite3_value_int64(values[1]);
    for (const EnumValue& value : type->values) {
        if (value.value == number) {
            const std::string text = value.text.AsUTF8();
            // SQLITE_TRANSIENT makes SQLite copy the text, which is needed because the string is
            // gone when the function returns.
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
    // Each part is what the larger units leave over: 788645 seconds are 1 week, 2 days, 3 hours, 4
    // minutes and 5 seconds.
    const std::int64_t parts[] = {seconds / 604800, seconds % 604800 / 86400,
                                  seconds % 86400 / 3600, seconds % 3600 / 60, seconds % 60};
    // The letters stand in the same order as the parts, so a new unit must be added to both at the
    // same place. The -1 for any other letter makes the loop copy the "%" as plain text.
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
        // Text inside brackets is gathered apart until the group closes. With "[%h h ]%m min", 300
        // seconds give "5 min" and 3900 seconds give "1 h 5 min".
        std::string& out = inGroup ? group : text;
        if (c == '[' && !inGroup) {
            inGroup = true;
            group.clear();
            shown = false;
        } else if (c == ']' && inGroup) {
            inGroup = false;
            // One number other than 0 is enough to show the whole group; a group without any
            // number is dropped. A group that is never closed does not reach the text either.
            text += shown ? group : std::string();
        } else if (c == '%' && i + 1 < format.size() && number(format[i + 1]) >= 0) {
            // Steps over the letter as well, so that it is not copied as text in the next round.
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
    // The third argument is the value's kind. A KCDURATIONEX is stored in its raw form and is cut
    // down to whole seconds, so 1999 milliseconds count as 1; a raw value that does not convert
    // counts as 0. Other kinds are taken as seconds already.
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
    // The type is tested first because SQLite would read a null or a text that is no number as 0,
    // and look up that id.
    const Class* cls = sqlite3_value_type(values[0]) == SQLITE_INTEGER
                           ? schema.FindClass(static_cast<LONG>(sqlite3_value_int64(values[0])))
                           : nullptr;
    if (cls == nullptr) {
        sqlite3_result_null(context);
        return;
    }
    int depth = 0;
    // Counts the steps up to the top: a class with a parent and a grandparent gives 2.
    for (const Class* at = cls->parent; at != nullptr; at = at->parent) {
        ++depth;
    }
    sqlite3_result_int(context, depth);
}

// Hands a cell to SQLite in the storage class that matches what it holds; a cell with none of the
// four is null. Texts and bytes are copied, since the caller's cell may be a temporary.
void ResultCell(sqlite3_context* context, const Cell& cell) {
    if (const auto* integer = std::get_if<std::int64_t>(&cell)) {
        sqlite3_result_int64(context, *integer);
    } else if (const auto* real = std::get_if<double>(&cell)) {
        sqlite3_result_double(context, *real);
    } else if (const auto* text = std::get_if<std::string>(&cell)) {
        sqlite3_result_text(context, text->data(), static_cast<int>(text->size()),
                            SQLITE_TRANSIENT);
    } else if (const auto* bytes = std::get_if<Bytes>(&cell)) {
        sqlite3_result_blob(context, bytes->data(), static_cast<int>(bytes->size()),
                            SQLITE_TRANSIENT);
    } else {
        sqlite3_result_null(context);
    }
}

// standin_field_value(value, class id, field position): what an UPDATE
// works out for a field of that class, held to the field as a bound
// parameter is.  A value the field cannot hold fails the statement with the
// store's words (SQLITE_CONSTRAINT_CHECK, which only this raises).
void FieldValueFunction(sqlite3_context* context, int /*count*/, sqlite3_value** values) {
    const auto& schema = *static_cast<const Schema*>(sqlite3_user_data(context));
    const Class* owner = schema.FindClass(static_cast<LONG>(sqlite3_value_int64(values[1])));
    const auto position = static_cast<std::size_t>(sqlite3_value_int64(values[2]));
    // A negative position has become a very large unsigned number by now, so this one comparison
    // refuses it too.
    if (owner == nullptr || position >= owner->fields.size()) {
        sqlite3_result_error(context, "a value for no field of the schema", -1);
        return;
    }
    try {
        // The value goes from SQLite's form to the field's and back, so what is stored has the
        // form the field gives it. FieldValueOf throws when the field cannot hold the value.
        ResultCell(context, CellOf(FieldValueOf(owner->fields[position], CellOf(values[0]))));
    } catch (const StoreFailure& refused) {
        // Caught here because a C++ exception must not unwind through SQLite's C code, which
        // called this function.
        const std::string text = refused.error().text.AsUTF8();
        sqlite3_result_error(context, text.c_str(), static_cast<int>(text.size()));
        // Must come after the text: sqlite3_result_error sets the plain error code, and StepRow
        // would then report a failure of the database instead of a bad parameter.
        sqlite3_result_error_code(context, SQLITE_CONSTRAINT_CHECK);
    }
}

// A value of a field as a message shows it: a text in double quotes, a
// number as it is, a date-time as its text.
std::string MessageValue(const Field& field, sqlite3_value* stored) {
    SQLValue value;
    // A stored cell that does not convert to the field's kind is described as it is, so that the
    // refusal still has something to show.
    if (!ValueOfCell(CellOf(stored), field.type->kind, value)) {
        return DescribeCell(CellOf(stored));
    }
    const std::string text = value.AsString(nullptr).AsUTF8();
    return field.type->kind == SQLValueI::KCSTRING ? "\"" + text + "\"" : text;
}

// standin_unique_taken(class id, index position, id, class id, whether the
// object exists, holder's id, holder's class id, values...): refuses the
// write of values of a unique index that another object holds, naming both
// objects, the fields and the values.
void UniqueTakenFunction(sqlite3_context* context, int count, sqlite3_value** values) {
    // Arguments 0 to 6 are the ids, the position and the flag; the index's values follow in the
    // order of its fields.
    constexpr int kFirstValue = 7;
    const auto& schema = *static_cast<const Schema*>(sqlite3_user_data(context));
    auto classOf = [&schema](sqlite3_value* id) {
        return schema.FindClass(static_cast<LONG>(sqlite3_value_int64(id)));
    };
    // Three classes are looked up: the one whose index list is used, that of the object being
    // written and that of the holder. The message names each object by its own class.
    const Class* member = classOf(values[0]);
    const Class* written = classOf(values[3]);
    const Class* holder = classOf(values[6]);
    const auto position = static_cast<std::size_t>(sqlite3_value_int64(values[1]));
    if (member == nullptr || written == nullptr || holder == nullptr ||
        position >= member->globalIndexes.size()) {
        sqlite3_result_error(context, "a unique index of no class is violated", -1);
        return;
    }
    const GlobalIndex& index = member->globalIndexes[position];
    std::string held;
    // The function takes any number of arguments, so the loop also stops at the count that was
    // passed and does not read past it.
    for (std::size_t i = 0; i < index.fields.size() && kFirstValue + static_cast<int>(i) < count;
         ++i) {
        const Field* field = member->FindField(index.fields[i].name);
        if (field != nullptr) {
            held += (held.empty() ? "" : ", ") + field->name.AsUTF8() + " = " +
                    MessageValue(*field, values[kFirstValue + i]);
        }
    }
    // The id is shown only for an object that exists already: "Party 1002", but "A new Party" for
    // one being made.
    const std::string object =
        sqlite3_value_int(values[4]) != 0
            ? written->name.AsUTF8() + " " + std::to_string(sqlite3_value_int64(values[2]))
            : "A new " + written->name.AsUTF8();
    // A full example: Party 1002 cannot hold code = "P001": Party 1001 holds it, and the index
    // PartyCode of Party is unique.
    const std::string message = object + " cannot hold " + held + ": " + holder->name.AsUTF8() +
                                " " + std::to_string(sqlite3_value_int64(values[5])) + " holds " +
                                (index.fields.size() == 1 ? "it" : "them") + ", and the index " +
                                index.name.AsUTF8() + " of " + member->name.AsUTF8() + " is unique";
    sqlite3_result_error(context, message.c_str(), static_cast<int>(message.size()));
    sqlite3_result_error_code(context, SQLITE_CONSTRAINT_TRIGGER);
}

}  // namespace

void RegisterSqlFunctions(sqlite3* db, const Schema& schema) {
    // SQLITE_DETERMINISTIC lets SQLite work out a call with constant arguments once instead of for
    // each row. That fits functions whose answer depends on their arguments and an unchanging
    // schema.
    const int flags = SQLITE_UTF8 | SQLITE_DETERMINISTIC;
    sqlite3_create_function(db, "standin_like", 2, flags, nullptr, LikeFunction, nullptr, nullptr);
    // The cast is there because SQLite takes user data as a plain void pointer; the functions read
    // it back as const.
    sqlite3_create_function(db, "standin_enum_text", 2, flags, const_cast<Schema*>(&schema),
                            EnumTextFunction, nullptr, nullptr);
    sqlite3_create_function(db, "standin_duration_text", 3, flags, nullptr, DurationTextFunction,
                            nullptr, nullptr);
    sqlite3_create_function(db, "standin_class_depth", 1, flags, const_cast<Schema*>(&schema),
                            ClassDepthFunction, nullptr, nullptr);
    sqlite3_create_function(db, "standin_field_value", 3, flags, const_cast<Schema*>(&schema),
                            FieldValueFunction, nullptr, nullptr);
    // The count of -1 allows any number of arguments, as an index may have any number of fields.
    sqlite3_create_function(db, "standin_unique_taken", -1, SQLITE_UTF8,
                            const_cast<Schema*>(&schema), UniqueTakenFunction, nullptr, nullptr);
}

}  // namespace standin::store
