// The condition that compares a field with a value, as a client makes it
// from a field name, an operator and a value (NXMakeNewCondition).
#ifndef SQLMIDDLEWARE_NXFIELDCOMPARISON_H_
#define SQLMIDDLEWARE_NXFIELDCOMPARISON_H_

#include "KCSmartPtr.h"
#include "KCString.h"
#include "NXApiTypes.h"
#include "condition/NXCExpr.h"

// The tree of `field` `op` `value`; null when it is refused.
//
// `field` is a name or a dotted chain of names made of letters only
// ("Order.Customer.Name"); any other text ("Name1", "[Order].Total",
// "Lines.Count()") is read as a condition text, whose tree, of whatever
// kind, is the left side, and which must parse.
//
// `against` says what the value is: CMPA_VALUE a constant of the value's
// own type; CMPA_REGEXP a pattern (CD_EQUAL and CD_NOT_EQUAL become a
// pattern match and its negation, the other operators compare with the
// text); CMPA_FIELD the name of another field, read as `field` is (a
// text that does not parse makes no condition).  Both of the latter need a
// string value.
//
// Refused: an empty field name, an operator outside CD_LESS to CD_GREATER,
// no value, a compare-against outside the three, and a value type that
// makes no constant (none, condition, null, link, blob, any, date, time).
KCSmartPtr<NXCExpr> NXMakeFieldComparison(const KCString& field, NXConditionOperators op,
                                          const RecordField* value, NXCompareAgainst against);

#endif  // SQLMIDDLEWARE_NXFIELDCOMPARISON_H_
