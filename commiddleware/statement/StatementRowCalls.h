// The SQL statement rows: statements made in the transaction that the
// handle names, and each one operation of the statement that the handle
// names.
#ifndef COMMIDDLEWARE_STATEMENT_STATEMENTROWCALLS_H_
#define COMMIDDLEWARE_STATEMENT_STATEMENTROWCALLS_H_

#include "core/ComFrame.h"
#include "statement/APISQLStatement.h"
#include "transaction/APITransaction_COM.h"

// Null, with nothing left registered, when the server cannot prepare the
// text.
COM_ROW_CALL(NXSQLPrepare, APITransaction_COM);

// The values are kept until the next execute; a null array binds nothing.
COM_ROW_CALL(NXSQLBind, APISQLStatement);

// -2 when the execute fails or gives no result the client knows; the
// server's own code is not passed on.
COM_ROW_CALL(NXSQLExecute, APISQLStatement);

COM_ROW_CALL(NXSQLGetResultInfo, APISQLStatement);
COM_ROW_CALL(NXSQLReleaseStmt, APISQLStatement);

// Null, with nothing left registered, when the server cannot run the text.
COM_ROW_CALL(NXSQLExecuteRequest, APITransaction_COM);

#endif  // COMMIDDLEWARE_STATEMENT_STATEMENTROWCALLS_H_
