/*
 * Builds and ends cursors, swaps their statement for one with other fields, and answers questions
 * about columns, row count and row order. Each SELECT goes through the same steps: the session
 * prepares it, BindRun sets its parameters, then it is executed, and a cursor is constructed or
 * altered only after that succeeded. rows_ and fieldTypes_ are derived from statement_, so
 * TakeRows has to follow each change of it. The id map holds positions of one execution and must
 * be emptied when the statement is replaced.
 */
#include "cursor/NXCURHDLImpl.h"

#include <memory>
#include <stdexcept>

#include "NXArgumentRanges.h"
#include "errors/NXErrors.h"
#include "object/NXOBJHDLImpl.h"
#include "session/NXSESSIONImpl.h"
#include "statement/NXCursorSelect.h"
#include "transaction/NXTRNHDLImpl.h"

NXCURHDLImpl::NXCURHDLImpl(NXTRNHDLImpl& transaction, NXAbstractImpl& parent, LONG parentObjectId,
                           const KCString& tableName, const KCString& className,
                           const KCString& indexName, const NXSortOrder* sort,
                           const NXMruCursor& statement, bool statementOwned)
    : NXAbstractImpl(kKind, &parent),
      transaction_(transaction),
      parentObjectId_(parentObjectId),
      tableName_(tableName),
      className_(className),
      indexName_(indexName),
      sort_(sort != nullptr ? *sort : NXSortOrder()),
      statement_(statement),
      statementOwned_(statementOwned) {
    statement_.slot = kSQLMruNone;
    // Reads statement_ and statementOwned_, so it can run only once both are initialised.
    TakeRows();
    if (!statementOwned_) {
        classRecord_ = Session().FindClass(className_);
    }
}

NXCURHDLImpl::~NXCURHDLImpl() {
    // The object handles go first, while the cursor members they can still reach exist; the base
    // destructor would be too late.
    DeleteChildren();
    if (!statementGoesBack_) {
        return;
    }
    // A statement that the cache cannot take for want of memory goes with
    // the cursor.
    try {
        // An exception that left a destructor would end the process, so whatever these calls throw
        // stops here.
        idMap_.Clear();
        ULONG slot = kSQLMruNone;
        Session().CursorCache().Add(slot, statement_);
    } catch (...) {
    }
}

NXCURHDL_HDLS* NXCURHDLImpl::Create(NXTRNHDLImpl& transaction, LONG parentId,
                                    const KCString& tableName, const KCString& indexName,
                                    const std::vector<KCString>& fields, const NXSortOrder* sort) {
    // A transaction begun by another party has no server transaction of
    // this client's for the SELECT to read in.
    if (transaction.NotBegunHere()) {
        return nullptr;
    }
    NXSESSIONImpl& session = transaction.Session();
    NXErrorISP error;
    // A separate copy, because the builder may replace an empty name with the class the path leads
    // to; tableName keeps what the caller asked for.
    KCString className = tableName;
    NXMruCursor entry = session.PrepareCursorStmtISP(parentId, transaction, className, indexName,
                                                     fields, sort, true, true, error);
    NXCURHDL_HDLS* handle = nullptr;
    // A failure of the builder, or of binding the filter's constants, was
    // dispatched there.
    if (entry.statement != nullptr && !IsFailure(error.get())) {
        // The chain stops at the first step that fails. The error is tested besides the return
        // value, so a step that answers true but leaves a failure behind counts as failed too.
        const bool ran = BindRun(*entry.statement, transaction, parentId, error) &&
                         entry.statement->Execute(nullptr, error) && !IsFailure(error.get());
        if (!ran) {
            session.DispatchEvent(error);
        } else {
            // The transaction is passed twice: as the one the cursor reads in and as the parent
            // handle it goes with.
            handle = (new NXCURHDLImpl(transaction, transaction, parentId, tableName, className,
                                       indexName, sort, entry, false))
                         ->AsHandle<NXCURHDL_HDLS>();
        }
    }
    NXLastErrors::Set(NXLastErrorSlot::CursorCreation,
                      handle != nullptr ? SQLErrorPtr() : static_cast<SQLErrorPtr&>(error));
    return handle;
}

LONG NXCURHDLImpl::Release(NXCURHDLImpl* cursor) {
    if (cursor->statementOwned_) {
        return NXRC_OK;
    }
    // Of two releases, the one that claims the cursor's end first gives its
    // statement back, once no other call uses it.
    if (!cursor->ClaimEnd()) {
        return NXRC_INVALID_HANDLE;
    }
    // Has to be set before the cursor is destroyed, since the destructor reads it to decide
    // whether the statement goes back.
    cursor->statementGoesBack_ = true;
    DestroyClaimed(*cursor);
    return NXRC_OK;
}

