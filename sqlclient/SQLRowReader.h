// SQLRowReader: reads the rows of a fetched window into a cursor's columns.
//
// A row on the wire is each column's value without its kind: a null marker,
// then the value when it is not null.  The columns' kinds do not change
// after the cursor is made, so the reader finds each column's decoder in
// the per-kind tables once, and a row costs one call per value: the reading
// of a window is what a full scan spends its client time on.
#ifndef SQLCLIENT_SQLROWREADER_H_
#define SQLCLIENT_SQLROWREADER_H_

#include <vector>

#include "KCContainers.h"
#include "SQLClient.h"
#include "SQLSocketBuffer.h"
#include "SQLValueKinds.h"

class SQLRowReader {
  public:
    // `columns` are the cursor's SQLCLIColumns; they outlive the reader.
    explicit SQLRowReader(const KCPointerVector<SQLColumnI*>& columns);

    // Reads one row at the frame's position into the columns' values (or
    // the variables bound to them).  Once the frame fails nothing more is
    // written; false then.
    bool Read(SQLSocketBuffer& frame) const {
        for (const Column& column : columns_) {
            bool null = false;
            frame >> null;
            if (!frame.ok()) {
                return false;
            }
            if (null) {
                column.value->SetNull(true);
            } else {
                column.value->ClearNull();
                column.unstream(frame, column.value->GetValueAddr());
            }
        }
        return frame.ok();
    }

    // Whether `count` rows of these columns, from the frame's position, end
    // exactly where the frame ends.  Rows of other columns (a window meant
    // for another cursor) would read as values of these, and rows cut short
    // would be found only once read; so a window is checked whole as it
    // comes.  The position stays where it was; a frame that cannot hold the
    // rows fails.
    bool FillFrame(SQLSocketBuffer& frame, ULONG count) const;

  private:
    struct Column {
        SQLBindableValue* value;
        sqlvalue_detail::Unstreamer unstream;
        sqlvalue_detail::Skipper skip;
    };

    std::vector<Column> columns_;
};

#endif  // SQLCLIENT_SQLROWREADER_H_
