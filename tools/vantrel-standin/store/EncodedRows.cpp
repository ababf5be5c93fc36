/*
 * Packs encoded rows end to end in one buffer and notes their boundaries, so that a run of rows
 * goes into a frame as a single copy.
 */
#include "EncodedRows.h"

#include <string>

#include "ReplyLimits.h"
#include "ServerFrames.h"
#include "StandinErrors.h"
#include "StoreFailure.h"

namespace standin::store {

EncodedRows::EncodedRows() : starts_{0}, scratch_(kFrameSize, 0) {}

void EncodedRows::Add(const Row& row) {
    scratch_.Reset();
    WriteRow(scratch_, row);
    const std::size_t longest = CurrentReplyLimits().row;
    // Checked before anything is appended, so a refused row leaves the block unchanged.
    if (!scratch_.ok() || scratch_.Length() - KCSocketBuffer::kHeaderSize > longest) {
        Fail(kErrorNotSupported, "A row of the result is longer than one reply carries (at most " +
                                     std::to_string(longest) +
                                     " bytes): ask for fewer of its long values at once");
    }
    const unsigned char* begin = scratch_.Data() + KCSocketBuffer::kHeaderSize;
    bytes_.insert(bytes_.end(), begin, scratch_.Data() + scratch_.Length());
    // Rows of 10 and 7 bytes give starts_ 0, 10, 17; row 1 is bytes 10 to 17.
    starts_.push_back(bytes_.size());
}

void EncodedRows::WriteRows(SQLSocketBuffer& frame, DWORD first, DWORD count) const {
    const std::size_t begin = starts_[first];
    frame.Write(bytes_.data() + begin, starts_[first + count] - begin);
}

}  // namespace standin::store
