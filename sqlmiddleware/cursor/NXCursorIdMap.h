// NXCursorIdMap: where each record id a cursor has met stands in its
// result: the map from record id to row position that the moves fill row
// by row and a search by record id fills whole.
//
// A full scan puts every row of a large result in it, so it is a table of
// plain pairs with open addressing: no allocation per row, and a lookup
// that rarely looks at more than one or two entries.
#ifndef SQLMIDDLEWARE_NXCURSORIDMAP_H_
#define SQLMIDDLEWARE_NXCURSORIDMAP_H_

#include <cstddef>
#include <vector>

#include "WinTypes.h"

class NXCursorIdMap {
  public:
    // Replaces any earlier position of `id`.
    void Set(LONG id, ULONG position);
    // False when `id` has no position.
    bool Find(LONG id, ULONG& position) const;
    // The number of record ids that have a position.
    std::size_t Size() const { return size_; }
    void Clear();

  private:
    struct Entry {
        LONG id;
        // kUnused in a free entry: no row stands at the last position.
        ULONG position;
    };
    static constexpr ULONG kUnused = 0xFFFFFFFFu;

    // The entry of `id`, or the free entry where it would go.
    std::size_t Probe(LONG id) const;
    void Grow();

    // Its size is 0 or a power of two, kept at least twice the ids held.
    std::vector<Entry> entries_;
    std::size_t size_ = 0;
    // Bits of a hash that index the table.
    int bits_ = 0;
};

#endif  // SQLMIDDLEWARE_NXCURSORIDMAP_H_
