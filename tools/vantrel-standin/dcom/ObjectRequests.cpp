/*
 * Builds the SQL texts for work on one stored object and runs them in the caller's session, with
 * the transaction's name bound as TrnName. Conditions in native form are first read against the
 * schema, which can refuse them before the store is asked. A failed run is passed on as its own
 * error, while refusals decided here go through the session's Answer or Keep. Making an object
 * takes two steps, an insert and then a write of its values, and a failed write is followed by a
 * delete.
 */
#include "ObjectRequests.h"

#include <utility>
#include <vector>

#include "FaceRequests.h"
#include "FaceValues.h"
#include "NativeCondition.h"
#include "Refusals.h"
#include "SessionObjects.h"
#include "StoreFailure.h"

namespace standin::dcom {

StoreResult RunWhere(const FaceSession& session, const KCString& transaction, KCString text,
                     const store::Class& cls, const KCString& native, const KCString& tail) {
    // The texts handed in name {:TrnName}, so it is bound whether or not there is a condition; the
    // condition's own parameters are added after it.
    std::vector<BoundParam> params{Text(u"TrnName", transaction)};
    if (!native.empty()) {
        try {
            store::DialectCondition where =
                store::ReadNativeCondition(native, cls, session.GetSchema());
            text += KCString(u" WHERE ") + where.text;
            params.insert(params.end(), where.params.begin(), where.params.end());
        } catch (const store::StoreFailure& failure) {
            // Nothing has been run yet, so the refusal is put into a StoreResult by hand and kept
            // on the session. Callers can then test Failed() without knowing whether the condition
            // or the store refused.
            StoreResult refused;
            refused.error = failure.error();
            session.Keep(refused.error);
            return refused;
        }
    }
    // The tail comes after the WHERE part because it carries clauses such as ORDER BY, which SQL
    // wants last.
    return session.Run(text + tail, std::move(params));
}

StoreResult FindFirst(const FaceSession& session, const KCString& transaction,
                      const store::Class& cls, const KCString& native) {
    // The depth sorts before the id: an object at depth 1 with id 90 is found before one at depth
    // 2 with id 5.
    return RunWhere(session, transaction, KCString(u"SELECT TOP 1 id FROM {:TrnName}.") + cls.name,
                    cls, native, KCString(u" ORDER BY GetClassHierDepth(cls), id"));
}

HRESULT ReferredBy(const FaceSession& session, const KCString& transaction,
                   const store::Field& field, const KCString& native, LONG* recordId) {
    const store::Class* referred = session.GetSchema().FindClass(field.refClass);
    if (referred == nullptr) {
        return session.Answer(MakeError(
            kErrorNotSupported, KCString::FromUTF8("The field " + field.name.AsUTF8() +
                                                   " refers to no class a condition can search")));
    }
    // The object a batch of new objects would refer to by the same
    // condition.
    store::DialectCondition where;
    // The condition is read against the class referred to, not the class that holds the field,
    // since its names are those of the object being searched for.
    try {
        where = store::ReadNativeCondition(native, *referred, session.GetSchema());
    } catch (const store::StoreFailure& failure) {
        return session.Answer(failure.error());
    }
    std::vector<BoundParam> params{Text(u"TrnName", transaction)};
    params.insert(params.end(), where.params.begin(), where.params.end());
    const StoreResult found =
        session.Run(store::ReferredObjectQuery(KCString(u"{:TrnName}.") + referred->name, where),
                    std::move(params));
    if (found.Failed()) {
        return ResultOf(found.error);
    }
    // On this path, as on the other refusals, *recordId keeps the value the caller gave it, so it
    // may be read only after S_OK.
    if (found.rows.empty() || found.rows[0].empty()) {
        return session.Answer(store::NothingFound(referred->name, native));
    }
    *recordId = WordOf(found.rows[0][0]);
    return S_OK;
}

const store::Class* StoredClassOf(const FaceSession& session, const store::Schema& schema,
                                  const KCString& transaction, LONG recordId, HRESULT* result) {
    const StoreResult found =
        session.Run(u"CALL GetClassNameFromObjID( ObjID: :ObjID, TrnName: :TrnName )",
                    {Number(u"ObjID", recordId), Text(u"TrnName", transaction)});
    // The class stays null in three cases: the call failed, it did not give exactly one row with a
    // value, or it gave a name the schema does not know. The last two are both answered as an
    // object that does not exist.
    const store::Class* cls = !found.Failed() && found.rows.size() == 1 && !found.rows[0].empty()
                                  ? schema.FindClass(found.rows[0][0].As<SQLValueI::KCSTRING>())
                                  : nullptr;
    // *result is written only when the class is null, so callers must test the returned pointer
    // and not *result.
    if (found.Failed()) {
        *result = ResultOf(found.error);
    } else if (cls == nullptr) {
        *result = session.Answer(store::NoSuchObject(recordId, transaction));
    }
    return cls;
}

void DropObject(const FaceSession& session, const KCString& transaction, const store::Class& cls,
                LONG recordId) {
    // The outcome is not reported: MakeObject calls this when it already has the failure that it
    // will return.
    session.Run(KCString(u"DELETE FROM {:TrnName}.") + cls.name + KCString(u" WHERE id = :ObjID"),
                {Text(u"TrnName", transaction), Number(u"ObjID", recordId)});
}

HRESULT MakeObject(const FaceSession& session, const KCString& transaction, const store::Class& cls,
                   const VS_StringVector& names, const VS_FieldValueVector& values,
                   LONG* recordId) {
    // The insert gives no values; the outer SELECT returns the new object's id as a single row
    // with a single column, and WriteValues then fills in the object by that id.
    const StoreResult made =
        session.Run(KCString(u"SELECT (INSERT INTO {:TrnName}.") + cls.name + KCString(u")"),
                    {Text(u"TrnName", transaction)});
    if (made.Failed() || made.rows.size() != 1 || made.rows[0].size() != 1) {
        return made.Failed() ? ResultOf(made.error) : E_UNEXPECTED;
    }
    const LONG id = made.rows[0][0].As<SQLValueI::LONG>();
    const HRESULT written = WriteValues(session, transaction, cls, id, names, values);
    // The insert has already taken effect here, so the object must be deleted for the promise of
    // all or nothing to hold.
    if (FAILED(written)) {
        DropObject(session, transaction, cls, id);
        return written;
    }
    *recordId = id;
    return S_OK;
}

bool LinkEnds(const store::Schema& schema, const store::Class& linkClass, const store::Class& near,
              const store::Field* ends[2]) {
    std::size_t found = 0;
    // Takes the first two reference fields in the order the class lists them; other fields are
    // passed over.
    for (const store::Field& field : linkClass.fields) {
        if (field.IsReference() && found < 2) {
            ends[found++] = &field;
        }
    }
    if (found != 2) {
        return false;
    }
    const store::Class* first = schema.FindClass(ends[0]->refClass);
    // With fields a to Order and b to Item and `near` an Item, the first test fails and the result
    // is b, a. When both fields refer to the family of `near`, the listed order stays.
    if (first == nullptr || !near.IsOrDescendsFrom(*first)) {
        std::swap(ends[0], ends[1]);
    }
    return true;
}

HRESULT LinkToParent(const FaceSession& session, const store::Schema& schema,
                     const KCString& transaction, const store::Class& parent,
                     const store::LocalIndex& link, LONG parentId, LONG childId) {
    // Both texts below use the same three parameter names, so one list serves either kind of link.
    std::vector<BoundParam> params{Text(u"TrnName", transaction), Number(u"Parent", parentId),
                                   Number(u"Child", childId)};
    KCString text;
    if (link.nn) {
        const store::Class* linkClass = schema.FindLinkClass(link.nnLink);
        const store::Field* ends[2] = {nullptr, nullptr};
        // The parent's class is passed as `near`, so ends[0] is the parent's side and lines up
        // with :Parent in the VALUES list.
        if (linkClass == nullptr || !LinkEnds(schema, *linkClass, parent, ends)) {
            return session.Answer(store::CannotFollowNNLink(link.name));
        }
        text = KCString(u"INSERT INTO {:TrnName}.") + linkClass->name + KCString(u" (") +
               ends[0]->name + KCString(u", ") + ends[1]->name +
               KCString(u") VALUES (:Parent, :Child)");
    } else {
        const store::Class* named = schema.FindClass(link.refClass);
        // The update addresses the class that HolderOf gives for the referring field, which need
        // not be the class the link names.
        const store::Class* referring = named != nullptr ? named->HolderOf(link.refField) : nullptr;
        if (referring == nullptr) {
            return session.Answer(store::CannotFollowLink(link.name, link.refClass, link.refField));
        }
        text = KCString(u"UPDATE {:TrnName}.") + referring->name + KCString(u" SET [") +
               link.refField + KCString(u"] = :Parent WHERE id = :Child");
    }
    const StoreResult written = session.Run(text, std::move(params));
    // An update whose id matches no row succeeds with 0 rows affected, so the missing child has to
    // be recognised by the count.
    if (!written.Failed() && written.rowsAffected == 0) {
        return session.Answer(store::NoSuchObject(childId, transaction));
    }
    return ResultOf(written.error);
}

}  // namespace standin::dcom
