// Reading an object's values: from the cursor row it is bound to, else with
// the server's custom message "GetValues", else with a SELECT by record id.
#include "SQLSocketBuffer.h"
#include "SQLWire.h"
#include "condition/NXCExpr.h"
#include "core/NXStatementParams.h"
#include "cursor/NXCURHDLImpl.h"
#include "errors/NXErrors.h"
#include "object/NXOBJHDLImpl.h"
#include "session/NXSESSIONImpl.h"
#include "sort/NXSortOrder.h"
#include "transaction/NXTRNHDLImpl.h"

namespace {

// Bits of the flag word in front of each value of a "GetValues" reply.
enum ValueFlag : LONG { kFlagID = 1, kFlagEnum = 2, kFlagMoney = 4, kFlagFK = 8 };

}  // namespace

bool NXOBJHDLImpl::ReadFromRow(const std::vector<KCString>& names, NXMemPool& pool,
                               RecordField* out) {
    // Only while the cursor stands on the object's own row: the row a cursor
    // has moved on to is another object's.
    if (cursor_ == nullptr || rowCursor_.statement == nullptr ||
        cursor_->NXGetCurrentRecordID() != recordId_) {
        return false;
    }
    const KCSmartPtr<SQLCursorI> rows = rowCursor_.statement->GetCursor();
    if (rows == nullptr) {
        return false;
    }
    for (std::size_t i = 0; i < names.size(); ++i) {
        const SQLColumnI* column = rows->FindCol(names[i]);
        if (column == nullptr) {
            return false;
        }
        pool.FillRecordFieldFromSQLValue(column->GetValue(), NXMemPool::GetFieldType(*column),
                                         out[i]);
    }
    return true;
}

bool NXOBJHDLImpl::ReadByMessage(const std::vector<KCString>& names, NXMemPool& pool,
                                 RecordField* out, SQLErrorPtr& refusal) {
    SQLSessionI& connection = Session().Connection();
    // What goes wrong here is not reported: the SELECT is tried next.
    KCSmartPtr<SQLSocketBuffer> buffer =
        connection.CreateCustomMsgBuffer(kCustomMessageCapacity, KCString(u"GetValues"), refusal);
    if (buffer == nullptr) {
        return false;
    }
    *buffer << transaction_.Name() << recordId_ << static_cast<ULONG>(names.size());
    for (const KCString& name : names) {
        *buffer << name;
    }
    connection.ProcessCustomMsg(*buffer, refusal);
    if (IsFailure(refusal.get())) {
        return false;
    }
    for (std::size_t i = 0; i < names.size(); ++i) {
        LONG flags = 0;
        SQLValue value;
        *buffer >> flags;
        UnstreamSQLValueWiKind(*buffer, value);
        if (!buffer->ok()) {
            return false;
        }
        const NXFieldType type = NXMemPool::GetFieldType(
            value.GetKind(), (flags & kFlagID) != 0, (flags & kFlagEnum) != 0,
            (flags & kFlagMoney) != 0, (flags & kFlagFK) != 0);
        pool.FillRecordFieldFromSQLValue(value, type, out[i]);
    }
    return true;
}

void NXOBJHDLImpl::ReadBySelect(const std::vector<KCString>& names, NXMemPool& pool,
                                RecordField* out, SQLErrorPtr& error) {
    error = nullptr;
    NXSortOrder byId;
    byId.filter = NXCExpr::New(NXCExpr::EXPR_SQLTEXT);
    byId.filter->text = KCString(u"id = :ObjID");
    KCString table = class_->name;
    NXSESSIONImpl& session = Session();
    // The builder dispatched its own failure.
    NXMruCursor entry = session.PrepareCursorStmtISP(0, transaction_, table, KCString(), names,
                                                     &byId, false, false, error);
    if (entry.statement == nullptr || IsFailure(error.get())) {
        return;
    }
    SQLStatementI& select = *entry.statement;
    const bool ran =
        NXSetParam(select, KCString(u"TrnName"), SQLValue(transaction_.Name()), error) &&
        NXSetParam(select, KCString(u"ObjID"), SQLValue::Of<SQLValueI::LONG>(recordId_), error) &&
        select.Execute(nullptr, error) && !IsFailure(error.get());
    if (!ran) {
        if (!IsFailure(error.get())) {
            error = NXUndefinedError();
        }
        session.DispatchEvent(error);
        return;
    }
    ULONG slot = kSQLMruNone;
    session.CursorCache().Add(slot, entry);
    const KCSmartPtr<SQLCursorI> rows = entry.statement->GetCursor();
    // No row: the object is not there (any more) in this transaction.
    if (rows == nullptr || rows->End() || rows->GetColumns().size() < names.size()) {
        error = NXUndefinedError();
        return;
    }
    for (std::size_t i = 0; i < names.size(); ++i) {
        const SQLColumnI& column = *rows->GetColumns()[i];
        pool.FillRecordFieldFromSQLValue(column.GetValue(), NXMemPool::GetFieldType(column),
                                         out[i]);
    }
}

void NXOBJHDLImpl::GetFieldValues(const std::vector<KCString>& names, NXMemPool& pool,
                                  RecordField* out, SQLErrorPtr& error) {
    error = nullptr;
    if (ReadFromRow(names, pool, out)) {
        return;
    }
    // A statement row knows no class to ask the server about.
    if (class_ == nullptr) {
        error = NXUndefinedError();
        return;
    }
    SQLErrorPtr refusal;
    if (ReadByMessage(names, pool, out, refusal)) {
        return;
    }
    ReadBySelect(names, pool, out, error);
    // An object the SELECT does not find is gone from the transaction; the
    // server's answer to the message says so in its words ("No object 7002
    // is in the transaction Root") where the SELECT has none.
    if (IsFailure(error.get()) && error->GetCode() == NXRC_UNDEFINED_ERROR &&
        IsFailure(refusal.get()) && !IsCommErr(*refusal)) {
        error = refusal;
    }
}

LONG NXOBJHDLImpl::NXGetValue(const KCString& name, RecordField& record) {
    static NXMemPoolV glbMemPoolV(kNXResultRingSize);
    NXMemPool& pool = glbMemPoolV.PickOne();
    NXErrorISP error;
    GetFieldValues({name}, pool, &record, error);
    return Fail(error);
}

NXOutArray<RecordField> NXOBJHDLImpl::NXGetValues(const std::vector<KCString>& names) {
    static NXMemPoolV glbMemPoolV(kNXResultRingSize);
    NXMemPool& pool = glbMemPoolV.PickOne();
    NXOutArray<RecordField> out;
    RecordField* records = pool.AllocArray<RecordField>(static_cast<ULONG>(names.size()));
    NXErrorISP error;
    GetFieldValues(names, pool, records, error);
    if (IsFailure(error.get())) {
        out.code = Fail(error);
        return out;
    }
    out.array = records;
    out.count = static_cast<ULONG>(names.size());
    out.code = NXRC_OK;
    return out;
}