NXSESSIONImpl& NXCURHDLImpl::Session() const {
    return transaction_.Session();
}

void NXCURHDLImpl::TakeRows() {
    rows_ = statement_.statement != nullptr ? statement_.statement->GetCursor().get() : nullptr;
    fieldTypes_.clear();
    if (rows_ == nullptr) {
        return;
    }
    const KCPointerVector<SQLColumnI*>& columns = rows_->GetColumns();
    const std::size_t hidden = statementOwned_ ? 0 : 2;
    // With five columns and two hidden, i runs from 0 to 2. Adding hidden to i, rather than
    // subtracting it from the size, keeps the unsigned arithmetic from wrapping when there are
    // fewer than two columns.
    for (std::size_t i = 0; i + hidden < columns.size(); ++i) {
        fieldTypes_.push_back(NXMemPool::GetFieldType(*columns[i]));
    }
}

SQLCursorI& NXCURHDLImpl::Result() const {
    SQLCursorI* rows = Rows();
    if (rows == nullptr) {
        throw std::logic_error("a cursor without rows");
    }
    return *rows;
}

// Static, so that Create can use it before a cursor exists. A parameter that the SELECT does not
// have is skipped without failing, and a parentId of 0 means there is no parent to bind.
bool NXCURHDLImpl::BindRun(SQLStatementI& statement, const NXTRNHDLImpl& transaction, LONG parentId,
                           SQLErrorPtr& error) {
    error = nullptr;
    SQLParamI* trnName = statement.FindParam(KCString(u"TrnName"));
    if (trnName != nullptr &&
        (!trnName->SetValue(SQLValue(transaction.Name()), error) || IsFailure(error.get()))) {
        return false;
    }
    if (parentId == 0) {
        return true;
    }
    SQLParamI* parent = statement.FindParam(KCString(u"ParentObjID"));
    return parent == nullptr || (parent->SetValue(SQLValue::Of<SQLValueI::LONG>(parentId), error) &&
                                 !IsFailure(error.get()));
}

KCSmartPtr<SQLStatementI> NXCURHDLImpl::RunIdQuery(const NXSortOrder& sort, ULONG batchSize,
                                                   ULONG& previousBatchSize, NXErrorISP& error,
                                                   LONG& code) {
    // The builder takes the name as an argument it may write to, and tableName_ is const.
    KCString table = tableName_;
    // The builder dispatched its own failure.
    NXMruCursor entry = Session().PrepareCursorStmtISP(parentObjectId_, transaction_, table,
                                                       indexName_, {}, &sort, false, true, error);
    // Set ahead of the early return, so that a missing statement yields a nonzero code even
    // without an error.
    code = IsFailure(error.get()) ? error->GetCode() : NXRC_UNDEFINED_ERROR;
    if (entry.statement == nullptr || IsFailure(error.get())) {
        return {};
    }
    // Read before the next line overwrites it; the caller may want to restore this window later.
    previousBatchSize = entry.statement->GetBatchSize();
    entry.statement->SetBatchSize(batchSize);
    if (!BindRun(*entry.statement, transaction_, parentObjectId_, error) ||
        !entry.statement->Execute(nullptr, error) || IsFailure(error.get())) {
        code = IsFailure(error.get()) ? Fail(error) : NXRC_UNDEFINED_ERROR;
        return {};
    }
    ULONG slot = kSQLMruNone;
    Session().CursorCache().Add(slot, entry);
    return entry.statement;
}

LONG NXCURHDLImpl::Fail(NXErrorISP& error) {
    if (!IsFailure(error.get())) {
        return NXRC_OK;
    }
    Session().DispatchEvent(error);
    return error->GetCode();
}

