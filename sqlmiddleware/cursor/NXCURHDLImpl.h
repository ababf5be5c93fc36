// NXCURHDLImpl: the SQL middleware's object behind a cursor handle: the
// objects of a class, or the objects linked to one parent object, read row
// by row within a transaction.
//
// A cursor is a prepared SELECT of the session's cursor-statement cache
// (NXCursorSelect) executed on the server; the SQL client fetches its rows
// in windows of the statement's batch size.  Its rows carry the fields
// asked for, then the class column and the record id, which the caller
// never sees.  A cursor that an SQL statement handle opened over its result
// (statement-owned) shows all its columns, and a row's record id is its
// position.
//
// Each move records the row it lands on: the object's class goes into the
// server's object-class cache and its record id into the id map (record id
// -> position), which a search by record id fills whole only when it must.
// The map is emptied whenever the statement runs again.
//
// A cursor can hand out an object handle for its current row; the object
// stays bound to the cursor, reading the cursor's row, until the cursor
// moves, runs again or the object is written.  Object handles are the
// cursor's children and go with it.
//
// Calls on one cursor, and on cursors of one session, must not overlap; the
// cursor takes no lock of its own.
#ifndef SQLMIDDLEWARE_NXCURHDLIMPL_H_
#define SQLMIDDLEWARE_NXCURHDLIMPL_H_

#include <vector>

#include "KCString.h"
#include "NXApiTypes.h"
#include "NXRowMacros.h"
#include "SQLClient.h"
#include "WinTypes.h"
#include "core/NXAbstractImpl.h"
#include "core/NXMemPool.h"
#include "core/NXMruEntries.h"
#include "core/NXOutArray.h"
#include "cursor/NXCursorIdMap.h"
#include "sort/NXSortOrder.h"

class NXClass;
class NXErrorISP;
class NXOBJHDLImpl;
class NXSESSIONImpl;
class NXTRNHDLImpl;

class NXCURHDLImpl : public NXAbstractImpl {
  public:
    static constexpr NXHandleKind kKind = NXHandleKind::Cursor;

    // A cursor of `transaction` over the result of `statement`, which has
    // run.  `parent` is the handle it goes with: the transaction, or the SQL
    // statement handle that owns it (`statementOwned`).  `sort` (may be
    // null) is copied.
    NXCURHDLImpl(NXTRNHDLImpl& transaction, NXAbstractImpl& parent, LONG parentObjectId,
                 const KCString& tableName, const KCString& className, const KCString& indexName,
                 const NXSortOrder* sort, const NXMruCursor& statement, bool statementOwned);
    // Deletes the object handles; the statement goes with the cursor (only
    // a release gives it back to the cache).
    ~NXCURHDLImpl() override;

    // ---- Creation and release (NXCURHDLImpl.cpp) ---------------------------

    // Prepares and runs the SELECT of a cursor over `tableName` ordered by
    // the index `indexName` (`parentId` 0), or over the objects linked to
    // the object `parentId` through the path `indexName` (an empty
    // `tableName` takes the class the path leads to).  Null for a
    // transaction that another party began, which leaves the last cursor
    // error alone, and when the SELECT cannot be prepared or run, whose
    // error then is the last cursor error (emptied on success).
    static NXCURHDL_HDLS* Create(NXTRNHDLImpl& transaction, LONG parentId,
                                 const KCString& tableName, const KCString& indexName,
                                 const std::vector<KCString>& fields, const NXSortOrder* sort);
    // Deletes the cursor with its object handles and gives its statement
    // back to the session's cache.  A statement-owned cursor stays: its
    // statement handle releases it.  0, or -3 when another release is
    // ending the cursor.
    static LONG Release(NXCURHDLImpl* cursor);

    NXTRNHDLImpl& Transaction() const { return transaction_; }
    NXSESSIONImpl& Session() const;
    bool StatementOwned() const { return statementOwned_; }
    const NXMruCursor& StatementEntry() const { return statement_; }
    // The rows of the statement's last execution; null when it has none.
    SQLCursorI* Rows() const { return rows_; }

    // ---- Fields, window and queries ---------------------------------------

    // Prepares and runs the same cursor with `fields`, keeping its window
    // size.  -2 for a child cursor and a statement-owned one.
    LONG NXChangeCursorFields(const std::vector<KCString>& fields);
    // One description per column the caller sees, in a pool of this
    // function's own ring.
    NXOutArray<FieldInfo> NXGetCursorFields();
    // Rows per fetch; 0 takes the connection's default.  -2 while the
    // statement runs a batch, and for a size that reads as negative.
    LONG NXSetFetchBuffer(UINT rows);
    NXTRNHDL_HDLS* NXGetCursorTransactionHandle() const;
    NXSESSION_HDLS* NXGetCursorSessionHandle() const;
    // The class of the rows (for a child cursor opened without one, the
    // class its path led to).
    const KCString& NXGetCursorTableName() const { return className_; }
    // The rows of the whole result, asked of the server; -1 on failure.
    LONG NXGetCount();
    // Where two record ids stand in the cursor's order (positions for a
    // statement-owned cursor).
    NXCompare NXCursorIDCompare(LONG first, LONG second);
    UserWord NXCursorGetUserData() const { return userData_; }
    void NXCursorSetUserData(UserWord word) { userData_ = word; }

    // ---- Moves (NXCursorMoves.cpp) -----------------------------------------
    //
    // Each answers 0 on a row, 1011 when there is no such row, or the code
    // of a server error, which reaches the session's event dispatch (a
    // warning is success).

