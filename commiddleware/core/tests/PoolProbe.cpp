// A library that hands out results from entry-point pools, as the
// deliverable does, for a test that loads and unloads it.
#include "core/TempMemoryPool.h"

namespace {
struct ProbeEntry;
}  // namespace

extern "C" __attribute__((visibility("default"))) void* PoolProbeTake(unsigned size) {
    return EntryResultPool<ProbeEntry>().Allocate(size);
}
