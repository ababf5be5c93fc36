// The SQL column of the SQL statement rows (231 to 236).
#include "NXMiddlewareRows.h"
#include "NXStrArg.h"
#include "core/NXSqlShim.h"
#include "sqlstatement/NXSQLSTMTHDLImpl.h"
#include "transaction/NXTRNHDLImpl.h"

// NXWithHandle takes the failure value as an ordinary argument, so it is computed before the
// handle is looked up, on successful calls too.
NXSQLSTMTHDL_HDLS* NXSQLPrepare_SQL(NXTRNHDL_HDLS* prmTrnH, const NXChar* prmSQLRequestP) {
    return NXWithHandle<NXTRNHDLImpl>(
        nxsqlfailure::NXSQLPrepare(prmTrnH, prmSQLRequestP), prmTrnH,
        [&](NXTRNHDLImpl& transaction) -> NXSQLSTMTHDL_HDLS* {
            NXSQLSTMTHDLImpl* statement =
                NXSQLSTMTHDLImpl::Prepare(transaction, NXStrArg(prmSQLRequestP));
            // Prepare gives null for an empty or refused text, and AsHandle must not be called on
            // that null.
            return statement != nullptr ? statement->AsHandle<NXSQLSTMTHDL_HDLS>() : nullptr;
        });
}

int NXSQLBind_SQL(NXSQLSTMTHDL_HDLS* prmStmtH, const RecordFieldEx* prmFieldValueP,
                  UINT prmFieldCount) {
    return NXWithHandle<NXSQLSTMTHDLImpl>(
        nxsqlfailure::NXSQLBind(prmStmtH, prmFieldValueP, prmFieldCount), prmStmtH,
        [&](NXSQLSTMTHDLImpl& statement) -> int {
            // Pointer and count go on unchecked, so a null array with a count of 1 reaches the
            // statement's own NXSQLBind.
            return statement.NXSQLBind(NXArray<RecordFieldEx>{prmFieldValueP, prmFieldCount});
        });
}

int NXSQLExecute_SQL(NXSQLSTMTHDL_HDLS* prmStmtH, NXCURHDL_HDLS** prmRetCursorHP,
                     UINT* prmRetNbRecsP) {
    // The failure call gets both out pointers and runs first, so what the statement writes to them
    // comes later and stands.
    return NXWithHandle<NXSQLSTMTHDLImpl>(
        nxsqlfailure::NXSQLExecute(prmStmtH, prmRetCursorHP, prmRetNbRecsP), prmStmtH,
        [&](NXSQLSTMTHDLImpl& statement) -> int {
            return statement.NXSQLExecute(prmRetCursorHP, prmRetNbRecsP);
        });
}

NXSQLQueryKind NXSQLGetResultInfo_SQL(NXSQLSTMTHDL_HDLS* prmStmtH, NXCURHDL_HDLS** prmRetCursorHP,
                                      UINT* prmRetNbRecsP) {
    // A result of -1 has two causes: no live statement behind the handle, or a live handle made
    // without a statement.
    return NXWithHandle<NXSQLSTMTHDLImpl>(
        nxsqlfailure::NXSQLGetResultInfo(prmStmtH, prmRetCursorHP, prmRetNbRecsP), prmStmtH,
        [&](NXSQLSTMTHDLImpl& statement) {
            return statement.NXSQLGetResultInfo(prmRetCursorHP, prmRetNbRecsP);
        });
}

// The statement's destructor releases its result cursor too, so a cursor handle got from it ends
// here.
void NXSQLReleaseStmt_SQL(NXSQLSTMTHDL_HDLS* prmStmtH) {
    NXReleaseHandle<NXSQLSTMTHDLImpl>(prmStmtH);
}

NXSQLSTMTHDL_HDLS* NXSQLExecuteRequest_SQL(NXTRNHDL_HDLS* prmTrnH, const NXChar* prmSQLRequestP,
                                           NXCURHDL_HDLS** prmRetCursorHP, UINT* prmRetNbRecsP) {
    return NXWithHandle<NXTRNHDLImpl>(
        nxsqlfailure::NXSQLExecuteRequest(prmTrnH, prmSQLRequestP, prmRetCursorHP, prmRetNbRecsP),
        prmTrnH, [&](NXTRNHDLImpl& transaction) {
            // ExecuteRequest already gives a client handle, so nothing is converted here.
            return NXSQLSTMTHDLImpl::ExecuteRequest(transaction, NXStrArg(prmSQLRequestP),
                                                    prmRetCursorHP, prmRetNbRecsP);
        });
}
