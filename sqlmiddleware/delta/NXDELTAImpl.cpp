/*
 * Builds the CALL text for each server-side step of a delta, runs it through a request made for
 * that one call, and turns the answer into a code, a handle or arrays in a pool. The merger id
 * gates the reading half: NXDeltaMergerBegin sets it, listing and iterating need it, and
 * NXDeltaMergerEnd clears it. NXDeltaLObjItrBegin reads all rows of the changed objects into
 * memory, so the steps and value reads after it work on objects_ and position_ without asking the
 * server. Values stay text until a getter asks for them, when Fill converts them by their
 * catalogue type.
 */
#include "delta/NXDELTAImpl.h"

#include <limits>

#include "KCTimeZone.h"
#include "condition/NXCONDITIONImpl.h"
#include "core/NXResultColumn.h"
#include "core/NXSqlText.h"
#include "server/NXSERVERImpl.h"
#include "server/NXServerRequest.h"
#include "session/NXSESSIONImpl.h"
#include "transaction/NXTRNHDLImpl.h"

namespace {

// Numbers go into the CALL text bare, while names pass through NXQuoteString.
KCString NumberText(LONG number) {
    return KCString::FromInt(number);
}

// The columns of the changed objects' rows.
struct ObjectColumns {
    // The columns are looked up by name once, before the row loop; each read then takes the value
    // of the row the cursor stands on at that moment.
    explicit ObjectColumns(const SQLCursorI& rows)
        : objId(rows, KCString(u"objID")),
          className(rows, KCString(u"className")),
          status(rows, KCString(u"status")),
          pkOldType(rows, KCString(u"pk_OldTypeUniqueNo")),
          pkOldValue(rows, KCString(u"pk_OldValue")),
          pkNewType(rows, KCString(u"pk_NewTypeUniqueNo")),
          pkNewValue(rows, KCString(u"pk_NewValue")),
          memberName(rows, KCString(u"mbr_MemberName")),
          memberType(rows, KCString(u"mbr_TypeUniqueNo")),
          oldIsNull(rows, KCString(u"mbr_OldIsNull")),
          oldValue(rows, KCString(u"mbr_OldValue")),
          newIsNull(rows, KCString(u"mbr_NewIsNull")),
          newValue(rows, KCString(u"mbr_NewValue")) {}

    NXResultColumn objId;
    NXResultColumn className;
    NXResultColumn status;
    NXResultColumn pkOldType;
    NXResultColumn pkOldValue;
    NXResultColumn pkNewType;
    NXResultColumn pkNewValue;
    NXResultColumn memberName;
    NXResultColumn memberType;
    NXResultColumn oldIsNull;
    NXResultColumn oldValue;
    NXResultColumn newIsNull;
    NXResultColumn newValue;
};

// A row past an object's key carries no key value.
constexpr LONG kNoKeyValue = -1;

}  // namespace

// The transaction is held by reference and is also handed to the base, so it has to outlive this
// object.
NXDELTAImpl::NXDELTAImpl(NXTRNHDLImpl& transaction, const KCString& name)
    : NXAbstractImpl(kKind, &transaction), transaction_(transaction), name_(name) {}

NXSESSIONImpl& NXDELTAImpl::Session() const {
    return transaction_.Session();
}

// The fragment has no comma at either end, so a caller that adds arguments starts them with ", ".
KCString NXDELTAImpl::NamedDelta() const {
    return NXFormatSql(u"TrnName: %s, DeltaName: %s",
                       {NXQuoteString(transaction_.Name()), NXQuoteString(name_)});
}

// Serves the calls that need only success or failure. Calls that read rows keep a request of their
// own, because the cursor is reached through it.
LONG NXDELTAImpl::Run(const KCString& sql) {
    NXServerRequest request(Session().Connection(), Session());
    return request.Execute(sql) ? NXRC_OK : request.FailureCode();
}

