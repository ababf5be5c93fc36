// The face's SQL statements: a text of the server's dialect that a client
// prepares and runs with values bound by name, or runs at once, in a
// transaction, over the store's own engine.  What the last run gave is
// described by its kind: 1 rows, which a cursor reads, or 3 none, and the
// number of rows it changed.  A text or a run that the store refuses joins
// the transaction's errors, which the client reads with its words.
#ifndef TOOLS_VANTREL_STANDIN_DCOM_STATEMENTOBJECTS_H_
#define TOOLS_VANTREL_STANDIN_DCOM_STATEMENTOBJECTS_H_

#include <memory>
#include <mutex>
#include <optional>

#include "FaceObject.h"

namespace standin::dcom {

class StatementObject final : public FaceObject<IKvsSQLStatement> {
  public:
    // A statement of the transaction `transaction`, whose refusals join
    // `errors`.
    StatementObject(std::shared_ptr<FaceContext> context, std::shared_ptr<FaceSession> session,
                    KCString transaction, std::shared_ptr<TransactionErrors> errors)
        : FaceObject(std::move(context)),
          session_(std::move(session)),
          transaction_(std::move(transaction)),
          errors_(std::move(errors)) {}

  protected:
    HRESULT ServePrepare(LPCOLESTR text) override;
    HRESULT ServeExecutePrepared(const VS_StringVector* names,
                                 const VS_FieldValueVector* values) override;
    HRESULT ServeExecute(LPCOLESTR text) override;
    HRESULT ServeGetResultInfo(LONG* kind, IKvsCursor** cursor, ULONG* rowCount) override;

  private:
    // Runs a text in the statement's transaction, the parameters bound;
    // what it gave becomes the statement's result.
    HRESULT RunLocked(const KCString& text, std::vector<BoundParam> params);

    const std::shared_ptr<FaceSession> session_;
    const KCString transaction_;
    const std::shared_ptr<TransactionErrors> errors_;

    std::mutex mutex_;
    std::optional<KCString> prepared_;
    std::optional<StoreResult> result_;
};

}  // namespace standin::dcom

#endif  // TOOLS_VANTREL_STANDIN_DCOM_STATEMENTOBJECTS_H_
