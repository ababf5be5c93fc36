/*
 * Turns calls on a delta into CALL texts that its session runs in the store, and the rows that
 * come back into the caller's structures. Setting a delta up sends a text per call and leaves the
 * object's members alone. Reading needs a merger: ServeMergerBegin stores its number, which the
 * later merger calls bind, and the transaction it reads. ServeBeginObjects then loads the changed
 * objects, ServeNextObject steps through them, and the value methods answer for the object stepped
 * onto last. The merger number, the gathered objects and the walk's position are guarded by
 * mutex_.
 */
#include "DeltaObjects.h"

#include <algorithm>
#include <cctype>

#include "FaceRequests.h"
#include "FaceValues.h"
#include "KCFormatContext.h"
#include "KCTimeZone.h"
#include "NativeCondition.h"
#include "PrimaryKey.h"
#include "StoreFailure.h"

namespace standin::dcom {

namespace {

// A value as a literal of the dialect.
KCString Literal(const SQLValue& value) {
    // Kinds other than text go in without quotes, and a date-time goes in as its raw integer
    // rather than as a formatted date.
    if (value.GetKind() != SQLValueI::KCSTRING) {
        return value.GetKind() == SQLValueI::KCDATETIME
                   ? KCString::FromInt(value.As<SQLValueI::KCDATETIME>().Raw())
                   : value.AsString(nullptr);
    }
    // Each quote inside the text is doubled, so that it does not end the literal: O'Neil is
    // written as 'O''Neil'.
    KCString quoted(u"'");
    for (char16_t unit : value.As<SQLValueI::KCSTRING>().view()) {
        quoted += unit == u'\'' ? KCString(u"''") : KCString(std::u16string(1, unit));
    }
    return quoted + KCString(u"'");
}

// The bound of 0x80 comes first because isalnum is defined only for values that fit an unsigned
// char; a letter outside ASCII therefore ends a parameter name.
bool IsNameUnit(char16_t unit) {
    return unit == u'_' || (unit < 0x80 && std::isalnum(static_cast<unsigned char>(unit)) != 0);
}

// A delta keeps its filter as a text of its own, which no parameter can
// follow: the condition's values are written into it as literals, in one
// pass, so that no value is read as the text around it.
KCString FilterText(const KCString& native, const store::Class& cls, const store::Schema& schema) {
    // The condition comes back as text with :name marks and a list of the values behind them. A
    // StoreFailure thrown on the way passes through to ServeAddClass, which answers it.
    const store::DialectCondition condition = store::ReadNativeCondition(native, cls, schema);
    const std::u16string_view text = condition.text.view();
    KCString written;
    for (std::size_t i = 0; i < text.size();) {
        // Only a colon moves end beyond the next unit. For ":p10 " at i = 0, end stops at 4 and
        // the name is "p10"; taking the longest run keeps it from being read as :p1 followed by a
        // 0.
        std::size_t end = i + 1;
        while (text[i] == u':' && end < text.size() && IsNameUnit(text[end])) {
            ++end;
        }
        const KCString name(text.substr(i + 1, end - i - 1));
        // Any other unit skips the search, and a colon whose name matches no parameter finds
        // nothing; both are copied below one unit at a time.
        const auto param = text[i] != u':'
                               ? condition.params.end()
                               : std::find_if(condition.params.begin(), condition.params.end(),
                                              [&](const BoundParam& p) { return p.name == name; });
        if (param != condition.params.end()) {
            written += Literal(param->value);
            // Resuming behind the mark leaves the literal just written unscanned, so a value that
            // itself contains ":p2" stays as it is.
            i = end;
        } else {
            written += KCString(text.substr(i, 1));
            ++i;
        }
    }
    return written;
}

// Finds a column by name, so callers don't depend on the order in which the store lists them. The
// number of columns stands for "not found" and must be checked before it is used as an index.
std::size_t ColumnIndex(const StoreResult& result, const char16_t* name) {
    for (std::size_t i = 0; i < result.columns.size(); ++i) {
        if (store::SameName(result.columns[i].name, KCString(name))) {
            return i;
        }
    }
    return result.columns.size();
}

}  // namespace

// The two shared parameters join the caller's own, so a text can use :TrnName and :DeltaName
// without its caller passing them.
StoreResult DeltaObject::Call(const char16_t* text, std::vector<BoundParam> params) const {
    params.push_back(Text(u"TrnName", transaction_));
    params.push_back(Text(u"DeltaName", name_));
    return session_->Run(KCString(text), std::move(params));
}

HRESULT DeltaObject::ServeDelete() {
    return ResultOf(Call(u"CALL DeleteDelta( TrnName: :TrnName, DeltaName: :DeltaName )").error);
}

// The text grows by optional parts, each adding its parameter at the same time. With a filter and
// two members it ends in "ClassName: :ClassName, FilterCondition: :Filter, MemberName: (:Member0,
// :Member1) )".
HRESULT DeltaObject::ServeAddClass(LPCOLESTR className, LPCOLESTR filter,
                                   const VS_StringVector* members) {
    // A null vector is allowed and means that no members are named; one that is given must pass
    // Readable before its count and data are used.
    if (members != nullptr && !Readable(members)) {
        return E_INVALIDARG;
    }
    const store::Class* cls = ServedClass(Context().GetSchema(), className);
    if (cls == nullptr) {
        return session_->Answer(store::UnknownClass(KCString(className)));
    }
    KCString text(
        u"CALL DeltaAddClass( TrnName: :TrnName, DeltaName: :DeltaName, ClassName: :ClassName");
    std::vector<BoundParam> params{Text(u"ClassName", cls->name)};
    // A null or empty filter leaves the argument out of the call altogether instead of passing an
    // empty text.
    if (filter != nullptr && filter[0] != 0) {
        try {
            // The filter is translated against the class found above. A failure is answered here
            // through the session, which keeps its text for the client, and nothing has been run
            // by then.
            params.push_back(
                Text(u"Filter", FilterText(KCString(filter), *cls, Context().GetSchema())));
        } catch (const store::StoreFailure& failure) {
            return session_->Answer(failure.error());
        }
        text += KCString(u", FilterCondition: :Filter");
    }
    const ULONG count = members != nullptr ? members->count : 0;
    for (ULONG i = 0; i < count; ++i) {
        // One null name refuses the whole call, still before the store has been asked for
        // anything.
        if (members->data[i] == nullptr) {
            return E_INVALIDARG;
        }
        const KCString param = KCString::FromUTF8("Member" + std::to_string(i));
        text += KCString(i == 0 ? u", MemberName: (:" : u", :") + param;
        params.push_back(BoundParam{param, SQLValue(KCString(members->data[i]))});
    }
    text += KCString(count > 0 ? u") )" : u" )");
    // Call takes a fixed text, so this method, which builds its own, adds the two shared
    // parameters itself.
    params.push_back(Text(u"TrnName", transaction_));
    params.push_back(Text(u"DeltaName", name_));
    return ResultOf(session_->Run(text, std::move(params)).error);
}

HRESULT DeltaObject::ServeAddOperation(LPCOLESTR operation) {
    return ResultOf(
        Call(u"CALL DeltaAddOper( TrnName: :TrnName, DeltaName: :DeltaName, OperName: :OperName )",
             {Text(u"OperName", KCString(operation))})
            .error);
}

HRESULT DeltaObject::ServeStart() {
    return ResultOf(Call(u"CALL DeltaStart( TrnName: :TrnName, DeltaName: :DeltaName )").error);
}

HRESULT DeltaObject::ServeMergerBegin(OLECHAR** readTransaction) {
    if (readTransaction == nullptr) {
        return E_POINTER;
    }
    const StoreResult begun =
        Call(u"CALL DeltaMergerBegin( TrnName: :TrnName, DeltaName: :DeltaName )");
    if (begun.Failed()) {
        return ResultOf(begun.error);
    }
    // The answer must be one row with the merger's number and the name of the transaction it
    // reads; with anything else the members keep their earlier values.
    if (begun.rows.size() != 1 || begun.rows[0].size() < 2) {
        return E_UNEXPECTED;
    }
    // The lock is taken only now because the call above uses nothing that changes after
    // construction.
    std::lock_guard<std::mutex> guard(mutex_);
    merger_ = WordOf(begun.rows[0][0]);
    readTransaction_ = begun.rows[0][1].AsString(nullptr);
    // Objects gathered through an earlier merger are dropped, so Current() gives null until a new
    // listing has been loaded and stepped into.
    objects_.clear();
    stepped_ = 0;
    *readTransaction = TaskText(readTransaction_);
    return S_OK;
}

HRESULT DeltaObject::ServeMergerTruncate() {
    // Held across the store call, so that no other thread can begin or end a merger between
    // reading merger_ and running the text.
    std::lock_guard<std::mutex> guard(mutex_);
    return ResultOf(session_
                        ->Run(KCString(u"CALL DeltaMergerTruncate( MergerID: :MergerID )"),
                              {Number(u"MergerID", merger_)})
                        .error);
}

HRESULT DeltaObject::ServeMergerEnd() {
    std::lock_guard<std::mutex> guard(mutex_);
    const StoreResult ended = session_->Run(KCString(u"CALL DeltaMergerEnd( MergerID: :MergerID )"),
                                            {Number(u"MergerID", merger_)});
    // The state is cleared only on success; after a failed end the number is still there and the
    // call can be repeated. readTransaction_ keeps its text, but it is read only behind a current
    // object, and there is none once the list is empty.
    if (!ended.Failed()) {
        merger_ = 0;
        objects_.clear();
        stepped_ = 0;
    }
    return ResultOf(ended.error);
}

HRESULT DeltaObject::ServeGetOperations(VS_DeltaOperInfoVector* operations) {
    if (operations == nullptr) {
        return E_POINTER;
    }
    std::lock_guard<std::mutex> guard(mutex_);
    const StoreResult listed =
        session_->Run(KCString(u"CALL DeltaMergerListOpers( MergerID: :MergerID )"),
                      {Number(u"MergerID", merger_)});
    if (listed.Failed()) {
        return ResultOf(listed.error);
    }
    operations->count = static_cast<ULONG>(listed.rows.size());
    operations->data = TaskArray<VS_DeltaOperInfo>(listed.rows.size());
    for (std::size_t i = 0; i < listed.rows.size(); ++i) {
        // A row without values gives an empty name rather than being skipped, since count has
        // already been set to the number of rows.
        operations->data[i].operName =
            TaskText(listed.rows[i].empty() ? KCString() : listed.rows[i][0].AsString(nullptr));
    }
    return S_OK;
}

// The merger lists each object on consecutive rows, one per key field or
// member; they are gathered into one object each.
HRESULT DeltaObject::ServeBeginObjects(LPCOLESTR className, BYTE all, LONG* count) {
    if (count == nullptr) {
        return E_POINTER;
    }
    std::lock_guard<std::mutex> guard(mutex_);
    const StoreResult listed = session_->Run(
        KCString(u"CALL DeltaMergerListObjs( MergerID: :MergerID, ClassName: :ClassName, "
                 u"All: :All )"),
        {Number(u"MergerID", merger_), Text(u"ClassName", KCString(className)),
         BoundParam{u"All", SQLValue(all != 0)}});
    if (listed.Failed()) {
        return ResultOf(listed.error);
    }
    // The order here fixes the indexes used below: at[0] to at[2] describe the object, at[3] to
    // at[6] a key field, at[7] to at[12] a member. Moving a name means changing its uses too.
    const char16_t* names[] = {u"objID",
                               u"className",
                               u"status",
                               u"pk_OldTypeUniqueNo",
                               u"pk_OldValue",
                               u"pk_NewTypeUniqueNo",
                               u"pk_NewValue",
                               u"mbr_MemberName",
                               u"mbr_TypeUniqueNo",
                               u"mbr_OldIsNull",
                               u"mbr_OldValue",
                               u"mbr_NewIsNull",
                               u"mbr_NewValue"};
    std::size_t at[std::size(names)];
    for (std::size_t i = 0; i < std::size(names); ++i) {
        at[i] = ColumnIndex(listed, names[i]);
        // A single missing column refuses the listing before any member has changed, so an earlier
        // walk stays as it was.
        if (at[i] >= listed.columns.size()) {
            return E_UNEXPECTED;
        }
    }
    std::vector<Changed> objects;
    for (const std::vector<SQLValue>& row : listed.rows) {
        const LONG id = WordOf(row[at[0]]);
        // Only the last gathered object is compared: ids 7, 7, 9 give two objects, while 7, 9, 7
        // would give three.
        if (objects.empty() || objects.back().id != id) {
            objects.push_back(
                Changed{id, row[at[1]].AsString(nullptr), WordOf(row[at[2]]), {}, {}, {}});
        }
        Changed& object = objects.back();
        const LONG keyBefore = WordOf(row[at[3]]);
        // A type number of -1 marks a row that carries no key field. Otherwise both lists grow
        // together, so the same index means the same key field before and after. Keys have no null
        // column of their own; the text <NULL> marks one.
        if (keyBefore != -1) {
            const KCString before = row[at[4]].AsString(nullptr);
            const KCString after = row[at[6]].AsString(nullptr);
            object.keysBefore.push_back(Listed{keyBefore, before == u"<NULL>", before});
            object.keysAfter.push_back(Listed{WordOf(row[at[5]]), after == u"<NULL>", after});
        }
        const KCString member = row[at[7]].AsString(nullptr);
        // An empty member name marks a row that carries no member.
        if (!member.empty()) {
            const LONG type = WordOf(row[at[8]]);
            // The side that does not exist gets type 0, which ToServer turns into a null value:
            // the old side for status 1 (made), the new side for status 3 (deleted).
            object.members.push_back(
                Member{member,
                       Listed{object.status == 1 ? 0 : type, WordOf(row[at[9]]) != 0,
                              row[at[10]].AsString(nullptr)},
                       Listed{object.status == 3 ? 0 : type, WordOf(row[at[11]]) != 0,
                              row[at[12]].AsString(nullptr)}});
        }
    }
    // The finished list replaces the old one in one go. With stepped_ at 0 there is no current
    // object until ServeNextObject has been called.
    objects_ = std::move(objects);
    stepped_ = 0;
    *count = static_cast<LONG>(objects_.size());
    return S_OK;
}

// With three objects, stepped_ from 1 to 3 gives the first to the third; 0 (not begun) and 4
// (walked past the end) give null. The pointer leads into objects_, so callers hold mutex_ for as
// long as they use it.
const DeltaObject::Changed* DeltaObject::Current() const {
    return stepped_ > 0 && stepped_ <= objects_.size() ? &objects_[stepped_ - 1] : nullptr;
}

// Sets out to null first, so each way out before the conversion leaves a null value: a type of 0
// or one the schema lacks, a recorded null, or a text that cannot be read.
void DeltaObject::ToServer(const Listed& listed, _VS_FieldValue& out) const {
    out = _VS_FieldValue{};
    out.type = VS_FT_NULL;
    const store::Type* type =
        listed.type > 0 ? Context().GetSchema().FindType(listed.type) : nullptr;
    if (type == nullptr || listed.isNull) {
        return;
    }
    // The merger writes its values in UTC.
    static const KCExecContext utc(
        KCFormatContext(KCString(), KCString(), KCTimeZone::GetPredefined(KCTimeZone::UTC)));
    // The value is made with the type's kind so that FromString reads the text as that kind. A
    // text that fails to parse is not reported as an error.
    SQLValue value(type->kind);
    if (value.FromString(listed.text, &utc)) {
        ToServerValue(value, *type, out);
    }
}

HRESULT DeltaObject::ServeNextObject(VS_DeltaLObjInfo* object) {
    if (object == nullptr) {
        return E_POINTER;
    }
    std::lock_guard<std::mutex> guard(mutex_);
    if (stepped_ >= objects_.size()) {
        // One past the size makes Current() null, so the last object is no longer answered for.
        // With two objects the third call sets 3, and further calls leave it at 3.
        stepped_ = objects_.size() + 1;
        return session_->Answer(EndOfRows());
    }
    // Counting up here is what makes this object the current one for the value methods.
    const Changed& next = objects_[stepped_++];
    object->objId = next.id;
    object->className = TaskText(next.className);
    object->status = next.status;
    return S_OK;
}

HRESULT DeltaObject::ServeGetPrimaryValues(BYTE wantOld, VS_FieldValueVector* values) {
    if (values == nullptr) {
        return E_POINTER;
    }
    std::lock_guard<std::mutex> guard(mutex_);
    const Changed* current = Current();
    if (current == nullptr) {
        return session_->Answer(NoWalkedObject(name_));
    }
    // Either side comes in the order in which the merger listed the key fields; an object listed
    // without any gives a count of 0.
    const std::vector<Listed>& keys = wantOld != 0 ? current->keysBefore : current->keysAfter;
    values->count = static_cast<ULONG>(keys.size());
    values->data = TaskArray<_VS_FieldValue>(keys.size());
    for (std::size_t i = 0; i < keys.size(); ++i) {
        ToServer(keys[i], values->data[i]);
    }
    return S_OK;
}

// A member or a key field answers what the merger recorded; any other
// field its value now, in the transaction the merger reads.
HRESULT DeltaObject::ServeGetFieldValue(LPCOLESTR field, BYTE wantOld, _VS_FieldValue* value) {
    if (value == nullptr) {
        return E_POINTER;
    }
    const KCString name(field);
    std::lock_guard<std::mutex> guard(mutex_);
    const Changed* current = Current();
    if (current == nullptr) {
        return session_->Answer(NoWalkedObject(name_));
    }
    // Recorded values are tried first, members and then keys, because they need no store call and
    // are the only source of old values.
    for (const Member& member : current->members) {
        if (store::SameName(member.name, name)) {
            ToServer(wantOld != 0 ? member.before : member.after, *value);
            return S_OK;
        }
    }
    const store::Class* cls = Context().GetSchema().FindClass(current->className);
    if (cls == nullptr) {
        return session_->Answer(store::UnknownClass(current->className));
    }
    const std::vector<const store::Field*> keys = store::PrimaryKeyFields(*cls);
    const std::vector<Listed>& listed = wantOld != 0 ? current->keysBefore : current->keysAfter;
    // Keys are matched by position: the i-th primary key field of the class belongs to the i-th
    // key row, so both must be in the same order. The double bound covers lists of different
    // length.
    for (std::size_t i = 0; i < keys.size() && i < listed.size(); ++i) {
        if (store::SameName(keys[i]->name, name)) {
            ToServer(listed[i], *value);
            return S_OK;
        }
    }
    const store::Field* found = cls->FindField(name);
    if (found == nullptr) {
        return session_->Answer(store::UnknownField(cls->name, name));
    }
    // The merger keeps old values of members and keys alone; a deleted
    // object has no values now.
    if (wantOld != 0 || current->status == 3) {
        return session_->Answer(NoRecordedValue(cls->name, found->name));
    }
    // Names of fields and classes are written into the text in the schema's spelling, as found
    // above, not in the caller's; the transaction and the id go as parameters.
    const StoreResult read =
        session_->Run(KCString(u"SELECT [") + found->name + KCString(u"] FROM {:TrnName}.") +
                          cls->name + KCString(u" WHERE id = :ObjID"),
                      {Text(u"TrnName", readTransaction_), Number(u"ObjID", current->id)});
    if (read.Failed()) {
        return ResultOf(read.error);
    }
    // An id should give exactly one row; any other number is answered as an object that the read
    // transaction does not have.
    if (read.rows.size() != 1 || read.rows[0].empty()) {
        return session_->Answer(store::NoSuchObject(current->id, readTransaction_));
    }
    ToServerValue(read.rows[0][0], *found->type, *value);
    return S_OK;
}

// A made or deleted object changed every member; a changed one those whose
// values differ.
HRESULT DeltaObject::ServeGetChangedFields(VS_DeltaFieldInfoVector* fields) {
    if (fields == nullptr) {
        return E_POINTER;
    }
    std::lock_guard<std::mutex> guard(mutex_);
    const Changed* current = Current();
    if (current == nullptr) {
        return session_->Answer(NoWalkedObject(name_));
    }
    // The changed members are collected first because the array needs its size in advance. The
    // pointers lead into objects_, which cannot change while mutex_ is held.
    std::vector<const Member*> changed;
    for (const Member& member : current->members) {
        // The null flags are compared besides the texts, so a null and an empty text count as
        // different.
        if (current->status != 2 || member.before.isNull != member.after.isNull ||
            member.before.text != member.after.text) {
            changed.push_back(&member);
        }
    }
    fields->count = static_cast<ULONG>(changed.size());
    fields->data = TaskArray<VS_DeltaFieldInfo>(changed.size());
    for (std::size_t i = 0; i < changed.size(); ++i) {
        fields->data[i].fieldName = TaskText(changed[i]->name);
        ToServer(changed[i]->before, fields->data[i].oldValue);
        ToServer(changed[i]->after, fields->data[i].newValue);
    }
    return S_OK;
}

HRESULT DeltaObject::ServeEndObjects() {
    std::lock_guard<std::mutex> guard(mutex_);
    // Only the gathered objects go; the merger stays open, and another ServeBeginObjects can
    // follow without a new ServeMergerBegin.
    objects_.clear();
    stepped_ = 0;
    return S_OK;
}

HRESULT CreateDelta(const std::shared_ptr<FaceContext>& context,
                    const std::shared_ptr<FaceSession>& session, const KCString& transaction,
                    LPCOLESTR name, IKvsDelta** delta) {
    if (delta == nullptr) {
        return E_POINTER;
    }
    *delta = nullptr;
    const KCString wanted(name);
    const StoreResult made =
        session->Run(KCString(u"CALL CreateDelta( TrnName: :TrnName, DeltaName: :DeltaName )"),
                     {Text(u"TrnName", transaction), Text(u"DeltaName", wanted)});
    if (made.Failed()) {
        return ResultOf(made.error);
    }
    // The object is made only after the store has accepted the delta; on a refusal *delta stays
    // null.
    return HandOut(new DeltaObject(context, session, transaction, wanted), delta);
}

HRESULT FindDelta(const std::shared_ptr<FaceContext>& context,
                  const std::shared_ptr<FaceSession>& session, const KCString& transaction,
                  LPCOLESTR name, IKvsDelta** delta) {
    if (delta == nullptr) {
        return E_POINTER;
    }
    *delta = nullptr;
    const StoreResult listed =
        session->Run(KCString(u"CALL ListDeltas( DatabaseName: '', DeltaName: :DeltaName )"),
                     {Text(u"DeltaName", KCString(name))});
    if (listed.Failed()) {
        return ResultOf(listed.error);
    }
    // Finding nothing is a success with *delta left null, so callers must test the pointer as well
    // as the result.
    if (listed.rows.empty() || listed.rows[0].empty()) {
        return S_OK;
    }
    // The object takes the name from the listing, not the caller's spelling of it.
    return HandOut(
        new DeltaObject(context, session, transaction, listed.rows[0][0].AsString(nullptr)), delta);
}

}  // namespace standin::dcom
