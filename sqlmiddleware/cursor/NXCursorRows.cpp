// The SQL column of the cursor rows (89 to 116) and of the cursor's word.
#include "NXMiddlewareRows.h"
#include "NXStrArg.h"
#include "condition/NXCONDITIONImpl.h"
#include "core/NXSqlShim.h"
#include "core/NXStrArgV.h"
#include "cursor/NXCURHDLImpl.h"
#include "sort/NXSORTHDLImpl.h"
#include "transaction/NXTRNHDLImpl.h"

namespace {

// Runs `work` on the cursor behind `handle`; an unknown handle, or one of
// another kind, gives `failure`.
template <class Result, class Work>
Result WithCursor(Result failure, NXCURHDL_HDLS* handle, Work&& work) {
    // Result is deduced from `failure` alone, so a row answers in the type of its nxsqlfailure
    // value, and what `work` returns has to fit that type.
    return NXWithHandle<NXCURHDLImpl>(failure, handle, std::forward<Work>(work));
}

// The cursor of a new SELECT in the transaction behind `transaction`.
NXCURHDL_HDLS* CreateCursor(NXCURHDL_HDLS* failure, NXTRNHDL_HDLS* transaction, LONG parentId,
                            const NXChar* tableName, const NXChar* const* fieldNames,
                            UINT fieldCount, const NXChar* indexName, NXSORTHDL_HDLS* sort) {
    // NXCreateCursor_SQL passes 0 for parentId and NXCreateChildCursor_SQL the caller's parent id.
    // The transaction is looked up first, so an unknown one gives `failure` before the sort handle
    // is looked at.
    return NXWithHandle<NXTRNHDLImpl>(failure, transaction, [&](NXTRNHDLImpl& trn) {
        // Keep this reference a local of the lambda: the pointer handed to Create below is taken
        // from it and has to stay good until Create returns.
        const NXHandleRef<NXSORTHDLImpl> sorting = NXAbstractImpl::Find<NXSORTHDLImpl>(sort);
        // A sort handle that names no sort order (released, say) would
        // give a cursor without the filter and order the caller asked for.
        if (sort != nullptr && !sorting) {
            return failure;
        }
        // A null sorting here means that the caller passed no sort handle, since a handle without
        // a sort order has already left above. Create takes the index name before the field names,
        // unlike this function's own parameters.
        return NXCURHDLImpl::Create(trn, parentId, NXStrArg(tableName), NXStrArg(indexName),
                                    NXStrArgV(fieldNames, fieldCount),
                                    sorting ? &sorting->Sorting() : nullptr);
    });
}

// A record out-parameter that the row requires; -2 when it is missing.
template <class Read>
int ReadRecord(int failure, NXCURHDL_HDLS* cursor, RecordInfo* record, Read&& read) {
    // The cursor is judged before the record: a dead cursor with a null record gives `failure`,
    // and only a live one gives the code for the missing record. `read` can therefore take the
    // record by reference without a check of its own.
    return WithCursor(failure, cursor, [&](NXCURHDLImpl& impl) -> int {
        return record != nullptr ? read(impl, *record) : NXRC_UNDEFINED_ERROR;
    });
}

}  // namespace

NXCURHDL_HDLS* NXCreateCursor_SQL(NXTRNHDL_HDLS* prmTrnH, const NXChar* prmTableNameP,
                                  const NXChar* const* prmFieldNamePP, UINT prmFieldCount,
                                  const NXChar* prmIndexNameP, NXSORTHDL_HDLS* prmSortH) {
    return CreateCursor(nxsqlfailure::NXCreateCursor(prmTrnH, prmTableNameP, prmFieldNamePP,
                                                     prmFieldCount, prmIndexNameP, prmSortH),
                        prmTrnH, 0, prmTableNameP, prmFieldNamePP, prmFieldCount, prmIndexNameP,
                        prmSortH);
}

// The index name comes before the table name in this row but after it in CreateCursor. Both are
// plain text pointers, so the compiler would accept them swapped. For a child cursor the index
// argument carries the path from the parent, such as "tasks", and the table name may be empty.
NXCURHDL_HDLS* NXCreateChildCursor_SQL(LONG prmParentID, NXTRNHDL_HDLS* prmTrnH,
                                       const NXChar* prmIndexNameP, const NXChar* prmTableNameP,
                                       const NXChar* const* prmFieldNamePP, UINT prmFieldCount,
                                       NXSORTHDL_HDLS* prmSortH) {
    return CreateCursor(
        nxsqlfailure::NXCreateChildCursor(prmParentID, prmTrnH, prmIndexNameP, prmTableNameP,
                                          prmFieldNamePP, prmFieldCount, prmSortH),
        prmTrnH, prmParentID, prmTableNameP, prmFieldNamePP, prmFieldCount, prmIndexNameP,
        prmSortH);
}

