// RowBlock: the rows of a result held already encoded, one after another, so
// that a fetch copies its window out of the block instead of encoding values
// one at a time.  Generated rows (GeneratedRows) and the object store's
// results are blocks.
#ifndef TOOLS_VANTREL_STANDIN_ROWBLOCK_H_
#define TOOLS_VANTREL_STANDIN_ROWBLOCK_H_

#include <cstddef>

#include "SQLSocketBuffer.h"
#include "WinTypes.h"

namespace standin {

class RowBlock {
  public:
    virtual ~RowBlock() = default;

    virtual DWORD Count() const = 0;
    // Appends rows [first, first + count) as values without kind (the form
    // of WriteRow); the range must lie inside the block.
    virtual void WriteRows(SQLSocketBuffer& frame, DWORD first, DWORD count) const = 0;
    // The bytes that WriteRows appends for the same rows.
    virtual std::size_t Bytes(DWORD first, DWORD count) const = 0;
};

}  // namespace standin

#endif  // TOOLS_VANTREL_STANDIN_ROWBLOCK_H_
