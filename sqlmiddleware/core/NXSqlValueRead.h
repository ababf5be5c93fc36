// Reading an SQL value as the number or text it holds, whatever its kind: for
// values whose kind the server chooses.
#ifndef SQLMIDDLEWARE_NXSQLVALUEREAD_H_
#define SQLMIDDLEWARE_NXSQLVALUEREAD_H_

#include <cstdint>

#include "KCString.h"
#include "KCValues.h"
#include "SQLValue.h"
#include "WinTypes.h"

namespace nxsqlvalue {

// The value as the type its kind holds; the kind must be K.
template <SQLValueI::Kind K>
const SQLKindTypeT<K>& Held(const SQLValueI& value) {
    return *static_cast<const SQLKindTypeT<K>*>(value.GetValueAddr());
}

// The 64 bits of a date-time-ex as an API record keeps them: the time half
// in the low word, the date half in the high word.
ULONGLONG DateTimeExBits(const KCDateTimeEx& value);
// The date-time-ex that an API record's 64 bits hold.
KCDateTimeEx DateTimeExFromBits(ULONGLONG bits);

// The value's bits as an integer: what a kind holding a number, a date, a
// time or a duration stores; a string's number; 0 for what holds none.
std::int64_t IntegerOf(const SQLValueI& value);

// A floating-point kind's value, a string's number, else IntegerOf.
double DoubleOf(const SQLValueI& value);

// A string's text, else the kind's text form.
KCString TextOf(const SQLValueI& value);

}  // namespace nxsqlvalue

#endif  // SQLMIDDLEWARE_NXSQLVALUEREAD_H_
