// The moves of a cursor's current row, the id map they fill, and the search
// of the first row that meets a condition.
#include "condition/NXCExpr.h"
#include "condition/NXCONDITIONImpl.h"
#include "core/NXResultColumn.h"
#include "cursor/NXCURHDLImpl.h"
#include "errors/NXErrors.h"
#include "session/NXSESSIONImpl.h"
#include "statement/NXCursorSelect.h"

namespace {

// The window of the separate query that fills the id map of a cursor of
// more rows than its own window holds, and of the first-match search.
constexpr ULONG kIdScanBatchSize = 500;
constexpr ULONG kFirstMatchBatchSize = 1;

// The position of a cursor that stands on no row.
constexpr ULONG kNoRow = 0xFFFFFFFF;

}  // namespace

LONG NXCURHDLImpl::MoveResult(bool moved, NXErrorISP& error) {
    if (IsFailure(error.get())) {
        return Fail(error);
    }
    return moved ? NXRC_OK : NXRC_CURSOR_EOF;
}

void NXCURHDLImpl::AddCurrentObjectClass() {
    SQLCursorI* rows = Rows();
    if (statementOwned_ || rows == nullptr || rows->End()) {
        return;
    }
    const std::size_t columns = rows->GetColumns().size();
    if (columns < 2) {
        return;
    }
    const LONG classId = NXResultColumn(*rows, columns - 2).Long();
    const LONG recordId = NXResultColumn(*rows, columns - 1).Long();
    Session().AddObjectClass(classId, recordId);
    idMap_.Set(recordId, rows->GetPos());
}

LONG NXCURHDLImpl::NXGotoFirst() {
    UnbindObject();
    NXErrorISP error;
    const bool moved = Result().Goto(0, error);
    AddCurrentObjectClass();
    return MoveResult(moved, error);
}

LONG NXCURHDLImpl::NXGotoNext() {
    UnbindObject();
    SQLCursorI& rows = Result();
    const ULONG position = rows.GetPos();
    NXErrorISP error;
    if (rows.GotoNext(error)) {
        AddCurrentObjectClass();
        return NXRC_OK;
    }
    if (IsFailure(error.get())) {
        return Fail(error);
    }
    // Past the end the cursor goes back to its last row, so that the row
    // can still be read.
    if (position != kNoRow) {
        rows.Goto(position, error);
    }
    return IsFailure(error.get()) ? Fail(error) : NXRC_CURSOR_EOF;
}

LONG NXCURHDLImpl::NXGotoPrevious() {
    UnbindObject();
    SQLCursorI& rows = Result();
    const ULONG position = rows.GetPos();
    if (position == 0 || rows.End()) {
        return NXRC_CURSOR_EOF;
    }
    // Going back window by window: the move to the start of the window that
    // holds the row fetches that window whole, so the rows before it are
    // fetched once per window rather than once per row.
    const ULONG batch = statement_.statement->GetBatchSize();
    const ULONG target = position - 1;
    NXErrorISP error;
    bool moved = rows.Goto(batch != 0 ? target / batch * batch : target, error);
    if (moved && !IsFailure(error.get())) {
        moved = rows.Goto(target, error);
    }
    AddCurrentObjectClass();
    return MoveResult(moved, error);
}

LONG NXCURHDLImpl::NXGotoLast() {
    UnbindObject();
    SQLCursorI& rows = Result();
    NXErrorISP error;
    const ULONG count = rows.ForceGetRowCount(error);
    if (IsFailure(error.get())) {
        return Fail(error);
    }
    // With no row this asks for a position past any row.
    const bool moved = rows.Goto(count - 1, error);
    AddCurrentObjectClass();
    return MoveResult(moved, error);
}

LONG NXCURHDLImpl::NXGoto(LONG position) {
    UnbindObject();
    NXErrorISP error;
    // A negative position lies past any row.
    const bool moved = Result().Goto(static_cast<ULONG>(position), error);
    AddCurrentObjectClass();
    return MoveResult(moved, error);
}

