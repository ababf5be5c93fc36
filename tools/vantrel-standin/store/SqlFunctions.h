// The functions the translated SQL calls that SQLite has not: a LIKE that
// compares letter case as it stands (the dialect's BINCMP), an enumeration
// value's text, a duration as text, and the depth of a class in its
// hierarchy; the check of a value an UPDATE works out for a field; and the
// refusal that the store's triggers raise when a write would give a unique
// index's values to a second object.
#ifndef TOOLS_VANTREL_STANDIN_STORE_SQLFUNCTIONS_H_
#define TOOLS_VANTREL_STANDIN_STORE_SQLFUNCTIONS_H_

#include "Schema.h"

struct sqlite3;

namespace standin::store {

// standin_like(text, pattern), standin_enum_text(type number, value),
// standin_duration_text(value, format, value kind), standin_class_depth(class
// id), standin_field_value(value, class id, field position),
// standin_unique_taken(class id, index position, id, class id, whether
// the object exists, holder's id, holder's class id, values...).
void RegisterSqlFunctions(sqlite3* db, const Schema& schema);

}  // namespace standin::store

#endif  // TOOLS_VANTREL_STANDIN_STORE_SQLFUNCTIONS_H_
