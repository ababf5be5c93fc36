#include "SessionObjects.h"

#include <atomic>

#include "CatalogueObjects.h"
#include "FaceValues.h"
#include "NativeCondition.h"
#include "StandinErrors.h"
#include "StoreFailure.h"

namespace standin::dcom {

namespace {

constexpr char16_t kBegin[] = u"BEGIN TRANSACTION :TrnName UNDER :UnderTrnName";
constexpr char16_t kCommit[] =
    u"COMMIT TRANSACTION :TrnName OPTIONS PHASE: :Phase, WITHRESTART: :WithRestart";
constexpr char16_t kRollback[] = u"ROLLBACK TRANSACTION :TrnName";
constexpr char16_t kOpen[] = u"OPEN TRANSACTION :TrnName";
constexpr char16_t kDescribe[] =
    u"CALL SetTrnDescription( TrnName: :TrnName, Description: :Description )";
constexpr char16_t kClassOfObject[] =
    u"CALL GetClassNameFromObjID( ObjID: :ObjID, TrnName: :TrnName )";

BoundParam Text(const char16_t* name, const KCString& value) {
    return BoundParam{name, SQLValue(value)};
}

BoundParam Number(const char16_t* name, LONG value) {
    return BoundParam{name, SQLValue::Of<SQLValueI::LONG>(value)};
}

HRESULT Refused(LONG code) {
    return ResultOf(MakeError(code, KCString()));
}

// A vector whose count promises more than its data holds is refused, never
// read.
template <class Vector>
bool Readable(const Vector* vector) {
    return vector != nullptr && (vector->count == 0 || vector->data != nullptr);
}

// The schema's class of that name; the store's own classes are not served.
const store::Class* ServedClass(const store::Schema& schema, LPCOLESTR name) {
    const store::Class* cls = schema.FindClass(KCString(name));
    return cls != nullptr && !cls->system ? cls : nullptr;
}

// The errors of a refused commit, the refusal first, then what it nests.
void FillErrors(const Error& error, VS_ErrorInfoVector* errors) {
    if (errors == nullptr || !error.IsSet()) {
        return;
    }
    std::vector<const Error*> all{&error};
    for (const Error& nested : error.nested) {
        all.push_back(&nested);
    }
    errors->count = static_cast<ULONG>(all.size());
    errors->data = TaskArray<VS_ErrorInfo>(all.size());
    for (std::size_t i = 0; i < all.size(); ++i) {
        VS_ErrorInfo& info = errors->data[i];
        info = VS_ErrorInfo{};
        info.code = all[i]->code;
        info.severity = static_cast<SHORT>(all[i]->severity);
        info.uniqueCode = TaskText(all[i]->text);
        info.id = -1;
    }
}

// Names for the children that a client begins without one.
std::atomic<ULONG> lastChildName{0};

}  // namespace

// ---- Session -------------------------------------------------------------------

HRESULT SessionObject::ServeGetRootTransaction(IKvsTransaction** transaction, OLECHAR** name) {
    if (transaction == nullptr || name == nullptr) {
        return E_POINTER;
    }
    *name = TaskText(scenario_);
    return HandOut(new TransactionObject(SharedContext(), session_, scenario_), transaction);
}

// Another session's transaction is the session's to use once opened.
HRESULT SessionObject::ServeFindTransaction(LPCOLESTR name, IKvsTransaction** transaction) {
    if (transaction == nullptr) {
        return E_POINTER;
    }
    *transaction = nullptr;
    const KCString wanted(name);
    const StoreResult opened = session_->Run(kOpen, {Text(u"TrnName", wanted)});
    if (opened.Failed()) {
        return ResultOf(opened.error);
    }
    return HandOut(new TransactionObject(SharedContext(), session_, wanted), transaction);
}

HRESULT SessionObject::ServeGetValueLists(VS_ValueListVector* lists) {
    if (lists == nullptr) {
        return E_POINTER;
    }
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
        list.values.data = TaskArray<LONG>(enums[i]->values.size());
        for (std::size_t v = 0; v < enums[i]->values.size(); ++v) {
            list.values.data[v] = enums[i]->values[v].value;
        }
    }
    return S_OK;
}

