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
template <>
struct ComRowCall<NXRow::NXCreateCursor> {
    using Object = APITransaction;
    static NXCURHDL_HDLS* Call(TempMemoryPool&, APITransaction& transaction, NXTRNHDL_HDLS*,
                               const NXChar* table, const NXChar* const* names, UINT count,
                               const NXChar* index, NXSORTHDL_HDLS* sort);
};

template <>
struct ComRowCall<NXRow::NXCreateChildCursor> {
    using Object = APITransaction;
    static NXCURHDL_HDLS* Call(TempMemoryPool&, APITransaction& transaction, LONG parentId,
                               NXTRNHDL_HDLS*, const NXChar* index, const NXChar* table,
                               const NXChar* const* names, UINT count, NXSORTHDL_HDLS* sort);
};

template <>
struct ComRowCall<NXRow::NXReleaseCursor> {
    using Object = APICursor;
    static int Call(TempMemoryPool&, APICursor& cursor, NXCURHDL_HDLS*);
};

template <>
struct ComRowCall<NXRow::NXChangeCursorFields> {
    using Object = APICursor;
    static int Call(TempMemoryPool&, APICursor& cursor, NXCURHDL_HDLS*, UINT count,
                    const NXChar* const* names);
};

template <>
struct ComRowCall<NXRow::NXSetFetchBuffer> {
    using Object = APICursor;
    static int Call(TempMemoryPool&, APICursor& cursor, NXCURHDL_HDLS*, UINT size);
};

template <>
struct ComRowCall<NXRow::NXGetCursorFields> {
    using Object = APICursor;
    static const FieldInfo* Call(TempMemoryPool& pool, APICursor& cursor, NXCURHDL_HDLS*,
                                 UINT* count);
};

template <>
struct ComRowCall<NXRow::NXGetCursorSessionHandle> {
    using Object = APICursor;
    static NXSESSION_HDLS* Call(TempMemoryPool&, APICursor& cursor, NXCURHDL_HDLS*);
};

template <>
struct ComRowCall<NXRow::NXGetCurrentObjectPtr> {
    using Object = APICursor;
    static NXOBJHDL_HDLS* Call(TempMemoryPool&, APICursor& cursor, NXCURHDL_HDLS*);
};

template <>
struct ComRowCall<NXRow::NXGetCursorTransactionHandle> {
    using Object = APICursor;
    static NXTRNHDL_HDLS* Call(TempMemoryPool&, APICursor& cursor, NXCURHDL_HDLS*);
};

template <>
struct ComRowCall<NXRow::NXGetCursorTableName> {
    using Object = APICursor;
    static const NXChar* Call(TempMemoryPool& pool, APICursor& cursor, NXCURHDL_HDLS*);
};

// The count; a failure to ask the server gives what the cursor knew.
template <>
struct ComRowCall<NXRow::NXGetCount> {
    using Object = APICursor;
    static LONG Call(TempMemoryPool&, APICursor& cursor, NXCURHDL_HDLS*);
};

template <>
struct ComRowCall<NXRow::NXCursorIDCompare> {
    using Object = APICursor;
    static NXCompare Call(TempMemoryPool&, APICursor& cursor, NXCURHDL_HDLS*, LONG first,
                          LONG second);
};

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

template <>
struct ComRowCall<NXRow::NXGoto> {
    using Object = APICursor;
    static int Call(TempMemoryPool&, APICursor& cursor, NXCURHDL_HDLS*, LONG position);
};

template <>
struct ComRowCall<NXRow::NXGotoRecordID> {
    using Object = APICursor;
    static int Call(TempMemoryPool&, APICursor& cursor, NXCURHDL_HDLS*, LONG recordId);
};

// The condition is looked up before the cursor and is consumed by the move,
// found or not.
template <>
struct ComRowCall<NXRow::NXGotoFirstMatch> {
    using Object = void;
    static int Call(TempMemoryPool&, NXCURHDL_HDLS* cursor, NXCONDITION_HDLS* condition);
};

template <>
struct ComRowCall<NXRow::NXGetCurrentRecordID> {
    using Object = APICursor;
    static LONG Call(TempMemoryPool&, APICursor& cursor, NXCURHDL_HDLS*);
};

template <>
struct ComRowCall<NXRow::NXGetCurrentRecordPos> {
    using Object = APICursor;
    static LONG Call(TempMemoryPool&, APICursor& cursor, NXCURHDL_HDLS*);
};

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

template <>
struct ComRowCall<NXRow::NXSetCurrentValues> {
    using Object = APICursor;
    static int Call(TempMemoryPool&, APICursor& cursor, NXCURHDL_HDLS*, const RecordFieldEx* values,
                    UINT count);
};

template <>
struct ComRowCall<NXRow::NXInsertNewRecord> {
    using Object = APICursor;
    static int Call(TempMemoryPool&, APICursor& cursor, NXCURHDL_HDLS*, const RecordFieldEx* values,
                    UINT count, const NXChar* className, LONG* newRecordId);
};

#endif  // COMMIDDLEWARE_CURSOR_CURSORROWCALLS_H_
