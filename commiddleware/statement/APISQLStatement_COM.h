// The statement proxy: a statement whose operations are calls of the
// server's IKvsSQLStatement.  The cursors over its results are made and
// freed by its owner's cursor road, which it is given when made.  One
// statement is used by one thread at a time.
#ifndef COMMIDDLEWARE_STATEMENT_APISQLSTATEMENT_COM_H_
#define COMMIDDLEWARE_STATEMENT_APISQLSTATEMENT_COM_H_

#include <functional>

#include "ComSupport.h"
#include "apartment/KCComGitPtr.h"
#include "interfaces/VSInterfaces.h"
#include "statement/APISQLStatement.h"

class APISQLStatement_COM final : public APISQLStatement {
  public:
    // How result cursors come and go: a registered cursor over the server's
    // cursor in the statement's transaction (its handle, null for none), and
    // the release of one the statement no longer holds.
    struct ResultCursors {
        std::function<NXCURHDL_HDLS*(IKvsCursor*)> make;
        std::function<void(NXCURHDL_HDLS*)> free;
    };

    // A statement of `transaction`, the transaction of `transactionH` in
    // `session`, registered when the server made it.
    static KCSmartPtr<APISQLStatement_COM> Create(IKvsTransaction* transaction,
                                                  NXSESSION_HDLS* session,
                                                  NXTRNHDL_HDLS* transactionH,
                                                  ResultCursors cursors);

    ~APISQLStatement_COM() override;

    int Prepare(const KCString& text) override;
    int ExecutePreparedStmt() override;
    int Execute(const KCString& text) override;
    int GetResultInfo(INT& kind, NXCURHDL_HDLS** cursor, UINT* rowCount) override;

  private:
    APISQLStatement_COM(IKvsTransaction* transaction, NXSESSION_HDLS* session,
                        NXTRNHDL_HDLS* transactionH, ResultCursors cursors);

    void FreeCursor();

    KCComGitPtr<IKvsSQLStatement> statement_;
    const ResultCursors cursors_;
    INT kind_ = kNoResult;
    NXCURHDL_HDLS* cursor_ = nullptr;
    UINT rowCount_ = 0;
};

#endif  // COMMIDDLEWARE_STATEMENT_APISQLSTATEMENT_COM_H_