HRESULT SessionObject::ServeGetTableInfos(VS_TableInfoVector* tables) {
    if (tables == nullptr) {
        return E_POINTER;
    }
    const auto classes = ListedClasses(Context().GetSchema());
    tables->count = static_cast<ULONG>(classes.size());
    tables->data = TaskArray<VS_TableInfo>(classes.size());
    for (std::size_t i = 0; i < classes.size(); ++i) {
        FillTableInfo(*classes[i], tables->data[i]);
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

HRESULT SessionObject::ServeGetTableInfo(LPCOLESTR className, VS_TableInfo* table, BYTE) {
    if (table == nullptr) {
        return E_POINTER;
    }
    const store::Class* cls = ServedClass(Context().GetSchema(), className);
    if (cls == nullptr) {
        return Refused(kErrorUnknownName);
    }
    FillTableInfo(*cls, *table);
    return S_OK;
}

// ---- Transaction -------------------------------------------------------------------

HRESULT TransactionObject::ServeStartChild(OLECHAR** name, LONG, IKvsTransaction** child) {
    if (name == nullptr || child == nullptr) {
        return E_POINTER;
    }
    *child = nullptr;
    KCString childName(*name);
    if (childName.empty()) {
        childName = KCString::FromUTF8("DCOM" + std::to_string(++lastChildName));
    }
    const StoreResult begun =
        session_->Run(kBegin, {Text(u"TrnName", childName), Text(u"UnderTrnName", name_)});
    if (begun.Failed()) {
        return ResultOf(begun.error);
    }
    // The name travels back through the caller's pointer; what it held is
    // the caller's own.
    *name = TaskText(childName);
    return HandOut(new TransactionObject(SharedContext(), session_, childName), child);
}

HRESULT TransactionObject::ServeCommit(LONG kind, VS_ErrorInfoVector* errors) {
    // Kinds: 0 a plain commit, 1 one that restarts the transaction, 2 and 3
    // the first and the second phase.
    const LONG phase = kind == 2 ? 1 : kind == 3 ? 2 : 0;
    const StoreResult committed =
        session_->Run(kCommit, {Text(u"TrnName", name_), Number(u"Phase", phase),
                                BoundParam{u"WithRestart", SQLValue(kind == 1)}});
    {
        std::lock_guard<std::mutex> guard(mutex_);
        lastError_ = committed.error;
    }
    FillErrors(committed.error, errors);
    return ResultOf(committed.error);
}

HRESULT TransactionObject::ServeRollback() {
    return ResultOf(session_->Run(kRollback, {Text(u"TrnName", name_)}).error);
}

HRESULT TransactionObject::ServeSetDescription(LPCOLESTR text) {
    return ResultOf(
        session_->Run(kDescribe, {Text(u"TrnName", name_), Text(u"Description", KCString(text))})
            .error);
}

HRESULT TransactionObject::ServeGetLastErrors(VS_ErrorInfoVector* errors) {
    if (errors == nullptr) {
        return E_POINTER;
    }
    std::lock_guard<std::mutex> guard(mutex_);
    FillErrors(lastError_, errors);
    return S_OK;
}

HRESULT TransactionObject::ServeCreateObject(LPCOLESTR className, const VS_StringVector* names,
                                             const VS_FieldValueVector* values, LONG,
                                             IKvsObject** object) {
    if (object == nullptr) {
        return E_POINTER;
    }
    *object = nullptr;
    const store::Class* cls = ServedClass(Context().GetSchema(), className);
    if (cls == nullptr) {
        return Refused(kErrorUnknownName);
    }
    if (!Readable(names) || !Readable(values) || names->count != values->count) {
        return E_INVALIDARG;
    }
    const StoreResult made =
        session_->Run(KCString(u"SELECT (INSERT INTO {:TrnName}.") + cls->name + KCString(u")"),
                      {Text(u"TrnName", name_)});
    if (made.Failed() || made.rows.size() != 1 || made.rows[0].size() != 1) {
        return made.Failed() ? ResultOf(made.error) : E_UNEXPECTED;
    }
    const LONG id = made.rows[0][0].As<SQLValueI::LONG>();
    if (names->count > 0) {
        const HRESULT written = WriteValues(*session_, name_, *cls, id, *names, *values);
        if (FAILED(written)) {
            // The object is made with its values or not at all.
            session_->Run(
                KCString(u"DELETE FROM {:TrnName}.") + cls->name + KCString(u" WHERE id = :ObjID"),
                {Text(u"TrnName", name_), Number(u"ObjID", id)});
            return written;
        }
    }
    return HandOut(new StoredObject(SharedContext(), session_, name_, *cls, id), object);
}

const store::Class* TransactionObject::ClassOf(LONG recordId, HRESULT* result) const {
    const StoreResult found =
        session_->Run(kClassOfObject, {Number(u"ObjID", recordId), Text(u"TrnName", name_)});
    const store::Class* cls =
        !found.Failed() && found.rows.size() == 1 && !found.rows[0].empty()
            ? Context().GetSchema().FindClass(found.rows[0][0].As<SQLValueI::KCSTRING>())
            : nullptr;
    *result = found.Failed() ? ResultOf(found.error) : Refused(kErrorNoSuchObject);
    return cls;
}

StoreResult TransactionObject::RunWhere(KCString text, const store::Class& cls,
                                        const KCString& native, const KCString& tail) const {
    std::vector<BoundParam> params{Text(u"TrnName", name_)};
    if (!native.empty()) {
        try {
            store::DialectCondition where = store::ReadNativeCondition(native, cls);
            text += KCString(u" WHERE ") + where.text;
            params.insert(params.end(), where.params.begin(), where.params.end());
        } catch (const store::StoreFailure& failure) {
            StoreResult refused;
            refused.error = failure.error();
            return refused;
        }
    }
    return session_->Run(text + tail, std::move(params));
}

HRESULT TransactionObject::OpenStored(LONG recordId, IKvsObject** object,
                                      const store::Class** cls) {
    HRESULT result = S_OK;
    *cls = ClassOf(recordId, &result);
    if (*cls == nullptr) {
        return result;
    }
    return HandOut(new StoredObject(SharedContext(), session_, name_, **cls, recordId), object);
}

HRESULT TransactionObject::ServeOpenObject(LONG recordId, IKvsObject** object) {
    if (object == nullptr) {
        return E_POINTER;
    }
    *object = nullptr;
    const store::Class* cls = nullptr;
    return OpenStored(recordId, object, &cls);
}

HRESULT TransactionObject::ServeFindObject(LPCOLESTR className, LPCOLESTR condition,
                                           IKvsObject** object, OLECHAR** foundClass,
                                           LONG* recordId) {
    if (object == nullptr || foundClass == nullptr || recordId == nullptr) {
        return E_POINTER;
    }
    *object = nullptr;
    const store::Class* cls = ServedClass(Context().GetSchema(), className);
    if (cls == nullptr) {
        return Refused(kErrorUnknownName);
    }
    // Of several, the least derived class's first by record id, as the SQL
    // road's search answers.
    const StoreResult found =
        RunWhere(KCString(u"SELECT TOP 1 id FROM {:TrnName}.") + cls->name, *cls,
                 KCString(condition), KCString(u" ORDER BY GetClassHierDepth(cls), id"));
    if (found.Failed()) {
        return ResultOf(found.error);
    }
    if (found.rows.size() != 1) {
        return Refused(kErrorNoSuchObject);
    }
    const LONG id = WordOf(found.rows[0][0]);
    const store::Class* actual = nullptr;
    const HRESULT opened = OpenStored(id, object, &actual);
    if (SUCCEEDED(opened)) {
        *foundClass = TaskText(actual->name);
        *recordId = id;
    }
    return opened;
}

HRESULT TransactionObject::ServeDeleteObjects(LPCOLESTR className, LPCOLESTR condition,
                                              LONG* count) {
    if (count == nullptr) {
        return E_POINTER;
    }
    const store::Class* cls = ServedClass(Context().GetSchema(), className);
    if (cls == nullptr) {
        return Refused(kErrorUnknownName);
    }
    const StoreResult deleted =
        RunWhere(KCString(u"DELETE FROM {:TrnName}.") + cls->name, *cls, KCString(condition));
    if (!deleted.Failed()) {
        *count = static_cast<LONG>(deleted.rowsAffected);
    }
    return ResultOf(deleted.error);
}

const store::Class* TransactionObject::LinkClassOf(const store::Class* cls, LPCOLESTR index) const {
    const store::LocalIndex* link = cls != nullptr ? cls->FindLink(KCString(index)) : nullptr;
    return link != nullptr && link->nn ? Context().GetSchema().FindLinkClass(link->nnLink)
                                       : nullptr;
}

HRESULT TransactionObject::WriteLink(LONG recordId1, LPCOLESTR index, LONG recordId2, bool make) {
    HRESULT result = S_OK;
    const store::Class* first = ClassOf(recordId1, &result);
    if (first == nullptr) {
        return result;
    }
    const store::Class* linkClass = LinkClassOf(first, index);
    if (linkClass == nullptr || linkClass->fields.size() < 2) {
        return Refused(kErrorUnknownName);
    }
    // The link class refers to both ends; the first end is the field that
    // refers to the first object's family.
    const store::Field* ends[2] = {&linkClass->fields[0], &linkClass->fields[1]};
    const store::Class* firstTarget = Context().GetSchema().FindClass(ends[0]->refClass);
    if (firstTarget == nullptr || !first->IsOrDescendsFrom(*firstTarget)) {
        std::swap(ends[0], ends[1]);
    }
    const std::vector<BoundParam> params{Text(u"TrnName", name_), Number(u"First", recordId1),
                                         Number(u"Second", recordId2)};
    const KCString text = make ? KCString(u"INSERT INTO {:TrnName}.") + linkClass->name +
                                     KCString(u" (") + ends[0]->name + KCString(u", ") +
                                     ends[1]->name + KCString(u") VALUES (:First, :Second)")
                               : KCString(u"DELETE FROM {:TrnName}.") + linkClass->name +
                                     KCString(u" WHERE ") + ends[0]->name +
                                     KCString(u" = :First AND ") + ends[1]->name +
                                     KCString(u" = :Second");
    const StoreResult written = session_->Run(text, params);
    if (!written.Failed() && written.rowsAffected == 0) {
        return Refused(kErrorNoSuchObject);
    }
    return ResultOf(written.error);
}

HRESULT TransactionObject::ServeLink(LONG recordId1, LPCOLESTR index, LONG recordId2) {
    return WriteLink(recordId1, index, recordId2, true);
}

HRESULT TransactionObject::ServeUnlink(LONG recordId1, LPCOLESTR index, LONG recordId2) {
    return WriteLink(recordId1, index, recordId2, false);
}

HRESULT TransactionObject::ServeUnlinkAll(IKvsTable* table, LPCOLESTR index) {
    LONG classId = -1;
    const store::Class* cls = table != nullptr && SUCCEEDED(table->GetClassId(&classId))
                                  ? Context().GetSchema().FindClass(classId)
                                  : nullptr;
    const store::Class* linkClass = LinkClassOf(cls, index);
    if (linkClass == nullptr) {
        return Refused(kErrorUnknownName);
    }
    return ResultOf(
        session_
            ->Run(KCString(u"DELETE FROM {:TrnName}.") + linkClass->name, {Text(u"TrnName", name_)})
            .error);
}

// ---- Object ---------------------------------------------------------------------

HRESULT WriteValues(const FaceSession& session, const KCString& transaction,
                    const store::Class& cls, LONG recordId, const VS_StringVector& names,
                    const VS_FieldValueVector& values) {
    if (names.count == 0) {
        return S_OK;
    }
    KCString text = KCString(u"UPDATE {:TrnName}.") + cls.name + KCString(u" SET ");
    std::vector<BoundParam> params{Text(u"TrnName", transaction), Number(u"ObjID", recordId)};
    for (ULONG i = 0; i < names.count; ++i) {
        const store::Field* field = cls.FindField(KCString(names.data[i]));
        const std::optional<SQLValue> value = FromServerValue(values.data[i]);
        if (field == nullptr) {
            return Refused(kErrorUnknownName);
        }
        if (!value) {
            return Refused(kErrorBadParameter);
        }
        const KCString param = KCString::FromUTF8("Val" + std::to_string(i));
        text += KCString(i == 0 ? u"[" : u", [") + field->name + KCString(u"] = :") + param;
        params.push_back(BoundParam{param, *value});
    }
    text += KCString(u" WHERE id = :ObjID");
    const StoreResult written = session.Run(text, std::move(params));
    if (!written.Failed() && written.rowsAffected == 0) {
        return Refused(kErrorNoSuchObject);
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
    const StoreResult deleted = session_->Run(
        KCString(u"DELETE FROM {:TrnName}.") + class_.name + KCString(u" WHERE id = :ObjID"),
        {Text(u"TrnName", transaction_), Number(u"ObjID", recordId_)});
    if (!deleted.Failed() && deleted.rowsAffected == 0) {
        return Refused(kErrorNoSuchObject);
    }
    return ResultOf(deleted.error);
}

HRESULT StoredObject::ServeGetValue(LPCOLESTR field, _VS_FieldValue* value) {
    if (value == nullptr) {
        return E_POINTER;
    }
    const OLECHAR* names[] = {field};
    VS_StringVector one{1, const_cast<OLECHAR**>(names)};
    VS_FieldValueVector read{};
    const HRESULT result = ServeGetValues(&one, &read);
    if (SUCCEEDED(result)) {
        *value = read.data[0];
        CoTaskMemFree(read.data);
    }
    return result;
}

HRESULT StoredObject::ServeSetValue(LPCOLESTR field, const _VS_FieldValue* value) {
    if (value == nullptr) {
        return E_POINTER;
    }
    const OLECHAR* names[] = {field};
    return WriteValues(*session_, transaction_, class_, recordId_,
                       VS_StringVector{1, const_cast<OLECHAR**>(names)},
                       VS_FieldValueVector{1, const_cast<_VS_FieldValue*>(value)});
}

HRESULT StoredObject::ServeGetValues(const VS_StringVector* names, VS_FieldValueVector* values) {
    if (values == nullptr) {
        return E_POINTER;
    }
    if (!Readable(names)) {
        return E_INVALIDARG;
    }
    std::vector<const store::Field*> fields;
    KCString text(u"SELECT ");
    for (ULONG i = 0; i < names->count; ++i) {
        const store::Field* field = class_.FindField(KCString(names->data[i]));
        if (field == nullptr) {
            return Refused(kErrorUnknownName);
        }
        text += KCString(i == 0 ? u"[" : u", [") + field->name + KCString(u"]");
        fields.push_back(field);
    }
    if (fields.empty()) {
        *values = VS_FieldValueVector{0, TaskArray<_VS_FieldValue>(0)};
        return S_OK;
    }
    text += KCString(u" FROM {:TrnName}.") + class_.name + KCString(u" WHERE id = :ObjID");
    const StoreResult read =
        session_->Run(text, {Text(u"TrnName", transaction_), Number(u"ObjID", recordId_)});
    if (read.Failed()) {
        return ResultOf(read.error);
    }
    if (read.rows.size() != 1 || read.rows[0].size() != fields.size()) {
        return Refused(kErrorNoSuchObject);
    }
    values->count = static_cast<ULONG>(fields.size());
    values->data = TaskArray<_VS_FieldValue>(fields.size());
    for (std::size_t i = 0; i < fields.size(); ++i) {
        ToServerValue(read.rows[0][i], *fields[i]->type, values->data[i]);
    }
    return S_OK;
}

HRESULT StoredObject::ServeSetValues(const VS_StringVector* names,
                                     const VS_FieldValueVector* values) {
    if (!Readable(names) || !Readable(values) || names->count != values->count) {
        return E_INVALIDARG;
    }
    return WriteValues(*session_, transaction_, class_, recordId_, *names, *values);
}

}  // namespace standin::dcom
