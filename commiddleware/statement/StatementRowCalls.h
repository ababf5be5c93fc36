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
template <>
struct ComRowCall<NXRow::NXSQLPrepare> {
    using Object = APITransaction_COM;
    static NXSQLSTMTHDL_HDLS* Call(TempMemoryPool&, APITransaction_COM& transaction,
                                   NXTRNHDL_HDLS* prmTrnH, const NXChar* prmSQLRequestP);
};

// The values are kept until the next execute; a null array binds nothing.
template <>
struct ComRowCall<NXRow::NXSQLBind> {
    using Object = APISQLStatement;
    static int Call(TempMemoryPool&, APISQLStatement& statement, NXSQLSTMTHDL_HDLS*,
                    const RecordFieldEx* prmFieldValueP, UINT prmFieldCount);
};

// -2 when the execute fails or gives no result the client knows; the
// server's own code is not passed on.
template <>
struct ComRowCall<NXRow::NXSQLExecute> {
    using Object = APISQLStatement;
    static int Call(TempMemoryPool&, APISQLStatement& statement, NXSQLSTMTHDL_HDLS*,
                    NXCURHDL_HDLS** prmRetCursorHP, UINT* prmRetNbRecsP);
};

template <>
struct ComRowCall<NXRow::NXSQLGetResultInfo> {
    using Object = APISQLStatement;
    static NXSQLQueryKind Call(TempMemoryPool&, APISQLStatement& statement, NXSQLSTMTHDL_HDLS*,
                               NXCURHDL_HDLS** prmRetCursorHP, UINT* prmRetNbRecsP);
};

template <>
struct ComRowCall<NXRow::NXSQLReleaseStmt> {
    using Object = APISQLStatement;
    static void Call(TempMemoryPool&, APISQLStatement& statement, NXSQLSTMTHDL_HDLS*);
};

// Null, with nothing left registered, when the server cannot run the text.
template <>
struct ComRowCall<NXRow::NXSQLExecuteRequest> {
    using Object = APITransaction_COM;
    static NXSQLSTMTHDL_HDLS* Call(TempMemoryPool&, APITransaction_COM& transaction,
                                   NXTRNHDL_HDLS* prmTrnH, const NXChar* prmSQLRequestP,
                                   NXCURHDL_HDLS** prmRetCursorHP, UINT* prmRetNbRecsP);
};

#endif  // COMMIDDLEWARE_STATEMENT_STATEMENTROWCALLS_H_
