// What a cursor gives and takes at its current row: the row's record id and
// values, an object handle for it, and the writes through the cursor, after
// each of which the cursor's SELECT runs again.
#include "NXApi.h"
#include "NXMiddlewareRows.h"
#include "core/NXResultColumn.h"
#include "cursor/NXCURHDLImpl.h"
#include "errors/NXErrors.h"
#include "object/NXOBJHDLImpl.h"
#include "session/NXSESSIONImpl.h"

NXMemPoolV& NXCURHDLImpl::RecordPools() {
    static NXMemPoolV glbMemPoolV(kNXResultRingSize);
    return glbMemPoolV;
}

LONG NXCURHDLImpl::NXGetCurrentRecordID() const {
    const SQLCursorI& rows = Result();
    // A cursor that stands on no row still holds the values of the last row
    // it read: they belong to no row now.
    if (rows.End()) {
        return -1;
    }
    if (statementOwned_) {
        return static_cast<LONG>(rows.GetPos());
    }
    return NXResultColumn(rows, rows.GetColumns().size() - 1).Long();
}

LONG NXCURHDLImpl::NXGetCurrentRecordPos() const {
    const SQLCursorI& rows = Result();
    return rows.End() ? -1 : static_cast<LONG>(rows.GetPos());
}

void NXCURHDLImpl::FillRecord(RecordInfo& record) {
    NXMemPool& pool = RecordPools().PickOne();
    const KCPointerVector<SQLColumnI*>& columns = Result().GetColumns();
    const auto count = static_cast<ULONG>(fieldTypes_.size());
    RecordField* fields = pool.AllocArray<RecordField>(count);
    for (ULONG i = 0; i < count; ++i) {
        pool.FillRecordFieldFromSQLValue(columns[i]->GetValue(), fieldTypes_[i], fields[i]);
    }
    record = RecordInfo{NXGetCurrentRecordID(), count, fields};
}

LONG NXCURHDLImpl::NXGetCurrentValues(RecordInfo& record) {
    if (Result().End()) {
        return NXRC_CURSOR_EOF;
    }
    FillRecord(record);
    return NXRC_OK;
}

LONG NXCURHDLImpl::NXGetNextRecord(RecordInfo& record) {
    const LONG code = NXGotoNext();
    return code == NXRC_OK ? NXGetCurrentValues(record) : code;
}

LONG NXCURHDLImpl::NXGetPreviousRecord(RecordInfo& record) {
    const LONG code = NXGotoPrevious();
    return code == NXRC_OK ? NXGetCurrentValues(record) : code;
}

NXOBJHDL_HDLS* NXCURHDLImpl::NXGetCurrentObjectPtr() {
    UnbindObject();
    if (Result().End()) {
        return nullptr;
    }
    boundObject_ = new NXOBJHDLImpl(*this);
    return boundObject_->AsHandle<NXOBJHDL_HDLS>();
}

bool NXCURHDLImpl::RunAgain(SQLErrorPtr& error) {
    idMap_.Clear();
    return statement_.statement->Execute(nullptr, error) && error == nullptr;
}

namespace {

// Writes `fields` into the object behind `object` and lets the handle go:
// through the client API when the writing failed, so that a call log shows
// the release beside the failure.
LONG WriteAndRelease(NXOBJHDL_HDLS* object, NXArray<RecordFieldEx> fields) {
    const LONG code = NXSetValues_SQL(object, fields.data, fields.count);
    if (code != NXRC_OK) {
        NXReleaseObject(object);
    } else {
        NXReleaseObject_SQL(object);
    }
    return code;
}

}  // namespace

LONG NXCURHDLImpl::NXSetCurrentValues(NXArray<RecordFieldEx> fields) {
    UnbindObject();
    const ULONG position = Result().GetPos();
    const LONG recordId = NXGetCurrentRecordID();
    if (fields.count != 0) {
        NXOBJHDL_HDLS* object = NXGetCurrentObjectPtr();
        if (object == nullptr) {
            return NXRC_UNDEFINED_ERROR;
        }
        if (const LONG code = WriteAndRelease(object, fields); code != NXRC_OK) {
            return code;
        }
    }
    NXErrorISP error;
    if (!RunAgain(error)) {
        return error ? error->GetCode() : NXRC_UNDEFINED_ERROR;
    }
    // Back on the same record, else on the same position, else on the
    // first row; where the cursor lands does not change the answer.
    if (NXGotoRecordID(recordId) != NXRC_OK && NXGoto(static_cast<LONG>(position)) != NXRC_OK) {
        NXGotoFirst();
    }
    return NXRC_OK;
}

LONG NXCURHDLImpl::NXInsertNewRecord(NXArray<RecordFieldEx> fields, const KCString& className,
                                     LONG* newId) {
    UnbindObject();
    NXOBJHDLImpl* created =
        NXOBJHDLImpl::NewObject(transaction_, className.empty() ? className_ : className);
    if (created == nullptr) {
        return NXRC_UNDEFINED_ERROR;
    }
    NXOBJHDL_HDLS* object = created->AsHandle<NXOBJHDL_HDLS>();
    const LONG recordId = NXGetRecordID_SQL(object);
    if (const LONG code = NXSetValues_SQL(object, fields.data, fields.count); code != NXRC_OK) {
        // A refused insert leaves nothing in its transaction: the object
        // made for it would stand there without the values it was refused
        // for, and the transaction's commit would be refused for it.  The
        // removal goes through the client API, so that a call log shows it
        // beside the refusal; the handle goes with the object.
        if (NXDestroyObject(object) != NXRC_OK) {
            NXReleaseObject(object);
        }
        return code;
    }
    NXReleaseObject_SQL(object);
    NXErrorISP error;
    if (!RunAgain(error)) {
        return error ? error->GetCode() : NXRC_UNDEFINED_ERROR;
    }
    if (newId != nullptr) {
        *newId = recordId;
    }
    return NXGotoRecordID(recordId) == NXRC_OK ? NXRC_OK : NXRC_RECORD_NOT_IN_CURSOR;
}

LONG NXCURHDLImpl::NXDeleteCurrentRecord() {
    UnbindObject();
    // A row without an object of a known class behind it has nothing to
    // delete.
    if (statementOwned_ || classRecord_ == nullptr || Result().End()) {
        return NXRC_UNDEFINED_ERROR;
    }
    NXErrorISP error;
    KCSmartPtr<SQLStatementI> statement = Session().PrepareDeleteObjStmtISP(*classRecord_, error);
    if (statement == nullptr) {
        return Fail(error);
    }
    SQLParamI* objectId = statement->FindParam(KCString(u"ObjID"));
    if (objectId == nullptr) {
        return NXRC_UNDEFINED_ERROR;
    }
    ULONG deleted = 0;
    const bool ran =
        BindRun(*statement, transaction_, 0, error) &&
        objectId->SetValue(SQLValue::Of<SQLValueI::LONG>(NXGetCurrentRecordID()), error) &&
        !IsFailure(error.get()) && statement->Execute(&deleted, error);
    if (!ran || IsFailure(error.get())) {
        return Fail(error);
    }
    if (deleted != 1) {
        return NXRC_UNDEFINED_ERROR;
    }
    const ULONG position = Result().GetPos();
    if (!RunAgain(error) && IsFailure(error.get())) {
        return Fail(error);
    }
    // The row that followed the deleted one now stands at its position.
    NXErrorISP moveError;
    Result().Goto(position, moveError);
    AddCurrentObjectClass();
    return Fail(moveError);
}
