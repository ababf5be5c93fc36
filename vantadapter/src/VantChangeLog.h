// VantChangeLog: what a connection has written to the server, so that values
// read before a write are not taken for the server's values after it.
//
// Readers take a mark (Now) when they read; ChangedSince then says whether
// the connection wrote the object, or something it cannot name, after
// that mark.  A write of one object is kept by its record id; a write that
// may touch any object (a batch, a rollback, a service, SQL of the
// caller's) counts for every object.  The log keeps a bounded number of
// record ids: past that it forgets them and counts the moment as a write of
// every object, which only makes readers read again.  A connection's
// services and transactions may write from other threads: the log is
// locked, except for the look at the mark that finds nothing written.
#ifndef VANTADAPTER_SRC_VANTCHANGELOG_H_
#define VANTADAPTER_SRC_VANTCHANGELOG_H_

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <unordered_map>

#include "WinTypes.h"

class VantChangeLog {
  public:
    using Mark = std::uint64_t;

    // The record ids kept before the log forgets them.
    static constexpr std::size_t kMaxObjects = 1 << 16;

    Mark Now() const { return now_.load(std::memory_order_acquire); }
    void Wrote(LONG recordId);
    void WroteAny();
    // Whether the object `recordId` may have been written since `mark`.
    bool ChangedSince(LONG recordId, Mark mark) const {
        return mark != Now() && WrittenSince(recordId, mark);
    }

  private:
    bool WrittenSince(LONG recordId, Mark mark) const;

    mutable std::mutex lock_;
    std::atomic<Mark> now_ = 0;
    Mark anyAt_ = 0;
    std::unordered_map<LONG, Mark> objects_;
};

#endif  // VANTADAPTER_SRC_VANTCHANGELOG_H_
