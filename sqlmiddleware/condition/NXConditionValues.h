// The conditions among the values a call gives: whether the values can be
// sent at all, and using up the conditions of a call that did not send
// them, as one that sent them uses them up.
#ifndef SQLMIDDLEWARE_NXCONDITIONVALUES_H_
#define SQLMIDDLEWARE_NXCONDITIONVALUES_H_

#include <algorithm>

#include "NXApiTypes.h"
#include "WinTypes.h"
#include "condition/NXCONDITIONImpl.h"
#include "core/NXMemPool.h"

// Whether each of `values` (records with a `type` and a `value`) holds a
// value the server can be given: a type with a value of its own and, for a
// condition, a handle that holds one.  A condition no one made would be
// written as no object, and type 17, which asks for a value back in the
// type it has, gives none to write: either would store a null the caller
// never gave.
template <class Field>
bool NXValuesCanBeSent(const Field* values, ULONG count) {
    for (ULONG i = 0; i < count; ++i) {
        const Field& value = values[i];
        if (!NXMemPool::HoldsValue(value.type) || value.type == NXFT_ANY ||
            (value.type == NXFT_CONDITION &&
             NXAbstractImpl::Find<NXCONDITIONImpl>(value.value.condition) == nullptr)) {
            return false;
        }
    }
    return true;
}

// Releases the condition handles among `values`, each once however often
// it is given: a handle number, once released, may be issued again.
template <class Field>
void NXConsumeConditions(const Field* values, ULONG count) {
    for (ULONG i = 0; values != nullptr && i < count; ++i) {
        if (values[i].type != NXFT_CONDITION) {
            continue;
        }
        const auto sameHandle = [&](const Field& earlier) {
            return earlier.type == NXFT_CONDITION &&
                   earlier.value.condition == values[i].value.condition;
        };
        if (std::none_of(values, values + i, sameHandle)) {
            NXCONDITIONImpl::Consume(values[i].value.condition);
        }
    }
}

#endif  // SQLMIDDLEWARE_NXCONDITIONVALUES_H_
