#include "signal/NXSIGNALImpl.h"

#include "core/NXMemPool.h"
#include "server/NXServerRequest.h"
#include "session/NXSESSIONImpl.h"

namespace {

// What a literal of the request is made from: a value of `valueType` written
// into an argument of `declared` type.
KCString Literal(NXFieldType valueType, const FieldValue& value, NXFieldType declared) {
    KCString text;
    NXMemPool::BuildSQLStrValFromFieldValue(valueType, &value, declared, KCString(), nullptr, text);
    return text;
}

// The literal of one argument: a scalar, or an array's elements in
// parentheses; the empty text for an array without elements.
KCString ArgumentText(const SvcArgVal& arg, NXFieldType declared) {
    if (arg.isArray == 0) {
        return Literal(arg.scalar.type, arg.scalar.value, declared);
    }
    if (arg.arrayValues == nullptr || arg.arrayCount <= 0) {
        return KCString();
    }
    KCString text(u"(");
    for (INT i = 0; i < arg.arrayCount; ++i) {
        if (i != 0) {
            text += u", ";
        }
        text += Literal(arg.arrayType, arg.arrayValues[i], declared);
    }
    text += u")";
    return text;
}

}  // namespace

NXSIGNALImpl::NXSIGNALImpl(NXSESSIONImpl& session, NXSignal& signal, LONG instanceId)
    : NXAbstractImpl(kKind, &session),
      session_(session),
      signal_(&signal),
      instanceId_(instanceId) {}

NXSIGNALImpl::~NXSIGNALImpl() {
    DeleteChildren();
}

LONG NXSIGNALImpl::NXSuspendSignal(bool suspend) {
    // The one update statement serves every setter: its Set_ parameters say
    // which columns this execution changes.
    KCSemLock<KCCriticalSection> lock(session_.StatementLock());
    SQLStatementI& update = session_.Statement(NXSESSIONImpl::kUpdateSignalInstance);
    NXServerRequest request(session_.Connection(), session_);
    auto set = [&](const char16_t* name, const SQLValue& value) {
        SQLParamI* param = update.FindParam(KCString(name));
        return param != nullptr && request.SetValue(*param, value);
    };
    const bool ready =
        set(u"SignalID", SQLValue::Of<SQLValueI::LONG>(instanceId_)) &&
        set(u"Set_IsSuspended", SQLValue(true)) && set(u"Val_IsSuspended", SQLValue(suspend)) &&
        set(u"Set_SendEventOnRaise", SQLValue(false)) && set(u"Set_TimeInterval", SQLValue(false));
    if (!ready || !request.Execute(update)) {
        return request.FailureCode();
    }
    return NXRC_OK;
}

KCString NXSIGNALImpl::BuildCallRequest(const NXSignal& signal, NXArray<SvcArgVal> args,
                                        LONG checkInterval, LONG instanceId) {
    // Values promised without an array to hold them are not read.
    const ULONG count = args.data != nullptr ? args.count : 0;
    if (count > signal.args.size()) {
        return KCString();
    }
    KCString text(u"CALL [");
    text += signal.name;
    text += u"](";
    bool first = true;
    for (ULONG i = 0; i < count; ++i) {
        const NXSignalArg& definition = *signal.args[i];
        const NXFieldType type =
            definition.type != nullptr ? definition.type->fieldType : NXFieldType{};
        const KCString argument = ArgumentText(args.data[i], type);
        if (argument.empty()) {
            continue;
        }
        if (!first) {
            text += u", ";
        }
        text += argument;
        first = false;
    }
    text += u")";
    if (checkInterval >= 0 || instanceId != 0) {
        text += u" OPTIONS";
    }
    if (instanceId != 0) {
        text += u" SignalID:";
        text += KCString::FromInt(instanceId);
    }
    if (checkInterval >= 0) {
        text += u" SignalCheckInterval:";
        text += KCString::FromInt(checkInterval);
    }
    return text;
}
