/*
 * Makes and ends the objects behind object handles. An object comes from a cursor's current row,
 * from an insertion on the server, or from a record id whose class the server names. The last two
 * ways check the transaction before asking anything, answer null on failure, and end in the
 * constructor that has the transaction as parent. A row's object and its cursor point at each
 * other, so the link has to be cut on both sides before the object goes.
 */
#include "object/NXOBJHDLImpl.h"

#include "core/NXResultColumn.h"
#include "core/NXStatementParams.h"
#include "cursor/NXCURHDLImpl.h"
#include "errors/NXErrors.h"
#include "session/NXSESSIONImpl.h"
#include "transaction/NXTRNHDLImpl.h"

NXOBJHDLImpl::NXOBJHDLImpl(NXCURHDLImpl& cursor)
    : NXAbstractImpl(kKind, &cursor),
      transaction_(cursor.Transaction()),
      isStatementRow_(cursor.StatementOwned()),
      cursor_(&cursor),
      rowCursor_(cursor.StatementEntry()) {
    // Clears the slot in this object's copy of the entry only; the cursor's own entry keeps its
    // slot.
    rowCursor_.slot = kSQLMruNone;
    const SQLCursorI& rows = *cursor.Rows();
    // A statement row leaves here with class_ still null, so its last two columns are never taken
    // for a class and a record id.
    if (isStatementRow_) {
        recordId_ = static_cast<LONG>(rows.GetPos());
        return;
    }
    // The class column and the record id close every row of a class cursor.
    const std::size_t columns = rows.GetColumns().size();
    // With five columns the class id is at index 3 and the record id at 4. The count is unsigned,
    // so the row must have at least two columns.
    class_ = Session().FindClass(NXResultColumn(rows, columns - 2).Long());
    recordId_ = NXResultColumn(rows, columns - 1).Long();
}

NXOBJHDLImpl::NXOBJHDLImpl(NXTRNHDLImpl& transaction, NXClass& cls, LONG recordId)
    : NXAbstractImpl(kKind, &transaction),
      transaction_(transaction),
      class_(&cls),
      recordId_(recordId),
      isStatementRow_(false) {
    Session().AddObjectClass(cls.id, recordId);
}

NXOBJHDLImpl::~NXOBJHDLImpl() {
    DeleteChildren();
    UnbindFromCursor();
}

NXSESSIONImpl& NXOBJHDLImpl::Session() const {
    return transaction_.Session();
}

void NXOBJHDLImpl::UnbindFromCursor() {
    // A second call finds cursor_ null and does nothing, so the destructor may follow an earlier
    // unbinding.
    if (cursor_ != nullptr) {
        cursor_->ForgetBoundObject();
        cursor_ = nullptr;
    }
}

KCString NXOBJHDLImpl::NXGetObjectTable() const {
    return class_ != nullptr ? class_->name : KCString();
}

LONG NXOBJHDLImpl::Fail(const SQLErrorPtr& error) {
    if (!IsFailure(error.get())) {
        return NXRC_OK;
    }
    Session().DispatchEvent(error);
    return error->GetCode();
}

NXOBJHDLImpl* NXOBJHDLImpl::NewObject(NXTRNHDLImpl& transaction, const KCString& className) {
    if (transaction.NotBegunHere()) {
        return nullptr;
    }
    NXSESSIONImpl& session = transaction.Session();
    NXClass* cls = session.FindClass(className);
    if (cls == nullptr) {
        return nullptr;
    }
    NXErrorISP error;
    // The builder dispatched its own failure.
    KCSmartPtr<SQLStatementI> insert = session.PrepareInsertObjStmtISP(*cls, error);
    if (insert == nullptr) {
        return nullptr;
    }
    // The chain stops at the first step that fails: without its transaction name the insertion is
    // not executed. A warning left in the error still counts as success.
    const bool ran =
        NXSetParam(*insert, KCString(u"TrnName"), SQLValue(transaction.Name()), error) &&
        insert->Execute(nullptr, error) && !IsFailure(error.get());
    if (!ran) {
        session.DispatchEvent(error);
        return nullptr;
    }
    KCSmartPtr<SQLCursorI> row = insert->GetCursor();
    // An insertion that names no new object made none this client can hold.
    if (row == nullptr || row->End()) {
        return nullptr;
    }
    const LONG recordId = NXResultColumn(*row, std::size_t{0}).Long();
    return new NXOBJHDLImpl(transaction, *cls, recordId);
}

NXOBJHDLImpl* NXOBJHDLImpl::ObjectById(NXTRNHDLImpl& transaction, LONG recordId) {
    if (transaction.NotBegunHere()) {
        return nullptr;
    }
    NXSESSIONImpl& session = transaction.Session();
    NXErrorISP error;
    KCString className;
    // Asked whatever the object-class cache holds: the object may be gone,
    // or not there yet, in this transaction.
    if (!session.AskObjectClassName(transaction, recordId, className, error)) {
        return nullptr;
    }
    // An empty name is not looked up; it ends in null just as an unknown class does.
    NXClass* cls = className.empty() ? nullptr : session.FindClass(className);
    return cls != nullptr ? new NXOBJHDLImpl(transaction, *cls, recordId) : nullptr;
}