// Release is static and takes the cursor as a pointer; its answer becomes the row's. Afterwards
// the handle is no longer found, so a second release gives the failure value, -3.
int NXReleaseCursor_SQL(NXCURHDL_HDLS* prmCursorH) {
    return WithCursor(nxsqlfailure::NXReleaseCursor(prmCursorH), prmCursorH,
                      [](NXCURHDLImpl& cursor) -> int { return NXCURHDLImpl::Release(&cursor); });
}

int NXChangeCursorFields_SQL(NXCURHDL_HDLS* prmCursorH, UINT prmFieldCount,
                             const NXChar* const* prmFieldNamePP) {
    return WithCursor(
        nxsqlfailure::NXChangeCursorFields(prmCursorH, prmFieldCount, prmFieldNamePP), prmCursorH,
        [&](NXCURHDLImpl& cursor) -> int {
            // The names are checked before NXStrArgV is built from them. A null array with a count
            // of 1 gives -2 on a live cursor, which keeps its old fields; on a dead cursor the
            // handle decides first and the answer is -3.
            if (!NXHoldsNames(prmFieldNamePP, prmFieldCount)) {
                return NXRC_UNDEFINED_ERROR;
            }
            return cursor.NXChangeCursorFields(NXStrArgV(prmFieldNamePP, prmFieldCount));
        });
}

const FieldInfo* NXGetCursorFields_SQL(NXCURHDL_HDLS* prmCursorH, UINT* prmRetCountP) {
    return WithCursor(nxsqlfailure::NXGetCursorFields(prmCursorH, prmRetCountP), prmCursorH,
                      [&](NXCURHDLImpl& cursor) -> const FieldInfo* {
                          // Array and count come from one call, so the length given to the caller
                          // belongs to the array returned with it. The count is narrowed to the
                          // UINT of the API.
                          const NXOutArray<FieldInfo> fields = cursor.NXGetCursorFields();
                          nxrow::Preset(prmRetCountP, static_cast<UINT>(fields.count));
                          return fields.array;
                      });
}

int NXSetFetchBuffer_SQL(NXCURHDL_HDLS* prmCursorH, UINT prmBatchSize) {
    return WithCursor(
        nxsqlfailure::NXSetFetchBuffer(prmCursorH, prmBatchSize), prmCursorH,
        [&](NXCURHDLImpl& cursor) -> int { return cursor.NXSetFetchBuffer(prmBatchSize); });
}

NXTRNHDL_HDLS* NXGetCursorTransactionHandle_SQL(NXCURHDL_HDLS* prmCursorH) {
    return WithCursor(nxsqlfailure::NXGetCursorTransactionHandle(prmCursorH), prmCursorH,
                      [](NXCURHDLImpl& cursor) { return cursor.NXGetCursorTransactionHandle(); });
}

NXSESSION_HDLS* NXGetCursorSessionHandle_SQL(NXCURHDL_HDLS* prmCursorH) {
    return WithCursor(nxsqlfailure::NXGetCursorSessionHandle(prmCursorH), prmCursorH,
                      [](NXCURHDLImpl& cursor) { return cursor.NXGetCursorSessionHandle(); });
}

const NXChar* NXGetCursorTableName_SQL(NXCURHDL_HDLS* prmCursorH) {
    // The pools are shared by the calls of this row for whatever cursor. The text returned lies in
    // one of them, so the caller must not free it, and should copy it if it has to last while
    // further names are asked for.
    static NXMemPoolV glbMemPoolV(kNXResultRingSize);
    return WithCursor(nxsqlfailure::NXGetCursorTableName(prmCursorH), prmCursorH,
                      [](NXCURHDLImpl& cursor) {
                          return glbMemPoolV.PickOne().AllocString(cursor.NXGetCursorTableName());
                      });
}

// A dead handle gives -1, which differs from the 0 of a cursor without rows.
LONG NXGetCount_SQL(NXCURHDL_HDLS* prmCursorH) {
    return WithCursor(nxsqlfailure::NXGetCount(prmCursorH), prmCursorH,
                      [](NXCURHDLImpl& cursor) { return cursor.NXGetCount(); });
}

// Without a live cursor there is no order to compare in, so even two equal ids, such as 1 and 1,
// give NXCMP_NOT_COMPARABLE.
NXCompare NXCursorIDCompare_SQL(NXCURHDL_HDLS* prmCursorH, LONG prmRec1ID, LONG prmRec2ID) {
    return WithCursor(
        nxsqlfailure::NXCursorIDCompare(prmCursorH, prmRec1ID, prmRec2ID), prmCursorH,
        [&](NXCURHDLImpl& cursor) { return cursor.NXCursorIDCompare(prmRec1ID, prmRec2ID); });
}

