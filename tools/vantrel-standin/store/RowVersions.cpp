/*
 * Remembers the latest recorded moment of change for each table and id, and looks up a log's rows
 * against it.
 */
#include "RowVersions.h"

#include <algorithm>

namespace standin::store {

namespace {

// Rows kept before the first pruning.
constexpr std::size_t kFirstPruning = 1024;

}  // namespace

void RowVersions::Record(const ChangeLog& changes, std::uint64_t moment, std::uint64_t oldest) {
    for (const RowChange* change : changes.Changes()) {
        moments_[{change->table, change->id}] = moment;
    }
    // If a pruning leaves 3000 rows, the next waits for more than 6000, which spreads the cost of
    // the full scan.
    if (moments_.size() > std::max(kFirstPruning, 2 * pruned_)) {
        // Dropping an entry equal to `oldest` loses nothing, since FirstChangedAfter asks for
        // moments strictly after a begin.
        std::erase_if(moments_, [oldest](const auto& entry) { return entry.second <= oldest; });
        pruned_ = moments_.size();
    }
}

void RowVersions::Clear() {
    moments_.clear();
    pruned_ = 0;
}

const RowChange* RowVersions::FirstChangedAfter(const ChangeLog& log, std::uint64_t since) const {
    if (moments_.empty()) {
        return nullptr;
    }
    for (const RowChange* change : log.Changes()) {
        if (change->kind == ChangeKind::kInsert) {
            continue;
        }
        const auto found = moments_.find({change->table, change->id});
        if (found != moments_.end() && found->second > since) {
            return change;
        }
    }
    return nullptr;
}

}  // namespace standin::store
