/*
 * Replaces the global operators new and delete to measure how much heap the program holds at its
 * highest point. Allocations add a block's footprint to a running total and raise the peak, and
 * releases take the same footprint off again. Start marks the current total as the base, and Peak
 * gives the growth above it since then.
 */
#include "HeapPeak.h"

#include <malloc.h>

#include <atomic>
#include <cstdlib>
#include <new>

namespace {

std::atomic<std::size_t> held{0};
std::atomic<std::size_t> peak{0};
std::atomic<std::size_t> base{0};

// What the heap takes for a block: the bytes it can hold and the size
// word before them.
std::size_t Footprint(void* block) {
    return malloc_usable_size(block) + sizeof(std::size_t);
}

void* Allocate(std::size_t bytes) noexcept {
    // malloc(0) may return null, which operator new would report as out of memory, so at least one
    // byte is requested.
    void* block = std::malloc(bytes == 0 ? 1 : bytes);
    if (block == nullptr) {
        return nullptr;
    }
    const std::size_t footprint = Footprint(block);
    const std::size_t now = held.fetch_add(footprint) + footprint;
    std::size_t highest = peak.load();
    // When another thread changes the peak first, the exchange fails and reloads highest, so a
    // larger peak is never overwritten.
    while (now > highest && !peak.compare_exchange_weak(highest, now)) {
    }
    return block;
}

void Release(void* block) noexcept {
    if (block != nullptr) {
        // The footprint must be read before the block is freed.
        held.fetch_sub(Footprint(block));
        std::free(block);
    }
}

}  // namespace

namespace heappeak {

void Start() {
    base = held.load();
    // The peak restarts at the base, so Peak cannot go below zero.
    peak = base.load();
}

std::size_t Peak() {
    return peak.load() - base.load();
}

}  // namespace heappeak

// The replacements pair malloc with free themselves; GCC cannot see that
// through the operators.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

void* operator new(std::size_t bytes) {
    if (void* block = Allocate(bytes)) {
        return block;
    }
    throw std::bad_alloc();
}
void* operator new[](std::size_t bytes) {
    return operator new(bytes);
}
void* operator new(std::size_t bytes, const std::nothrow_t&) noexcept {
    return Allocate(bytes);
}
void* operator new[](std::size_t bytes, const std::nothrow_t&) noexcept {
    return Allocate(bytes);
}
void operator delete(void* block) noexcept {
    Release(block);
}
void operator delete[](void* block) noexcept {
    Release(block);
}
void operator delete(void* block, std::size_t) noexcept {
    Release(block);
}
void operator delete[](void* block, std::size_t) noexcept {
    Release(block);
}
void operator delete(void* block, const std::nothrow_t&) noexcept {
    Release(block);
}
void operator delete[](void* block, const std::nothrow_t&) noexcept {
    Release(block);
}
