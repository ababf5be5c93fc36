/*
 * Maps cursor positions to one owned batch of rows: position p is element p - start_, and count_
 * bounds Holds and Find.
 */
#include "cursor/RecordWindow.h"

#include <algorithm>

void RecordWindow::Hold(VS_RecordVector& batch, LONG start, LONG claimed) {
    Drop();
    batch_ = batch;
    // The rows now belong to the window; emptying the caller's batch keeps them from being freed
    // twice.
    batch = VS_RecordVector{0, nullptr};
    start_ = start;
    count_ = RowsIn(batch_, claimed);
}

LONG RecordWindow::RowsIn(const VS_RecordVector& batch, LONG claimed) {
    const ULONG held = batch.data != nullptr ? batch.count : 0;
    // A claim of 1000 for 25 held rows gives 25; a claim of -1 gives 0.
    return static_cast<LONG>(std::min<ULONG>(held, static_cast<ULONG>(std::max(claimed, 0))));
}

void RecordWindow::Drop() {
    ComFreeV(batch_);
    start_ = 0;
    count_ = 0;
}

bool RecordWindow::Holds(LONG position) const {
    // In 64 bits: a window that starts near the end of the range does not
    // wrap around.
    const long long offset = static_cast<long long>(position) - start_;
    return offset >= 0 && offset < count_;
}

const VS_Record& RecordWindow::RowAt(LONG position) const {
    return batch_.data[position - start_];
}

LONG RecordWindow::Find(LONG recordId) const {
    for (LONG i = 0; i < count_; ++i) {
        if (batch_.data[i].recordId == recordId) {
            return start_ + i;
        }
    }
    return -1;
}
