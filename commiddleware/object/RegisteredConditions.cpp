/*
 * Looks the handle up among the registered conditions on each call and keeps nothing between
 * calls, so an unknown handle is refused by NativeText and ignored by Release.
 */
#include "object/RegisteredConditions.h"

#include "condition/APICondition.h"

RegisteredConditions& RegisteredConditions::Instance() {
    static RegisteredConditions source;
    return source;
}

bool RegisteredConditions::NativeText(NXCONDITION_HDLS* condition, KCString& text) {
    KCSmartPtr<APICondition> found = APICondition::GetAPIObject(condition);
    if (!found) {
        return false;
    }
    text = found->GetKCCondition().ToString(true);
    return true;
}

void RegisteredConditions::Release(NXCONDITION_HDLS* condition) {
    if (KCSmartPtr<APICondition> found = APICondition::GetAPIObject(condition)) {
        found->FreeHandle();
    }
}
