/*
 * Calls on a signal handle become requests to the server here, on two roads. Deletion, evaluation
 * and argument changes format a new call text each time and take no lock. The setters and readers
 * bind the instance's id into statements that the session keeps for all handles, so they hold its
 * statement lock from the first parameter to the last value read. The static helpers at the end
 * check arguments and build the call text for a change as well as for the session's creation of
 * instances; the check must run before the build.
 */
#include "signal/NXSIGNALImpl.h"

#include "NXArgumentRanges.h"
#include "core/NXSqlText.h"
#include "core/NXSqlValueRead.h"
#include "server/NXServerRequest.h"
#include "service/NXServiceCallText.h"
#include "session/NXSESSIONImpl.h"
#include "transaction/NXTRNHDLImpl.h"

namespace {

// A request's code when the server has no row of the instance.
constexpr LONG kNoInstance = NXRC_UNDEFINED_ERROR;

// The names of the update's parameters for one column.
struct UpdateParams {
    // Bound at each execution: true for the column that changes, false for the other two.
    const char16_t* set;
    const char16_t* value;
};

// The kind in which an argument of type `type` is read back: object
// references come as plain numbers.
SQLValueI::Kind ReadKind(const KCSmartPtr<NXType>& type) {
    // Must come first, since the kind is read through the pointer below.
    if (type == nullptr) {
        return SQLValueI::UNDEFINED;
    }
    return type->kind == SQLValueI::OBJECTP ? SQLValueI::LONG : type->kind;
}

// An argument's value from the server's text of it: date-times are kept as
// their number of seconds, everything else in the kind's text form.  A text
// that does not read gives a null value.
SQLValue ArgumentValue(SQLValueI::Kind kind, const KCString& text) {
    SQLValue value(kind);
    if (kind == SQLValueI::KCDATETIME) {
        // Tells a text of "0", which is kept as the raw number 0, from a text that is no number.
        bool ok = false;
        const LONG seconds = text.AsLong(&ok);
        if (ok) {
            value.As<SQLValueI::KCDATETIME>() = KCDateTime::FromRaw(seconds);
            return value;
        }
    } else if (value.FromString(text, nullptr)) {
        return value;
    }
    // Both branches end here when their reading failed, so whatever a failed read left in the
    // value does not count.
    value.SetNull(true);
    return value;
}

}  // namespace

// Sends nothing: `instanceId` must already name an instance on the server. The session is held by
// plain reference and so has to outlive the handle.
NXSIGNALImpl::NXSIGNALImpl(NXSESSIONImpl& session, NXSignal& signal, LONG instanceId)
    : NXAbstractImpl(kKind, &session),
      session_(session),
      signal_(&signal),
      instanceId_(instanceId) {}

// The children go while signal_ and the other members still exist; once a base destructor runs,
// those are already destroyed. The server is told nothing.
NXSIGNALImpl::~NXSIGNALImpl() {
    DeleteChildren();
}

// Answered from the definition without a request, so it works even when the instance is gone.
const NXChar* NXSIGNALImpl::NXGetSignalName(NXMemPool& pool) const {
    return pool.AllocString(signal_->name);
}

// `procedure` is a format with two %s, the signal's name first and the instance's id second;
// swapping them in a text would swap the values.
LONG NXSIGNALImpl::CallOnInstance(const char16_t* procedure) {
    // The name stands in the statement as a literal and needs quoting; the id is a plain number.
    const KCString call =
        NXFormatSql(procedure, {NXQuoteString(signal_->name), KCString::FromInt(instanceId_)});
    NXServerRequest request(session_.Connection(), session_);
    return request.Execute(call) ? NXRC_OK : request.FailureCode();
}

LONG NXSIGNALImpl::NXDeleteSignal() {
    return CallOnInstance(u"CALL DeleteSignalInstance( SignalName: %s, SignalID: %s )");
}

// The code of the call is dropped, so a caller cannot tell from here whether the evaluation ran.
void NXSIGNALImpl::NXEvaluateSignalNow() {
    CallOnInstance(u"CALL EvaluateSignalInstanceNow( SignalName: %s, SignalID: %s )");
}

