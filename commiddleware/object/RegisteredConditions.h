// The conditions that values name, found among the registered condition
// handles: what the value conversions send for a condition value, and its
// release once the call that sent it is over.
#ifndef COMMIDDLEWARE_OBJECT_REGISTEREDCONDITIONS_H_
#define COMMIDDLEWARE_OBJECT_REGISTEREDCONDITIONS_H_

#include "object/ComValueConversion.h"

class RegisteredConditions final : public ComConditionSource {
  public:
    // The one source of the process; it holds no state.
    static RegisteredConditions& Instance();

    bool NativeText(NXCONDITION_HDLS* condition, KCString& text) override;
    void Release(NXCONDITION_HDLS* condition) override;
};

#endif  // COMMIDDLEWARE_OBJECT_REGISTEREDCONDITIONS_H_
