/*
 * Keeps a hash table from record id to row position. Set makes room before it probes, so Probe has
 * a table and a free entry to stop at, while Find returns early when nothing is held. Clear
 * empties the entries but keeps the table's size for the next fill.
 */
#include "cursor/NXCursorIdMap.h"

#include <algorithm>
#include <cstdint>

namespace {

constexpr int kFirstBits = 6;

}  // namespace

std::size_t NXCursorIdMap::Probe(LONG id) const {
    // Multiplying by the golden ratio spreads ids that follow each other, or
    // that keep any stride, over the whole table.
    const std::uint32_t hash = static_cast<std::uint32_t>(id) * 0x9E3779B1u;
    const std::size_t mask = entries_.size() - 1;
    // The top bits form the index: with 6 bits the shift is 26, giving 0 to 63.
    std::size_t at = hash >> (32 - bits_);
    while (entries_[at].position != kUnused && entries_[at].id != id) {
        at = (at + 1) & mask;
    }
    return at;
}

void NXCursorIdMap::Set(LONG id, ULONG position) {
    // In 64 entries the 33rd id gives 66, which exceeds 64, so the table doubles first.
    if ((size_ + 1) * 2 > entries_.size()) {
        Grow();
    }
    Entry& entry = entries_[Probe(id)];
    if (entry.position == kUnused) {
        ++size_;
    }
    entry = Entry{id, position};
}

bool NXCursorIdMap::Find(LONG id, ULONG& position) const {
    if (size_ == 0) {
        return false;
    }
    const Entry& entry = entries_[Probe(id)];
    if (entry.position == kUnused) {
        return false;
    }
    position = entry.position;
    return true;
}

void NXCursorIdMap::Clear() {
    std::fill(entries_.begin(), entries_.end(), Entry{0, kUnused});
    size_ = 0;
}

void NXCursorIdMap::Grow() {
    std::vector<Entry> old;
    old.swap(entries_);
    bits_ = old.empty() ? kFirstBits : bits_ + 1;
    entries_.assign(std::size_t{1} << bits_, Entry{0, kUnused});
    for (const Entry& entry : old) {
        if (entry.position != kUnused) {
            // Probed afresh, because the index now uses one more bit.
            entries_[Probe(entry.id)] = entry;
        }
    }
}
