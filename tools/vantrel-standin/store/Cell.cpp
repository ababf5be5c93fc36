/*
 * Carries values between the typed SQLValue, the untyped Cell (null, 64-bit integer, double, text
 * or bytes) and SQLite. CellOf flattens a value and BindCell hands it to a statement; ColumnCell
 * and ReadColumn bring a column back, and ValueOfCell rebuilds the typed value. A cell does not
 * remember its kind, so the way back needs the kind from the caller, and the switches in CellOf
 * and NumberValue must stay mirror images. FieldValueOf adds a field's own rules through
 * RefuseUnfit. Plain conversions report a misfit by returning false, while the field checks end in
 * Fail.
 */
#include "Cell.h"

#include <sqlite3.h>

#include <algorithm>
#include <cmath>
#include <limits>

#include "KCBlob.h"
#include "KCDateTime.h"
#include "KCDouble.h"
#include "KCDurationEx.h"
#include "ReplyLimits.h"
#include "Schema.h"
#include "ScriptWords.h"
#include "StandinTypes.h"
#include "StoreFailure.h"

namespace standin::store {

namespace {

// Puts the raw UTC date in the upper 32 bits and the raw UTC time in the lower 32: date 2 and time
// 5 give 2 * 4294967296 + 5 = 8589934597. Both halves pass through an unsigned 32-bit type first,
// or a negative time would spread its sign bits over the date.
std::int64_t PackDateTimeEx(const KCDateTimeEx& value) {
    return static_cast<std::int64_t>(
        (static_cast<std::uint64_t>(static_cast<std::uint32_t>(value.UtcDate().Raw())) << 32) |
        static_cast<std::uint32_t>(value.UtcTime().Raw()));
}

// The exact inverse of PackDateTimeEx: 8589934597 splits into date 2 and time 5. Cells already
// stored depend on this layout, so the two functions can change only together, and not without
// converting the data.
KCDateTimeEx UnpackDateTimeEx(std::int64_t packed) {
    const auto bits = static_cast<std::uint64_t>(packed);
    return KCDateTimeEx::FromUtc(KCDateEx::FromRaw(static_cast<LONG>(bits >> 32)),
                                 KCTimeEx::FromRaw(static_cast<LONG>(bits & 0xFFFFFFFFu)));
}

// Gives the value's own storage as a T. Nothing checks the type, so the value must already have
// been made with the kind that stores a T; a different T would read or write the wrong object.
template <class T>
T& Slot(SQLValue& value) {
    return *static_cast<T*>(value.GetValueAddr());
}

// An integral cell within [low, high].
bool IntegerOf(const Cell& cell, std::int64_t low, std::int64_t high, std::int64_t& number) {
    if (const auto* integer = std::get_if<std::int64_t>(&cell)) {
        number = *integer;
    } else if (const auto* real = std::get_if<double>(&cell)) {
        // A double passes if it is whole: 3.0 gives 3, 3.5 is refused. The bound lies just under
        // 2^63, about 9.223e18, beyond which the cast would be undefined. NaN fails the first
        // test, as it equals nothing, and infinity fails the second.
        if (std::trunc(*real) != *real || std::fabs(*real) > 9.2e18) {
            return false;
        }
        number = static_cast<std::int64_t>(*real);
    } else {
        return false;
    }
    // The number has been written even when it is out of range, so callers must go by the result
    // and not by the number.
    return number >= low && number <= high;
}

// Parses the text by the rules of SQLValue::FromString for the kind. The value is remade first, so
// its former content is gone even when the parsing fails.
bool FromText(const std::string& text, SQLValueI::Kind kind, SQLValue& value) {
    value = SQLValue(kind);
    return value.FromString(KCString::FromUTF8(text), nullptr);
}

// The limits are kept as signed 64-bit numbers so that IntegerOf compares them in one type,
// without the wrapping that a mix of signed and unsigned would bring.
constexpr std::int64_t kLongLow = std::numeric_limits<LONG>::min();
constexpr std::int64_t kLongHigh = std::numeric_limits<LONG>::max();
constexpr std::int64_t kULongHigh = std::numeric_limits<ULONG>::max();
constexpr std::int64_t kInt64Low = std::numeric_limits<std::int64_t>::min();
constexpr std::int64_t kInt64High = std::numeric_limits<std::int64_t>::max();

// Builds a value of a numeric, date, time or duration kind from an integer or real cell. A cell of
// bytes fits none of them, and text is expected to have gone to FromText before. On false the
// value has already been reset to the kind and must not be used.
bool NumberValue(const Cell& cell, SQLValueI::Kind kind, SQLValue& value) {
    std::int64_t n = 0;
    // A kind whose default is its null (dates, times) would keep the null
    // flag that the default brings, whatever is stored below.
    value = SQLValue(kind);
    value.SetNull(false);
    switch (kind) {
        case SQLValueI::BOOL:
            // A real is tested before IntegerOf gets to see it, since that would refuse a
            // fraction: 0.5 counts as true here.
            if (const auto* real = std::get_if<double>(&cell)) {
                Slot<bool>(value) = *real != 0;
                return true;
            }
            if (!IntegerOf(cell, kInt64Low, kInt64High, n)) {
                return false;
            }
            Slot<bool>(value) = n != 0;
            return true;
        case SQLValueI::INT:
        case SQLValueI::LONG:
        case SQLValueI::KCDURATION:
            if (!IntegerOf(cell, kLongLow, kLongHigh, n)) {
                return false;
            }
            Slot<LONG>(value) = static_cast<LONG>(n);
            return true;
        case SQLValueI::UINT:
        case SQLValueI::ULONG:
            // The lower limit of 0 refuses a negative number, where the cast alone would turn -1
            // into the largest ULONG.
            if (!IntegerOf(cell, 0, kULongHigh, n)) {
                return false;
            }
            Slot<ULONG>(value) = static_cast<ULONG>(n);
            return true;
        case SQLValueI::INT64:
            if (!IntegerOf(cell, kInt64Low, kInt64High, n)) {
                return false;
            }
            Slot<std::int64_t>(value) = n;
            return true;
        case SQLValueI::UINT64:
            // Takes the whole signed range, because CellOf stores the upper half of the unsigned
            // range as negative numbers: -1 comes back as 18446744073709551615. Where a negative
            // number may be a real one, the caller has to refuse it first, as ConvertValue and
            // FieldValueOf do.
            if (!IntegerOf(cell, kInt64Low, kInt64High, n)) {
                return false;
            }
            Slot<std::uint64_t>(value) = static_cast<std::uint64_t>(n);
            return true;
        case SQLValueI::DOUBLE:
        case SQLValueI::KCDOUBLE: {
            double real = 0;
            // Integers are accepted for a real kind, but a double holds whole numbers exactly only
            // up to 2^53; 9007199254740993 becomes 9007199254740992.
            if (const auto* integer = std::get_if<std::int64_t>(&cell)) {
                real = static_cast<double>(*integer);
            } else if (const auto* stored = std::get_if<double>(&cell)) {
                real = *stored;
            } else {
                return false;
            }
            if (kind == SQLValueI::DOUBLE) {
                Slot<double>(value) = real;
            } else {
                Slot<KCDouble>(value) = real;
            }
            return true;
        }
        case SQLValueI::KCDATEEX:
            if (!IntegerOf(cell, kLongLow, kLongHigh, n)) {
                return false;
            }
            Slot<KCDateEx>(value) = KCDateEx::FromRaw(static_cast<LONG>(n));
            return true;
        case SQLValueI::KCTIMEEX:
            if (!IntegerOf(cell, kLongLow, kLongHigh, n)) {
                return false;
            }
            Slot<KCTimeEx>(value) = KCTimeEx::FromRaw(static_cast<LONG>(n));
            return true;
        case SQLValueI::KCDATETIME:
            if (!IntegerOf(cell, kLongLow, kLongHigh, n)) {
                return false;
            }
            Slot<KCDateTime>(value) = KCDateTime::FromRaw(static_cast<LONG>(n));
            return true;
        case SQLValueI::KCDATETIMEEX:
            if (!IntegerOf(cell, kInt64Low, kInt64High, n)) {
                return false;
            }
            Slot<KCDateTimeEx>(value) = UnpackDateTimeEx(n);
            return true;
        case SQLValueI::KCDURATIONEX:
            // Fitting into 64 bits is not enough here: FromRaw may still turn the raw number down,
            // and its answer becomes the result.
            return IntegerOf(cell, kInt64Low, kInt64High, n) &&
                   KCDurationEx::FromRaw(static_cast<std::uint64_t>(n), &Slot<KCDurationEx>(value));
        default:
            return false;
    }
}

}  // namespace

// Flattens a value to the form it is stored in. The null flag is looked at before the storage, so
// a null of any kind becomes an empty cell and whatever lies in its slot is ignored. A kind the
// switch does not know also gives a null cell.
Cell CellOf(const SQLValueI& value) {
    if (value.IsNull()) {
        return Cell();
    }
    const void* at = value.GetValueAddr();
    switch (value.GetKind()) {
        case SQLValueI::BOOL:
            return std::int64_t{*static_cast<const bool*>(at) ? 1 : 0};
        case SQLValueI::INT:
        case SQLValueI::LONG:
        case SQLValueI::KCDURATION:
            return std::int64_t{*static_cast<const LONG*>(at)};
        case SQLValueI::UINT:
        case SQLValueI::ULONG:
            return std::int64_t{*static_cast<const ULONG*>(at)};
        case SQLValueI::INT64:
            return *static_cast<const std::int64_t*>(at);
        case SQLValueI::UINT64:
            // SQLite's integers are signed, so values from 2^63 up are kept with the same bits as
            // negative numbers: 18446744073709551615 is stored as -1. NumberValue turns them back;
            // compared as stored integers, they come before 0.
            return static_cast<std::int64_t>(*static_cast<const std::uint64_t*>(at));
        case SQLValueI::DOUBLE:
            return *static_cast<const double*>(at);
        case SQLValueI::KCDOUBLE:
            return static_cast<const KCDouble*>(at)->Value();
        case SQLValueI::KCDATEEX:
            return std::int64_t{static_cast<const KCDateEx*>(at)->Raw()};
        case SQLValueI::KCTIMEEX:
            return std::int64_t{static_cast<const KCTimeEx*>(at)->Raw()};
        case SQLValueI::KCDATETIME:
            return std::int64_t{static_cast<const KCDateTime*>(at)->Raw()};
        case SQLValueI::KCDATETIMEEX:
            return PackDateTimeEx(*static_cast<const KCDateTimeEx*>(at));
        case SQLValueI::KCDURATIONEX:
            return static_cast<std::int64_t>(static_cast<const KCDurationEx*>(at)->Raw());
        case SQLValueI::KCSTRING: {
            // A KCString can be null on its own, apart from the value's flag. That also becomes a
            // null cell, which keeps it distinct from an empty text.
            const auto& text = *static_cast<const KCString*>(at);
            return text.IsNull() ? Cell() : Cell(text.AsUTF8());
        }
        case SQLValueI::BLOB: {
            const auto& blob = *static_cast<const KCBlob*>(at);
            return Bytes(blob.Data(), blob.Data() + blob.Size());
        }
        default:
            return Cell();
    }
}

// Copies text and bytes out of SQLite, whose pointers last only until the value is changed or
// released, so the cell may outlive the statement's row. The length comes from SQLite and not from
// a terminator, so zero characters inside a text survive.
Cell CellOf(sqlite3_value* value) {
    switch (sqlite3_value_type(value)) {
        case SQLITE_INTEGER:
            return static_cast<std::int64_t>(sqlite3_value_int64(value));
        case SQLITE_FLOAT:
            return sqlite3_value_double(value);
        case SQLITE_TEXT:
            return std::string(reinterpret_cast<const char*>(sqlite3_value_text(value)),
                               static_cast<std::size_t>(sqlite3_value_bytes(value)));
        case SQLITE_BLOB: {
            // For a blob of no bytes SQLite returns a null pointer and a size of 0; both ends of
            // the range are then null, and the result is an empty Bytes, not a null cell.
            const auto* bytes = static_cast<const unsigned char*>(sqlite3_value_blob(value));
            return Bytes(bytes, bytes + sqlite3_value_bytes(value));
        }
        default:
            return Cell();
    }
}

// Reads from the row the statement currently stands on. Columns count from 0, while the index that
// BindCell takes counts from 1, as SQLite has it.
Cell ColumnCell(sqlite3_stmt* statement, int column) {
    return CellOf(sqlite3_column_value(statement, column));
}

// Binds by what the cell holds, not by the column's declared type. SQLITE_TRANSIENT makes SQLite
// take its own copy of text and bytes, so the cell may be gone before the statement is stepped.
void BindCell(sqlite3_stmt* statement, int index, const Cell& cell) {
    if (const auto* integer = std::get_if<std::int64_t>(&cell)) {
        sqlite3_bind_int64(statement, index, *integer);
    } else if (const auto* real = std::get_if<double>(&cell)) {
        sqlite3_bind_double(statement, index, *real);
    } else if (const auto* text = std::get_if<std::string>(&cell)) {
        sqlite3_bind_text(statement, index, text->data(), static_cast<int>(text->size()),
                          SQLITE_TRANSIENT);
    } else if (const auto* bytes = std::get_if<Bytes>(&cell)) {
        // An empty blob has no bytes to point to, and a blob bound without
        // them is a null.
        if (bytes->empty()) {
            sqlite3_bind_zeroblob(statement, index, 0);
        } else {
            sqlite3_bind_blob(statement, index, bytes->data(), static_cast<int>(bytes->size()),
                              SQLITE_TRANSIENT);
        }
    } else {
        sqlite3_bind_null(statement, index);
    }
}

// Rebuilds a value of the wanted kind. Null fits any kind and is settled first; then come texts
// and blobs, then text to be parsed for another kind, and what is left goes to NumberValue. False
// means that the cell has no reading in that kind, and the value has been overwritten by then.
bool ValueOfCell(const Cell& cell, SQLValueI::Kind kind, SQLValue& value) {
    if (IsNullCell(cell)) {
        value = SQLValue(kind);
        value.SetNull(true);
        return true;
    }
    if (kind == SQLValueI::KCSTRING) {
        value = SQLValue(kind);
        // Numbers are written out as text, so an integer cell of 42 gives "42". Bytes are refused,
        // as nothing says that they are text.
        if (const auto* text = std::get_if<std::string>(&cell)) {
            Slot<KCString>(value) = KCString::FromUTF8(*text);
        } else if (const auto* integer = std::get_if<std::int64_t>(&cell)) {
            Slot<KCString>(value) = KCString::FromInt(*integer);
        } else if (const auto* real = std::get_if<double>(&cell)) {
            Slot<KCString>(value) = KCString::FromDouble(*real);
        } else {
            return false;
        }
        return true;
    }
    if (kind == SQLValueI::BLOB) {
        value = SQLValue(kind);
        if (const auto* bytes = std::get_if<Bytes>(&cell)) {
            Slot<KCBlob>(value) = KCBlob(bytes->data(), bytes->size());
            return true;
        }
        // A text cell gives its UTF-8 bytes just as they are, without any decoding; numbers have
        // no byte form here and are refused.
        if (const auto* text = std::get_if<std::string>(&cell)) {
            Slot<KCBlob>(value) = KCBlob(text->data(), text->size());
            return true;
        }
        return false;
    }
    if (const auto* text = std::get_if<std::string>(&cell)) {
        return FromText(*text, kind, value);
    }
    return NumberValue(cell, kind, value);
}

// Gives the value of a column without building a Cell in the two matching cases, text into
// KCSTRING and a real into DOUBLE. Other pairings take the general road through ColumnCell and
// ValueOfCell. Meant to be called with the same value row after row, so that its storage can be
// reused.
bool ReadColumn(sqlite3_stmt* statement, int column, SQLValueI::Kind kind, SQLValue& value) {
    // The type is asked for before the column is read, because SQLite leaves it undefined once a
    // read has converted the column.
    const int type = sqlite3_column_type(statement, column);
    if (value.GetKind() != kind) {
        value = SQLValue(kind);
    }
    if (type == SQLITE_NULL) {
        value.SetNull(true);
        return true;
    }
    switch (kind) {
        case SQLValueI::KCSTRING:
            if (type == SQLITE_TEXT) {
                // The value may still be marked null from an earlier row, and writing the slot
                // does not clear that mark.
                value.SetNull(false);
                Slot<KCString>(value).SetFromUTF8(std::string_view(
                    reinterpret_cast<const char*>(sqlite3_column_text(statement, column)),
                    static_cast<std::size_t>(sqlite3_column_bytes(statement, column))));
                return true;
            }
            break;
        case SQLValueI::DOUBLE:
            if (type == SQLITE_FLOAT) {
                value.SetNull(false);
                Slot<double>(value) = sqlite3_column_double(statement, column);
                return true;
            }
            break;
        default:
            break;
    }
    // Reached by mixed pairings, such as an integer stored in a DOUBLE column, and by the kinds
    // without a shortcut.
    return ValueOfCell(ColumnCell(statement, column), kind, value);
}

// A value of the same kind is copied as it is, null or not. Others go through a cell, so the rules
// of ValueOfCell hold: a text of "12" can become a LONG, while a real of 3.5 cannot.
bool ConvertValue(const SQLValueI& from, SQLValueI::Kind kind, SQLValue& to) {
    if (from.GetKind() == kind) {
        to = from;
        return true;
    }
    const Cell cell = CellOf(from);
    // An unsigned 64-bit value is kept in the signed 64 bits of a cell, the
    // largest ones below 0; a negative number of another kind is none of
    // them.
    if (kind == SQLValueI::UINT64) {
        const auto* integer = std::get_if<std::int64_t>(&cell);
        const auto* real = std::get_if<double>(&cell);
        if ((integer != nullptr && *integer < 0) || (real != nullptr && *real < 0)) {
            return false;
        }
    }
    return ValueOfCell(cell, kind, to);
}

// Kinds that are merely stored as integers, such as BOOL, dates and durations, do not count as
// integer kinds here.
bool IsIntegerKind(SQLValueI::Kind kind) {
    switch (kind) {
        case SQLValueI::INT:
        case SQLValueI::UINT:
        case SQLValueI::LONG:
        case SQLValueI::ULONG:
        case SQLValueI::INT64:
        case SQLValueI::UINT64:
            return true;
        default:
            return false;
    }
}

// Checks a value already of the field's kind against the length limits and, for an enum type, the
// listed values; it returns quietly when the value fits and ends in Fail when not. Null passes at
// once, so whether a field is required is not decided here. The field must have its type and owner
// set, as both are followed unchecked.
void RefuseUnfit(const Field& field, const SQLValue& value) {
    if (value.IsNull()) {
        return;
    }
    const Type& type = *field.type;
    // What the store keeps, every road reads back whole: a value that no
    // reply could carry is not taken.
    const std::size_t longestValue = CurrentReplyLimits().value;
    if (value.GetKind() == SQLValueI::KCSTRING) {
        const std::size_t length = value.As<SQLValueI::KCSTRING>().length();
        // The reply limit is in bytes and a character takes two, so a limit of 1000 bytes allows
        // 500 characters. With a maxLength of 200 the bound is 200, with 800 it is still 500, and
        // a maxLength of 0 sets no bound of its own.
        const std::size_t longestText = longestValue / sizeof(char16_t);
        const std::size_t longest =
            field.maxLength > 0 ? std::min(static_cast<std::size_t>(field.maxLength), longestText)
                                : longestText;
        if (length > longest) {
            Fail(kErrorBadParameter, "A text of " + std::to_string(length) +
                                         " characters does not fit the field " +
                                         field.name.AsUTF8() + " of " + field.owner->name.AsUTF8() +
                                         " (at most " + std::to_string(longest) + ")");
        }
    }
    if (value.GetKind() == SQLValueI::BLOB) {
        const std::size_t bytes = value.As<SQLValueI::BLOB>().Size();
        if (bytes > longestValue) {
            Fail(kErrorBadParameter, "A value of " + std::to_string(bytes) +
                                         " bytes does not fit the field " + field.name.AsUTF8() +
                                         " of " + field.owner->name.AsUTF8() + " (at most " +
                                         std::to_string(longestValue) + ")");
        }
    }
    // An enum type that lists no values takes any, since there is nothing to compare with.
    if (!type.Has(kColumnEnum) || type.values.empty()) {
        return;
    }
    // The comparison is made on the cell, so one test serves all kinds that are stored as
    // integers. An enum value that is stored otherwise matches nothing and is refused below.
    const Cell cell = CellOf(value);
    const auto* number = std::get_if<std::int64_t>(&cell);
    if (number != nullptr &&
        std::any_of(type.values.begin(), type.values.end(),
                    [number](const EnumValue& known) { return *number == known.value; })) {
        return;
    }
    std::string listed;
    for (const EnumValue& known : type.values) {
        listed +=
            (listed.empty() ? "" : ", ") + std::to_string(known.value) + " " + known.text.AsUTF8();
    }
    Fail(kErrorBadParameter, "The value " + DescribeCell(cell) + " is none of the values of " +
                                 type.name.AsUTF8() + " (" + listed + "): the field " +
                                 field.name.AsUTF8() + " of " + field.owner->name.AsUTF8() +
                                 " does not take it");
}

// Turns a cell into the value that a field takes, or fails with a message naming the field, its
// class and the kind. The steps are ordered: null and empty references first, then the conversion,
// then RefuseUnfit, which needs a value already of the field's kind.
SQLValue FieldValueOf(const Field& field, const Cell& cell) {
    SQLValue value;
    const SQLValueI::Kind kind = field.type->kind;
    const auto* number = std::get_if<std::int64_t>(&cell);
    // In a reference field the integers 0 and -1 stand for no object and become null. In other
    // fields they stay ordinary numbers.
    if (IsNullCell(cell) ||
        (field.IsReference() && number != nullptr && (*number == 0 || *number == -1))) {
        value = SQLValue(kind);
        value.SetNull(true);
        return value;
    }
    // An unsigned 64-bit value is kept in a signed cell; one worked out
    // below 0 is no such value.
    const auto* real = std::get_if<double>(&cell);
    // The sign has to be tested before ValueOfCell runs, which would accept -1 for UINT64 and
    // return 18446744073709551615.
    const bool negative = (number != nullptr && *number < 0) || (real != nullptr && *real < 0);
    if ((kind == SQLValueI::UINT64 && negative) || !ValueOfCell(cell, kind, value)) {
        Fail(kErrorBadParameter, "The value " + DescribeCell(cell) + " does not fit the field " +
                                     field.name.AsUTF8() + " of " + field.owner->name.AsUTF8() +
                                     " (" + std::string(KindName(kind)) + ")");
    }
    RefuseUnfit(field, value);
    return value;
}

// Names the column type that suits what CellOf makes of the kind: the default covers BOOL, dates,
// times, durations and UINT64, which all become integer cells. A kind added to CellOf with another
// form needs its own case here.
const char* StorageType(SQLValueI::Kind kind) {
    switch (kind) {
        case SQLValueI::DOUBLE:
        case SQLValueI::KCDOUBLE:
            return "REAL";
        case SQLValueI::KCSTRING:
            return "TEXT";
        case SQLValueI::BLOB:
            return "BLOB";
        default:
            return "INTEGER";
    }
}

// Words a cell for error messages. Text is quoted but not escaped, so the result is no SQL
// literal, and a blob is described by its size alone to keep raw bytes out of the message.
std::string DescribeCell(const Cell& cell) {
    if (const auto* integer = std::get_if<std::int64_t>(&cell)) {
        return std::to_string(*integer);
    }
    if (const auto* real = std::get_if<double>(&cell)) {
        return KCString::FromDouble(*real).AsUTF8();
    }
    if (const auto* text = std::get_if<std::string>(&cell)) {
        return "'" + *text + "'";
    }
    if (const auto* bytes = std::get_if<Bytes>(&cell)) {
        return "a blob of " + std::to_string(bytes->size()) + " bytes";
    }
    return "null";
}

}  // namespace standin::store