int NXGotoFirst_SQL(NXCURHDL_HDLS* prmCursorH) {
    return WithCursor(nxsqlfailure::NXGotoFirst(prmCursorH), prmCursorH,
                      [](NXCURHDLImpl& cursor) -> int { return cursor.NXGotoFirst(); });
}

int NXGotoPrevious_SQL(NXCURHDL_HDLS* prmCursorH) {
    return WithCursor(nxsqlfailure::NXGotoPrevious(prmCursorH), prmCursorH,
                      [](NXCURHDLImpl& cursor) -> int { return cursor.NXGotoPrevious(); });
}

int NXGotoNext_SQL(NXCURHDL_HDLS* prmCursorH) {
    return WithCursor(nxsqlfailure::NXGotoNext(prmCursorH), prmCursorH,
                      [](NXCURHDLImpl& cursor) -> int { return cursor.NXGotoNext(); });
}

int NXGotoLast_SQL(NXCURHDL_HDLS* prmCursorH) {
    return WithCursor(nxsqlfailure::NXGotoLast(prmCursorH), prmCursorH,
                      [](NXCURHDLImpl& cursor) -> int { return cursor.NXGotoLast(); });
}

// Positions count from 0: in a cursor of three rows the last one stands at 2. They are the numbers
// that NXGetCurrentRecordPos gives.
int NXGoto_SQL(NXCURHDL_HDLS* prmCursorH, LONG prmNewPos) {
    return WithCursor(nxsqlfailure::NXGoto(prmCursorH, prmNewPos), prmCursorH,
                      [&](NXCURHDLImpl& cursor) -> int { return cursor.NXGoto(prmNewPos); });
}

// The id is the one NXGetCurrentRecordID gives: the value in the row's last column or, where the
// cursor has statementOwned_ set, the row's position.
int NXGotoRecordID_SQL(NXCURHDL_HDLS* prmCursorH, LONG prmRecID) {
    return WithCursor(nxsqlfailure::NXGotoRecordID(prmCursorH, prmRecID), prmCursorH,
                      [&](NXCURHDLImpl& cursor) -> int { return cursor.NXGotoRecordID(prmRecID); });
}

int NXGotoFirstMatch_SQL(NXCURHDL_HDLS* prmCursorH, NXCONDITION_HDLS* prmCondH) {
    // Taken once and used twice, as the answer of NXCatchAll and of WithCursor. The condition is
    // read outside WithCursor, so the outer call has to span that step too.
    const int failure = nxsqlfailure::NXGotoFirstMatch(prmCursorH, prmCondH);
    return NXCatchAll(failure, [&] {
        // The condition is judged before the cursor, as over COM: one that no
        // one holds is an invalid argument whatever the cursor.  It is read
        // once, so that a condition that another thread releases while the
        // cursor goes to its first row is still the one searched for.
        const NXCONDITIONImpl::Given wanted = NXCONDITIONImpl::Read(prmCondH);
        // A null condition does not count as unheld: with a dead cursor it gets as far as the
        // cursor look-up and gives -3, not NXRC_INVALID_ARGUMENT.
        if (wanted.unheld) {
            // The lambda states no return type, so both of its returns must have the same one; the
            // cast makes this one the int that WithCursor gives below.
            return static_cast<int>(NXRC_INVALID_ARGUMENT);
        }
        return WithCursor(failure, prmCursorH, [&](NXCURHDLImpl& cursor) -> int {
            return cursor.NXGotoFirstMatch(prmCondH, wanted.expression);
        });
    });
}

// The answer -1 has two causes that the caller cannot tell apart here: a handle that is no live
// cursor, and a live cursor that stands on no row.
LONG NXGetCurrentRecordID_SQL(NXCURHDL_HDLS* prmCursorH) {
    return WithCursor(nxsqlfailure::NXGetCurrentRecordID(prmCursorH), prmCursorH,
                      [](NXCURHDLImpl& cursor) { return cursor.NXGetCurrentRecordID(); });
}

LONG NXGetCurrentRecordPos_SQL(NXCURHDL_HDLS* prmCursorH) {
    return WithCursor(nxsqlfailure::NXGetCurrentRecordPos(prmCursorH), prmCursorH,
                      [](NXCURHDLImpl& cursor) { return cursor.NXGetCurrentRecordPos(); });
}

// Three refusals are possible: the failure value for a dead cursor, NXRC_UNDEFINED_ERROR for a
// null record, and NXRC_CURSOR_EOF when the cursor stands on no row. On success the field array
// lies in a pool shared among cursors, so the caller does not own it.
int NXGetCurrentValues_SQL(NXCURHDL_HDLS* prmCursorH, RecordInfo* prmRetValP) {
    return ReadRecord(nxsqlfailure::NXGetCurrentValues(prmCursorH, prmRetValP), prmCursorH,
                      prmRetValP, [](NXCURHDLImpl& cursor, RecordInfo& record) -> int {
                          return cursor.NXGetCurrentValues(record);
                      });
}

