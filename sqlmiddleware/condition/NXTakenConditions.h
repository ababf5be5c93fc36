// NXTakenConditions: the conditions one call takes over.
//
// A call given condition handles takes each over as it begins: the tree is
// read and the handle released in one step (NXCONDITIONImpl::Take), and
// the call works from the trees alone from then on.  A release by another
// thread while the call runs then meets no handle; it can neither turn a
// condition into none nor leave it out of what the call sends.
#ifndef SQLMIDDLEWARE_NXTAKENCONDITIONS_H_
#define SQLMIDDLEWARE_NXTAKENCONDITIONS_H_

#include <utility>
#include <vector>

#include "KCSmartPtr.h"
#include "NXApiTypes.h"
#include "WinTypes.h"
#include "condition/NXCExpr.h"

class NXTakenConditions {
  public:
    // Takes the condition behind `handle` over; a handle given again is
    // taken once, and finds the tree taken the first time.
    void Take(NXCONDITION_HDLS* handle);

    // Takes over the handle of each value of type NXFT_CONDITION among
    // `values` (records with a `type` and a `value`).
    template <class Field>
    void TakeValues(const Field* values, ULONG count) {
        for (ULONG i = 0; values != nullptr && i < count; ++i) {
            if (values[i].type == NXFT_CONDITION) {
                Take(values[i].value.condition);
            }
        }
    }

    // Whether every handle taken was a condition someone held: a null or
    // unheld handle given as a value stands for no object and no text.
    bool AllHeld() const { return allHeld_; }

    // The tree taken for `handle`; null for a handle not taken or not held.
    KCSmartPtr<NXCExpr> Expression(NXCONDITION_HDLS* handle) const;

  private:
    std::vector<std::pair<NXCONDITION_HDLS*, KCSmartPtr<NXCExpr>>> taken_;
    bool allHeld_ = true;
};

#endif  // SQLMIDDLEWARE_NXTAKENCONDITIONS_H_