LONG NXCURHDLImpl::NXChangeCursorFields(const std::vector<KCString>& fields) {
    if (parentObjectId_ != 0 || statementOwned_) {
        return NXRC_UNDEFINED_ERROR;
    }
    // A bound object reads the current row of the statement that is about to be replaced.
    UnbindObject();
    NXErrorISP error;
    KCString className = tableName_;
    // Work is done on this local entry until it has run, so a failure leaves the old statement,
    // rows and class in place; only the object binding is already gone.
    NXMruCursor entry = Session().PrepareCursorStmtISP(0, transaction_, className, indexName_,
                                                       fields, &sort_, true, true, error);
    if (entry.statement == nullptr || IsFailure(error.get())) {
        // Nothing changed: that is no success, even when no error says why.
        return IsFailure(error.get()) ? error->GetCode() : NXRC_UNDEFINED_ERROR;
    }
    if (!BindRun(*entry.statement, transaction_, 0, error)) {
        return Fail(error);
    }
    // Comes before Execute, so that the new run already uses the old window size.
    entry.statement->SetBatchSize(statement_.statement->GetBatchSize());
    if (!entry.statement->Execute(nullptr, error) || IsFailure(error.get())) {
        return Fail(error);
    }
    const NXMruCursor old = statement_;
    statement_ = entry;
    // rows_ still points into the old statement until this call.
    TakeRows();
    className_ = className;
    classRecord_ = Session().FindClass(className_);
    idMap_.Clear();
    ULONG slot = kSQLMruNone;
    // The old statement is handed over last, when nothing in the cursor refers to its rows any
    // more.
    Session().CursorCache().Add(slot, old);
    return NXRC_OK;
}

NXOutArray<FieldInfo> NXCURHDLImpl::NXGetCursorFields() {
    static NXMemPoolV glbMemPoolV(kNXResultRingSize);
    NXMemPool& pool = glbMemPoolV.PickOne();
    NXOutArray<FieldInfo> out;
    const SQLCursorI* rows = Rows();
    const ULONG columns = rows != nullptr ? static_cast<ULONG>(rows->GetColumns().size()) : 0;
    const ULONG hidden = statementOwned_ ? 0 : 2;
    // Five columns with two hidden give 3; a single column gives 0 instead of an unsigned wrap to
    // a huge count.
    out.count = columns > hidden ? columns - hidden : 0;
    out.array = pool.AllocArray<FieldInfo>(out.count);
    for (ULONG i = 0; i < out.count; ++i) {
        pool.FillFieldInfo(Session(), classRecord_, *rows->GetColumns()[i], out.array[i]);
    }
    out.code = NXRC_OK;
    return out;
}

LONG NXCURHDLImpl::NXSetFetchBuffer(UINT rows) {
    if (!nxranges::IsFetchWindow(rows)) {
        return NXRC_UNDEFINED_ERROR;
    }
    return statement_.statement->SetBatchSize(rows) ? NXRC_OK : NXRC_UNDEFINED_ERROR;
}

NXTRNHDL_HDLS* NXCURHDLImpl::NXGetCursorTransactionHandle() const {
    return transaction_.AsHandle<NXTRNHDL_HDLS>();
}

NXSESSION_HDLS* NXCURHDLImpl::NXGetCursorSessionHandle() const {
    return Session().AsHandle<NXSESSION_HDLS>();
}

LONG NXCURHDLImpl::NXGetCount() {
    SQLCursorI* rows = Rows();
    if (rows == nullptr) {
        return -1;
    }
    NXErrorISP error;
    const ULONG count = rows->ForceGetRowCount(error);
    if (IsFailure(error.get())) {
        Session().DispatchEvent(error);
        return -1;
    }
    return static_cast<LONG>(count);
}

NXCompare NXCURHDLImpl::NXCursorIDCompare(LONG first, LONG second) {
    // Equal ids are answered without a lookup, even if the result holds no such record.
    if (first == second) {
        return NXCMP_SAME;
    }
    if (statementOwned_) {
        return first > second ? NXCMP_AFTER : NXCMP_BEFORE;
    }
    // The moves enter only the rows they visited, so the map must be complete before an absent id
    // can mean that the record is not in the result.
    if (FillIdMap() != NXRC_OK) {
        return NXCMP_NOT_COMPARABLE;
    }
    ULONG firstRow = 0;
    ULONG secondRow = 0;
    if (!idMap_.Find(first, firstRow) || !idMap_.Find(second, secondRow)) {
        return NXCMP_NOT_COMPARABLE;
    }
    // Row positions decide, not the ids: id 70 on row 0 comes before id 12 on row 5.
    return firstRow < secondRow ? NXCMP_BEFORE : NXCMP_AFTER;
}

// Does nothing without a bound object. The pointer is not cleared here; ForgetBoundObject is there
// for the object to do that.
void NXCURHDLImpl::UnbindObject() {
    if (boundObject_ != nullptr) {
        boundObject_->UnbindFromCursor();
    }
}