// Static, since the object is made only after the server has accepted the delta. On a failure
// *handle is not written.
LONG NXDELTAImpl::NXDeltaCreate(NXTRNHDLImpl& transaction, const KCString& name,
                                NXDELTA_HDLS** handle) {
    // Without a place for the handle a delta made on the server is lost.
    if (transaction.NotBegunHere() || handle == nullptr) {
        return NXRC_UNDEFINED_ERROR;
    }
    NXSESSIONImpl& session = transaction.Session();
    NXServerRequest request(session.Connection(), session);
    if (!request.Execute(NXFormatSql(u"CALL CreateDelta( TrnName: %s, DeltaName: %s )",
                                     {NXQuoteString(transaction.Name()), NXQuoteString(name)}))) {
        return request.FailureCode();
    }
    *handle = (new NXDELTAImpl(transaction, name))->AsHandle<NXDELTA_HDLS>();
    return NXRC_OK;
}

// The lookup goes by database and delta name; the transaction only becomes the one the new object
// names in its later calls.
LONG NXDELTAImpl::NXDeltaFind(NXTRNHDLImpl& transaction, const KCString& name,
                              NXDELTA_HDLS** handle) {
    if (transaction.NotBegunHere() || handle == nullptr) {
        return NXRC_UNDEFINED_ERROR;
    }
    NXSESSIONImpl& session = transaction.Session();
    NXServerRequest request(session.Connection(), session);
    if (!request.Query(NXFormatSql(u"CALL ListDeltas( DatabaseName: %s, DeltaName: %s )",
                                   {NXQuoteString(session.DatabaseName()), NXQuoteString(name)}))) {
        return request.FailureCode();
    }
    // One row is proof enough and its columns are not read. Without a row the code is still
    // NXRC_OK and *handle stays as it was, so the caller should set it to null beforehand to tell
    // the two cases apart.
    if (!request.End()) {
        *handle = (new NXDELTAImpl(transaction, name))->AsHandle<NXDELTA_HDLS>();
    }
    return NXRC_OK;
}

LONG NXDELTAImpl::NXDeltaDelete() {
    const LONG code = Run(u"CALL DeleteDelta( " + NamedDelta() + u" )");
    // Destroy ends this object, so the code sits in a local and no member is touched afterwards.
    // After a refusal the object stays and the delete can be tried again.
    if (code == NXRC_OK) {
        Destroy(*this);
    }
    return code;
}

// Optional arguments are left out when not given, not sent empty. With members A and B and no
// filter, the text after the delta's names is ", ClassName: ..., MemberName: (A, B) )", each name
// quoted; with no members, MemberName does not appear at all.
LONG NXDELTAImpl::NXDeltaAddClass(const KCString& className, NXCONDITION_HDLS* filter,
                                  const std::vector<KCString>& members) {
    // The call takes the filter over, whatever the server answers.
    const NXCONDITIONImpl::Given given = NXCONDITIONImpl::Take(filter);
    if (given.unheld) {
        return NXRC_INVALID_HANDLE;
    }
    KCString sql = u"CALL DeltaAddClass( " + NamedDelta() +
                   NXFormatSql(u", ClassName: %s", {NXQuoteString(className)});
    // The condition is printed to text and then quoted as a whole, so it travels as one string
    // argument.
    if (given.expression) {
        sql += NXFormatSql(u", FilterCondition: %s", {NXQuoteString(given.expression->Print())});
    }
    if (!members.empty()) {
        sql += u", MemberName: (";
        for (std::size_t i = 0; i < members.size(); ++i) {
            sql += (i == 0 ? KCString() : KCString(u", ")) + NXQuoteString(members[i]);
        }
        sql += u")";
    }
    return Run(sql + u" )");
}

LONG NXDELTAImpl::NXDeltaAddOper(const KCString& operName) {
    return Run(u"CALL DeltaAddOper( " + NamedDelta() +
               NXFormatSql(u", OperName: %s", {NXQuoteString(operName)}) + u" )");
}

