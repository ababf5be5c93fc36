// Cell: one value as SQLite stores it (null, integer, real, text or blob),
// and the conversions between cells and the SQL values of the wire.
//
// How each value kind is stored: BOOL as 0 or 1; the integer kinds, the
// dates, times and date-times (their 32-bit raw value) and KCDURATION as
// integers; KCDATETIMEEX as its date half times 2^32 plus its time half;
// KCDURATIONEX as its raw 64-bit value; DOUBLE and KCDOUBLE as reals;
// KCSTRING as UTF-8 text (the null string as null); BLOB as a blob.  A null
// value of any kind is null.
#ifndef TOOLS_VANTREL_STANDIN_STORE_CELL_H_
#define TOOLS_VANTREL_STANDIN_STORE_CELL_H_

#include <cstdint>
#include <string>
#include <variant>
#include <vector>

#include "KCString.h"
#include "SQLValue.h"

struct sqlite3_stmt;
struct sqlite3_value;

namespace standin::store {

struct Field;

using Bytes = std::vector<unsigned char>;
using Cell = std::variant<std::monostate, std::int64_t, double, std::string, Bytes>;

inline bool IsNullCell(const Cell& cell) {
    return std::holds_alternative<std::monostate>(cell);
}

Cell CellOf(const SQLValueI& value);
Cell CellOf(sqlite3_value* value);
Cell ColumnCell(sqlite3_stmt* statement, int column);
// Parameter `index` (from 1) of the statement.
void BindCell(sqlite3_stmt* statement, int index, const Cell& cell);

// The cell as a value of `kind`; false when it is no value of that kind (a
// text that does not read as a number, an integer out of the kind's range).
bool ValueOfCell(const Cell& cell, SQLValueI::Kind kind, SQLValue& value);
// Column `column` of the statement's row as a value of `kind`, into `value`
// (which keeps its storage when it holds that kind already); false as for
// ValueOfCell.  The way rows are read by the thousand.
bool ReadColumn(sqlite3_stmt* statement, int column, SQLValueI::Kind kind, SQLValue& value);
// A value converted to another kind, as a parameter is for the field it is
// written to; false when it does not fit: a fraction for a whole number, a
// number outside the kind's range (a negative one for an unsigned kind).
bool ConvertValue(const SQLValueI& from, SQLValueI::Kind kind, SQLValue& to);

// Whether values of the kind are whole numbers (not Booleans).
bool IsIntegerKind(SQLValueI::Kind kind);

// Refuses (StoreFailure, 9013) a value of the field's kind that the field
// still cannot hold, which would otherwise be kept as it is: a text longer
// than the field's maximum length, a text or blob longer than one reply
// carries back (ReplyLimits), a number that is none of an enumeration's
// values.
void RefuseUnfit(const Field& field, const SQLValue& value);

// The value that `cell` gives the field, of the field's kind, as a bound
// parameter is held to it; a number that stands for no object (0 or -1) is
// a reference's null.  Refuses (StoreFailure, 9013) a value that is no
// value of the kind (a fraction for a whole number, a number beyond the
// kind's range or below 0 for an unsigned kind, a text that reads as none)
// and one that RefuseUnfit refuses.
SQLValue FieldValueOf(const Field& field, const Cell& cell);

// The SQLite column type that holds values of the kind.
const char* StorageType(SQLValueI::Kind kind);
// The cell as a text for messages.
std::string DescribeCell(const Cell& cell);

}  // namespace standin::store

#endif  // TOOLS_VANTREL_STANDIN_STORE_CELL_H_
