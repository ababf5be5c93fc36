#include "condition/ConditionRowCalls.h"

#include "NXApi.h"
#include "NXCallLog.h"
#include "core/CvtOut.h"

NXCONDITION_HDLS* ComRowCall<NXRow::NXMakeNewCondition>::Call(TempMemoryPool&, const NXChar* field,
                                                              NXConditionOperators op,
                                                              const RecordField* value,
                                                              NXCompareAgainst against) {
    // No condition, rather than one that compares nothing with nothing: no
    // field, no value, or a way of comparing that does not exist.
    if (field == nullptr || field[0] == 0 || value == nullptr || against < CMPA_VALUE ||
        against > CMPA_FIELD) {
        return nullptr;
    }
    RecordField taken = *value;
    ComInText text(taken.type == NXFT_STRING ? taken.value.text : nullptr);
    if (taken.type == NXFT_STRING) {
        taken.value.text = text.get();
    }
    KCSmartPtr<APICondition> made = APICondition::GetNew();
    if (!made->SetCurrentCondition(KCString(field), op, taken, against)) {
        made->FreeHandle();
        return nullptr;
    }
    return made->GetHandle();
}

NXCONDITION_HDLS* ComRowCall<NXRow::NXMakeNewConditionFromString>::Call(TempMemoryPool&,
                                                                        const NXChar* text) {
    KCSmartPtr<APICondition> made = APICondition::GetNew();
    if (made->SetCurrentConditionFromString(KCString(text)) != 0) {
        made->FreeHandle();
        return nullptr;
    }
    return made->GetHandle();
}

template <bool isAnd>
NXCONDITION_HDLS* ComLinkCall<isAnd>::Call(TempMemoryPool&, APICondition& first, NXCONDITION_HDLS*,
                                           NXCONDITION_HDLS* second) {
    KCSmartPtr<APICondition> other = APICondition::GetAPIObject(second);
    if (!other || other.get() == &first) {
        return nullptr;
    }
    KCSmartPtr<APICondition> linked = isAnd ? first.LinkADD(other) : first.LinkOR(other);
    if (!linked) {
        return nullptr;
    }
    // With a call log the caller gets a copy, whose own handle the log
    // follows, and the linked condition stays as it is.
    return NXCallLogOn() ? linked->Clone()->GetHandle() : linked->GetHandle();
}

template struct ComLinkCall<true>;
template struct ComLinkCall<false>;

template <int native>
const NXChar* ComConditionTextCall<native>::Call(TempMemoryPool& pool, APICondition& condition,
                                                 NXCONDITION_HDLS*) {
    // A copy of the row's own, so that no later text changes or frees it.
    return CvtOut_CSTR(pool, condition.GetConditionAsString(native, nullptr).c_str(), true);
}

template struct ComConditionTextCall<0>;
template struct ComConditionTextCall<1>;

NXCONDITION_HDLS* ComRowCall<NXRow::NXCloneCondition>::Call(TempMemoryPool&,
                                                            APICondition& condition,
                                                            NXCONDITION_HDLS*) {
    return condition.Clone()->GetHandle();
}

void ComRowCall<NXRow::NXReleaseCondition>::Call(TempMemoryPool&, APICondition& condition,
                                                 NXCONDITION_HDLS*) {
    condition.FreeHandle();
}

const NXChar* ComRowCall<NXRow::NXMakeContainsFieldFromCondition>::Call(TempMemoryPool& pool,
                                                                        APICondition& condition,
                                                                        const NXChar* field,
                                                                        NXCONDITION_HDLS*) {
    // No field contains anything: ".Contains(...)", or the condition's own
    // text in its place, tests something else than the caller asked for, and
    // the SQL road refuses it as well.
    if (field == nullptr || field[0] == 0) {
        return nullptr;
    }
    return CvtOut_CSTR(pool, condition.GetConditionAsString(2, field).c_str(), true);
}

NXCONDITION_HDLS* ComRowCall<NXRow::NXMakeContainsFieldAsCondition>::Call(
    TempMemoryPool& pool, const NXChar* field, NXCONDITION_HDLS* contains, int negate) {
    // The entry point takes the field name in the API's string form again.
    const NXChar* given = field != nullptr ? CvtOut_CSTR(pool, field, false) : nullptr;
    const NXChar* text = NXMakeContainsFieldFromCondition(given, contains);
    if (text == nullptr) {
        return nullptr;
    }
    RecordField truth{};
    truth.type = NXFT_BOOL;
    truth.value.boolValue = negate == 0 ? 1 : 0;
    return NXMakeNewCondition(text, CD_EQUAL, &truth, CMPA_VALUE);
}
