// The face's transactions: a session's root and the children begun under
// it, each named as the store names it.  A transaction holds the session
// (FaceSession), as the session's other objects do, and runs its requests
// as texts of the server's dialect in the store.
#ifndef TOOLS_VANTREL_STANDIN_DCOM_TRANSACTIONOBJECTS_H_
#define TOOLS_VANTREL_STANDIN_DCOM_TRANSACTIONOBJECTS_H_

#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include "FaceObject.h"
#include "FaceReports.h"

namespace standin::dcom {

class TransactionObject final : public FaceObject<IKvsTransaction> {
  public:
    // `begun` when the transaction starts now: what the face kept of an
    // earlier one of the name is not its.
    TransactionObject(std::shared_ptr<FaceContext> context, std::shared_ptr<FaceSession> session,
                      KCString name, bool begun = false)
        : FaceObject(std::move(context)),
          session_(std::move(session)),
          name_(std::move(name)),
          errors_(session_->ErrorsOf(name_, begun)) {}

    const KCString& Name() const { return name_; }

  protected:
    // The flags that the store records and lists (Transactions.h), as the
    // bits of the client's start flags.
    HRESULT ServeGetFlags(LONG* flags) override;
    HRESULT ServeStartChild(OLECHAR** name, LONG flags, IKvsTransaction** child) override;
    HRESULT ServeCommit(LONG kind, VS_ErrorInfoVector* errors) override;
    HRESULT ServeRollback() override;
    HRESULT ServeSetDescription(LPCOLESTR text) override;
    // The script is a text of the server's dialect run in the transaction;
    // the answer holds its rows, a line each, the values apart by tabs.
    HRESULT ServeExecuteScript(LPCOLESTR script, OLECHAR** result) override;
    // Locks held until `unlockWith` ends (this transaction when null); a
    // transaction that is not one of the face's is refused.
    HRESULT ServeLockDatabase(IKvsTransaction* unlockWith, LONG timeout) override;
    HRESULT ServeLockTable(IKvsTransaction* unlockWith, LONG timeout, LPCOLESTR table) override;
    // The store commits at once; the progress is reported to `reportHandle`
    // as FaceReports.h says, and the commit finishes once it is told.  A
    // second one is refused while the first is still reported.
    HRESULT ServeCommitWithReports(LONG kind, ULONG_PTR userData, LONG reportHandle) override;
    // Finished once its reports are told, with the commit's errors and what
    // the commit answered, as the plain commit answers it.
    HRESULT ServeIsCommitFinished(VS_ErrorInfoVector* errors, BYTE* finished,
                                  HRESULT* committed) override;
    // The transaction's errors and warnings while it is open (ListedErrors);
    // once it ended, those of its last commit.  Each record carries the
    // store's number and unique code of its error and the object it
    // concerns, and the session's FormatMessage gives its words.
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
    HRESULT ServeCreateObjects(LPCOLESTR className, const VS_StringVector* names,
                               const VS_RowValuesVector* rows, const VS_OctetVector* rowFlags,
                               LONG reportHandle, ULONG* created) override;
    HRESULT ServeCreateLinksByCondition(const VS_StringVector* leftConditions, LPCOLESTR leftClass,
                                        LPCOLESTR index, LPCOLESTR rightClass,
                                        const VS_StringVector* rightConditions, BYTE searchIfExists,
                                        LONG reportHandle, ULONG* created) override;
    HRESULT ServeCreateLinksById(const VS_LongVector* leftIds, LPCOLESTR index,
                                 const VS_LongVector* rightIds, BYTE searchIfExists,
                                 LONG reportHandle, ULONG* created) override;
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
    // A new object of the record id, its class in *cls.
    HRESULT OpenStored(LONG recordId, IKvsObject** object, const store::Class** cls);
    // The NN link class behind an index of a class, or null.
    const store::Class* LinkClassOf(const store::Class* cls, LPCOLESTR index) const;
    // Makes or ends the link of an NN index between two objects.
    HRESULT WriteLink(LONG recordId1, LPCOLESTR index, LONG recordId2, bool make);
    HRESULT Lock(IKvsTransaction* unlockWith, LONG timeout, LPCOLESTR table);
    // The refusals of the statements run in the transaction, then the
    // errors the store keeps for it; nothing when the store no longer has
    // the transaction.
    std::optional<std::vector<ListedError>> ListedErrors() const;
    // The errors a commit leaves: those listed when it was refused, else
    // none; the refusals of the statements end with a commit that went
    // through.
    std::vector<ListedError> CommitErrors(const StoreResult& committed);

    const std::shared_ptr<FaceSession> session_;
    const KCString name_;
    const std::shared_ptr<TransactionErrors> errors_;
    std::mutex mutex_;
    // What the latest commit left and answered, for a reader once the
    // store has ended the transaction.
    std::vector<ListedError> lastErrors_;
    HRESULT lastResult_ = S_OK;
    // The reports of the latest reported commit.
    std::unique_ptr<ReportRun> reports_;
};

}  // namespace standin::dcom

#endif  // TOOLS_VANTREL_STANDIN_DCOM_TRANSACTIONOBJECTS_H_