LONG NXSIGNALImpl::UpdateInstance(InstanceColumn column, const SQLValue& value) {
    // Indexed by the value of InstanceColumn, so the order must be that of the enumerators:
    // kInterval is 2 and picks the Set_TimeInterval pair. A new column needs an entry at the same
    // place in both.
    static constexpr UpdateParams kColumns[] = {
        {u"Set_IsSuspended", u"Val_IsSuspended"},
        {u"Set_SendEventOnRaise", u"Val_SendEventOnRaise"},
        {u"Set_TimeInterval", u"Val_TimeInterval"},
    };
    // The one update statement serves every setter: its Set_ parameters say
    // which column this execution changes, and the Val_ parameters of the
    // others keep what they held.
    KCSemLock<KCCriticalSection> lock(session_.StatementLock());
    // Parameter values stay in this shared statement between executions. Without the lock another
    // handle could put its own id in between the binding and the execution.
    SQLStatementI& update = session_.Statement(NXSESSIONImpl::kUpdateSignalInstance);
    // Declared after the lock, so it is destroyed while the lock is still held.
    NXServerRequest request(session_.Connection(), session_);
    auto set = [&](const char16_t* name, const SQLValue& param) {
        SQLParamI* found = update.FindParam(KCString(name));
        return found != nullptr && request.SetValue(*found, param);
    };
    // The statement may still hold the id of the handle that used it last.
    bool ready = set(u"SignalID", SQLValue::Of<SQLValueI::LONG>(instanceId_));
    // For kSendEvent, which is 1, the passes bind Set_IsSuspended false, then Set_SendEventOnRaise
    // true with its value, then Set_TimeInterval false. The unchanged columns need their false
    // too, as an earlier execution may have left true there. The first binding that fails ends the
    // loop, and nothing is executed.
    for (std::size_t i = 0; ready && i < std::size(kColumns); ++i) {
        const bool changed = static_cast<std::size_t>(column) == i;
        ready =
            set(kColumns[i].set, SQLValue(changed)) && (!changed || set(kColumns[i].value, value));
    }
    if (!ready || !request.Execute(update)) {
        return request.FailureCode();
    }
    return NXRC_OK;
}

LONG NXSIGNALImpl::NXSuspendSignal(bool suspend) {
    return UpdateInstance(InstanceColumn::kSuspended, SQLValue(suspend));
}

LONG NXSIGNALImpl::NXSetSignalSendEvent(bool sendEvent) {
    return UpdateInstance(InstanceColumn::kSendEvent, SQLValue(sendEvent));
}

LONG NXSIGNALImpl::NXSetSignalCheckInterval(LONG interval) {
    // The session applies the same range test when it creates an instance; the two have to agree.
    if (!nxranges::IsCheckInterval(interval)) {
        return NXRC_INVALID_ARGUMENT;
    }
    return UpdateInstance(InstanceColumn::kInterval, SQLValue::Of<SQLValueI::LONG>(interval));
}

// After true the cursor is on the first row or, with no row, at its end, which the caller has to
// test before reading a value.
bool NXSIGNALImpl::QueryInstance(NXServerRequest& request, NXSESSIONImpl::PreparedStatement which) {
    SQLStatementI& select = session_.Statement(which);
    SQLParamI* id = select.FindParam(KCString(u"SignalID"));
    return id != nullptr && request.SetValue(*id, SQLValue::Of<SQLValueI::LONG>(instanceId_)) &&
           request.Query(select);
}

// A failed query, an unknown column, a null and a stored 0 all give 0; a missing row has a code of
// its own.
LONG NXSIGNALImpl::ReadInstance(const char16_t* name) {
    KCSemLock<KCCriticalSection> lock(session_.StatementLock());
    NXServerRequest request(session_.Connection(), session_);
    if (!QueryInstance(request, NXSESSIONImpl::kSelectSignalInstance)) {
        return 0;
    }
    // An instance that is gone has no row: a value read from none would be
    // whatever the column held last.
    if (request.End()) {
        return kNoInstance;
    }
    const SQLColumnI* column = request.Cursor().FindCol(KCString(name));
    if (column == nullptr || column->GetValue().IsNull()) {
        return 0;
    }
    return static_cast<LONG>(nxsqlvalue::IntegerOf(column->GetValue()));
}

int NXSIGNALImpl::NXIsSignalSuspended() {
    const LONG value = ReadInstance(u"isSuspended");
    // The missing row has to be tested first: its code is -2, which is not 0 and would otherwise
    // read as suspended. So -2 stays -2, 0 stays 0 and 5 becomes 1.
    return value == kNoInstance ? kNoInstance : value != 0 ? 1 : 0;
}

int NXSIGNALImpl::NXDoesSignalSendEvent() {
    const LONG value = ReadInstance(u"sendEventOnRaise");
    return value == kNoInstance ? kNoInstance : value != 0 ? 1 : 0;
}

int NXSIGNALImpl::NXIsSignalRaised() {
    const LONG value = ReadInstance(u"hasBeenRaised");
    return value == kNoInstance ? kNoInstance : value != 0 ? 1 : 0;
}

// Passes the number on unchanged, so 0 may be an interval of 0 or a failed read.
LONG NXSIGNALImpl::NXGetSignalCheckInterval() {
    return ReadInstance(u"timeInterval");
}

