/*
 * Keeps the limits in two process-wide atomics that a guard overwrites and its destructor puts
 * back, so nested guards must end in reverse order.
 */
#include "ReplyLimits.h"

#include <atomic>

namespace standin::store {

namespace {

std::atomic<std::size_t> replyRowLimit{ReplyLimits{}.row};
std::atomic<std::size_t> replyValueLimit{ReplyLimits{}.value};

void SetLimits(const ReplyLimits& limits) {
    replyRowLimit.store(limits.row);
    replyValueLimit.store(limits.value);
}

}  // namespace

ReplyLimits CurrentReplyLimits() {
    return ReplyLimits{replyRowLimit.load(), replyValueLimit.load()};
}

// The old limits are read before SetLimits runs; afterwards they would be lost.
ScopedReplyLimits::ScopedReplyLimits(const ReplyLimits& limits) : before_(CurrentReplyLimits()) {
    SetLimits(limits);
}

ScopedReplyLimits::~ScopedReplyLimits() {
    SetLimits(before_);
}

}  // namespace standin::store
