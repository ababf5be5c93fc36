/*
 * Steps through a result by decoding rows from a window held in frame_ into the columns. Goto()
 * serves a row inside the window by reading forward, or by rewinding first; for other rows
 * MoveWindowTo() has ReceiveWindow() fill the frame anew. position_, the window fields and the
 * frame's read position must agree, so a failed move ends on no row. Invalidate() must come before
 * a new execution's result is recorded, as it resets those flags too.
 */
#include "SQLCLICursor.h"

#include <algorithm>
#include <cstddef>

#include "SQLCLIDefinitions.h"
#include "SQLCLIProtocol.h"
#include "SQLCLISession.h"
#include "SQLWire.h"

using sqlprotocol::kRequestFrameSize;
using sqlprotocol::kWindowFrameSize;

// The initialisers depend on the members' declaration order: columns_ must exist before
// ReadColumns() fills it, and it must be filled before rows_ is made from it.
SQLCLICursor::SQLCLICursor(SQLCLISession* session, SQLSocketBuffer& reply, ULONG id,
                           ULONG batchSize)
    : session_(session),
      id_(id),
      rows_(ReadColumns(reply, columns_)),
      frame_(kWindowFrameSize, session->GetPeerVersion()),
      batchSize_(batchSize) {
    columnsByName_.Build(columns_);
    Invalidate();
}

const KCPointerVector<SQLColumnI*>& SQLCLICursor::ReadColumns(
    SQLSocketBuffer& reply, KCPointerVector<SQLColumnI*>& columns) {
    sqlwire::UnstreamList(reply, columns, sqlwire::kMinDefinitionBytes);
    return columns;
}

SQLCLICursor::~SQLCLICursor() = default;

SQLColumnI* SQLCLICursor::FindCol(const KCString& name) const {
    return columnsByName_.Find(name);
}

void SQLCLICursor::Invalidate() {
    position_ = kNoRow;
    rowCount_ = kUnknownCount;
    end_ = true;
    hasRows_ = true;
    prefetched_ = false;
    windowOffset_ = 0;
    windowFirstRow_ = 0;
    windowRowCount_ = 0;
}

// With a window of rows 100 to 149 and the cursor on 120, asking for 110 rewinds, sets position_
// to 99 and reads eleven rows.
bool SQLCLICursor::Goto(ULONG row, SQLErrorPtr& err) {
    err = nullptr;
    // The first test keeps the unsigned subtraction from wrapping for rows before the window.
    if (row < windowFirstRow_ || row - windowFirstRow_ >= windowRowCount_) {
        if (!MoveWindowTo(row, err)) {
            return false;
        }
    }
    // Rows are read forward only: going back means reading the window again
    // from its first row.  No row (kNoRow) lies after every row.
    if (position_ > row) {
        frame_.SetPosition(
            std::min<std::size_t>(frame_.Length(), windowOffset_ + KCSocketBuffer::kHeaderSize));
        // For a window that begins at row 0 this wraps to kNoRow, and the first increment below
        // wraps back to 0.
        position_ = windowFirstRow_ - 1;
    }
    while (position_ != row) {
        if (!rows_.Read(frame_)) {
            return Broken(err);
        }
        ++position_;
    }
    end_ = false;
    return true;
}

bool SQLCLICursor::MoveWindowTo(ULONG row, SQLErrorPtr& err) {
    // Worked out before the window is cleared below. After Invalidate() row 0 counts as next, so a
    // short first window also settles the row count.
    const bool nextToWindow = row == windowFirstRow_ + windowRowCount_;
    position_ = kNoRow;
    end_ = true;
    // Returning here leaves the old window intact, so going back into it needs no exchange.
    if (row >= rowCount_) {
        return false;
    }
    // The frame is about to be overwritten; a failed fetch must not leave a window that describes
    // its old content.
    windowFirstRow_ = 0;
    windowRowCount_ = 0;
    if (hasRows_ && !ReceiveWindow(row, err)) {
        return false;
    }
    // A short window that follows the last one marks the end of the result.
    if (nextToWindow && windowRowCount_ < batchSize_) {
        // With a batch size of 100, a window at row 100 that brings 37 rows sets the count to 137.
        rowCount_ = windowFirstRow_ + windowRowCount_;
    }
    return windowRowCount_ != 0;
}

bool SQLCLICursor::ReceiveWindow(ULONG row, SQLErrorPtr& err) {
    if (prefetched_) {
        // The execution's reply carries the window as an embedded fetch
        // reply, behind a prefix that says "no notification" and, in
        // reconnect mode, repeats the request's number.
        prefetched_ = false;
        // Both prefix values are read only to step over them to the fetch reply.
        bool notification = false;
        frame_ >> notification;
        if (session_->GetReconnectTimeout() > 0) {
            ULONG requestNumber = 0;
            frame_ >> requestNumber;
        }
    } else {
        frame_.Reset();
        frame_ << static_cast<int>(MsgFetch) << id_ << row << batchSize_;
        if (!session_->SendReceive(frame_, true, true)) {
            err = session_->FailedExchangeError();
            return false;
        }
    }
    bool ok = false;
    frame_ >> ok >> err;
    // Every value of a row takes at least its null marker.
    const ULONG count =
        ok ? sqlwire::ReadCount(frame_, std::max<std::size_t>(columns_.size(), 1)) : 0;
    if (!frame_.ok() || (ok && !rows_.FillFrame(frame_, count))) {
        return Broken(err);
    }
    if (!ok) {
        return false;
    }
    windowRowCount_ = count;
    // Stored without the header's size, which Goto() adds again when it rewinds.
    windowOffset_ = static_cast<ULONG>(frame_.Position() - KCSocketBuffer::kHeaderSize);
    windowFirstRow_ = row;
    return true;
}

// Replaces any error already decoded, and returns false so that callers can return its result
// directly.
bool SQLCLICursor::Broken(SQLErrorPtr& err) {
    position_ = kNoRow;
    end_ = true;
    windowFirstRow_ = 0;
    windowRowCount_ = 0;
    err = session_->ReplyUnreadable();
    return false;
}

ULONG SQLCLICursor::ForceGetRowCount(SQLErrorPtr& err) {
    err = nullptr;
    if (rowCount_ != kUnknownCount) {
        return rowCount_;
    }
    // A frame of its own leaves the window in frame_ readable.
    SQLSocketBuffer frame(kRequestFrameSize, session_->GetPeerVersion());
    frame << static_cast<int>(MsgRowCount) << id_;
    if (!session_->SendReceive(frame, true, true)) {
        err = session_->FailedExchangeError();
        return 0;
    }
    ULONG count = 0;
    frame >> err >> count;
    if (!frame.ok()) {
        err = session_->ReplyUnreadable();
        return 0;
    }
    rowCount_ = count;
    if (err.IsNull()) {
        // A cursor on a row finds it in the window without an exchange; one on kNoRow stays there.
        Goto(position_, err);
    }
    return rowCount_;
}
