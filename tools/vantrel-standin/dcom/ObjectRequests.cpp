#include "ObjectRequests.h"

#include "FaceRequests.h"
#include "SessionObjects.h"

namespace standin::dcom {

const store::Class* StoredClassOf(const FaceSession& session, const store::Schema& schema,
                                  const KCString& transaction, LONG recordId, HRESULT* result) {
    const StoreResult found =
        session.Run(u"CALL GetClassNameFromObjID( ObjID: :ObjID, TrnName: :TrnName )",
                    {Number(u"ObjID", recordId), Text(u"TrnName", transaction)});
    const store::Class* cls = !found.Failed() && found.rows.size() == 1 && !found.rows[0].empty()
                                  ? schema.FindClass(found.rows[0][0].As<SQLValueI::KCSTRING>())
                                  : nullptr;
    *result = found.Failed() ? ResultOf(found.error) : Refused(kErrorNoSuchObject);
    return cls;
}

HRESULT MakeObject(const FaceSession& session, const KCString& transaction, const store::Class& cls,
                   const VS_StringVector& names, const VS_FieldValueVector& values,
                   LONG* recordId) {
    const StoreResult made =
        session.Run(KCString(u"SELECT (INSERT INTO {:TrnName}.") + cls.name + KCString(u")"),
                    {Text(u"TrnName", transaction)});
    if (made.Failed() || made.rows.size() != 1 || made.rows[0].size() != 1) {
        return made.Failed() ? ResultOf(made.error) : E_UNEXPECTED;
    }
    const LONG id = made.rows[0][0].As<SQLValueI::LONG>();
    const HRESULT written = WriteValues(session, transaction, cls, id, names, values);
    if (FAILED(written)) {
        session.Run(
            KCString(u"DELETE FROM {:TrnName}.") + cls.name + KCString(u" WHERE id = :ObjID"),
            {Text(u"TrnName", transaction), Number(u"ObjID", id)});
        return written;
    }
    *recordId = id;
    return S_OK;
}

}  // namespace standin::dcom