    LONG NXGotoFirst();
    // 1011 on the first row and without a current row.
    LONG NXGotoPrevious();
    // Past the last row the cursor stays on it.
    LONG NXGotoNext();
    LONG NXGotoLast();
    LONG NXGoto(LONG position);
    LONG NXGotoRecordID(LONG recordId);
    // The first row in the cursor's order that also meets `wanted` (null:
    // none, the first row), the condition read from the handle `condition`
    // as the call began.  Once the cursor has a first row the search takes
    // the condition over, and its handle is released when the search is
    // done.  -2 for a statement-owned cursor.
    LONG NXGotoFirstMatch(NXCONDITION_HDLS* condition, const KCSmartPtr<NXCExpr>& wanted);

    // ---- The current row (NXCursorRecords.cpp) -----------------------------

    // -1 without a current row.
    LONG NXGetCurrentRecordID() const;
    LONG NXGetCurrentRecordPos() const;
    // The current row's record id and values, in a pool of the ring that
    // the three record functions share.  1011 without a current row, the
    // record left as it was.
    LONG NXGetCurrentValues(RecordInfo& record);
    LONG NXGetNextRecord(RecordInfo& record);
    LONG NXGetPreviousRecord(RecordInfo& record);
    // The ring of the three record functions.
    static NXMemPoolV& RecordPools();

    // A new object handle bound to the current row; null without one.
    NXOBJHDL_HDLS* NXGetCurrentObjectPtr();
    // Writes `fields` into the current row's object (none: nothing is
    // written), runs the cursor again and puts it back on the same record,
    // else the same position, else the first row.  -2 without a current
    // row.
    LONG NXSetCurrentValues(NXArray<RecordFieldEx> fields);
    // Creates an object of `className` (empty: the cursor's class) with
    // `fields`, runs the cursor again and moves to it; its record id goes
    // to `newId`.  -11 when the cursor, run again, does not hold it.
    LONG NXInsertNewRecord(NXArray<RecordFieldEx> fields, const KCString& className, LONG* newId);
    // Deletes the current row's object, runs the cursor again and stays on
    // the same position.  -2 when the server did not delete exactly one
    // object.
    LONG NXDeleteCurrentRecord();

    // ---- The object bound to the current row -------------------------------

    NXOBJHDLImpl* BoundObject() const { return boundObject_; }
    // Cuts the binding on both sides.
    void UnbindObject();
    // Called by the bound object when it cuts the binding itself.
    void ForgetBoundObject() { boundObject_ = nullptr; }

  private:
    // The parameters every execution of a cursor SELECT binds: TrnName and,
    // for a child cursor, ParentObjID.
    static bool BindRun(SQLStatementI& statement, const NXTRNHDLImpl& transaction, LONG parentId,
                        SQLErrorPtr& error);
    // The rows of the statement; throws std::logic_error for a statement
    // without any, which no cursor is made over.
    SQLCursorI& Result() const;
    // Prepares, with the cursor's table and index, the SELECT of only the
    // record ids under `sort`, in the cursor's order, and runs it
    // `batchSize` rows a fetch; `previousBatchSize` receives the window the
    // statement had.  The statement goes back to the session's cache at
    // once: its result stays readable through the reference returned.  Null
    // on failure, giving the code of `error` (dispatched) or -2 in `code`.
    KCSmartPtr<SQLStatementI> RunIdQuery(const NXSortOrder& sort, ULONG batchSize,
                                         ULONG& previousBatchSize, NXErrorISP& error, LONG& code);

    // Enters the current row's class and record id in the server's
    // object-class cache and the id map, when there is a current row.
    void AddCurrentObjectClass();
    // Makes the id map hold every row of the result; 0 or an error's code.
    LONG FillIdMap();
    // Reads the record id column of `rows` from its first row on into the
    // id map.
    LONG ScanIds(SQLCursorI& rows, NXErrorISP& error);
    // Goes to the first row in the cursor's order that also meets
    // `wanted`; 1011, the cursor left where it stands, when none does.
    LONG GotoFirstOf(const KCSmartPtr<NXCExpr>& wanted, NXErrorISP& error);
    // A move's answer: the error's code when it failed (dispatched), else 0
    // when `moved`, else 1011.
    LONG MoveResult(bool moved, NXErrorISP& error);
    // The code of `error` after dispatching it; 0 for none or a warning.
    LONG Fail(NXErrorISP& error);

    // Takes the rows and the caller's column types of the statement.
    void TakeRows();
    // Fills `record` from the current row in a pool of the record ring.
    void FillRecord(RecordInfo& record);
    // Runs the cursor's statement again after a write, with an empty id
    // map.
    bool RunAgain(SQLErrorPtr& error);

    NXTRNHDLImpl& transaction_;
    const LONG parentObjectId_;
    const KCString tableName_;
    KCString className_;
    const KCString indexName_;
    // Absent for a statement-owned cursor.
    NXClass* classRecord_ = nullptr;
    const NXSortOrder sort_;
    NXMruCursor statement_;
    // The statement's cursor, which lives as long as the statement, and the
    // API types of the columns the caller sees, which every execution of the
    // statement keeps: read at every row, they are not asked for each time.
    SQLCursorI* rows_ = nullptr;
    std::vector<NXFieldType> fieldTypes_;
    UserWord userData_ = 0;
    NXCursorIdMap idMap_;
    const bool statementOwned_;
    // Released by its caller: the statement goes back to the cache.
    bool statementGoesBack_ = false;
    NXOBJHDLImpl* boundObject_ = nullptr;
};

#endif  // SQLMIDDLEWARE_NXCURHDLIMPL_H_