// Nothing in the object records that the delta was started, so a repeated start is for the server
// to judge.
LONG NXDELTAImpl::NXDeltaStart() {
    return Run(u"CALL DeltaStart( " + NamedDelta() + u" )");
}

LONG NXDELTAImpl::NXDeltaMergerBegin(NXMemPool& pool, const NXChar** readTrnName) {
    // A second begin would overwrite the id, and the first merger could then no longer be ended
    // through this object.
    if (mergerId_ != 0) {
        return NXRC_UNDEFINED_ERROR;
    }
    NXServerRequest request(Session().Connection(), Session());
    if (!request.QueryRow(u"CALL DeltaMergerBegin( " + NamedDelta() + u" )")) {
        return request.FailureCode();
    }
    // The id is stored only once the server has answered with a row, so a failed begin leaves 0
    // and can be repeated.
    mergerId_ = NXResultColumn(request.Cursor(), KCString(u"MergerID")).Long();
    if (readTrnName != nullptr) {
        *readTrnName =
            pool.AllocString(NXResultColumn(request.Cursor(), KCString(u"ReadTrnName")).Text());
    }
    return NXRC_OK;
}

// The id is kept, so the merger stays open. An iteration may be open too: its objects are already
// in memory and are not changed by this call.
LONG NXDELTAImpl::NXDeltaMergerTruncate() {
    if (mergerId_ == 0) {
        return NXRC_UNDEFINED_ERROR;
    }
    return Run(u"CALL DeltaMergerTruncate( MergerID: " + NumberText(mergerId_) + u" )");
}

LONG NXDELTAImpl::NXDeltaMergerEnd() {
    // An open iteration has to be closed with NXDeltaLObjItrEnd first. The id is cleared only on
    // success, so a failed end can be repeated.
    if (mergerId_ == 0 || iterating_) {
        return NXRC_UNDEFINED_ERROR;
    }
    const LONG code = Run(u"CALL DeltaMergerEnd( MergerID: " + NumberText(mergerId_) + u" )");
    if (code == NXRC_OK) {
        mergerId_ = 0;
    }
    return code;
}

NXOutArray<DeltaOperInfo> NXDELTAImpl::NXDeltaGetOperInfoV(NXMemPool& pool) {
    NXOutArray<DeltaOperInfo> out;
    if (mergerId_ == 0) {
        out.code = NXRC_UNDEFINED_ERROR;
        return out;
    }
    NXServerRequest request(Session().Connection(), Session());
    ULONG count = 0;
    // The row count is needed before the rows are read, so that the array can be allocated in one
    // piece.
    if (!request.Query(u"CALL DeltaMergerListOpers( MergerID: " + NumberText(mergerId_) + u" )") ||
        !request.RowCount(count)) {
        out.code = request.FailureCode();
        return out;
    }
    DeltaOperInfo* opers = pool.AllocArray<DeltaOperInfo>(count);
    const NXResultColumn operName(request.Cursor(), KCString(u"operName"));
    ULONG read = 0;
    if (!request.ForEachRow(count,
                            [&] { opers[read++].operName = pool.AllocString(operName.Text()); })) {
        out.code = request.FailureCode();
        return out;
    }
    // The length handed out is the number of entries the callback filled, not the number
    // allocated.
    return {opers, read, NXRC_OK};
}