int NXSetCurrentValues_SQL(NXCURHDL_HDLS* prmCursorH, const RecordFieldEx* prmValP,
                           UINT prmFieldCount) {
    return WithCursor(
        nxsqlfailure::NXSetCurrentValues(prmCursorH, prmValP, prmFieldCount), prmCursorH,
        [&](NXCURHDLImpl& cursor) -> int {
            // Null values are refused only when the count promises some. Null with a count of 0
            // goes through: NXSetCurrentValues then writes nothing, but still runs the SELECT
            // again and looks for the same record.
            if (prmValP == nullptr && prmFieldCount != 0) {
                return NXRC_UNDEFINED_ERROR;
            }
            return cursor.NXSetCurrentValues(NXArray<RecordFieldEx>{prmValP, prmFieldCount});
        });
}

// A cursor has one bound object at a time. The earlier one is unbound before anything else, so a
// call on a cursor past its end returns null and still ends the earlier binding.
NXOBJHDL_HDLS* NXGetCurrentObjectPtr_SQL(NXCURHDL_HDLS* prmCursorH) {
    return WithCursor(nxsqlfailure::NXGetCurrentObjectPtr(prmCursorH), prmCursorH,
                      [](NXCURHDLImpl& cursor) { return cursor.NXGetCurrentObjectPtr(); });
}

// The record pointer is judged before the move, so a null one leaves the cursor where it was. If
// the move itself fails, its code is returned and the row's values are not read.
int NXGetNextRecord_SQL(NXCURHDL_HDLS* prmCursorH, RecordInfo* prmRetValP) {
    return ReadRecord(nxsqlfailure::NXGetNextRecord(prmCursorH, prmRetValP), prmCursorH, prmRetValP,
                      [](NXCURHDLImpl& cursor, RecordInfo& record) -> int {
                          return cursor.NXGetNextRecord(record);
                      });
}

int NXGetPreviousRecord_SQL(NXCURHDL_HDLS* prmCursorH, RecordInfo* prmRetValP) {
    return ReadRecord(nxsqlfailure::NXGetPreviousRecord(prmCursorH, prmRetValP), prmCursorH,
                      prmRetValP, [](NXCURHDLImpl& cursor, RecordInfo& record) -> int {
                          return cursor.NXGetPreviousRecord(record);
                      });
}

// An empty object type takes the cursor's own class. NXRC_RECORD_NOT_IN_CURSOR does not mean that
// the insert was refused: the object is made and its id stored, but the SELECT that ran again does
// not give its row.
int NXInsertNewRecord_SQL(NXCURHDL_HDLS* prmCursorH, const RecordFieldEx* prmValP,
                          UINT prmFieldCount, const NXChar* prmNewObjectType,
                          LONG* prmRetNewRecIDP) {
    return WithCursor(nxsqlfailure::NXInsertNewRecord(prmCursorH, prmValP, prmFieldCount,
                                                      prmNewObjectType, prmRetNewRecIDP),
                      prmCursorH, [&](NXCURHDLImpl& cursor) -> int {
                          if (prmValP == nullptr && prmFieldCount != 0) {
                              return NXRC_UNDEFINED_ERROR;
                          }
                          return cursor.NXInsertNewRecord(
                              NXArray<RecordFieldEx>{prmValP, prmFieldCount},
                              NXStrArg(prmNewObjectType), prmRetNewRecIDP);
                      });
}

// After a delete the cursor goes to the same position in the new result: with rows A, B and C and
// the cursor on B, it then stands on C.
int NXDeleteCurrentRecord_SQL(NXCURHDL_HDLS* prmCursorH) {
    return WithCursor(nxsqlfailure::NXDeleteCurrentRecord(prmCursorH), prmCursorH,
                      [](NXCURHDLImpl& cursor) -> int { return cursor.NXDeleteCurrentRecord(); });
}

// This row returns nothing, so there is no failure value to pass to WithCursor; it looks the
// cursor up itself and does nothing when there is none.
void NXCursorSetUserData_SQL(NXCURHDL_HDLS* prmCursorH, UserWord prmUserData) {
    if (const NXHandleRef<NXCURHDLImpl> cursor = NXAbstractImpl::Find<NXCURHDLImpl>(prmCursorH)) {
        cursor->NXCursorSetUserData(prmUserData);
    }
}

// A dead handle gives 0, which is also the word of a cursor on which none was set.
UserWord NXCursorGetUserData_SQL(NXCURHDL_HDLS* prmCursorH) {
    return WithCursor(nxsqlfailure::NXCursorGetUserData(prmCursorH), prmCursorH,
                      [](NXCURHDLImpl& cursor) { return cursor.NXCursorGetUserData(); });
}
