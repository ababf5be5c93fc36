// The cursor rows: moves, reads and changes of a cursor's rows through its
// handle.
#ifndef COMMIDDLEWARE_CURSOR_CURSORROWCALLS_H_
#define COMMIDDLEWARE_CURSOR_CURSORROWCALLS_H_

#include "core/ComFrame.h"
#include "cursor/APICursor.h"
#include "transaction/APITransaction.h"

// The creations: empty field names are skipped; the cursor's handle, null
// when the server opened none.  An unknown transaction leaves the last
// cursor error as it was.
COM_ROW_CALL(NXCreateCursor, APITransaction);
COM_ROW_CALL(NXCreateChildCursor, APITransaction);

COM_ROW_CALL(NXReleaseCursor, APICursor);
COM_ROW_CALL(NXChangeCursorFields, APICursor);
COM_ROW_CALL(NXSetFetchBuffer, APICursor);
COM_ROW_CALL(NXGetCursorFields, APICursor);
COM_ROW_CALL(NXGetCursorSessionHandle, APICursor);
COM_ROW_CALL(NXGetCurrentObjectPtr, APICursor);
COM_ROW_CALL(NXGetCursorTransactionHandle, APICursor);
COM_ROW_CALL(NXGetCursorTableName, APICursor);

// The count; a failure to ask the server gives what the cursor knew.
COM_ROW_CALL(NXGetCount, APICursor);

COM_ROW_CALL(NXCursorIDCompare, APICursor);

// The moves without arguments, each one operation of the cursor.
template <int (APICursor::*Move)()>
struct CursorMoveCall {
    using Object = APICursor;
    static int Call(TempMemoryPool&, APICursor& cursor, NXCURHDL_HDLS*) { return (cursor.*Move)(); }
};
template <>
struct ComRowCall<NXRow::NXGotoFirst> : CursorMoveCall<&APICursor::GotoFirst> {};
template <>
struct ComRowCall<NXRow::NXGotoPrevious> : CursorMoveCall<&APICursor::GotoPrevious> {};
template <>
struct ComRowCall<NXRow::NXGotoNext> : CursorMoveCall<&APICursor::GotoNext> {};
template <>
struct ComRowCall<NXRow::NXGotoLast> : CursorMoveCall<&APICursor::GotoLast> {};
template <>
struct ComRowCall<NXRow::NXDeleteCurrentRecord> : CursorMoveCall<&APICursor::DeleteCurrent> {};

COM_ROW_CALL(NXGoto, APICursor);
COM_ROW_CALL(NXGotoRecordID, APICursor);

// The condition is looked up before the cursor and is consumed by the move,
// found or not.
COM_ROW_CALL(NXGotoFirstMatch, void);

COM_ROW_CALL(NXGetCurrentRecordID, APICursor);
COM_ROW_CALL(NXGetCurrentRecordPos, APICursor);

// The reads: the row copied into the row's result pool.
template <int (APICursor::*Read)(RecordInfo&)>
struct CursorReadCall {
    using Object = APICursor;
    static int Call(TempMemoryPool& pool, APICursor& cursor, NXCURHDL_HDLS*, RecordInfo* record);
};
template <>
struct ComRowCall<NXRow::NXGetCurrentValues> : CursorReadCall<&APICursor::GetCurrentValues> {};
template <>
struct ComRowCall<NXRow::NXGetNextRecord> : CursorReadCall<&APICursor::GetNext> {};
template <>
struct ComRowCall<NXRow::NXGetPreviousRecord> : CursorReadCall<&APICursor::GetPrevious> {};

COM_ROW_CALL(NXSetCurrentValues, APICursor);
COM_ROW_CALL(NXInsertNewRecord, APICursor);

#endif  // COMMIDDLEWARE_CURSOR_CURSORROWCALLS_H_