LONG NXCURHDLImpl::NXGotoRecordID(LONG recordId) {
    UnbindObject();
    NXErrorISP error;
    if (statementOwned_) {
        return MoveResult(Result().Goto(static_cast<ULONG>(recordId), error), error);
    }
    ULONG position = 0;
    if (!idMap_.Find(recordId, position)) {
        if (const LONG code = FillIdMap(); code != NXRC_OK) {
            return code;
        }
        if (!idMap_.Find(recordId, position)) {
            return NXRC_CURSOR_EOF;
        }
    }
    const bool moved = Result().Goto(position, error);
    AddCurrentObjectClass();
    return MoveResult(moved, error);
}

LONG NXCURHDLImpl::FillIdMap() {
    SQLCursorI& rows = Result();
    NXErrorISP error;
    const ULONG count = rows.ForceGetRowCount(error);
    if (IsFailure(error.get())) {
        return Fail(error);
    }
    if (idMap_.Size() == count) {
        return NXRC_OK;
    }
    if (count <= statement_.statement->GetBatchSize()) {
        const ULONG position = rows.GetPos();
        const LONG code = ScanIds(rows, error);
        // The scan moved the cursor: back to where it stood (nowhere stays
        // nowhere).
        NXErrorISP restoreError;
        if (position != kNoRow) {
            rows.Goto(position, restoreError);
        }
        return code != NXRC_OK ? code : Fail(restoreError);
    }
    // More rows than one window: the ids alone, in the same order, from a
    // query of their own.
    ULONG previousBatch = 0;
    LONG code = NXRC_OK;
    const KCSmartPtr<SQLStatementI> ids =
        RunIdQuery(sort_, kIdScanBatchSize, previousBatch, error, code);
    return ids != nullptr ? ScanIds(*ids->GetCursor(), error) : code;
}

LONG NXCURHDLImpl::ScanIds(SQLCursorI& rows, NXErrorISP& error) {
    const NXResultColumn id(rows, KCString(glbIdAlias));
    if (!id.Found()) {
        return NXRC_UNDEFINED_ERROR;
    }
    rows.Goto(0, error);
    while (!IsFailure(error.get()) && !rows.End()) {
        idMap_.Set(id.Long(), rows.GetPos());
        rows.GotoNext(error);
    }
    return Fail(error);
}

LONG NXCURHDLImpl::NXGotoFirstMatch(NXCONDITION_HDLS* condition,
                                    const KCSmartPtr<NXCExpr>& wanted) {
    if (statementOwned_) {
        return NXRC_UNDEFINED_ERROR;
    }
    UnbindObject();
    NXErrorISP error;
    const bool onFirst = Result().Goto(0, error);
    AddCurrentObjectClass();
    if (IsFailure(error.get())) {
        return Fail(error);
    }
    if (!onFirst) {
        return NXRC_CURSOR_EOF;
    }
    if (!wanted) {
        return NXRC_OK;
    }
    const LONG code = GotoFirstOf(wanted, error);
    // With a row to search from, the search has taken the condition over,
    // whatever it found.
    NXCONDITIONImpl::Take(condition);
    return code;
}

LONG NXCURHDLImpl::GotoFirstOf(const KCSmartPtr<NXCExpr>& wanted, NXErrorISP& error) {
    NXSortOrder sort = sort_;
    sort.filter = sort.filter ? NXCExpr::New(NXCExpr::EXPR_AND, sort.filter, wanted) : wanted;
    ULONG previousBatch = 0;
    LONG code = NXRC_OK;
    const KCSmartPtr<SQLStatementI> matches =
        RunIdQuery(sort, kFirstMatchBatchSize, previousBatch, error, code);
    if (matches == nullptr) {
        return code;
    }
    const SQLCursorI& rows = *matches->GetCursor();
    const bool found = !rows.End();
    const LONG recordId = found ? NXResultColumn(rows, std::size_t{0}).Long() : 0;
    matches->SetBatchSize(previousBatch);
    if (!found) {
        return NXRC_CURSOR_EOF;
    }
    return NXGotoRecordID(recordId);
}
