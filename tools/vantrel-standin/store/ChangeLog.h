// ChangeLog: the changes of one open transaction, row by row, each with its
// before-image and after-image in the columns of its table (StoreLayout).
// A later change of a row that the log holds already is merged into it, so
// the log holds the net change of each row since the transaction began, in
// the order the rows were first changed.
#ifndef TOOLS_VANTREL_STANDIN_STORE_CHANGELOG_H_
#define TOOLS_VANTREL_STANDIN_STORE_CHANGELOG_H_

#include <cstdint>
#include <map>
#include <optional>
#include <utility>
#include <vector>

#include "Cell.h"

namespace standin::store {

enum class ChangeKind { kInsert, kUpdate, kDelete };

struct RowChange {
    // The table's index in the layout.
    int table = 0;
    ChangeKind kind = ChangeKind::kInsert;
    std::int64_t id = 0;
    // Every column of the row (id and class id first); empty for an insert.
    std::vector<Cell> before;
    // Every column of the row; empty for a delete.
    std::vector<Cell> after;
};

class ChangeLog {
  public:
    void Add(RowChange change);
    void AddAll(const ChangeLog& other);
    void Clear();

    // The net changes, in the order their rows were first changed.
    std::vector<const RowChange*> Changes() const;
    bool Empty() const { return latest_.empty(); }
    std::size_t Size() const { return latest_.size(); }

  private:
    std::vector<std::optional<RowChange>> entries_;
    // Where each row's change stands in entries_.
    std::map<std::pair<int, std::int64_t>, std::size_t> latest_;
};

}  // namespace standin::store

#endif  // TOOLS_VANTREL_STANDIN_STORE_CHANGELOG_H_
