// The record window of a cursor: one batch of consecutive rows received from
// the server, kept as the server sent it until the cursor drops or replaces
// it, and answered by position or by record id.
#ifndef COMMIDDLEWARE_CURSOR_RECORDWINDOW_H_
#define COMMIDDLEWARE_CURSOR_RECORDWINDOW_H_

#include "records/VSRecords.h"

class RecordWindow {
  public:
    RecordWindow() = default;
    ~RecordWindow() { Drop(); }
    RecordWindow(const RecordWindow&) = delete;
    RecordWindow& operator=(const RecordWindow&) = delete;

    // Takes over the batch's rows.  Only the rows that the batch holds are
    // kept, whatever count the server claimed beside them.
    void Hold(VS_RecordVector& batch, LONG start, LONG claimed);
    // The rows that Hold would keep of the batch.
    static LONG RowsIn(const VS_RecordVector& batch, LONG claimed);
    // Drops the rows and starts again at position 0: a window that is gone
    // tells no direction to the next batch, which then begins at the
    // position it is fetched for.
    void Drop();

    bool IsEmpty() const { return count_ == 0; }
    LONG GetStart() const { return start_; }
    LONG GetCount() const { return count_; }
    bool Holds(LONG position) const;
    // The row at a position that Holds.
    const VS_Record& RowAt(LONG position) const;
    // The position of the first row with the record id; -1 when none.
    LONG Find(LONG recordId) const;

  private:
    VS_RecordVector batch_{0, nullptr};
    LONG start_ = 0;
    LONG count_ = 0;
};

#endif  // COMMIDDLEWARE_CURSOR_RECORDWINDOW_H_