LONG NXSIGNALImpl::NXChangeSignalArguments(NXArray<SvcArgVal> args) {
    // Taken once, so that the check and the call text work with the same condition values.
    const NXArgumentConditions conditions(args.data, args.count);
    if (const LONG refused = RefusedArguments(*signal_, args, conditions); refused != NXRC_OK) {
        return refused;
    }
    // -1 leaves the interval out of the text: for id 7 it ends in " OPTIONS SignalID:7".
    const KCString call = BuildCallRequest(*signal_, args, conditions, -1, instanceId_);
    // Surplus values pass the check above and are stopped here.
    if (call.empty()) {
        return NXRC_UNDEFINED_ERROR;
    }
    NXServerRequest request(session_.Connection(), session_);
    return request.Execute(call) ? NXRC_OK : request.FailureCode();
}

// Rows and definitions are matched by position alone, so the select has to deliver the values in
// the order in which the signal declares its arguments.
NXOutArray<RecordField> NXSIGNALImpl::NXGetSignalArguments(NXMemPool& pool) {
    KCSemLock<KCCriticalSection> lock(session_.StatementLock());
    NXServerRequest request(session_.Connection(), session_);
    if (!QueryInstance(request, NXSESSIONImpl::kSelectSignalParams)) {
        return {};
    }
    const SQLColumnI* text = request.Cursor().FindCol(KCString(u"valueAsStr"));
    if (text == nullptr) {
        return {};
    }
    const NXSignal::ArgVector& definitions = signal_->args;
    // The declared count is the upper bound of the array. The session finds a signal with its
    // arguments downloaded before it makes a handle, so the list is complete here.
    const auto count = static_cast<ULONG>(definitions.size());
    auto* fields = pool.AllocArray<RecordField>(count);
    ULONG read = 0;
    while (!request.End()) {
        // More values than arguments: the server's rows are not this
        // signal's.
        if (read >= count) {
            return {};
        }
        const NXSignalArg& definition = *definitions[read];
        const SQLValue value =
            ArgumentValue(ReadKind(definition.type), nxsqlvalue::TextOf(text->GetValue()));
        pool.FillRecordFieldFromSQLValue(
            value, definition.type != nullptr ? definition.type->fieldType : NXFieldType{},
            fields[read]);
        ++read;
        // False means a failure, not the last row, which the loop's condition sees; a list cut
        // short is not delivered.
        if (!request.Next()) {
            return {};
        }
    }
    // No rows is a success with a null array and a count of 0.
    return {read > 0 ? fields : nullptr, read, NXRC_OK};
}

// Goes by the name, ignoring case, so "ROOT" matches as well.
bool NXSIGNALImpl::IsRootScenario(const NXTRNHDLImpl& transaction) {
    return transaction.Name().Compare(u"Root", KCString::kNoCase) == 0;
}

LONG NXSIGNALImpl::RefusedArguments(const NXSignal& signal, NXArray<SvcArgVal> args,
                                    const NXTakenConditions& conditions) {
    // Has to precede the loops, which index the array up to its count.
    if (args.data == nullptr && args.count > 0) {
        return NXRC_UNDEFINED_ERROR;
    }
    if (!NXArgumentsHoldValues(args.data, args.count)) {
        return NXRC_INVALID_ARGUMENT;
    }
    for (ULONG i = 0; i < args.count; ++i) {
        if (args.data[i].isArray != 0) {
            return NXRC_INVALID_ARGUMENT;
        }
    }
    // Stops at the shorter list: of three values for two declared arguments, two are checked here.
    for (ULONG i = 0; i < args.count && i < signal.args.size(); ++i) {
        const NXSignalArg& definition = *signal.args[i];
        if (!NXArgumentFits(args.data[i],
                            definition.type != nullptr ? definition.type->fieldType : NXFieldType{},
                            conditions)) {
            return NXRC_INVALID_ARGUMENT;
        }
    }
    return NXRC_OK;
}

// With the literals 5 and 8, interval 30 and id 0, a signal S gives "CALL [S](5, 8) OPTIONS
// SignalCheckInterval:30"; with interval -1 the text ends at the bracket.
KCString NXSIGNALImpl::BuildCallRequest(const NXSignal& signal, NXArray<SvcArgVal> args,
                                        const NXTakenConditions& conditions, LONG checkInterval,
                                        LONG instanceId) {
    // Values promised without an array to hold them are not read.
    const ULONG count = args.data != nullptr ? args.count : 0;
    // Keeps the index into the declared arguments in range below.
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
        const KCString argument =
            NXArgumentText(args.data[i], type, KCString(), nullptr, conditions);
        // The separator depends on `first` and not on the index: if the first literal is empty and
        // the second is 8, the list is "(8)" and not "(, 8)".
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
    // The two tests differ because 0 is an interval that can be sent, while an id of 0 stands for
    // no instance yet.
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
