// Whether the values a call gives can be sent at all.
#ifndef SQLMIDDLEWARE_NXCONDITIONVALUES_H_
#define SQLMIDDLEWARE_NXCONDITIONVALUES_H_

#include "NXApiTypes.h"
#include "WinTypes.h"
#include "core/NXMemPool.h"

// Whether each of `values` (records with a `type` and a `value`) holds a
// value the server can be given: a type with a value of its own.  Type 17,
// which asks for a value back in the type it has, gives none to write, and
// would store a null the caller never gave.  The handles of conditions are
// checked where they are taken over (NXTakenConditions).
template <class Field>
bool NXValuesCanBeSent(const Field* values, ULONG count) {
    for (ULONG i = 0; i < count; ++i) {
        if (!NXMemPool::HoldsValue(values[i].type) || values[i].type == NXFT_ANY) {
            return false;
        }
    }
    return true;
}

#endif  // SQLMIDDLEWARE_NXCONDITIONVALUES_H_
