// SQLCLIPrepStatement: a statement prepared on the server to learn its
// parameter and result definitions; SQLCLISession::CreateExecStatement turns
// it into an executable statement.
#ifndef SQLCLIENT_SQLCLIPREPSTATEMENT_H_
#define SQLCLIENT_SQLCLIPREPSTATEMENT_H_

#include "KCContainers.h"
#include "KCSmartPtr.h"
#include "SQLClient.h"
#include "SQLSortedVector.h"
#include "SQLWire.h"

class SQLCLISession;
class SQLSocketBuffer;

class SQLCLIPrepStatement : public SQLCounted<SQLPrepStatementI> {
  public:
    // Reads the rest of a preparation's reply: whether the statement has a
    // result, then the parameter and the column definitions.  The caller
    // checks the reply's ok() afterwards.
    SQLCLIPrepStatement(SQLCLISession* session, ULONG id, SQLSocketBuffer& reply);
    // Releases the statement on the server.
    ~SQLCLIPrepStatement() override;

    bool HasResult() const override { return hasResult_; }
    const KCPointerVector<SQLParamDefI*>& GetParamDefs() const override { return paramDefs_; }
    SQLParamDefI* FindParamDef(const KCString& name) const override;
    const KCPointerVector<SQLColumnDefI*>& GetColumnDefs() const override { return columnDefs_; }
    SQLColumnDefI* FindColDef(const KCString& name) const override;

    ULONG GetId() const { return id_; }

  private:
    KCSmartPtr<SQLCLISession> session_;
    ULONG id_;
    bool hasResult_ = false;
    KCPointerVector<SQLParamDefI*> paramDefs_;
    sqlwire::OwnedList<SQLParamDefI> ownedParamDefs_{paramDefs_};
    KCPointerVector<SQLColumnDefI*> columnDefs_;
    sqlwire::OwnedList<SQLColumnDefI> ownedColumnDefs_{columnDefs_};
    SQLSortedVector<SQLParamDefI*, SQLCmpNoCase> paramDefsByName_;
    SQLSortedVector<SQLColumnDefI*, SQLCmpNoCase> columnDefsByName_;
};

#endif  // SQLCLIENT_SQLCLIPREPSTATEMENT_H_
