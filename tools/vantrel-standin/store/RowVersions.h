// RowVersions: when the rows of one transaction last changed, counted by
// the store's moments of change (Storage), kept while a subtransaction
// that began before could still commit over them.  A subtransaction whose
// log changes a row that changed in its parent after it began would, by
// committing, overwrite or revive what it never saw: its commit is refused
// instead (the first commit wins).
#ifndef TOOLS_VANTREL_STANDIN_STORE_ROWVERSIONS_H_
#define TOOLS_VANTREL_STANDIN_STORE_ROWVERSIONS_H_

#include <cstddef>
#include <cstdint>
#include <map>
#include <utility>

#include "ChangeLog.h"

namespace standin::store {

class RowVersions {
  public:
    // The rows of `changes` changed at `moment`; what changed at or before
    // `oldest` (the earliest begin of a subtransaction that may still
    // commit) is no longer needed.
    void Record(const ChangeLog& changes, std::uint64_t moment, std::uint64_t oldest);
    void Clear();

    // The first change of `log`, other than a new row's, whose row changed
    // here after `since`; null when there is none.
    const RowChange* FirstChangedAfter(const ChangeLog& log, std::uint64_t since) const;

  private:
    std::map<std::pair<int, std::int64_t>, std::uint64_t> moments_;
    // The size after the last pruning: pruning again waits for it to double.
    std::size_t pruned_ = 0;
};

}  // namespace standin::store

#endif  // TOOLS_VANTREL_STANDIN_STORE_ROWVERSIONS_H_
