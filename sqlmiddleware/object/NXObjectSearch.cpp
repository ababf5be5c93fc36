#include "object/NXObjectSearch.h"

#include <memory>

#include "SQLSocketBuffer.h"
#include "catalogue/NXClass.h"
#include "condition/NXCONDITIONImpl.h"
#include "core/NXMruEntries.h"
#include "core/NXResultColumn.h"
#include "core/NXStatementParams.h"
#include "errors/NXErrors.h"
#include "object/NXOBJHDLImpl.h"
#include "session/NXSESSIONImpl.h"
#include "sort/NXSortOrder.h"
#include "transaction/NXTRNHDLImpl.h"

namespace {

// The rows a fetch of the search's cursor brings.
constexpr ULONG kSearchBatchSize = 20;

// Deeper than any class: a row of a class the catalogue does not know is
// taken only when no known one comes.
constexpr LONG kUnknownDepth = 0x7FFFFFFF;

// Reported in the transaction when a value given as a condition finds no
// object.
constexpr char16_t kAddTrnErrorText[] =
    u"CALL AddTrnError( TrnName: :TrnName, Severity: :Severity, Message: :Message )";

}  // namespace

NXObjectSearch::NXObjectSearch(NXTRNHDLImpl& transaction)
    : transaction_(transaction), session_(transaction.Session()) {}

NXOBJHDLImpl* NXObjectSearch::NXFindObject(NXTRNHDLImpl& transaction, const KCString& className,
                                           NXCONDITION_HDLS* condition) {
    if (transaction.NotBegunHere()) {
        return nullptr;
    }
    // Taken over whatever comes of the search.
    const NXCONDITIONImpl::Given given = NXCONDITIONImpl::Take(condition);
    if (given.unheld) {
        return nullptr;
    }
    return NXObjectSearch(transaction).Find(className, given.expression);
}

NXOBJHDLImpl* NXObjectSearch::Find(const KCString& className,
                                   const KCSmartPtr<NXCExpr>& condition) {
    // The catalogue's class, so that no text of the caller reaches a
    // statement as a name.
    NXClass* cls = session_.FindClass(className);
    if (cls == nullptr) {
        return nullptr;
    }
    NXOBJHDLImpl* found = nullptr;
    if (FindByMessage(*cls, condition.get(), found)) {
        return found;
    }
    return FindByCursor(*cls, condition);
}

bool NXObjectSearch::FindByMessage(NXClass& cls, const NXCExpr* condition, NXOBJHDLImpl*& found) {
    SQLSessionI& connection = session_.Connection();
    // A server without custom messages is no failure: the cursor asks it.
    SQLErrorPtr none;
    KCSmartPtr<SQLSocketBuffer> buffer = connection.CreateCustomMsgBuffer(
        NXOBJHDLImpl::kCustomMessageCapacity, KCString(u"FindObject"), none);
    if (buffer == nullptr) {
        return false;
    }
    *buffer << transaction_.Name() << cls.name
            << (condition != nullptr ? condition->PrintAsKC(true) : KCString());
    NXErrorISP error;
    connection.ProcessCustomMsg(*buffer, error);
    if (IsFailure(error.get())) {
        found = Fail(error);
        return true;
    }
    LONG recordId = 0;
    LONG classId = 0;
    *buffer >> recordId >> classId;
    if (!buffer->ok()) {
        found = FailUndefined();
    } else {
        found = recordId != 0 ? MakeObject(classId, recordId) : nullptr;
    }
    return true;
}

