/*
 * Keeps fixed-size elements in one block bounded by three pointers: start, end of the elements and
 * end of the block. Insertions first make room, then shift the tail and write the new elements
 * into the gap; erasures shift the tail down and zero what it leaves. Elements are copied and
 * blocks replaced through virtual methods, so a derived vector can take part in each step. Growth
 * replaces the block, which invalidates positions held from before.
 */
#include "KCRawVector.h"

#include <algorithm>
#include <cstring>

KCRawVector::KCRawVector(std::size_t elementSize) : elementSize_(elementSize) {}

// A derived vector has already released what its slots own; only the block
// is left to free.
KCRawVector::~KCRawVector() {
    delete[] first_;
}

void KCRawVector::push_back(const BYTE* element) {
    insert(last_, 1, element);
}

void KCRawVector::reserve(std::size_t count) {
    if (count > capacity()) {
        // Grow adds its argument to size(), so passing the difference asks for `count` slots in
        // total; doubling may give more.
        Grow(count - size(), last_);
    }
}

void KCRawVector::clear() {
    erase(first_, last_);
}

void KCRawVector::insert(BYTE* position, const BYTE* first, const BYTE* last) {
    std::size_t bytes = static_cast<std::size_t>(last - first);
    if (bytes == 0) {
        return;
    }
    if (bytes > static_cast<std::size_t>(endOfBlock_ - last_)) {
        // Growth frees the old block, so `position` must be replaced by its counterpart in the new
        // one.
        position = Grow(bytes / elementSize_, position);
    }
    // The tail moves before the gap is written, otherwise the new elements would overwrite it.
    // Source and destination may overlap here.
    OptCopy(position, last_, position + bytes);
    OptCopy(first, last, position);
    last_ += bytes;
}

void KCRawVector::insert(BYTE* position, std::size_t count, const BYTE* value) {
    if (count == 0) {
        return;
    }
    std::size_t bytes = count * elementSize_;
    if (bytes > static_cast<std::size_t>(endOfBlock_ - last_)) {
        position = Grow(count, position);
    }
    OptCopy(position, last_, position + bytes);
    OptFill(position, count, value);
    last_ += bytes;
}

BYTE* KCRawVector::erase(BYTE* first, BYTE* last) {
    if (first == last) {
        return first;
    }
    BYTE* newLast = OptCopy(last, last_, first);
    // The vacated slots are zeroed so that no stale copy of a moved element stays behind the end.
    std::memset(newLast, 0, static_cast<std::size_t>(last_ - newLast));
    last_ = newLast;
    return first;
}

BYTE* KCRawVector::erase(BYTE* position) {
    if (position == last_) {
        return position;
    }
    return erase(position, position + elementSize_);
}

BYTE* KCRawVector::OptCopy(const BYTE* first, const BYTE* last, BYTE* destination) {
    std::size_t bytes = static_cast<std::size_t>(last - first);
    // An empty vector has null pointers, which memmove must not be given even for zero bytes.
    if (bytes != 0) {
        std::memmove(destination, first, bytes);
    }
    return destination + bytes;
}

void KCRawVector::OptFill(BYTE* destination, std::size_t count, const BYTE* value) {
    for (std::size_t i = 0; i < count; ++i) {
        std::memcpy(destination + i * elementSize_, value, elementSize_);
    }
}

BYTE* KCRawVector::Alloc(std::size_t count) {
    std::size_t bytes = count * elementSize_;
    BYTE* block = new BYTE[bytes];
    std::memset(block, 0, bytes);
    return block;
}

void KCRawVector::DeAlloc() {
    delete[] first_;
    first_ = last_ = endOfBlock_ = nullptr;
}

// Capacity at least doubles, with a minimum of four slots: a full block of 4 that needs 1 more
// gets max(5, 8, 4) = 8. The offset and the used bytes are taken first because DeAlloc clears all
// three pointers. The new block is allocated before the old one goes, so a failed allocation
// leaves the vector as it was.
BYTE* KCRawVector::Grow(std::size_t extra, BYTE* position) {
    std::size_t offset = static_cast<std::size_t>(position - first_);
    std::size_t used = static_cast<std::size_t>(last_ - first_);
    std::size_t newCapacity = std::max({size() + extra, 2 * capacity(), std::size_t{4}});
    BYTE* block = Alloc(newCapacity);
    OptCopy(first_, last_, block);
    DeAlloc();
    first_ = block;
    last_ = block + used;
    endOfBlock_ = block + newCapacity * elementSize_;
    return first_ + offset;
}

KCVoidPtrVector::KCVoidPtrVector(const KCVoidPtrVector& other) : KCRawVector(sizeof(void*)) {
    insert(last_, other.first_, other.last_);
}

KCVoidPtrVector& KCVoidPtrVector::operator=(const KCVoidPtrVector& other) {
    if (this != &other) {
        TruncateToEmpty();
        insert(last_, other.first_, other.last_);
    }
    return *this;
}
