// The object proxy: an object whose reads and writes are calls of the
// server's object interface, obtained only when a call needs it.  An object
// made from a cursor's row answers that row's fields from a copy of the row
// without a call, until the first write.
#ifndef COMMIDDLEWARE_OBJECT_APIDBOBJECT_COM_H_
#define COMMIDDLEWARE_OBJECT_APIDBOBJECT_COM_H_

#include <vector>

#include "apartment/KCComGitPtr.h"
#include "core/TempMemoryPool.h"
#include "interfaces/VSInterfaces.h"
#include "object/APIDBObject.h"
#include "records/VSRecords.h"

class APIDBObject_COM : public APIDBObject {
  public:
    // A new object of `className`: nothing is sent until a call needs the
    // server's object, at the latest its transaction's commit or the
    // release of its handle.  Unregistered for a class that the session's
    // catalogue does not have.
    static KCSmartPtr<APIDBObject_COM> New(KCSmartPtr<APITransaction> transaction,
                                           const KCString& className);
    // The object of `recordId`, opened on the server; unregistered when the
    // server has none.
    static KCSmartPtr<APIDBObject_COM> Open(KCSmartPtr<APITransaction> transaction, LONG recordId);
    // The first object of `className` that matches the native condition;
    // unregistered when none does.
    static KCSmartPtr<APIDBObject_COM> Find(KCSmartPtr<APITransaction> transaction,
                                            const KCString& className,
                                            const KCString& nativeCondition);
    // The object of a cursor's row, known to exist: it keeps a copy of the
    // row's values under the cursor's field names.  Unregistered for record
    // id -1.
    static KCSmartPtr<APIDBObject_COM> FromRow(KCSmartPtr<APITransaction> transaction,
                                               const KCString& className, const VS_Record& row,
                                               const std::vector<KCString>& fieldNames);

    ~APIDBObject_COM() override;

    const KCString& GetTypeName() override;
    LONG GetID() override;
    int Destroy() override;
    int GetValue(const KCString& name, RecordField& value) override;
    // A write with a value that cannot be sent, type 17 among them (it asks
    // for a value back and gives none), is refused with -6 before the server
    // sees anything.
    int SetValue(const KCString& name, const RecordField& value) override;
    int GetNValues(const RecordField*& values, const std::vector<KCString>& names) override;
    int SetNValues(const RecordFieldEx* values, ULONG count) override;
    int MakeIfNew() override;

  private:
    APIDBObject_COM(KCSmartPtr<APITransaction> transaction, const KCString& className);

    // The server's object, opened by record id when it is known, else
    // created empty when `create` is set.  The code becomes the last error.
    int NeedCOMHdl(bool create);
    // The class a creation names: the one the object was made with, never
    // asked of the server, since asking would need the object first.
    const KCString& ClassToCreate() { return APIDBObject::GetTypeName(); }
    com::Ptr<IKvsTransaction> TransactionPtr() const;
    // -2 when the copied row has no field of that name (ignoring case).
    int GetFromCache(const KCString& name, RecordField& value) const;
    void DropCache();

    LONG recordId_ = -1;
    // The copied row: values converted into pool_, under their names.
    std::vector<RecordField> cache_;
    std::vector<KCString> cacheNames_;
    KCComGitPtr<IKvsObject> object_;
    TempMemoryPool pool_;
    std::vector<RecordField> result_;
};

#endif  // COMMIDDLEWARE_OBJECT_APIDBOBJECT_COM_H_
