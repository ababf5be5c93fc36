// The face's objects of a logged-in session: the session itself, its
// transactions and the objects opened in them.  Each holds the session
// (FaceSession), so that the store's session lasts as long as the last of
// them; every request is a text of the server's dialect that the session
// runs in the store, as the SQL road's requests are.
#ifndef TOOLS_VANTREL_STANDIN_DCOM_SESSIONOBJECTS_H_
#define TOOLS_VANTREL_STANDIN_DCOM_SESSIONOBJECTS_H_

#include <memory>
#include <mutex>

#include "FaceObject.h"

namespace standin::dcom {

class SessionObject final : public FaceObject<IKvsSession2> {
  public:
    SessionObject(std::shared_ptr<FaceContext> context, std::shared_ptr<FaceSession> session,
                  KCString scenario)
        : FaceObject(std::move(context)),
          session_(std::move(session)),
          scenario_(std::move(scenario)) {}

  protected:
    HRESULT ServeGetRootTransaction(IKvsTransaction** transaction, OLECHAR** name) override;
    HRESULT ServeFindTransaction(LPCOLESTR name, IKvsTransaction** transaction) override;
    HRESULT ServeGetValueLists(VS_ValueListVector* lists) override;
    HRESULT ServeGetTableInfos(VS_TableInfoVector* tables) override;
    HRESULT ServeGetTables(ULONG* count, IKvsTable*** tables) override;
    HRESULT ServeGetClassNamesInHierarchyOrder(VS_StringVector* names) override;
    HRESULT ServeGetTableInfo(LPCOLESTR className, VS_TableInfo* table,
                              BYTE chronological) override;

  private:
    const std::shared_ptr<FaceSession> session_;
    const KCString scenario_;
};

class TransactionObject final : public FaceObject<IKvsTransaction> {
  public:
    TransactionObject(std::shared_ptr<FaceContext> context, std::shared_ptr<FaceSession> session,
                      KCString name)
        : FaceObject(std::move(context)), session_(std::move(session)), name_(std::move(name)) {}

  protected:
    HRESULT ServeStartChild(OLECHAR** name, LONG flags, IKvsTransaction** child) override;
    HRESULT ServeCommit(LONG kind, VS_ErrorInfoVector* errors) override;
    HRESULT ServeRollback() override;
    HRESULT ServeSetDescription(LPCOLESTR text) override;
    HRESULT ServeGetLastErrors(VS_ErrorInfoVector* errors) override;
    HRESULT ServeCreateObject(LPCOLESTR className, const VS_StringVector* names,
                              const VS_FieldValueVector* values, LONG reserved,
                              IKvsObject** object) override;
    HRESULT ServeOpenObject(LONG recordId, IKvsObject** object) override;
    HRESULT ServeFindObject(LPCOLESTR className, LPCOLESTR condition, IKvsObject** object,
                            OLECHAR** foundClass, LONG* recordId) override;
    HRESULT ServeDeleteObjects(LPCOLESTR className, LPCOLESTR condition, LONG* count) override;
    HRESULT ServeLink(LONG recordId1, LPCOLESTR index, LONG recordId2) override;
    HRESULT ServeUnlink(LONG recordId1, LPCOLESTR index, LONG recordId2) override;
    HRESULT ServeUnlinkAll(IKvsTable* table, LPCOLESTR index) override;

  private:
    // The class of an object as this transaction sees it; null with the
    // refusal in *result.
    const store::Class* ClassOf(LONG recordId, HRESULT* result) const;
    // A text over a class with a condition in native form (none: all of
    // its objects), run in this transaction.
    StoreResult RunWhere(KCString text, const store::Class& cls, const KCString& native,
                         const KCString& tail = KCString()) const;
    // A new object of the record id, its class in *cls.
    HRESULT OpenStored(LONG recordId, IKvsObject** object, const store::Class** cls);
    // The NN link class behind an index of a class, or null.
    const store::Class* LinkClassOf(const store::Class* cls, LPCOLESTR index) const;
    // Makes or ends the link of an NN index between two objects.
    HRESULT WriteLink(LONG recordId1, LPCOLESTR index, LONG recordId2, bool make);

    const std::shared_ptr<FaceSession> session_;
    const KCString name_;
    std::mutex mutex_;
    Error lastError_;
};

class StoredObject final : public FaceObject<IKvsObject> {
  public:
    StoredObject(std::shared_ptr<FaceContext> context, std::shared_ptr<FaceSession> session,
                 KCString transaction, const store::Class& cls, LONG recordId)
        : FaceObject(std::move(context)),
          session_(std::move(session)),
          transaction_(std::move(transaction)),
          class_(cls),
          recordId_(recordId) {}

  protected:
    HRESULT ServeGetClassName(OLECHAR** className) override;
    HRESULT ServeGetRecordId(LONG* recordId) override;
    HRESULT ServeDelete() override;
    HRESULT ServeGetValue(LPCOLESTR field, _VS_FieldValue* value) override;
    HRESULT ServeSetValue(LPCOLESTR field, const _VS_FieldValue* value) override;
    HRESULT ServeGetValues(const VS_StringVector* names, VS_FieldValueVector* values) override;
    HRESULT ServeSetValues(const VS_StringVector* names,
                           const VS_FieldValueVector* values) override;

  private:
    const std::shared_ptr<FaceSession> session_;
    const KCString transaction_;
    const store::Class& class_;
    const LONG recordId_;
};

// Writes values to an object of a class in a transaction: each name must be
// a field of the class, each value one the store can take.
HRESULT WriteValues(const FaceSession& session, const KCString& transaction,
                    const store::Class& cls, LONG recordId, const VS_StringVector& names,
                    const VS_FieldValueVector& values);

}  // namespace standin::dcom

#endif  // TOOLS_VANTREL_STANDIN_DCOM_SESSIONOBJECTS_H_
