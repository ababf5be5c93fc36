// The face's transactions: a session's root and the children begun under
// it, each named as the store names it.  A transaction holds the session
// (FaceSession), as the session's other objects do, and runs its requests
// as texts of the server's dialect in the store.
#ifndef TOOLS_VANTREL_STANDIN_DCOM_TRANSACTIONOBJECTS_H_
#define TOOLS_VANTREL_STANDIN_DCOM_TRANSACTIONOBJECTS_H_

#include <memory>
#include <mutex>

#include "FaceObject.h"

namespace standin::dcom {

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
    HRESULT ServeOpenCursor(IKvsTable* table, const VS_CursorSpec* request, LONG* rowCount,
                            IKvsCursor** cursor) override;
    HRESULT ServeOpenChildCursor(LONG parentId, LPCOLESTR index, const VS_ChildCursorSpec* request,
                                 LONG* rowCount, IKvsCursor** cursor) override;
    HRESULT ServeCreateSQLStatement(IKvsSQLStatement** statement) override;
    HRESULT ServeCreateService(LPCOLESTR name, IKvsService** service) override;
    HRESULT ServeCreateDelta(LPCOLESTR name, IKvsDelta** delta) override;
    HRESULT ServeFindDelta(LPCOLESTR name, IKvsDelta** delta) override;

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

}  // namespace standin::dcom

#endif  // TOOLS_VANTREL_STANDIN_DCOM_TRANSACTIONOBJECTS_H_
