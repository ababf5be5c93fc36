// NXResultColumn: one column of a result, found once by name or position and
// read at each row in whatever kind the server sends it.
#ifndef SQLMIDDLEWARE_NXRESULTCOLUMN_H_
#define SQLMIDDLEWARE_NXRESULTCOLUMN_H_

#include <cstddef>
#include <initializer_list>

#include "KCString.h"
#include "KCValues.h"
#include "SQLClient.h"
#include "WinTypes.h"

class NXResultColumn {
  public:
    // The column of that name, letter case aside.
    NXResultColumn(const SQLCursorI& cursor, const KCString& name);
    // The column at `position`, counted from 0.
    NXResultColumn(const SQLCursorI& cursor, std::size_t position);

    // Whether the result has the column.  A column that is not found reads
    // as a null value.
    bool Found() const { return column_ != nullptr; }

    // The current row's value.  A null value reads as the empty text, 0 or
    // false.
    KCString Text() const;
    LONG Long() const;
    ULONG ULong() const;
    bool Bool() const;
    // A date-time (either width) as the 32-bit date-time that the API's
    // records carry: a date-time-ex is converted in `zone`; a null value
    // gives the smallest date-time.
    KCDateTime DateTime(const KCTimeZone& zone) const;

  private:
    const SQLValueI* Value() const;

    const SQLColumnI* column_;
};

// Whether the result has every one of `columns`.
bool NXAllFound(std::initializer_list<const NXResultColumn*> columns);

#endif  // SQLMIDDLEWARE_NXRESULTCOLUMN_H_
