// The session's prepared statements of objects, links, cursors and batches,
// and the caches that keep them.
#include "SQLCLIError.h"
#include "errors/NXErrors.h"
#include "session/NXSESSIONImpl.h"
#include "sort/NXSortOrder.h"
#include "statement/NXCursorSelect.h"
#include "statement/NXStatementTexts.h"

namespace {

// The statement cached in `slot`, now the most recently used one.
KCSmartPtr<SQLStatementI> Cached(NXSESSIONImpl& session, ULONG slot) {
    return session.StatementCache().Get(slot).statement;
}

// Prepares `text` and caches the statement, the cache writing its slot to
// `slot`; a failure is dispatched and gives null.
KCSmartPtr<SQLStatementI> PrepareAndCache(NXSESSIONImpl& session, ULONG& slot, const KCString& text,
                                          SQLErrorPtr& error) {
    KCSmartPtr<SQLStatementI> statement = session.Connection().Prepare(text, error);
    if (statement == nullptr || IsFailure(error)) {
        session.DispatchEvent(error);
        return {};
    }
    session.StatementCache().Add(slot, NXMruStatement{statement, nullptr});
    return statement;
}

// A link class's statement; -2 without a dispatch when the class has not
// exactly two link fields.  Its field list is read first: a class whose
// fields no lookup has asked for yet would seem to have none.  A failed
// download gives null with no error, having reported its own.
template <class MakeText>
KCSmartPtr<SQLStatementI> LinkStatement(NXSESSIONImpl& session, NXClass& linkClass, ULONG& slot,
                                        MakeText&& makeText, SQLErrorPtr& error) {
    error = nullptr;
    if (slot != kSQLMruNone) {
        return Cached(session, slot);
    }
    if (!session.DownloadFields(linkClass)) {
        return {};
    }
    NXLinkFields fields;
    if (!NXFindLinkFields(linkClass, fields)) {
        error = new SQLCLIError(-2, KCString(), SQLErrorI::SEV_ERROR);
        return {};
    }
    return PrepareAndCache(session, slot, makeText(linkClass, fields), error);
}

}  // namespace

KCSmartPtr<SQLStatementI> NXSESSIONImpl::PrepareInsertObjStmtISP(NXClass& cls, SQLErrorPtr& error) {
    error = nullptr;
    if (cls.insertSlot != kSQLMruNone) {
        return Cached(*this, cls.insertSlot);
    }
    return PrepareAndCache(*this, cls.insertSlot, NXInsertObjText(cls), error);
}

KCSmartPtr<SQLStatementI> NXSESSIONImpl::PrepareUpdateObjStmtISP(NXClass& cls, SQLErrorPtr& error) {
    error = nullptr;
    if (cls.updateSlot != kSQLMruNone) {
        return Cached(*this, cls.updateSlot);
    }
    for (NXClass* owner = &cls; owner != nullptr; owner = owner->parent) {
        if (!DownloadFields(*owner)) {
            return {};
        }
    }
    return PrepareAndCache(*this, cls.updateSlot, NXUpdateObjText(cls), error);
}

KCSmartPtr<SQLStatementI> NXSESSIONImpl::PrepareDeleteObjStmtISP(NXClass& cls, SQLErrorPtr& error) {
    error = nullptr;
    if (cls.deleteSlot != kSQLMruNone) {
        return Cached(*this, cls.deleteSlot);
    }
    return PrepareAndCache(*this, cls.deleteSlot, NXDeleteObjText(cls), error);
}

KCSmartPtr<SQLStatementI> NXSESSIONImpl::PrepareCreateLinkStmtISP(NXClass& linkClass,
                                                                  SQLErrorPtr& error) {
    return LinkStatement(*this, linkClass, linkClass.createLinkSlot, NXCreateLinkText, error);
}

KCSmartPtr<SQLStatementI> NXSESSIONImpl::PrepareDeleteLinkStmtISP(NXClass& linkClass,
                                                                  SQLErrorPtr& error) {
    return LinkStatement(*this, linkClass, linkClass.deleteLinkSlot, NXDeleteLinkText, error);
}

void NXSESSIONImpl::SetConstValuesInRequest(SQLStatementI& statement,
                                            const NXCExpr::ConstValues& constants,
                                            SQLErrorPtr& error) {
    error = nullptr;
    for (const NXCExpr::ConstValue& constant : constants) {
        // The translation wrote each constant's parameter into the text the
        // statement was prepared from.
        SQLParamI* parameter = statement.FindParam(constant.name);
        if (parameter == nullptr) {
            continue;
        }
        parameter->SetValue(constant.value, error);
        if (IsFailure(error)) {
            DispatchEvent(error);
            return;
        }
    }
}

NXMruCursor NXSESSIONImpl::PrepareCursorStmtISP(LONG parentId, const NXTRNHDLImpl& transaction,
                                                KCString& tableName, const KCString& indexName,
                                                const std::vector<KCString>& fields,
                                                const NXSortOrder* sort, bool withClassColumn,
                                                bool withOrder, SQLErrorPtr& error) {
    error = nullptr;
    NXCursorSelect select(*this, sort, withClassColumn, withOrder);
    if (!select.Build(parentId, transaction, tableName, indexName, fields, error)) {
        DispatchEvent(error);
        return NXMruCursor();
    }
    NXMruCursor entry;
    if (const NXMruCursor* cached = cursorCache_.FindByName(select.Text())) {
        // A prepared SELECT serves one cursor at a time: it leaves the cache
        // until its cursor gives it back.
        entry = NXMruCursor(cached->key, cached->statement);
        cursorCache_.Remove(cached->slot);
    } else {
        KCSmartPtr<SQLStatementI> statement = connection_->Prepare(select.Text(), error);
        if (statement == nullptr || IsFailure(error)) {
            DispatchEvent(error);
            return NXMruCursor(KCString(), statement);
        }
        entry = NXMruCursor(select.Text(), statement);
    }
    // A failure to bind has been dispatched already; it stays in `error`.
    SetConstValuesInRequest(*entry.statement, select.Constants(), error);
    return entry;
}

KCSmartPtr<SQLStatementI> NXSESSIONImpl::PrepareBatchInsertStmtISP(SQLErrorPtr& error) {
    error = nullptr;
    if (spareBatchInsert_ != nullptr) {
        KCSmartPtr<SQLStatementI> statement = spareBatchInsert_;
        spareBatchInsert_ = nullptr;
        return statement;
    }
    return connection_->Prepare(KCString(kNXBatchInsertText), error);
}

void NXSESSIONImpl::SetSpareBatchInsertStmt(const KCSmartPtr<SQLStatementI>& statement) {
    spareBatchInsert_ = statement;
}
