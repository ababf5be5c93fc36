/*
 * Carries out the API's row calls on cursors: opening, moving, reading, changing and releasing
 * them. A Call checks and converts the caller's names, values or condition where it has such
 * input, forwards to the APICursor, and hands back the cursor's code, value or handle. Results
 * that hold text go through the CvtOut functions with the call's pool. Most calls receive the
 * cursor or transaction already resolved from its handle; the condition search receives raw
 * handles and resolves them itself.
 */
#include "cursor/CursorRowCalls.h"

#include <utility>

#include "condition/APICondition.h"
#include "condition/TakenCondition.h"
#include "core/ComInArrays.h"
#include "core/CvtOut.h"
#include "cursor/APICursor_COM.h"
#include "object/APIDBObject.h"
#include "server/ComErrors.h"
#include "sort/APICursorProperty.h"

namespace {

// Whether a cursor was given a sort handle that no one holds (released, of
// another kind, never made): opened without it, the cursor would lack the
// filter and order the caller asked for.
bool IsUnheldSort(NXSORTHDL_HDLS* sort) {
    // A null sort handle is a valid request for no sorting, so it passes; just a non-null handle
    // that resolves to nothing is refused.
    return sort != nullptr && !APICursorProperty::GetAPIObject(sort);
}

}  // namespace

NXCURHDL_HDLS* ComRowCall<NXRow::NXCreateCursor>::Call(TempMemoryPool&, APITransaction& transaction,
                                                       NXTRNHDL_HDLS*, const NXChar* table,
                                                       const NXChar* const* names, UINT count,
                                                       const NXChar* index, NXSORTHDL_HDLS* sort) {
    // Both checks come before anything is opened, so a refused call returns null without a cursor
    // having been made.
    if (IsUnheldSort(sort) || !ComHoldsNames(names, count)) {
        return nullptr;
    }
    const KCSmartPtr<APICursor> cursor = APICursor::New(
        &transaction, KCString(table), ComInNames(names, count), KCString(index), sort);
    return cursor ? cursor->GetHandle() : nullptr;
}

NXCURHDL_HDLS* ComRowCall<NXRow::NXCreateChildCursor>::Call(
    TempMemoryPool&, APITransaction& transaction, LONG parentId, NXTRNHDL_HDLS*,
    const NXChar* index, const NXChar* table, const NXChar* const* names, UINT count,
    NXSORTHDL_HDLS* sort) {
    // The same refusals as for a class cursor; a null result can also mean that the server opened
    // none, and then OpenChild has recorded the code as the last cursor error.
    if (IsUnheldSort(sort) || !ComHoldsNames(names, count)) {
        return nullptr;
    }
    const KCSmartPtr<APICursor> cursor =
        APICursor_COM::OpenChild(transaction.GetHandle(), parentId, KCString(index),
                                 KCString(table), ComInNames(names, count), sort);
    return cursor ? cursor->GetHandle() : nullptr;
}

int ComRowCall<NXRow::NXReleaseCursor>::Call(TempMemoryPool&, APICursor& cursor, NXCURHDL_HDLS*) {
    cursor.FreeCursor();
    return 0;
}

int ComRowCall<NXRow::NXChangeCursorFields>::Call(TempMemoryPool&, APICursor& cursor,
                                                  NXCURHDL_HDLS*, UINT count,
                                                  const NXChar* const* names) {
    // Names that fail the check are refused before the cursor is touched, so its present field
    // list stays in force.
    if (!ComHoldsNames(names, count)) {
        return NXRC_UNDEFINED_ERROR;
    }
    return cursor.ChangeFieldList(ComInNames(names, count));
}

int ComRowCall<NXRow::NXSetFetchBuffer>::Call(TempMemoryPool&, APICursor& cursor, NXCURHDL_HDLS*,
                                              UINT size) {
    return cursor.SetCacheSize(size);
}

const FieldInfo* ComRowCall<NXRow::NXGetCursorFields>::Call(TempMemoryPool& pool, APICursor& cursor,
                                                            NXCURHDL_HDLS*, UINT* count) {
    // The count is taken into a local because the conversion below needs it even when the caller
    // passes no count pointer.
    UINT held = 0;
    const FieldInfo* fields = cursor.GetFieldDescriptions(held);
    if (count != nullptr) {
        *count = held;
    }
    // CvtOutN gets the address of the local, after the caller's count was written, so nothing it
    // does to held reaches the caller.
    return CvtOutN(pool, fields, &held);
}

NXSESSION_HDLS* ComRowCall<NXRow::NXGetCursorSessionHandle>::Call(TempMemoryPool&,
                                                                  APICursor& cursor,
                                                                  NXCURHDL_HDLS*) {
    return cursor.GetSessionHandle();
}

NXOBJHDL_HDLS* ComRowCall<NXRow::NXGetCurrentObjectPtr>::Call(TempMemoryPool&, APICursor& cursor,
                                                              NXCURHDL_HDLS*) {
    // The object may be missing, in which case the caller gets a null handle.
    const KCSmartPtr<APIDBObject> object = cursor.GetCurrentObjectPtr();
    return object ? object->GetHandle() : nullptr;
}

NXTRNHDL_HDLS* ComRowCall<NXRow::NXGetCursorTransactionHandle>::Call(TempMemoryPool&,
                                                                     APICursor& cursor,
                                                                     NXCURHDL_HDLS*) {
    return cursor.GetTransactionHandle();
}