LONG NXDELTAImpl::NXDeltaLObjItrBegin(const KCString& className, bool all, int* count) {
    // The types are asked for last, so a call made in the wrong state does not reach
    // DownloadTypes. They have to be there before the rows are read, because TypeOf looks up the
    // type numbers in them.
    if (mergerId_ == 0 || iterating_ || !Session().Server().DownloadTypes()) {
        return NXRC_UNDEFINED_ERROR;
    }
    // Objects of a begin that failed before are not listed twice.
    objects_.clear();
    NXServerRequest request(Session().Connection(), Session());
    if (!request.Query(
            NXFormatSql(u"CALL DeltaMergerListObjs( MergerID: %s, ClassName: %s, All: %s )",
                        {NumberText(mergerId_), NXQuoteString(className),
                         KCString(all ? u"TRUE" : u"FALSE")}))) {
        return request.FailureCode();
    }
    const ObjectColumns columns(request.Cursor());
    // The outer loop starts an object and the inner one uses up its rows. For objIDs 7, 7, 9 the
    // first pass takes both rows of 7 and stops at 9, which the second pass opens as a new object.
    // The reference to the new element stays valid, as nothing is appended to objects_ until the
    // inner loop is done.
    while (!request.End()) {
        Obj& object = objects_.emplace_back();
        object.id = columns.objId.Long();
        object.className = columns.className.Text();
        object.status = columns.status.Long();
        // The rows of one object come one after another.
        while (!request.End() && columns.objId.Long() == object.id) {
            // A row may carry a key value, a member, or both. Only -1 skips the key; a type number
            // of 0 still adds an entry, with a null type on that side, so the key keeps its number
            // of values.
            if (columns.pkOldType.Long() != kNoKeyValue) {
                object.keys.push_back(
                    PKValue{TypeOf(columns.pkOldType.Long()), columns.pkOldValue.Text(),
                            TypeOf(columns.pkNewType.Long()), columns.pkNewValue.Text()});
            }
            if (const KCString member = columns.memberName.Text(); !member.empty()) {
                object.members.push_back(MbrValue{
                    member, TypeOf(columns.memberType.Long()), columns.oldIsNull.Bool(),
                    columns.oldValue.Text(), columns.newIsNull.Bool(), columns.newValue.Text()});
            }
            // A failure here leaves the objects read so far in objects_, but iterating_ is still
            // false, so they cannot be reached and the next begin clears them. The end of the rows
            // is noticed through End, not through this answer.
            if (!request.Next()) {
                return request.FailureCode();
            }
        }
    }
    if (count != nullptr) {
        *count = static_cast<int>(
            std::min<std::size_t>(objects_.size(), std::numeric_limits<int>::max()));
    }
    // Set last, so that every earlier return leaves the iteration closed. Position -1 stands
    // before the first object, and NXDeltaLObjItrNext has to be called once before any value can
    // be read.
    position_ = -1;
    iterating_ = true;
    return NXRC_OK;
}

KCSmartPtr<NXType> NXDELTAImpl::TypeOf(LONG uniqueNo) const {
    return uniqueNo != 0 ? Session().Server().FindType(uniqueNo) : nullptr;
}

LONG NXDELTAImpl::NXDeltaLObjItrNext(NXMemPool& pool, DeltaLObjInfo& info) {
    if (!iterating_) {
        return NXRC_UNDEFINED_ERROR;
    }
    const auto size = static_cast<LONG>(objects_.size());
    // The position stops at size. With two objects it goes from -1 to 0, 1 and 2; at 2 the answer
    // is NXRC_CURSOR_EOF, and further calls stay there without counting on.
    if (position_ < size) {
        ++position_;
    }
    if (position_ >= size) {
        return NXRC_CURSOR_EOF;
    }
    const Obj& object = objects_[static_cast<std::size_t>(position_)];
    info = DeltaLObjInfo{object.id, pool.AllocString(object.className), object.status};
    return NXRC_OK;
}

// Null before the first step, past the last object and without an iteration. The pointer leads
// into objects_, so it must not be kept across a begin or an end of the iteration.
const NXDELTAImpl::Obj* NXDELTAImpl::Current() const {
    if (!iterating_ || position_ < 0 || position_ >= static_cast<LONG>(objects_.size())) {
        return nullptr;
    }
    return &objects_[static_cast<std::size_t>(position_)];
}

KCExecContext NXDELTAImpl::ValueContext() const {
    KCFormatContext format = Session().Connection().GetFormatContext();
    // Replaces whatever time zone the connection's formats carry, so the texts of the values are
    // read as UTC.
    format.SetTimeZone(KCTimeZone::GetPredefined(KCTimeZone::UTC));
    return KCExecContext(format);
}

