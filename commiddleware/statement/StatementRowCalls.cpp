#include "statement/StatementRowCalls.h"

#include "core/ComInArrays.h"
#include "cursor/APICursor_COM.h"
#include "registry/APIManager.h"
#include "statement/APISQLStatement_COM.h"

namespace {

// Result cursors registered as cursors of the statement's transaction.  A
// cursor the caller has released already is not the statement's to free.
APISQLStatement_COM::ResultCursors CursorsOf(NXTRNHDL_HDLS* transaction) {
    return {[transaction](IKvsCursor* server) {
                KCSmartPtr<APICursor_COM> cursor(new APICursor_COM(transaction, server));
                APIManager_COM::Instance().SetApiMgrP(*cursor);
                return cursor->GetHandle();
            },
            [](NXCURHDL_HDLS* handle) {
                if (KCSmartPtr<APICursor> cursor = APICursor::GetAPIObject(handle)) {
                    cursor->FreeCursor();
                }
            }};
}

// A registered statement of the transaction after `run` succeeded on it;
// null, with the statement unregistered again, otherwise.
template <class Run>
KCSmartPtr<APISQLStatement_COM> MadeAndRun(APITransaction_COM& transaction,
                                           NXTRNHDL_HDLS* transactionH, Run run) {
    KCSmartPtr<APISQLStatement_COM> statement =
        APISQLStatement_COM::Create(transaction.GetPtr().Get(), transaction.GetSessionHandle(),
                                    transactionH, CursorsOf(transactionH));
    if (statement->GetHandle() == nullptr) {
        return nullptr;
    }
    // A run that fails, also by running out of memory, leaves no statement
    // registered: it would hold the server's statement, and with it the
    // server's session, for as long as the process lives.
    bool ran = false;
    try {
        ran = run(*statement) == NXRC_OK;
    } catch (...) {
        statement->FreeHandle();
        throw;
    }
    if (!ran) {
        statement->FreeHandle();
        return nullptr;
    }
    return statement;
}

// A run's outs hold no rows and no cursor until it answers otherwise: a
// refused run leaves nothing the caller could take for its result.
void ClearOuts(NXCURHDL_HDLS** cursor, UINT* rowCount) {
    if (cursor != nullptr) {
        *cursor = nullptr;
    }
    if (rowCount != nullptr) {
        *rowCount = 0;
    }
}

// No text is no statement: refused before the server is asked, as over the
// SQL road, so that it leaves no error in the transaction.
bool IsNoStatement(const NXChar* text) {
    return text == nullptr || text[0] == 0;
}

}  // namespace

NXSQLSTMTHDL_HDLS* ComRowCall<NXRow::NXSQLPrepare>::Call(TempMemoryPool&,
                                                         APITransaction_COM& transaction,
                                                         NXTRNHDL_HDLS* prmTrnH,
                                                         const NXChar* prmSQLRequestP) {
    if (IsNoStatement(prmSQLRequestP)) {
        return nullptr;
    }
    KCSmartPtr<APISQLStatement_COM> statement = MadeAndRun(
        transaction, prmTrnH,
        [&](APISQLStatement_COM& made) { return made.Prepare(KCString(prmSQLRequestP)); });
    return statement ? statement->GetHandle() : nullptr;
}

int ComRowCall<NXRow::NXSQLBind>::Call(TempMemoryPool&, APISQLStatement& statement,
                                       NXSQLSTMTHDL_HDLS*, const RecordFieldEx* prmFieldValueP,
                                       UINT prmFieldCount) {
    // A count without its values is refused as the SQL road refuses it.
    if (prmFieldValueP == nullptr && prmFieldCount != 0) {
        return NXRC_UNDEFINED_ERROR;
    }
    const ComInFields fields(prmFieldValueP, prmFieldCount);
    return statement.Bind(fields.data(), fields.size());
}

int ComRowCall<NXRow::NXSQLExecute>::Call(TempMemoryPool&, APISQLStatement& statement,
                                          NXSQLSTMTHDL_HDLS*, NXCURHDL_HDLS** prmRetCursorHP,
                                          UINT* prmRetNbRecsP) {
    ClearOuts(prmRetCursorHP, prmRetNbRecsP);
    // The server's own code tells why, as on the SQL road; its words are
    // among the transaction's errors.
    const int code = statement.ExecutePreparedStmt();
    if (code != NXRC_OK) {
        return code;
    }
    INT kind = APISQLStatement::kNoResult;
    statement.GetResultInfo(kind, prmRetCursorHP, prmRetNbRecsP);
    return kind == APISQLStatement::kNoResult ? NXRC_UNDEFINED_ERROR : NXRC_OK;
}

NXSQLQueryKind ComRowCall<NXRow::NXSQLGetResultInfo>::Call(TempMemoryPool&,
                                                           APISQLStatement& statement,
                                                           NXSQLSTMTHDL_HDLS*,
                                                           NXCURHDL_HDLS** prmRetCursorHP,
                                                           UINT* prmRetNbRecsP) {
    INT kind = APISQLStatement::kNoResult;
    statement.GetResultInfo(kind, prmRetCursorHP, prmRetNbRecsP);
    return static_cast<NXSQLQueryKind>(kind);
}

void ComRowCall<NXRow::NXSQLReleaseStmt>::Call(TempMemoryPool&, APISQLStatement& statement,
                                               NXSQLSTMTHDL_HDLS*) {
    statement.FreeHandle();
}

NXSQLSTMTHDL_HDLS* ComRowCall<NXRow::NXSQLExecuteRequest>::Call(
    TempMemoryPool&, APITransaction_COM& transaction, NXTRNHDL_HDLS* prmTrnH,
    const NXChar* prmSQLRequestP, NXCURHDL_HDLS** prmRetCursorHP, UINT* prmRetNbRecsP) {
    ClearOuts(prmRetCursorHP, prmRetNbRecsP);
    if (IsNoStatement(prmSQLRequestP)) {
        return nullptr;
    }
    KCSmartPtr<APISQLStatement_COM> statement = MadeAndRun(
        transaction, prmTrnH,
        [&](APISQLStatement_COM& made) { return made.Execute(KCString(prmSQLRequestP)); });
    if (!statement) {
        return nullptr;
    }
    INT kind = APISQLStatement::kNoResult;
    statement->GetResultInfo(kind, prmRetCursorHP, prmRetNbRecsP);
    return statement->GetHandle();
}
