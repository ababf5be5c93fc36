/*
 * Numbers writes with a counter raised under the lock; a query compares the reader's mark with
 * those numbers.
 */
#include "VantChangeLog.h"

void VantChangeLog::Wrote(LONG recordId) {
    const std::lock_guard<std::mutex> held(lock_);
    const Mark now = now_.load(std::memory_order_relaxed) + 1;
    // When the map is full, an id already in it is just re-marked.
    if (objects_.size() >= kMaxObjects && objects_.find(recordId) == objects_.end()) {
        objects_.clear();
        anyAt_ = now;
    } else {
        objects_[recordId] = now;
    }
    now_.store(now, std::memory_order_release);
}

void VantChangeLog::WroteAny() {
    const std::lock_guard<std::mutex> held(lock_);
    anyAt_ = now_.load(std::memory_order_relaxed) + 1;
    // Every kept mark is below anyAt_, so the entries add nothing.
    objects_.clear();
    now_.store(anyAt_, std::memory_order_release);
}

bool VantChangeLog::WrittenSince(LONG recordId, Mark mark) const {
    const std::lock_guard<std::mutex> held(lock_);
    if (anyAt_ > mark) {
        return true;
    }
    const auto written = objects_.find(recordId);
    // A mark of 5 covers write 5; write 6 is later.
    return written != objects_.end() && written->second > mark;
}
