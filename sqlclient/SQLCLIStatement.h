// SQLCLIStatement: an executable statement with its parameters, its result
// cursor and its batch mode, which streams many parameter rows to the server
// in frames of batch-size rows.
//
// The statement, its batch and its cursor share frames: one statement is
// used by one thread at a time.
#ifndef SQLCLIENT_SQLCLISTATEMENT_H_
#define SQLCLIENT_SQLCLISTATEMENT_H_

#include <memory>

#include "KCContainers.h"
#include "KCSmartPtr.h"
#include "KCSocketBuffer.h"
#include "SQLClient.h"
#include "SQLSocketBuffer.h"
#include "SQLSortedVector.h"
#include "SQLWire.h"

class SQLCLICursor;
class SQLCLISession;

class SQLCLIStatement : public SQLCounted<SQLStatementI> {
  public:
    // The rows of an open batch not yet sent, in the frame that carries them,
    // and the result of the frame sent last.
    class Batch final : public SQLStatementI::BatchResult, public KCSocketBuffer::GiveReallocStats {
      public:
        Batch(ULONG peerVersion, const ULONG* batchSize);

        // How far the frame has got towards its batch size, so that it can
        // grow to its final size at once.
        int GetPercentageStreamed() override;

        bool open = false;
        SQLSocketBuffer frame;
        const ULONG* batchSize;
        ULONG rows = 0;
        bool flag = false;
    };

    // Reads the rest of a statement's reply: its parameters, its cursor's id
    // and, when it has a cursor, the cursor's columns.  The caller checks the
    // reply's ok() afterwards.
    SQLCLIStatement(SQLCLISession* session, ULONG id, SQLSocketBuffer& reply);
    // Releases the statement and its cursor on the server.
    ~SQLCLIStatement() override;

    const KCPointerVector<SQLParamI*>& GetParams() const override { return params_; }
    SQLParamI* FindParam(const KCString& name) const override;
    // Runs the statement once with the parameters' current values and, when
    // it has a result, moves the cursor to row 0.  False without an error
    // while a batch is open.
    bool Execute(ULONG* rowsAffected, SQLErrorPtr& err) override;
    KCSmartPtr<SQLCursorI> GetCursor() override;
    // False while a batch is open, or for peers that know no batches.
    bool BatchExecBegin(bool flag) override;
    // Adds a row of the parameters' current values; sends the frame when it
    // holds batch-size rows and then hands out its result, else null.
    bool BatchExecAdd(const BatchResult** result) override;
    // Sends what is left and closes the batch.
    bool BatchExecEnd(const BatchResult** result) override;
    ULONG GetBatchSize() const override { return batchSize_; }
    // 0 means the session's default.  Refused while a batch is open.
    bool SetBatchSize(ULONG size) override;

  private:
    void WriteBatchHeader();
    void SendBatch(const BatchResult** result);

    KCSmartPtr<SQLCLISession> session_;
    ULONG id_;
    KCPointerVector<SQLParamI*> params_;
    sqlwire::OwnedList<SQLParamI> ownedParams_{params_};
    SQLSortedVector<SQLParamI*, SQLCmpNoCase> paramsByName_;
    KCSmartPtr<SQLCLICursor> cursor_;
    ULONG batchSize_;
    std::unique_ptr<Batch> batch_;
};

#endif  // SQLCLIENT_SQLCLISTATEMENT_H_
