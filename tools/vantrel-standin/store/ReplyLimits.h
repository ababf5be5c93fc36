// ReplyLimits: how long one row of a result, and one value in it, may be:
// what one reply of the server carries beside its head.  The store keeps no
// value longer than a row carries and sends no row longer than a reply
// carries, so that what it takes every road reads back whole.  Tests lower
// the limits to reach them with short values.
#ifndef TOOLS_VANTREL_STANDIN_STORE_REPLYLIMITS_H_
#define TOOLS_VANTREL_STANDIN_STORE_REPLYLIMITS_H_

#include <cstddef>

#include "KCSocketBuffer.h"

namespace standin::store {

struct ReplyLimits {
    // Room that a reply's head takes, and room that a row leaves for the
    // values of its other columns.
    static constexpr std::size_t kHeadRoom = 0x10000;

    // The most bytes of one encoded row.
    std::size_t row = KCSocketBuffer::kMaxFrameSize - kHeadRoom;
    // The most bytes of one value: a text's units two bytes each, a blob's
    // bytes.
    std::size_t value = KCSocketBuffer::kMaxFrameSize - 2 * kHeadRoom;
};

// The limits in force: those of the frame unless a test lowered them.
ReplyLimits CurrentReplyLimits();

// Lowers the limits for the guard's life.
class ScopedReplyLimits {
  public:
    explicit ScopedReplyLimits(const ReplyLimits& limits);
    ~ScopedReplyLimits();
    ScopedReplyLimits(const ScopedReplyLimits&) = delete;
    ScopedReplyLimits& operator=(const ScopedReplyLimits&) = delete;

  private:
    const ReplyLimits before_;
};

}  // namespace standin::store

#endif  // TOOLS_VANTREL_STANDIN_STORE_REPLYLIMITS_H_
