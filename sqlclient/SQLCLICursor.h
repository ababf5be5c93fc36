// SQLCLICursor: reads a result through one window of consecutive rows that
// it keeps in its own frame.  Moving inside the window costs no exchange;
// moving outside it fetches a new window, batch-size rows long, beginning at
// the row asked for.  The current row's values stand in the columns, whose
// values may be bound to the caller's variables: rows are decoded straight
// into them.
//
// One cursor (with its statement, which shares the frame) is used by one
// thread at a time; its exchanges are serialised by the session.
#ifndef SQLCLIENT_SQLCLICURSOR_H_
#define SQLCLIENT_SQLCLICURSOR_H_

#include "KCContainers.h"
#include "KCSmartPtr.h"
#include "SQLClient.h"
#include "SQLRowReader.h"
#include "SQLSocketBuffer.h"
#include "SQLSortedVector.h"
#include "SQLWire.h"

class SQLCLISession;

class SQLCLICursor : public SQLCounted<SQLCursorI> {
  public:
    // The position of a cursor that stands on no row, and the row count
    // while it is not known.
    static constexpr ULONG kNoRow = 0xFFFFFFFF;
    static constexpr ULONG kUnknownCount = 0xFFFFFFFF;

    // Reads the column list from `reply`; the caller checks its ok()
    // afterwards.  The cursor stands on no row.
    SQLCLICursor(SQLCLISession* session, SQLSocketBuffer& reply, ULONG id, ULONG batchSize);
    // Sends nothing: a statement's cursor is released with its statement,
    // and a cursor of a direct execution is never named again.
    ~SQLCLICursor() override;

    const KCPointerVector<SQLColumnI*>& GetColumns() const override { return columns_; }
    SQLColumnI* FindCol(const KCString& name) const override;
    // False, with no error, when the row lies beyond a known end or the
    // result has no such row; the cursor then stands on no row.
    bool Goto(ULONG row, SQLErrorPtr& err) override;
    // From no row this goes to row 0.
    bool GotoNext(SQLErrorPtr& err) override { return Goto(position_ + 1, err); }
    bool End() const override { return end_; }
    ULONG GetPos() const override { return position_; }
    // Asks the server only while the count is not known; 0 when that fails.
    ULONG ForceGetRowCount(SQLErrorPtr& err) override;

    ULONG GetId() const { return id_; }
    void SetBatchSize(ULONG size) { batchSize_ = size; }
    // Forgets the window, the position and the row count: a new execution
    // of the statement is on its way.
    void Invalidate();
    // The frame that the statement builds its executions in, so that a first
    // window in the reply stands where the cursor reads it.
    SQLSocketBuffer& Frame() { return frame_; }
    // What the execution's reply said: whether the result has rows, and
    // whether its first window follows in the frame.
    void SetExecutionResult(bool hasRows, bool prefetched) {
        hasRows_ = hasRows;
        prefetched_ = prefetched;
    }

  private:
    // Reads the column list from `reply` into `columns` and gives them back,
    // for the row reader made next.
    static const KCPointerVector<SQLColumnI*>& ReadColumns(SQLSocketBuffer& reply,
                                                           KCPointerVector<SQLColumnI*>& columns);
    // Replaces the window by one beginning at `row`; false when that gives
    // no row.
    bool MoveWindowTo(ULONG row, SQLErrorPtr& err);
    // Fetches the window (or takes the one behind the execution's reply)
    // and reads its head; false when there is none.
    bool ReceiveWindow(ULONG row, SQLErrorPtr& err);
    // After a reply that could not be read: no row, no window.
    bool Broken(SQLErrorPtr& err);

    KCSmartPtr<SQLCLISession> session_;
    ULONG id_;
    KCPointerVector<SQLColumnI*> columns_;
    sqlwire::OwnedList<SQLColumnI> ownedColumns_{columns_};
    SQLSortedVector<SQLColumnI*, SQLCmpNoCase> columnsByName_;
    SQLRowReader rows_;
    SQLSocketBuffer frame_;
    ULONG batchSize_;
    ULONG position_ = kNoRow;
    // Where the window's first row begins, counted from the end of the
    // frame's header.
    ULONG windowOffset_ = 0;
    ULONG windowFirstRow_ = 0;
    ULONG windowRowCount_ = 0;
    bool end_ = true;
    ULONG rowCount_ = kUnknownCount;
    bool hasRows_ = true;
    bool prefetched_ = false;
};

#endif  // SQLCLIENT_SQLCLICURSOR_H_