NXOBJHDLImpl* NXObjectSearch::FindByCursor(NXClass& cls, const KCSmartPtr<NXCExpr>& condition) {
    NXErrorISP error;
    NXSortOrder byCondition;
    byCondition.filter = condition;
    KCString table = cls.name;
    // The builder dispatched its own failure.
    NXMruCursor entry = session_.PrepareCursorStmtISP(0, transaction_, table, KCString(), {},
                                                      &byCondition, true, false, error);
    if (entry.statement == nullptr || IsFailure(error.get())) {
        return nullptr;
    }
    SQLStatementI& select = *entry.statement;
    const ULONG batchSize = select.GetBatchSize();
    select.SetBatchSize(kSearchBatchSize);
    if (!NXSetParam(select, KCString(u"TrnName"), SQLValue(transaction_.Name()), error) ||
        !select.Execute(nullptr, error) || IsFailure(error.get())) {
        if (!IsFailure(error.get())) {
            static_cast<SQLErrorPtr&>(error) = NXUndefinedError();
        }
        return Fail(error);
    }
    KCSmartPtr<SQLCursorI> rows = select.GetCursor();
    bool any = false;
    LONG classId = 0;
    LONG recordId = 0;
    if (rows != nullptr && !rows->End()) {
        const ULONG count = rows->ForceGetRowCount(error);
        if (IsFailure(error.get())) {
            return Fail(error);
        }
        // Every row of the cursor ends with the class and the record id.
        const std::size_t columns = rows->GetColumns().size();
        LONG bestDepth = 0;
        for (ULONG row = 0; !rows->End(); ++row) {
            const LONG rowClass = NXResultColumn(*rows, columns - 2).Long();
            const NXClass* known = session_.FindClass(rowClass);
            const LONG depth = known != nullptr ? known->depth : kUnknownDepth;
            if (!any || depth < bestDepth) {
                any = true;
                bestDepth = depth;
                classId = rowClass;
                recordId = NXResultColumn(*rows, columns - 1).Long();
            }
            if (count == 1 || !rows->GotoNext(error) || IsFailure(error.get())) {
                break;
            }
        }
        if (IsFailure(error.get())) {
            return Fail(error);
        }
    }
    select.SetBatchSize(batchSize);
    ULONG slot = kSQLMruNone;
    session_.CursorCache().Add(slot, entry);
    return any ? MakeObject(classId, recordId) : nullptr;
}

NXOBJHDLImpl* NXObjectSearch::MakeObject(LONG classId, LONG recordId) {
    NXClass* cls = session_.FindClass(classId);
    // An object whose class is not known cannot be handled as one of it.
    if (cls == nullptr) {
        return FailUndefined();
    }
    return new NXOBJHDLImpl(transaction_, *cls, recordId);
}

NXOBJHDLImpl* NXObjectSearch::Fail(const SQLErrorPtr& error) {
    session_.DispatchEvent(error);
    return nullptr;
}

NXOBJHDLImpl* NXObjectSearch::FailUndefined() {
    NXErrorISP error;
    static_cast<SQLErrorPtr&>(error) = NXUndefinedError();
    return Fail(error);
}

LONG NXTRNHDLImpl::FindRecordId(const KCSmartPtr<NXCExpr>& expression, const KCString& className) {
    const std::unique_ptr<NXOBJHDLImpl> found(
        NotBegunHere() ? nullptr : NXObjectSearch(*this).Find(className, expression));
    if (found != nullptr) {
        return found->NXGetRecordID();
    }
    if (expression) {
        // The transaction's errors tell why the value became no object; the
        // report itself may fail unheard.
        SQLErrorPtr ignored;
        KCSmartPtr<SQLStatementI> report =
            session_.Connection().Prepare(KCString(kAddTrnErrorText), ignored);
        if (report != nullptr &&
            NXSetParam(*report, KCString(u"TrnName"), SQLValue(name_), ignored) &&
            NXSetParam(*report, KCString(u"Severity"), SQLValue(0), ignored) &&
            NXSetParam(*report, KCString(u"Message"),
                       SQLValue(KCString(u"Search condition ") + expression->Print() +
                                KCString(u" has failed on ") + className),
                       ignored)) {
            report->Execute(nullptr, ignored);
        }
    }
    return 0;
}
