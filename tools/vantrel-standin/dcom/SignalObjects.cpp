/*
 * Answers a client's requests on signal instances by running statements of the store in the
 * client's session. A SignalInstanceObject keeps just the instance's id and its signal's name; the
 * rest of its state is fetched from the store anew at each request, so changes made by other
 * sessions show. Read and Write carry single columns of the instance's row, while CallOnInstance
 * runs the calls that evaluate or delete it. CallWith turns a client's values into a signal call,
 * used both to create an instance and to replace its arguments, and ArgumentValue goes the other
 * way when arguments are fetched. The free functions at the end describe the schema's signals,
 * list the user's instances and create new ones.
 */
#include "SignalObjects.h"

#include "FaceRequests.h"
#include "FaceValues.h"
#include "KCDateTime.h"
#include "TransactionObjects.h"

namespace standin::dcom {

namespace {

// Gives one text per argument: the object number written as text when valueAsObjP is not 0, else
// the kept text. The order by paramSeq matters, since ServeGetArguments pairs row i with the
// signal's declared argument i.
constexpr char16_t kArguments[] =
    u"SELECT CASE WHEN valueAsObjP=0 THEN valueAsStr ELSE TO_CHAR(valueAsObjP, 0) END AS "
    u"valueAsStr FROM {'Root'}.SIGInstanceParam WHERE instanceP = :SignalID ORDER BY paramSeq";

// The signal's call with the values as its arguments: "[Signal](:Arg0,
// ...)"; the refusal in *refusal for a value the store cannot take.
std::optional<KCString> CallWith(const KCString& signal, const VS_FieldValueVector& values,
                                 std::vector<BoundParam>& params, Error* refusal) {
    // Two values for a signal S give "CALL [S](:Arg0, :Arg1)", and no values give "CALL [S]()".
    // Callers append their OPTIONS clause to this text.
    KCString text = KCString(u"CALL [") + signal + KCString(u"](");
    for (ULONG i = 0; i < values.count; ++i) {
        // The values travel as bound parameters, not inside the text. On a refusal params may
        // already hold the earlier values, so a caller must drop it along with the call.
        const std::optional<SQLValue> value = FromServerValue(values.data[i]);
        if (!value) {
            *refusal = UnfitValue(values.data[i].type);
            return std::nullopt;
        }
        // These names share one list with the parameter the caller put there first (SignalID or
        // Interval), so a caller's own name must not have the form of Arg and a number.
        const KCString name = KCString::FromUTF8("Arg" + std::to_string(i));
        text += KCString(i == 0 ? u":" : u", :") + name;
        params.push_back(BoundParam{name, *value});
    }
    return text + KCString(u")");
}

// An argument as the store keeps it, back in its declared type: a
// reference and a date-time as their numbers, an array as its text.
void ArgumentValue(const store::SignalArg* declared, const SQLValue& kept, _VS_FieldValue& out) {
    // Set to null before anything is looked at, so that every early return and every failed
    // conversion below leaves a valid null value.
    out = _VS_FieldValue{};
    out.type = VS_FT_NULL;
    if (declared == nullptr || declared->type == nullptr || kept.IsNull()) {
        return;
    }
    const KCString text = kept.AsString(nullptr);
    // Tested before the type's kind: the text of a whole array would not parse as one element of
    // that type.
    if (declared->isArray) {
        out.type = VS_FT_STRING;
        out.value.strVal = TaskText(text);
        return;
    }
    // Text that does not convert clears ok and the argument stays null; the rest of the request
    // goes on.
    bool ok = true;
    SQLValue value(declared->type->kind);
    if (declared->type->kind == SQLValueI::KCDATETIME) {
        const LONG seconds = text.AsLong(&ok);
        value = SQLValue(KCDateTime::FromRaw(seconds));
    } else if (declared->type->Has(kColumnFK)) {
        value = SQLValue::Of<SQLValueI::LONG>(text.AsLong(&ok));
    } else {
        ok = value.FromString(text, nullptr);
    }
    if (ok) {
        ToServerValue(value, *declared->type, out);
    }
}

}  // namespace

// The column's name is joined into the text because a name cannot be a bound parameter; callers
// pass literals. The row must match both the id and the signal's name, and *value is left
// untouched unless exactly one row comes back.
HRESULT SignalInstanceObject::Read(const char16_t* column, SQLValue* value) const {
    const StoreResult read = session_->Run(
        KCString(u"SELECT ") + KCString(column) +
            KCString(u" FROM {'Root'}.SIGInstance WHERE id = :SignalID AND signalName = :Signal"),
        {Number(u"SignalID", id_), Text(u"Signal", signal_)});
    if (read.Failed()) {
        return ResultOf(read.error);
    }
    if (read.rows.size() != 1 || read.rows[0].empty()) {
        return session_->Answer(store::NoSignalInstance(id_, signal_));
    }
    *value = read.rows[0][0];
    return S_OK;
}

// The instances lie in Root, which takes changes only through a
// transaction of its own.
HRESULT SignalInstanceObject::Write(const char16_t* column, SQLValue value) const {
    // Read here for its check, not its value: an instance that is gone, or whose id now belongs to
    // another signal, is refused before the update, which itself matches on the id alone.
    SQLValue current;
    const HRESULT found = Read(column, &current);
    if (FAILED(found)) {
        return found;
    }
    return ResultOf(session_
                        ->Run(KCString(u"BEGIN TRAN UNDER 'Root'; UPDATE SIGInstance SET ") +
                                  KCString(column) +
                                  KCString(u" = :Value WHERE id = :SignalID; COMMIT;"),
                              {Number(u"SignalID", id_), BoundParam{u"Value", std::move(value)}})
                        .error);
}

// The text must name its parameters :SignalName and :SignalID, as those are the ones bound here.
// Unlike Write, it makes no check of its own first, so the answer for a missing instance is
// whatever the call reports.
HRESULT SignalInstanceObject::CallOnInstance(const char16_t* text) const {
    return ResultOf(
        session_->Run(KCString(text), {Text(u"SignalName", signal_), Number(u"SignalID", id_)})
            .error);
}

// Answered from the object itself without asking the store, so it succeeds even after the instance
// is gone; ServeGetName does the same.
HRESULT SignalInstanceObject::ServeGetId(LONG* id) {
    if (id == nullptr) {
        return E_POINTER;
    }
    *id = id_;
    return S_OK;
}

HRESULT SignalInstanceObject::ServeGetName(OLECHAR** name) {
    if (name == nullptr) {
        return E_POINTER;
    }
    *name = TaskText(signal_);
    return S_OK;
}

HRESULT SignalInstanceObject::ServeGetCheckInterval(LONG* interval) {
    if (interval == nullptr) {
        return E_POINTER;
    }
    SQLValue value;
    const HRESULT read = Read(u"timeInterval", &value);
    if (SUCCEEDED(read)) {
        *interval = WordOf(value);
    }
    return read;
}

// Zero is accepted; a negative interval is refused before the store is asked, by the same rule as
// in CreateSignalInstance.
HRESULT SignalInstanceObject::ServeSetCheckInterval(LONG interval) {
    if (interval < 0) {
        return session_->Answer(NegativeInterval(interval));
    }
    return Write(u"timeInterval", SQLValue::Of<SQLValueI::LONG>(interval));
}

// The transaction's name comes from the instance's row, and each call makes a new
// TransactionObject for it in this object's session.
HRESULT SignalInstanceObject::ServeGetTransaction(IKvsTransaction** transaction, OLECHAR** name) {
    if (transaction == nullptr || name == nullptr) {
        return E_POINTER;
    }
    SQLValue where;
    const HRESULT read = Read(u"trnName", &where);
    if (FAILED(read)) {
        return read;
    }
    const KCString trnName = where.AsString(nullptr);
    *name = TaskText(trnName);
    return HandOut(new TransactionObject(SharedContext(), session_, trnName), transaction);
}

HRESULT SignalInstanceObject::ServeGetSendEvent(BYTE* sendEvent) {
    if (sendEvent == nullptr) {
        return E_POINTER;
    }
    SQLValue value;
    const HRESULT read = Read(u"sendEventOnRaise", &value);
    if (SUCCEEDED(read)) {
        *sendEvent = WordOf(value) != 0 ? 1 : 0;
    }
    return read;
}

// Any nonzero byte is kept as true, so a flag set as 2 is read back as 1.
HRESULT SignalInstanceObject::ServeSetSendEvent(BYTE sendEvent) {
    return Write(u"sendEventOnRaise", SQLValue(sendEvent != 0));
}

HRESULT SignalInstanceObject::ServeGetArguments(VS_FieldValueVector* arguments) {
    if (arguments == nullptr) {
        return E_POINTER;
    }
    SQLValue name;
    // The name read is not used; the read proves that the instance exists. Without it, a missing
    // instance would give no argument rows and look like a signal called without arguments.
    HRESULT result = Read(u"signalName", &name);
    const StoreResult read = SUCCEEDED(result)
                                 ? session_->Run(KCString(kArguments), {Number(u"SignalID", id_)})
                                 : StoreResult{};
    // The result of Read is looked at first, because after its failure the second read is an empty
    // placeholder that never ran.
    if (FAILED(result) || read.Failed()) {
        return FAILED(result) ? result : ResultOf(read.error);
    }
    const store::Signal* signal = Context().GetSchema().FindSignal(signal_);
    arguments->count = static_cast<ULONG>(read.rows.size());
    arguments->data = TaskArray<_VS_FieldValue>(read.rows.size());
    for (std::size_t i = 0; i < read.rows.size(); ++i) {
        // Rows beyond the declared arguments come back as nulls: with three rows and two declared
        // arguments the count is 3 and the third value is null. All are null when the schema does
        // not know the signal.
        const store::SignalArg* declared =
            signal != nullptr && i < signal->args.size() ? &signal->args[i] : nullptr;
        ArgumentValue(declared, read.rows[i].empty() ? SQLValue() : read.rows[i][0],
                      arguments->data[i]);
    }
    return S_OK;
}

HRESULT SignalInstanceObject::ServeSetArguments(const VS_FieldValueVector* arguments) {
    if (!Readable(arguments)) {
        return E_INVALIDARG;
    }
    Error refusal;
    std::vector<BoundParam> params{Number(u"SignalID", id_)};
    const std::optional<KCString> call = CallWith(signal_, *arguments, params, &refusal);
    if (!call) {
        return session_->Answer(refusal);
    }
    // The same form of call that creates an instance, but with the SignalID option naming this
    // one. Two values give "CALL [S](:Arg0, :Arg1) OPTIONS SignalID: :SignalID" with three bound
    // parameters.
    return ResultOf(
        session_->Run(*call + KCString(u" OPTIONS SignalID: :SignalID"), std::move(params)).error);
}

HRESULT SignalInstanceObject::ServeEvaluateNow() {
    return CallOnInstance(
        u"CALL EvaluateSignalInstanceNow( SignalName: :SignalName, SignalID: :SignalID )");
}

HRESULT SignalInstanceObject::ServeSuspend() {
    return Write(u"isSuspended", SQLValue(true));
}

HRESULT SignalInstanceObject::ServeResume() {
    return Write(u"isSuspended", SQLValue(false));
}

HRESULT SignalInstanceObject::ServeIsSuspended() {
    SQLValue value;
    const HRESULT read = Read(u"isSuspended", &value);
    // The answer is the result code itself: S_OK for yes, S_FALSE for no. Both count as success,
    // so a caller must compare with S_OK and not just test SUCCEEDED. ServeHasRaised answers in
    // the same way.
    return FAILED(read) ? read : WordOf(value) != 0 ? S_OK : S_FALSE;
}

HRESULT SignalInstanceObject::ServeHasRaised() {
    SQLValue value;
    const HRESULT read = Read(u"hasBeenRaised", &value);
    return FAILED(read) ? read : WordOf(value) != 0 ? S_OK : S_FALSE;
}

HRESULT SignalInstanceObject::ServeDelete() {
    return CallOnInstance(
        u"CALL DeleteSignalInstance( SignalName: :SignalName, SignalID: :SignalID )");
}

// Works from the schema alone, without a session or a statement. The arguments keep their declared
// order, which is also the order in which values are given to a signal call.
HRESULT FillSignalInfos(const store::Schema& schema, VS_SignalInfoVector* signals) {
    if (signals == nullptr) {
        return E_POINTER;
    }
    signals->count = static_cast<ULONG>(schema.signals.size());
    signals->data = TaskArray<VS_SignalInfo>(schema.signals.size());
    for (std::size_t i = 0; i < schema.signals.size(); ++i) {
        const store::Signal& signal = schema.signals[i];
        VS_SignalInfo& info = signals->data[i];
        info.name = TaskText(signal.name);
        info.args.count = static_cast<ULONG>(signal.args.size());
        info.args.data = TaskArray<VS_SignalArg>(signal.args.size());
        for (std::size_t a = 0; a < signal.args.size(); ++a) {
            info.args.data[a].name = TaskText(signal.args[a].name);
            // An argument may lack a type in the schema; it is then reported as VS_FT_NONE, since
            // there is no type to map.
            info.args.data[a].type =
                signal.args[a].type != nullptr ? ServerTypeOf(*signal.args[a].type) : VS_FT_NONE;
        }
    }
    return S_OK;
}

HRESULT ListSignalInstances(const std::shared_ptr<FaceContext>& context,
                            const std::shared_ptr<FaceSession>& session, ULONG* count,
                            IKvsSignalInstance*** instances) {
    if (count == nullptr || instances == nullptr) {
        return E_POINTER;
    }
    // Selects by user and not by session, so instances the user made in other sessions are listed
    // too. No rows is a success with a count of 0; on a failure the outputs are left as they were.
    const StoreResult listed = session->Run(
        KCString(u"SELECT id, signalName FROM {'Root'}.SIGInstance WHERE userName = :UserName "
                 u"ORDER BY id"),
        {Text(u"UserName", session->User())});
    if (listed.Failed()) {
        return ResultOf(listed.error);
    }
    *count = static_cast<ULONG>(listed.rows.size());
    *instances = TaskArray<IKvsSignalInstance*>(listed.rows.size());
    for (std::size_t i = 0; i < listed.rows.size(); ++i) {
        (*instances)[i] = new SignalInstanceObject(context, session, WordOf(listed.rows[i][0]),
                                                   listed.rows[i][1].AsString(nullptr));
    }
    return S_OK;
}

HRESULT CreateSignalInstance(const std::shared_ptr<FaceContext>& context,
                             const std::shared_ptr<FaceSession>& session, LPCOLESTR signal,
                             const VS_FieldValueVector* arguments, LONG interval,
                             IKvsSignalInstance** instance) {
    if (instance == nullptr) {
        return E_POINTER;
    }
    *instance = nullptr;
    // From here on the schema's own spelling of the name is used, for the call and for the new
    // object, instead of the client's text.
    const store::Signal* known = context->GetSchema().FindSignal(KCString(signal));
    if (known == nullptr) {
        return session->Answer(store::UnknownSignal(KCString(signal)));
    }
    // A null vector is allowed and stands for no arguments, unlike one that is present but
    // unreadable.
    if (arguments != nullptr && !Readable(arguments)) {
        return E_INVALIDARG;
    }
    if (interval < 0) {
        return session->Answer(NegativeInterval(interval));
    }
    Error refusal;
    std::vector<BoundParam> params{Number(u"Interval", interval)};
    const VS_FieldValueVector none{0, nullptr};
    const std::optional<KCString> call =
        CallWith(known->name, arguments != nullptr ? *arguments : none, params, &refusal);
    if (!call) {
        return session->Answer(refusal);
    }
    const StoreResult made = session->Run(
        *call + KCString(u" OPTIONS SignalCheckInterval: :Interval"), std::move(params));
    if (made.Failed()) {
        return ResultOf(made.error);
    }
    // The call must answer one row whose first column is the new instance's id; without it there
    // is nothing to build the object on, even though the call itself succeeded.
    if (made.rows.size() != 1 || made.rows[0].empty()) {
        return E_UNEXPECTED;
    }
    return HandOut(new SignalInstanceObject(context, session, WordOf(made.rows[0][0]), known->name),
                   instance);
}

}  // namespace standin::dcom
