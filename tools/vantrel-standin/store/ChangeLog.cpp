/*
 * Folds row changes into one entry per row, keyed by table and id. latest_ finds the row's slot in
 * entries_, and a row inserted and then deleted leaves its slot empty, so the indexes of the other
 * rows stay valid. Changes() passes over the empty slots, while size and emptiness come from
 * latest_.
 */
#include "ChangeLog.h"

namespace standin::store {

void ChangeLog::Add(RowChange change) {
    const std::pair<int, std::int64_t> key(change.table, change.id);
    auto found = latest_.find(key);
    if (found == latest_.end()) {
        latest_.emplace(key, entries_.size());
        entries_.push_back(std::move(change));
        return;
    }
    std::optional<RowChange>& earlier = entries_[found->second];
    switch (change.kind) {
        case ChangeKind::kInsert:
            // A row deleted and made again under the same id has changed.
            if (earlier->kind == ChangeKind::kDelete) {
                earlier->kind = ChangeKind::kUpdate;
            }
            earlier->after = std::move(change.after);
            break;
        case ChangeKind::kUpdate:
            // The kind and the before-image stay as first recorded: an insert followed by an
            // update is still an insert, with the newer after-image.
            earlier->after = std::move(change.after);
            break;
        case ChangeKind::kDelete:
            if (earlier->kind == ChangeKind::kInsert) {
                // Made and gone within the transaction: nothing to tell.
                earlier.reset();
                latest_.erase(found);
                return;
            }
            earlier->kind = ChangeKind::kDelete;
            earlier->after.clear();
            break;
    }
}

void ChangeLog::AddAll(const ChangeLog& other) {
    for (const RowChange* change : other.Changes()) {
        Add(*change);
    }
}

void ChangeLog::Clear() {
    entries_.clear();
    latest_.clear();
}

std::vector<const RowChange*> ChangeLog::Changes() const {
    // The pointers lead into entries_, so a later Add or Clear can leave them dangling.
    std::vector<const RowChange*> changes;
    changes.reserve(latest_.size());
    for (const std::optional<RowChange>& entry : entries_) {
        if (entry) {
            changes.push_back(&*entry);
        }
    }
    return changes;
}

}  // namespace standin::store
