/*
 * Answers a client's calls on a session and on the stored objects it reads and writes. Questions
 * about classes, types and services are answered from the schema in the context; those about data
 * become statements that the FaceSession runs with bound parameters, and the rows are turned into
 * task memory for the caller. Refusals found here go through the session's Answer, while a failed
 * statement's error goes through ResultOf. Writes of one value or of many meet in WriteValues, and
 * a single read is a read of a list of one. The session's time zone can be changed between calls
 * and is used only under its mutex.
 */
#include "SessionObjects.h"

#include <algorithm>
#include <iterator>

#include "CatalogueObjects.h"
#include "FaceRequests.h"
#include "FaceValues.h"
#include "KCTimeZoneObsolete.h"
#include "ObjectRequests.h"
#include "Schema.h"
#include "SignalObjects.h"
#include "TransactionObjects.h"

namespace standin::dcom {

namespace {

constexpr char16_t kOpen[] = u"OPEN TRANSACTION :TrnName";
// ServeGetConnectedUsers reads these columns by position, 0 for the id to 3 for the host name, so
// their order must not change alone.
constexpr char16_t kSessions[] =
    u"SELECT id, scenarioName, userName, hostName FROM (CALL ListSessions( DatabaseName: :Name ))";

constexpr char16_t kCount[] = u".Count()";

// What a count of linked objects is read as.
const store::Type kLinkCount{0, KCString(u"Count"), SQLValueI::ULONG, 0, {}};

// The link of `cls` whose count `name` asks for ("orders.Count()"); null
// for any other name.
const store::LocalIndex* CountedLink(const store::Class& cls, const KCString& name) {
    const std::u16string_view text = name.view();
    // The ending has 8 characters, so "orders.Count()" with its 14 leaves 6 for "orders". The min
    // keeps a shorter name from wrapping the unsigned difference: it gives 0, as does ".Count()"
    // alone, and both are turned away below.
    const std::size_t linkLength = text.size() - std::min(text.size(), std::size(kCount) - 1);
    if (linkLength == 0 ||
        KCString(text.substr(linkLength)).Compare(kCount, KCString::kNoCase) != 0) {
        return nullptr;
    }
    // A name with the right ending but no such link in the class gives null as well, and the
    // caller then looks it up as a field.
    return cls.FindLink(KCString(text.substr(0, linkLength)));
}

}  // namespace

// ---- Time zone ------------------------------------------------------------------

std::optional<SessionZone> SessionZone::OfType(LONG type) {
    // Valid types run from 0 to kKinds - 1; the check comes before the number reaches GetTimeZone.
    if (type < 0 || type >= KCTimeZoneObsolete::kKinds) {
        return std::nullopt;
    }
    const KCTimeZone zone = KCTimeZoneObsolete::GetTimeZone(type);
    SessionZone kept;
    // Of the zone only its standard name and its bias are kept.
    kept.name_ = zone.GetStandardName();
    // The record's biases are the zone's, negated.
    kept.record_.bias = -zone.GetBias();
    return kept;
}

// Without a record the zone is that of type 0, which is dereferenced unchecked and so relies on
// kKinds being at least 1.
SessionZone SessionZone::OfRecord(const VS_TimeZoneInfo* record) {
    if (record == nullptr) {
        return *OfType(0);
    }
    SessionZone kept;
    kept.name_ = KCString(record->name);
    kept.record_ = *record;
    // The record's name pointer belongs to the caller and is not held on to; the name lives in
    // name_, and Fill sets a new pointer from it.
    kept.record_.name = nullptr;
    return kept;
}

LONG SessionZone::Type() const {
    // The bias is negated back into the zone's own sign, so a zone bias of -60, kept as 60, is
    // passed as -60 again. The remaining parts are passed empty or zero, so records that differ
    // only in them get the same type.
    return KCTimeZoneObsolete::GetType(
        KCTimeZone(KCTimeZoneInfo(-record_.bias, name_, KCSystemTime(), 0, KCString(),
                                  KCSystemTime(), 0, KCString()),
                   false));
}

void SessionZone::Fill(VS_TimeZoneInfo& out) const {
    // The whole record is copied first, as the copy would otherwise overwrite the name with the
    // null pointer kept in record_.
    out = record_;
    out.name = TaskText(name_);
}

// ---- Session -------------------------------------------------------------------

HRESULT SessionObject::ServeGetRootTransaction(IKvsTransaction** transaction, OLECHAR** name) {
    if (transaction == nullptr || name == nullptr) {
        return E_POINTER;
    }
    *name = TaskText(scenario_);
    // The root transaction bears the scenario's name, so that name is what its statements bind as
    // TrnName.
    return HandOut(new TransactionObject(SharedContext(), session_, scenario_), transaction);
}

// Another session's transaction is the session's to use once opened.
HRESULT SessionObject::ServeFindTransaction(LPCOLESTR name, IKvsTransaction** transaction) {
    if (transaction == nullptr) {
        return E_POINTER;
    }
    *transaction = nullptr;
    const KCString wanted(name);
    // The transaction is opened in the store before an object is made for it, so a name the store
    // refuses leaves the caller's pointer null.
    const StoreResult opened = session_->Run(kOpen, {Text(u"TrnName", wanted)});
    if (opened.Failed()) {
        return ResultOf(opened.error);
    }
    return HandOut(new TransactionObject(SharedContext(), session_, wanted), transaction);
}

HRESULT SessionObject::ServeSetLanguage(LPCOLESTR) {
    return S_OK;
}

HRESULT SessionObject::ServeGetConnectedUsers(BYTE includeSelf, VS_ConnectedUserVector* users) {
    if (users == nullptr) {
        return E_POINTER;
    }
    const StoreResult listed = session_->Run(kSessions, {Text(u"Name", session_->Database())});
    if (listed.Failed()) {
        return ResultOf(listed.error);
    }
    // These pointers lead into listed.rows, which must stay unchanged until the texts have been
    // copied out below. Rows are picked first because the array's size has to be known before it
    // is allocated.
    std::vector<const std::vector<SQLValue>*> connected;
    for (const auto& row : listed.rows) {
        const bool self = row[0].As<SQLValueI::ULONG>() == session_->Id();
        // The face's own sessions, which answer a database's questions,
        // have no user.
        if ((self && includeSelf == 0) || row[2].As<SQLValueI::KCSTRING>().empty() ||
            !store::SameName(row[1].As<SQLValueI::KCSTRING>(), scenario_)) {
            continue;
        }
        connected.push_back(&row);
    }
    users->count = static_cast<ULONG>(connected.size());
    users->data = TaskArray<VS_ConnectedUser>(connected.size());
    for (std::size_t i = 0; i < connected.size(); ++i) {
        users->data[i].userName = TaskText((*connected[i])[2].As<SQLValueI::KCSTRING>());
        users->data[i].hostName = TaskText((*connected[i])[3].As<SQLValueI::KCSTRING>());
    }
    return S_OK;
}

HRESULT SessionObject::ServeGetZoneType(LONG* zoneType) {
    if (zoneType == nullptr) {
        return E_POINTER;
    }
    std::lock_guard<std::mutex> guard(zoneMutex_);
    *zoneType = zone_.Type();
    return S_OK;
}

HRESULT SessionObject::ServeSetZoneType(LONG zoneType) {
    // The type is resolved before the lock is taken, and an unknown one is refused with the
    // session's zone left as it was.
    const std::optional<SessionZone> zone = SessionZone::OfType(zoneType);
    if (!zone) {
        return session_->Answer(UnknownZoneType(zoneType));
    }
    std::lock_guard<std::mutex> guard(zoneMutex_);
    zone_ = *zone;
    return S_OK;
}

HRESULT SessionObject::ServeGetTimeZone(VS_TimeZoneInfo* zone) {
    if (zone == nullptr) {
        return E_POINTER;
    }
    std::lock_guard<std::mutex> guard(zoneMutex_);
    // The lock covers the whole fill, so that name and bias come from the same zone even if
    // another call sets one meanwhile.
    zone_.Fill(*zone);
    return S_OK;
}

HRESULT SessionObject::ServeSubscribeToOperation(LPCOLESTR, LONG) {
    // This is refused rather than quietly accepted, so that a client does not wait for events that
    // never come.
    return session_->Answer(store::NotDone("tell of the runs of operations"));
}

HRESULT SessionObject::ServeFormatMessage(VS_ErrorInfo error, BYTE withCode, OLECHAR** text) {
    // Both forms share one body; the address of the by-value parameter is good for the length of
    // this call.
    return ServeFormatMessage2(&error, withCode, text);
}

HRESULT SessionObject::ServeFormatMessage2(const VS_ErrorInfo* error, BYTE, OLECHAR** text) {
    if (error == nullptr || text == nullptr) {
        return E_POINTER;
    }
    *text = TaskText(session_->MessageText(
        error->code, error->number,
        error->uniqueCode != nullptr ? KCString(error->uniqueCode) : KCString()));
    return S_OK;
}

HRESULT SessionObject::ServeSubscribeToClass(LPCOLESTR className, LONG mask, BYTE withSubclasses) {
    const store::Class* cls = ServedClass(Context().GetSchema(), className);
    if (cls == nullptr) {
        return session_->Answer(store::UnknownClass(KCString(className)));
    }
    // The class is checked first, so an unknown one is refused whether or not the session has
    // events. For a known class a session without them gets S_OK and nothing is recorded.
    if (session_->Events() != nullptr) {
        // The subscription is kept under the schema's name of the class, the same one that
        // Unsubscribe is given, however the caller wrote it.
        session_->Events()->Subscribe(cls->name, mask, withSubclasses != 0);
    }
    return S_OK;
}

HRESULT SessionObject::ServeUnsubscribeFromClass(LPCOLESTR className) {
    const store::Class* cls = ServedClass(Context().GetSchema(), className);
    if (cls == nullptr) {
        return session_->Answer(store::UnknownClass(KCString(className)));
    }
    if (session_->Events() != nullptr) {
        session_->Events()->Unsubscribe(cls->name);
    }
    return S_OK;
}

HRESULT SessionObject::ServePostMessage(LPCOLESTR user, LONG number,
                                        const VS_FieldValueVector* values) {
    // A null list is a message without values and is treated as this empty one.
    const VS_FieldValueVector none{0, nullptr};
    if (values != nullptr && !Readable(values)) {
        return E_INVALIDARG;
    }
    const VS_FieldValueVector& given = values != nullptr ? *values : none;
    FaceEvent message{number, {}};
    for (ULONG i = 0; i < given.count; ++i) {
        // Every value is converted before the message is posted, so one that does not fit means
        // that nothing is sent.
        const std::optional<SQLValue> value = FromServerValue(given.data[i]);
        if (!value) {
            return session_->Answer(UnfitValue(given.data[i].type));
        }
        // Message arguments are plain texts: a null value becomes an empty one, which keeps the
        // later arguments in their places.
        message.args.push_back(value->IsNull() ? KCString(u"") : value->AsString(nullptr));
    }
    Context().Events().Post(session_->Id(), KCString(user), message);
    return S_OK;
}

HRESULT SessionObject::ServeGetValueLists(VS_ValueListVector* lists) {
    if (lists == nullptr) {
        return E_POINTER;
    }
    // Only types marked as enumerations make a list; the others are passed over, and
    // ServeGetValueListText refuses their numbers in the same way.
    std::vector<const store::Type*> enums;
    for (const auto& type : Context().GetSchema().types) {
        if (type->Has(kColumnEnum)) {
            enums.push_back(type.get());
        }
    }
    lists->count = static_cast<ULONG>(enums.size());
    lists->data = TaskArray<VS_ValueList>(enums.size());
    for (std::size_t i = 0; i < enums.size(); ++i) {
        VS_ValueList& list = lists->data[i];
        list.listId = enums[i]->uniqueNo;
        list.values.count = static_cast<ULONG>(enums[i]->values.size());
        // Each list has an array of its own, allocated apart from the outer one, so the caller has
        // several blocks to free.
        list.values.data = TaskArray<LONG>(enums[i]->values.size());
        for (std::size_t v = 0; v < enums[i]->values.size(); ++v) {
            list.values.data[v] = enums[i]->values[v].value;
        }
    }
    return S_OK;
}

HRESULT SessionObject::ServeGetValueListText(LONG listId, LONG value, OLECHAR** text) {
    if (text == nullptr) {
        return E_POINTER;
    }
    *text = nullptr;
    const store::Type* type = Context().GetSchema().FindType(listId);
    if (type == nullptr || !type->Has(kColumnEnum)) {
        return session_->Answer(store::UnknownValueList(listId));
    }
    for (const store::EnumValue& known : type->values) {
        // A value that the list does not hold is no error: the text stays null and the call
        // succeeds. Only an unknown list is refused.
        if (known.value == value) {
            *text = TaskText(known.text);
            break;
        }
    }
    return S_OK;
}

HRESULT SessionObject::ServeGetServicePrivileges(LPCOLESTR service, BYTE* rootAccess,
                                                 BYTE* versionAccess) {
    if (rootAccess == nullptr || versionAccess == nullptr) {
        return E_POINTER;
    }
    // The two access levels are reduced below to 1 or 0, so the caller learns whether there is
    // access but not which level.
    const store::Service* found = Context().GetSchema().FindService(KCString(service));
    if (found == nullptr) {
        return session_->Answer(store::UnknownService(KCString(service)));
    }
    *rootAccess = found->rootAccess != 0 ? 1 : 0;
    *versionAccess = found->versionAccess != 0 ? 1 : 0;
    return S_OK;
}

HRESULT SessionObject::ServeGetTableInfos(VS_TableInfoVector* tables) {
    if (tables == nullptr) {
        return E_POINTER;
    }
    // ServeGetTables takes its classes from the same ListedClasses, which is what keeps record i
    // and table i on the same class; a change of order must reach both.
    const auto classes = ListedClasses(Context().GetSchema());
    tables->count = static_cast<ULONG>(classes.size());
    tables->data = TaskArray<VS_TableInfo>(classes.size());
    for (std::size_t i = 0; i < classes.size(); ++i) {
        FillTableInfo(Context().GetSchema(), *classes[i], false, tables->data[i]);
    }
    return S_OK;
}

// The tables stand in the order of the class records, by which the client
// matches them.
HRESULT SessionObject::ServeGetTables(ULONG* count, IKvsTable*** tables) {
    if (count == nullptr || tables == nullptr) {
        return E_POINTER;
    }
    const auto classes = ListedClasses(Context().GetSchema());
    *count = static_cast<ULONG>(classes.size());
    *tables = TaskArray<IKvsTable*>(classes.size());
    for (std::size_t i = 0; i < classes.size(); ++i) {
        (*tables)[i] = new TableObject(SharedContext(), session_, *classes[i]);
    }
    return S_OK;
}

HRESULT SessionObject::ServeGetClassNamesInHierarchyOrder(VS_StringVector* names) {
    if (names == nullptr) {
        return E_POINTER;
    }
    const auto ordered = Context().GetSchema().HierarchyOrder();
    names->count = static_cast<ULONG>(ordered.size());
    names->data = TaskArray<OLECHAR*>(ordered.size());
    for (std::size_t i = 0; i < ordered.size(); ++i) {
        names->data[i] = TaskText(ordered[i]->name);
    }
    return S_OK;
}

HRESULT SessionObject::ServeGetTableInfo(LPCOLESTR className, VS_TableInfo* table,
                                         BYTE chronological) {
    if (table == nullptr) {
        return E_POINTER;
    }
    // Here the caller chooses through `chronological` which form of the record it gets, while
    // ServeGetTableInfos asks for the plain one for each class.
    const store::Class* cls = ServedClass(Context().GetSchema(), className);
    if (cls == nullptr) {
        return session_->Answer(store::UnknownClass(KCString(className)));
    }
    FillTableInfo(Context().GetSchema(), *cls, chronological != 0, *table);
    return S_OK;
}

// Instances live in Root whatever transaction they are made for.
HRESULT SessionObject::ServeGetSignalInfos(VS_SignalInfoVector* signals) {
    return FillSignalInfos(Context().GetSchema(), signals);
}

HRESULT SessionObject::ServeGetSignalInstances(ULONG* count, IKvsSignalInstance*** instances) {
    return ListSignalInstances(SharedContext(), session_, count, instances);
}

HRESULT SessionObject::ServeCreateSignalInstance(LPCOLESTR signalName,
                                                 const VS_FieldValueVector* arguments,
                                                 IKvsTransaction*, LONG checkInterval,
                                                 IKvsSignalInstance** instance) {
    // The transaction the caller names is not passed on, for the reason given above
    // ServeGetSignalInfos.
    return dcom::CreateSignalInstance(SharedContext(), session_, signalName, arguments,
                                      checkInterval, instance);
}

// ---- Wait interface -------------------------------------------------------------

HRESULT WaitObject::ServeWaitForNotifications(VS_NotificationBatch* batch) {
    if (batch == nullptr) {
        return E_POINTER;
    }
    // The batch is filled by the event queue itself; this object adds only the check of the
    // pointer.
    events_->Wait(*batch);
    return S_OK;
}

// ---- Object ---------------------------------------------------------------------

HRESULT WriteValues(const FaceSession& session, const KCString& transaction,
                    const store::Class& cls, LONG recordId, const VS_StringVector& names,
                    const VS_FieldValueVector& values) {
    // Without names the SET list would be empty and the statement invalid, so nothing is run.
    // Whether the object exists is then not checked.
    if (names.count == 0) {
        return S_OK;
    }
    // For class Order and fields a and b the text becomes UPDATE {:TrnName}.Order SET [a] = :Val0,
    // [b] = :Val1 WHERE id = :ObjID. Class and field names are taken from the schema, not from the
    // caller's spelling, and the values travel as parameters.
    KCString text = KCString(u"UPDATE {:TrnName}.") + cls.name + KCString(u" SET ");
    std::vector<BoundParam> params{Text(u"TrnName", transaction), Number(u"ObjID", recordId)};
    for (ULONG i = 0; i < names.count; ++i) {
        const store::Field* field = cls.FindField(KCString(names.data[i]));
        std::optional<SQLValue> value = FromServerValue(values.data[i]);
        if (field == nullptr) {
            return session.Answer(store::UnknownField(cls.name, KCString(names.data[i])));
        }
        if (!value) {
            return session.Answer(UnfitValue(values.data[i].type));
        }
        // A text for a reference is the condition, in native form, that
        // finds the object referred to, as in a batch of new objects.
        if (values.data[i].type == VS_FT_STRING && field->IsReference()) {
            LONG referred = 0;
            // The lookup runs in the same transaction as the write, so it can find objects as that
            // transaction sees them. The id it finds replaces the text as the value to be stored.
            const HRESULT found = ReferredBy(session, transaction, *field,
                                             KCString(values.data[i].value.strVal), &referred);
            if (FAILED(found)) {
                return found;
            }
            value = SQLValue::Of<SQLValueI::LONG>(referred);
        }
        // Parameters are numbered by position rather than named after the field, so their names
        // stay distinct even if a field is given twice.
        const KCString param = KCString::FromUTF8("Val" + std::to_string(i));
        text += KCString(i == 0 ? u"[" : u", [") + field->name + KCString(u"] = :") + param;
        params.push_back(BoundParam{param, *value});
    }
    text += KCString(u" WHERE id = :ObjID");
    const StoreResult written = session.Run(text, std::move(params));
    // An UPDATE that matches no row is a success to the store, so the row count is what tells that
    // the object is not in this transaction.
    if (!written.Failed() && written.rowsAffected == 0) {
        return session.Answer(store::NoSuchObject(recordId, transaction));
    }
    return ResultOf(written.error);
}

HRESULT StoredObject::ServeGetClassName(OLECHAR** className) {
    if (className == nullptr) {
        return E_POINTER;
    }
    *className = TaskText(class_.name);
    return S_OK;
}

HRESULT StoredObject::ServeGetRecordId(LONG* recordId) {
    if (recordId == nullptr) {
        return E_POINTER;
    }
    *recordId = recordId_;
    return S_OK;
}

HRESULT StoredObject::ServeDelete() {
    // As in WriteValues, a statement that succeeds without touching a row is answered as a missing
    // object.
    const StoreResult deleted = session_->Run(
        KCString(u"DELETE FROM {:TrnName}.") + class_.name + KCString(u" WHERE id = :ObjID"),
        {Text(u"TrnName", transaction_), Number(u"ObjID", recordId_)});
    if (!deleted.Failed() && deleted.rowsAffected == 0) {
        return session_->Answer(store::NoSuchObject(recordId_, transaction_));
    }
    return ResultOf(deleted.error);
}

HRESULT StoredObject::ServeGetValue(LPCOLESTR field, _VS_FieldValue* value) {
    if (value == nullptr) {
        return E_POINTER;
    }
    const OLECHAR* names[] = {field};
    // The cast only satisfies the structure's member type; ServeGetValues takes the list as const
    // and reads from it.
    VS_StringVector one{1, const_cast<OLECHAR**>(names)};
    VS_FieldValueVector read{};
    const HRESULT result = ServeGetValues(&one, &read);
    if (SUCCEEDED(result)) {
        *value = read.data[0];
        // Only the array is freed. The value was copied out of it flat, so a text it points to now
        // belongs to the caller and must not be freed here.
        CoTaskMemFree(read.data);
    }
    return result;
}

HRESULT StoredObject::ServeSetValue(LPCOLESTR field, const _VS_FieldValue* value) {
    if (value == nullptr) {
        return E_POINTER;
    }
    const OLECHAR* names[] = {field};
    // The one name and one value make lists of equal length, as WriteValues needs; the checks and
    // the treatment of references are the same as for many values.
    return WriteValues(*session_, transaction_, class_, recordId_,
                       VS_StringVector{1, const_cast<OLECHAR**>(names)},
                       VS_FieldValueVector{1, const_cast<_VS_FieldValue*>(value)});
}

// Builds one SELECT with a column for each name and keeps a type for each in the same order, by
// which the row is converted. For name and orders.Count() of class Customer it is SELECT [name],
// (SELECT CAST(COUNT(*) AS 5) FROM {:TrnName}.Customer.orders) FROM {:TrnName}.Customer WHERE id =
// :ObjID.
HRESULT StoredObject::ServeGetValues(const VS_StringVector* names, VS_FieldValueVector* values) {
    if (values == nullptr) {
        return E_POINTER;
    }
    if (!Readable(names)) {
        return E_INVALIDARG;
    }
    std::vector<const store::Type*> types;
    KCString text(u"SELECT ");
    for (ULONG i = 0; i < names->count; ++i) {
        const KCString name(names->data[i]);
        // Counts are looked for first; the `continue` then skips the field lookup, which would
        // refuse such a name as unknown.
        if (const store::LocalIndex* link = CountedLink(class_, name)) {
            // As the SQL road's client asks for the count.
            text += KCString(i == 0 ? u"" : u", ") +
                    KCString(u"(SELECT CAST(COUNT(*) AS 5) FROM {:TrnName}.") + class_.name +
                    KCString(u".") + link->name + KCString(u")");
            types.push_back(&kLinkCount);
            continue;
        }
        const store::Field* field = class_.FindField(name);
        // The record id and the class id are every object's, though no
        // class declares them.
        const std::optional<store::Field> builtIn =
            field == nullptr ? store::BuiltInField(Context().GetSchema(), class_, name)
                             : std::nullopt;
        if (field == nullptr && !builtIn) {
            return session_->Answer(store::UnknownField(class_.name, name));
        }
        // `found` may refer to builtIn, which ends with this iteration, so only its name's text
        // and its type pointer are carried on.
        const store::Field& found = field != nullptr ? *field : *builtIn;
        text += KCString(i == 0 ? u"[" : u", [") + found.name + KCString(u"]");
        types.push_back(found.type);
    }
    // A SELECT without columns would be invalid, so an empty list is answered directly, again
    // without a look at whether the object exists.
    if (types.empty()) {
        *values = VS_FieldValueVector{0, TaskArray<_VS_FieldValue>(0)};
        return S_OK;
    }
    text += KCString(u" FROM {:TrnName}.") + class_.name + KCString(u" WHERE id = :ObjID");
    const StoreResult read =
        session_->Run(text, {Text(u"TrnName", transaction_), Number(u"ObjID", recordId_)});
    if (read.Failed()) {
        return ResultOf(read.error);
    }
    // The id should match exactly one row. The column count is checked as well because the loop
    // below uses one index for both the row and the types.
    if (read.rows.size() != 1 || read.rows[0].size() != types.size()) {
        return session_->Answer(store::NoSuchObject(recordId_, transaction_));
    }
    // The caller's structure is filled only after the last check, so a refusal leaves it untouched
    // and there is nothing to free; ServeGetValue relies on this.
    values->count = static_cast<ULONG>(types.size());
    values->data = TaskArray<_VS_FieldValue>(types.size());
    for (std::size_t i = 0; i < types.size(); ++i) {
        ToServerValue(read.rows[0][i], *types[i], values->data[i]);
    }
    return S_OK;
}

HRESULT StoredObject::ServeSetValues(const VS_StringVector* names,
                                     const VS_FieldValueVector* values) {
    // The counts must agree because WriteValues reads values by the index of the names: three
    // names with two values would read past the end.
    if (!Readable(names) || !Readable(values) || names->count != values->count) {
        return E_INVALIDARG;
    }
    return WriteValues(*session_, transaction_, class_, recordId_, *names, *values);
}

}  // namespace standin::dcom
