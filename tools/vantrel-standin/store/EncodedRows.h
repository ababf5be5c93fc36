// EncodedRows: a result of the store, each row encoded once, as it is read
// from SQLite, in the form a fetch sends it (values without kind).  A cursor
// holds the block alone: no row is kept a second time as values.
#ifndef TOOLS_VANTREL_STANDIN_STORE_ENCODEDROWS_H_
#define TOOLS_VANTREL_STANDIN_STORE_ENCODEDROWS_H_

#include <cstddef>
#include <vector>

#include "RowBlock.h"
#include "SQLSocketBuffer.h"
#include "StandinTypes.h"

namespace standin::store {

class EncodedRows : public RowBlock {
  public:
    EncodedRows();

    // The row's values must be of the columns' kinds (or null).  A row
    // longer than one reply carries (ReplyLimits) is refused
    // (StoreFailure, 9017).
    void Add(const Row& row);

    DWORD Count() const override { return static_cast<DWORD>(starts_.size() - 1); }
    void WriteRows(SQLSocketBuffer& frame, DWORD first, DWORD count) const override;
    std::size_t Bytes(DWORD first, DWORD count) const override {
        return starts_[first + count] - starts_[first];
    }

  private:
    std::vector<unsigned char> bytes_;
    // Where each row begins, and where the last one ends.
    std::vector<std::size_t> starts_;
    SQLSocketBuffer scratch_;
};

}  // namespace standin::store

#endif  // TOOLS_VANTREL_STANDIN_STORE_ENCODEDROWS_H_