const NXChar* ComRowCall<NXRow::NXGetCursorTableName>::Call(TempMemoryPool& pool, APICursor& cursor,
                                                            NXCURHDL_HDLS*) {
    return CvtOut_CSTR(pool, cursor.GetTableName().c_str(), false);
}

LONG ComRowCall<NXRow::NXGetCount>::Call(TempMemoryPool&, APICursor& cursor, NXCURHDL_HDLS*) {
    // Starting at 0 gives a defined answer when GetCount leaves the value untouched.
    LONG count = 0;
    cursor.GetCount(count);
    return count;
}

NXCompare ComRowCall<NXRow::NXCursorIDCompare>::Call(TempMemoryPool&, APICursor& cursor,
                                                     NXCURHDL_HDLS*, LONG first, LONG second) {
    return cursor.IDCompare(first, second);
}

int ComRowCall<NXRow::NXGoto>::Call(TempMemoryPool&, APICursor& cursor, NXCURHDL_HDLS*,
                                    LONG position) {
    return cursor.Goto(position);
}

int ComRowCall<NXRow::NXGotoRecordID>::Call(TempMemoryPool&, APICursor& cursor, NXCURHDL_HDLS*,
                                            LONG recordId) {
    return cursor.GotoRecord(recordId);
}

int ComRowCall<NXRow::NXGotoFirstMatch>::Call(TempMemoryPool&, NXCURHDL_HDLS* cursorH,
                                              NXCONDITION_HDLS* conditionH) {
    // The condition is looked up before the cursor, so when both handles are unknown the answer is
    // -6, not -3.
    KCSmartPtr<APICondition> found = APICondition::GetAPIObject(conditionH);
    if (!found) {
        return -6;
    }
    // An unknown cursor leaves the condition to its caller.
    KCSmartPtr<APICursor> cursor = APICursor::GetAPIObject(cursorH);
    if (!cursor) {
        return -3;
    }
    // The reference moves into TakenCondition, so found must not be used past this line. Both
    // handles are known to be good by now, and the condition counts as taken whatever code the
    // search returns.
    const TakenCondition condition(std::move(found));
    const KCString text = condition->GetKCCondition().ToString(true);
    return cursor->GotoFirstMatch(text);
}

LONG ComRowCall<NXRow::NXGetCurrentRecordID>::Call(TempMemoryPool&, APICursor& cursor,
                                                   NXCURHDL_HDLS*) {
    // On failure the caller gets -1 even if the cursor had already written something into
    // recordId.
    LONG recordId = -1;
    if (cursor.GetCurrentRecordID(recordId) != 0) {
        return -1;
    }
    return recordId;
}

LONG ComRowCall<NXRow::NXGetCurrentRecordPos>::Call(TempMemoryPool&, APICursor& cursor,
                                                    NXCURHDL_HDLS*) {
    // For APICursor_COM this is the position kept on the client, so asking for it makes no server
    // call.
    return cursor.GetCurrentIndex();
}

// One body serves the current, next and previous reads, with the cursor method chosen at compile
// time. The row is read into a local first, so a failed read never leaves the caller with a
// half-filled record: it gets kNXNoRecord and the code. A null record is allowed; the read, and
// any move it makes, still happens.
template <int (APICursor::*Read)(RecordInfo&)>
int CursorReadCall<Read>::Call(TempMemoryPool& pool, APICursor& cursor, NXCURHDL_HDLS*,
                               RecordInfo* record) {
    RecordInfo read = kNXNoRecord;
    const int code = (cursor.*Read)(read);
    if (code == 0) {
        CvtOut(pool, read);
    }
    if (record != nullptr) {
        *record = code == 0 ? read : kNXNoRecord;
    }
    return code;
}
// The template body is visible only in this source file, so each reader used elsewhere needs its
// instantiation here; a new one without its line would fail to link.
template struct CursorReadCall<&APICursor::GetCurrentValues>;
template struct CursorReadCall<&APICursor::GetNext>;
template struct CursorReadCall<&APICursor::GetPrevious>;

int ComRowCall<NXRow::NXSetCurrentValues>::Call(TempMemoryPool&, APICursor& cursor, NXCURHDL_HDLS*,
                                                const RecordFieldEx* values, UINT count) {
    // Null values with a count of 0 pass as an empty list, while null with a count of 3 is refused
    // before the cursor is called.
    if (values == nullptr && count != 0) {
        return NXRC_UNDEFINED_ERROR;
    }
    // The converted fields are owned by this local, which must live until SetCurrentValues has
    // returned because the cursor is handed a pointer into it.
    const ComInFields fields(values, count);
    return UnknownNameAsInvalid(cursor.SetCurrentValues(fields.data(), fields.size()));
}

int ComRowCall<NXRow::NXInsertNewRecord>::Call(TempMemoryPool&, APICursor& cursor, NXCURHDL_HDLS*,
                                               const RecordFieldEx* values, UINT count,
                                               const NXChar* className, LONG* newRecordId) {
    if (values == nullptr && count != 0) {
        return NXRC_UNDEFINED_ERROR;
    }
    const ComInFields fields(values, count);
    // The id is written back whatever the code, so after a failed insert the caller finds 0 unless
    // InsertNew set something else. The code, not the id, tells whether a record was made.
    LONG recordId = 0;
    const int code = UnknownNameAsInvalid(
        cursor.InsertNew(recordId, fields.data(), fields.size(), KCString(className)));
    if (newRecordId != nullptr) {
        *newRecordId = recordId;
    }
    return code;
}
