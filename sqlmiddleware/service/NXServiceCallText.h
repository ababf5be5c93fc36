// The statement texts of service calls, and the literals of argument values
// that service calls and signal requests share.
#ifndef SQLMIDDLEWARE_NXSERVICECALLTEXT_H_
#define SQLMIDDLEWARE_NXSERVICECALLTEXT_H_

#include "KCString.h"
#include "NXApiTypes.h"
#include "WinTypes.h"
#include "condition/NXTakenConditions.h"
#include "server/NXCatalogueRecords.h"

class NXConditionSqlWriter;

// The literal of one argument value declared of type `declared`: a scalar,
// or an array's elements (each of the array's type) in parentheses, joined
// by ", ".  The empty text for an array without elements and for a scalar
// that has no literal in the declared type.  A reference given as text is
// a condition on `className`, read by `session` (may be null).  A condition
// value is the native text, in a string literal, of the condition taken for
// it in `conditions`, in a text argument only.
KCString NXArgumentText(const SvcArgVal& value, NXFieldType declared, const KCString& className,
                        NXConditionSqlWriter* session, const NXTakenConditions& conditions);

// Whether the first `count` arguments hold something to send: false when
// one is of a type without a value of its own (see NXMemPool::HoldsValue),
// which the call then refuses; an array without elements sends nothing,
// whatever its type.
bool NXArgumentsHoldValues(const SvcArgVal* values, ULONG count);

// Whether `value` can go into an argument declared of type `declared`:
// false for a condition, or an array of them, that the argument cannot
// carry, which the call then refuses.  A condition goes as its native text
// in a text argument; a handle for which `conditions` took no condition
// goes nowhere.
bool NXArgumentFits(const SvcArgVal& value, NXFieldType declared,
                    const NXTakenConditions& conditions);

// The conditions that the values of one call name, taken over as the call
// begins, whether it is then sent or refused.
class NXArgumentConditions : public NXTakenConditions {
  public:
    NXArgumentConditions(const SvcArgVal* values, ULONG count);
};

// The call of `service` with `values` for its first `count` arguments:
// "CALL " ["NONBLOCKING "] "{:TrnName}.[" name "](" arguments
// ") OPTIONS PROGRESSION", each argument written as its name in a string
// literal, ": " and its value, separated by ", ".  An argument whose value
// has no text is left out.  `count` is at most the number of arguments
// the service declares.
KCString NXServiceCallText(const NXService& service, const SvcArgVal* values, ULONG count,
                           bool blocking, NXConditionSqlWriter* session,
                           const NXTakenConditions& conditions);

// The request for the return value of the server's call `serviceNumber`.
KCString NXReturnValueText(LONG serviceNumber);

// The request that stops the service call of `transaction` in `database`.
KCString NXKillServiceText(const KCString& database, const KCString& transaction);

#endif  // SQLMIDDLEWARE_NXSERVICECALLTEXT_H_
