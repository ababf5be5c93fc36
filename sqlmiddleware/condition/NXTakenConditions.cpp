/*
 * Takes each condition handle over once and keeps its tree beside the handle value, which from
 * then on serves only as a search key. Take must come before Expression, which finds nothing for a
 * handle not yet taken.
 */
#include "condition/NXTakenConditions.h"

#include <algorithm>

#include "condition/NXCONDITIONImpl.h"

void NXTakenConditions::Take(NXCONDITION_HDLS* handle) {
    const auto sameHandle = [handle](const auto& taken) { return taken.first == handle; };
    // Must come before the real take: a handle given twice is already released the second time,
    // and would wrongly clear allHeld_.
    if (std::any_of(taken_.begin(), taken_.end(), sameHandle)) {
        return;
    }
    NXCONDITIONImpl::Given given = NXCONDITIONImpl::Take(handle);
    // Tests the tree and not the unheld flag, because a null handle gives neither, and it too must
    // count as not held.
    if (!given.expression) {
        allHeld_ = false;
        return;
    }
    taken_.emplace_back(handle, std::move(given.expression));
}

KCSmartPtr<NXCExpr> NXTakenConditions::Expression(NXCONDITION_HDLS* handle) const {
    for (const auto& [taken, expression] : taken_) {
        if (taken == handle) {
            return expression;
        }
    }
    return {};
}
