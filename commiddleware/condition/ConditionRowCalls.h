// The condition rows: conditions made from a field, an operator and a
// value or from a text, linked, written as texts, copied and released.  No
// call reaches the server.
#ifndef COMMIDDLEWARE_CONDITION_CONDITIONROWCALLS_H_
#define COMMIDDLEWARE_CONDITION_CONDITIONROWCALLS_H_

#include "condition/APICondition.h"
#include "core/ComFrame.h"

COM_ROW_CALL(NXMakeNewCondition, void);
COM_ROW_CALL(NXMakeNewConditionFromString, void);

// The AND and the OR of two conditions.
template <bool isAnd>
struct ComLinkCall {
    using Object = APICondition;
    static NXCONDITION_HDLS* Call(TempMemoryPool&, APICondition& first, NXCONDITION_HDLS*,
                                  NXCONDITION_HDLS* second);
};

template <>
struct ComRowCall<NXRow::NXMakeANDConditions> : ComLinkCall<true> {};
template <>
struct ComRowCall<NXRow::NXMakeORConditions> : ComLinkCall<false> {};

// The condition-language (native 0) and the native (native 1) text.
template <int native>
struct ComConditionTextCall {
    using Object = APICondition;
    static const NXChar* Call(TempMemoryPool& pool, APICondition& condition, NXCONDITION_HDLS*);
};

template <>
struct ComRowCall<NXRow::NXGetConditionAsString> : ComConditionTextCall<0> {};
template <>
struct ComRowCall<NXRow::NXGetConditionAsNativeString> : ComConditionTextCall<1> {};

COM_ROW_CALL(NXCloneCondition, APICondition);
COM_ROW_CALL(NXReleaseCondition, APICondition);
COM_ROW_CALL(NXMakeContainsFieldFromCondition, APICondition);

// Made through the client API's own entry points, so that the call log
// shows the two calls it is made of.
COM_ROW_CALL(NXMakeContainsFieldAsCondition, void);

#endif  // COMMIDDLEWARE_CONDITION_CONDITIONROWCALLS_H_