// The type is used twice: its kind decides how the text is parsed, its fieldType in which form the
// value is stored in the field.
void NXDELTAImpl::Fill(NXMemPool& pool, const KCExecContext& context, const NXType* type,
                       bool isNull, const KCString& text, RecordField& field) {
    // A value the server gives no type of is given as none, never read.
    if (type == nullptr) {
        SQLValue none;
        none.SetNull(true);
        pool.FillRecordFieldFromSQLValue(none, NXFT_NULL, field);
        return;
    }
    SQLValue value(type->kind);
    // A null keeps the type's own field type, and its text is not looked at.
    if (isNull) {
        value.SetNull(true);
    } else {
        value.FromString(text, &context);
    }
    pool.FillRecordFieldFromSQLValue(value, type->fieldType, field);
}

NXOutArray<RecordField> NXDELTAImpl::NXDeltaLObjItrGetPrimaryValueV(NXMemPool& pool, bool wantOld) {
    NXOutArray<RecordField> out;
    const Obj* object = Current();
    if (object == nullptr) {
        out.code = NXRC_UNDEFINED_ERROR;
        return out;
    }
    const auto count = static_cast<ULONG>(object->keys.size());
    RecordField* values = pool.AllocArray<RecordField>(count);
    const KCExecContext context = ValueContext();
    for (ULONG i = 0; i < count; ++i) {
        const PKValue& key = object->keys[i];
        // Keys have no null flag, so false is passed. A side that the object lacks has a null type
        // instead, which Fill turns into a null value; the array therefore has one entry per key
        // value for either side.
        Fill(pool, context, (wantOld ? key.oldType : key.newType).get(), false,
             wantOld ? key.oldValue : key.newValue, values[i]);
    }
    return {values, count, NXRC_OK};
}

LONG NXDELTAImpl::NXDeltaLObjItrGetFieldValue(NXMemPool& pool, const KCString& name, bool wantOld,
                                              RecordField& field) {
    const Obj* object = Current();
    if (object == nullptr) {
        return NXRC_UNDEFINED_ERROR;
    }
    for (const MbrValue& member : object->members) {
        // The first match wins, and field is written only when there is one.
        if (member.name.Compare(name, KCString::kNoCase) == 0) {
            Fill(pool, ValueContext(), member.type.get(),
                 wantOld ? member.oldIsNull : member.newIsNull,
                 wantOld ? member.oldValue : member.newValue, field);
            return NXRC_OK;
        }
    }
    return NXRC_UNDEFINED_ERROR;
}

NXOutArray<DeltaFieldInfo> NXDELTAImpl::NXDeltaLObjItrGetFieldInfoV(NXMemPool& pool) {
    NXOutArray<DeltaFieldInfo> out;
    const Obj* object = Current();
    if (object == nullptr) {
        out.code = NXRC_UNDEFINED_ERROR;
        return out;
    }
    const auto count = static_cast<ULONG>(object->members.size());
    DeltaFieldInfo* infos = pool.AllocArray<DeltaFieldInfo>(count);
    const KCExecContext context = ValueContext();
    for (ULONG i = 0; i < count; ++i) {
        const MbrValue& member = object->members[i];
        infos[i].fieldName = pool.AllocString(member.name);
        // Both sides share the member's one type but have their own null flags, so one can be null
        // while the other holds a value.
        Fill(pool, context, member.type.get(), member.oldIsNull, member.oldValue,
             infos[i].oldValue);
        Fill(pool, context, member.type.get(), member.newIsNull, member.newValue,
             infos[i].newValue);
    }
    return {infos, count, NXRC_OK};
}

// Purely local, with no call to the server. It is what lets NXDeltaMergerEnd go through again.
LONG NXDELTAImpl::NXDeltaLObjItrEnd() {
    if (!iterating_) {
        return NXRC_UNDEFINED_ERROR;
    }
    objects_.clear();
    iterating_ = false;
    position_ = -1;
    return NXRC_OK;
}
