// GeneratedRows: a large result that the stand-in makes from the row number
// alone and encodes once, for benchmarks: a fetch copies its window out of
// the encoded block instead of encoding rows one value at a time, so the
// server's side costs next to nothing and the client's side is what is
// measured.  The bytes on the wire are exactly those of the same rows given
// as values (WriteRow).
//
// Row i of a column holds, by the column's kind:
//   BOOL                              i is odd
//   INT, LONG, INT64, KCDURATION      i
//   UINT, ULONG, UINT64               i
//   DOUBLE, KCDOUBLE                  i / 4
//   KCSTRING                          "row-" i in ten digits "-abcdefghijklmnopq" (32 units)
//   KCDATETIME                        2024-01-01 00:00:00 UTC plus i seconds
// Other kinds are refused.  Every generated row has the same length.
#ifndef TOOLS_VANTREL_STANDIN_GENERATEDROWS_H_
#define TOOLS_VANTREL_STANDIN_GENERATEDROWS_H_

#include <cstddef>
#include <memory>
#include <string>
#include <vector>

#include "RowBlock.h"
#include "SQLSocketBuffer.h"
#include "StandinTypes.h"
#include "WinTypes.h"

namespace standin {

class GeneratedRows : public RowBlock {
  public:
    // The largest encoded block one result may take, so that a mistyped
    // count is refused instead of taking the machine's memory.
    static constexpr std::size_t kMaxBytes = std::size_t{1} << 30;

    // Null, with the reason in *why when given, for no columns, a kind that
    // has no generated value, or rows that would take more than kMaxBytes.
    static std::shared_ptr<const GeneratedRows> Make(const std::vector<Column>& columns,
                                                     DWORD count, std::string* why = nullptr);

    // Whether a column of `kind` can be generated.
    static bool CanGenerate(SQLValueI::Kind kind);
    // Row `index` as values of the columns' kinds.
    static Row RowOf(const std::vector<Column>& columns, DWORD index);

    DWORD Count() const override { return count_; }
    void WriteRows(SQLSocketBuffer& frame, DWORD first, DWORD count) const override;
    std::size_t Bytes(DWORD, DWORD count) const override { return count * rowBytes_; }

  private:
    GeneratedRows() = default;

    DWORD count_ = 0;
    std::size_t rowBytes_ = 0;
    // The rows one after another, values without kind.
    std::vector<unsigned char> bytes_;
};

}  // namespace standin

#endif  // TOOLS_VANTREL_STANDIN_GENERATEDROWS_H_
