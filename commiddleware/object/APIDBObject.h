// A database object of the client API: one object of the server inside one
// transaction, reached through an object handle.  This class keeps what
// every object has; the proxy (APIDBObject_COM) reads and writes through the
// server.
#ifndef COMMIDDLEWARE_OBJECT_APIDBOBJECT_H_
#define COMMIDDLEWARE_OBJECT_APIDBOBJECT_H_

#include <vector>

#include "KCSmartPtr.h"
#include "KCString.h"
#include "NXApiTypes.h"
#include "registry/APIBase.h"

class APITransaction;

class APIDBObject : public APIBase {
  public:
    // The object of a registered handle; null for any other.
    static KCSmartPtr<APIDBObject> GetAPIObject(NXOBJHDL_HDLS* handle);

    ~APIDBObject() override;

    // Null until the object is registered; then its own address.
    NXOBJHDL_HDLS* GetHandle() const { return handle_; }
    // The code of the server call that opened, found or created the object.
    int GetLastError() const { return lastError_; }
    // The transaction, looked up again by its handle: null once it ended.
    KCSmartPtr<APITransaction> GetTransaction() const;

    // Removes the handle; the object goes with its last reference.
    void FreeDBObject();

    virtual const KCString& GetTypeName() { return typeName_; }
    // -1 while the server gives none.
    virtual LONG GetID() = 0;
    virtual int Destroy() = 0;
    virtual int GetValue(const KCString& name, RecordField& value) = 0;
    virtual int SetValue(const KCString& name, const RecordField& value) = 0;
    // `values` receives one record per name, valid until the next call.
    virtual int GetNValues(const RecordField*& values, const std::vector<KCString>& names) = 0;
    virtual int SetNValues(const RecordFieldEx* values, ULONG count) = 0;
    // Makes a new object on the server unless it was made there already;
    // 0, or the code of the refused creation.
    virtual int MakeIfNew() = 0;

  protected:
    APIDBObject(KCSmartPtr<APITransaction> transaction, const KCString& typeName);

    void SetTypeName(const KCString& name) { typeName_ = name; }
    void SetLastError(int code) { lastError_ = code; }
    // Registers the object under a handle of its own: a number never given
    // before, so that a released handle cannot reach an object made later
    // at the same address.
    void FinalInit();

  private:
    NXOBJHDL_HDLS* handle_ = nullptr;
    KCString typeName_;
    int lastError_ = 0;
    // The handle, not a reference: the transaction holds its objects until it
    // ends, and a reference back would keep both alive for good when the
    // registry lets the transaction go without ending it (at unload).
    NXTRNHDL_HDLS* transactionH_;
};

#endif  // COMMIDDLEWARE_OBJECT_APIDBOBJECT_H_
