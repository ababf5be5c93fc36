/*
 * Builds the SQL that starts a service call, fetches its return value or kills it, along with the
 * argument literals inside. A value passes from NXServiceCallText through NXArgumentText to
 * Literal, which prints conditions itself and leaves the other types to
 * BuildSQLStrValFromFieldValue. On this path an empty text means that there is nothing to send, so
 * nothing here reports an error. The two checks, NXArgumentsHoldValues and NXArgumentFits,
 * therefore have to run before the text is built: a condition that does not fit would otherwise
 * just drop out of the call.
 */
#include "service/NXServiceCallText.h"

#include "core/NXMemPool.h"
#include "core/NXSqlText.h"

namespace {

// Whether a condition value can go into an argument of type `declared`:
// only a text carries the condition's native text.
bool ConditionFits(NXCONDITION_HDLS* handle, NXFieldType declared,
                   const NXTakenConditions& conditions) {
    // Literal dereferences the taken condition only after this test has held, so a handle for
    // which none was taken yields an empty text and not a null access.
    return declared == NXFT_STRING && conditions.Expression(handle);
}

KCString Literal(NXFieldType valueType, const FieldValue& value, NXFieldType declared,
                 const KCString& className, NXConditionSqlWriter* session,
                 const NXTakenConditions& conditions) {
    if (valueType == NXFT_CONDITION) {
        return ConditionFits(value.condition, declared, conditions)
                   ? NXQuoteString(conditions.Expression(value.condition)->PrintAsKC(true))
                   : KCString();
    }
    KCString text;
    NXMemPool::BuildSQLStrValFromFieldValue(valueType, &value, declared, className, session, text);
    return text;
}

}  // namespace

KCString NXArgumentText(const SvcArgVal& value, NXFieldType declared, const KCString& className,
                        NXConditionSqlWriter* session, const NXTakenConditions& conditions) {
    if (value.isArray == 0) {
        return Literal(value.scalar.type, value.scalar.value, declared, className, session,
                       conditions);
    }
    if (value.arrayValues == nullptr || value.arrayCount <= 0) {
        return KCString();
    }
    KCString text(u"(");
    // Elements whose literals are 1, 2 and 3 give "(1, 2, 3)".
    for (INT i = 0; i < value.arrayCount; ++i) {
        if (i != 0) {
            text += u", ";
        }
        text += Literal(value.arrayType, value.arrayValues[i], declared, className, session,
                        conditions);
    }
    text += u")";
    return text;
}

bool NXArgumentsHoldValues(const SvcArgVal* values, ULONG count) {
    for (ULONG i = 0; values != nullptr && i < count; ++i) {
        const SvcArgVal& value = values[i];
        // The array tests match those in NXArgumentText: what becomes an empty text there must
        // pass here, or an empty array of a valueless type would be refused.
        const bool holds = value.isArray == 0
                               ? NXMemPool::HoldsValue(value.scalar.type)
                               : value.arrayValues == nullptr || value.arrayCount <= 0 ||
                                     NXMemPool::HoldsValue(value.arrayType);
        if (!holds) {
            return false;
        }
    }
    return true;
}

bool NXArgumentFits(const SvcArgVal& value, NXFieldType declared,
                    const NXTakenConditions& conditions) {
    if (value.isArray == 0) {
        return value.scalar.type != NXFT_CONDITION ||
               ConditionFits(value.scalar.value.condition, declared, conditions);
    }
    if (value.arrayType != NXFT_CONDITION || value.arrayValues == nullptr) {
        return true;
    }
    // A count of zero or less skips the loop and fits, as such an array sends nothing.
    for (INT i = 0; i < value.arrayCount; ++i) {
        if (!ConditionFits(value.arrayValues[i].condition, declared, conditions)) {
            return false;
        }
    }
    return true;
}

NXArgumentConditions::NXArgumentConditions(const SvcArgVal* values, ULONG count) {
    for (ULONG i = 0; values != nullptr && i < count; ++i) {
        const SvcArgVal& value = values[i];
        if (value.isArray == 0) {
            TakeValues(&value.scalar, 1);
        } else if (value.arrayType == NXFT_CONDITION && value.arrayValues != nullptr) {
            // Array elements are bare values whose type stands once in arrayType, so that type has
            // to be tested before the condition member is read.
            for (INT j = 0; j < value.arrayCount; ++j) {
                Take(value.arrayValues[j].condition);
            }
        }
    }
}

KCString NXServiceCallText(const NXService& service, const SvcArgVal* values, ULONG count,
                           bool blocking, NXConditionSqlWriter* session,
                           const NXTakenConditions& conditions) {
    KCString text(blocking ? u"CALL " : u"CALL NONBLOCKING ");
    text += u"{:TrnName}.[";
    text += service.name;
    text += u"](";
    // The index cannot decide on the separator, because arguments may be left out: if the first of
    // three has no text, the second must still be written without a leading ", ".
    bool first = true;
    for (ULONG i = 0; i < count; ++i) {
        const NXServiceArg& arg = *service.args[i];
        // An argument without a type record counts as the zero value of NXFieldType.
        const NXFieldType declared = arg.type != nullptr ? arg.type->fieldType : NXFieldType{};
        const KCString value =
            NXArgumentText(values[i], declared, arg.className, session, conditions);
        if (value.empty()) {
            continue;
        }
        if (!first) {
            text += u", ";
        }
        text += NXQuoteString(arg.name);
        text += u": ";
        text += value;
        first = false;
    }
    // The parentheses are written even when no argument has a text, which gives "]() OPTIONS
    // PROGRESSION".
    text += u") OPTIONS PROGRESSION";
    return text;
}

KCString NXReturnValueText(LONG serviceNumber) {
    return NXFormatSql(u"CALL GetServiceReturnValue( ServiceNo: %s )",
                       {KCString::FromInt(serviceNumber)});
}

KCString NXKillServiceText(const KCString& database, const KCString& transaction) {
    return NXFormatSql(u"CALL KillService( DatabaseName: %s, TrnName: %s )",
                       {NXQuoteString(database), NXQuoteString(transaction)});
}
