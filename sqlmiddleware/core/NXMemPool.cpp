/*
 * Hands out memory for results in blocks that are freed together, never singly. The allocators
 * that build strings and arrays go through Alloc, which records each block in the pool's list so
 * that clearing the list frees it. A ring rotates over several such pools: taking the next one
 * empties it first, so its older results end there. Picks and searches in all rings share one
 * lock.
 */
#include "core/NXMemPool.h"

#include <algorithm>
#include <cstring>
#include <stdexcept>
#include <string>

#include "KCCriticalSection.h"
#include "NXDispatch.h"

namespace {

// The one lock of every ring's pick.
KCCriticalSection& MemPoolCS() {
    static KCCriticalSection glbMemPoolCS;
    return glbMemPoolCS;
}

bool WideStrings() {
    return glbIsWide.load(std::memory_order_acquire);
}

}  // namespace

void* NXMemPool::Alloc(ULONG size) {
    if (size == 0) {
        return nullptr;
    }
    // Room to record the block is made first, so that a block once made is
    // never lost.  The list doubles: a pool that holds a large result (one
    // string per row) must not move its whole list at every allocation.
    if (blocks_.size() == blocks_.capacity()) {
        try {
            blocks_.reserve(std::max<std::size_t>(16, blocks_.capacity() * 2));
        } catch (const std::bad_alloc&) {
            return nullptr;
        }
    }
    // The nothrow form turns a failed allocation into null, which AllocZeroed turns back into an
    // exception.
    std::unique_ptr<BYTE[]> block(new (std::nothrow) BYTE[size]);
    if (block == nullptr) {
        return nullptr;
    }
    blocks_.push_back(Block{std::move(block), size});
    return blocks_.back().bytes.get();
}

// Only a block's start address matches; a pointer into its middle gives 0. Since Alloc records no
// block of size 0, 0 can stand for "not held".
ULONG NXMemPool::BlockSize(const void* block) const {
    const auto held = std::find_if(blocks_.begin(), blocks_.end(), [block](const Block& held) {
        return held.bytes.get() == block;
    });
    return held != blocks_.end() ? held->size : 0;
}

void* NXMemPool::AllocZeroed(ULONG size) {
    void* block = Alloc(size);
    if (block == nullptr) {
        throw std::bad_alloc();
    }
    std::memset(block, 0, size);
    return block;
}

const NXChar* NXMemPool::AllocString(const KCString& text) {
    return AllocTexts({&text});
}

const NXChar* NXMemPool::AllocUniqueCodeAndMessage(const KCString& uniqueCode,
                                                   const KCString& message) {
    return AllocTexts({&uniqueCode, &message});
}

const NXChar* NXMemPool::AllocTexts(std::initializer_list<const KCString*> texts) {
    // The form is read once per call, so both texts of an error record come out alike even if the
    // setting changes meanwhile.
    if (WideStrings()) {
        ULONG units = 0;
        for (const KCString* text : texts) {
            // One unit more per text for its NUL: lengths 2 and 3 give 3 + 4 = 7 units, and an
            // empty text still takes one.
            units += static_cast<ULONG>(text->length()) + 1;
        }
        auto* block = AllocArray<char16_t>(units);
        char16_t* out = block;
        for (const KCString* text : texts) {
            out = std::copy(text->data(), text->data() + text->length(), out);
            *out++ = 0;
        }
        return block;
    }
    // The converted length is not known beforehand, so the bytes are gathered here and then copied
    // into a block of exactly that size.
    std::string bytes;
    for (const KCString* text : texts) {
        bytes += text->AsMbString(0);
        bytes += '\0';
    }
    auto* block = AllocArray<char>(static_cast<ULONG>(bytes.size()));
    std::memcpy(block, bytes.data(), bytes.size());
    // A narrow API string travels in the same pointer type as a wide one.
    return reinterpret_cast<const NXChar*>(block);
}

NXMemPoolV::NXMemPoolV(ULONG count) {
    // With no pools, PickOne would index an empty vector and divide by zero.
    if (count == 0) {
        throw std::invalid_argument("a ring needs at least one pool");
    }
    pools_.reserve(count);
    for (ULONG i = 0; i < count; ++i) {
        pools_.push_back(std::make_unique<NXMemPool>());
    }
}

const NXMemPool* NXMemPoolV::PoolHolding(const void* block) const {
    KCSemLock<KCCriticalSection> lock(MemPoolCS());
    for (const std::unique_ptr<NXMemPool>& pool : pools_) {
        if (pool->HoldsBlock(block)) {
            return pool.get();
        }
    }
    return nullptr;
}

ULONG NXMemPoolV::BlockSize(const void* block) const {
    KCSemLock<KCCriticalSection> lock(MemPoolCS());
    for (const std::unique_ptr<NXMemPool>& pool : pools_) {
        if (const ULONG size = pool->BlockSize(block); size != 0) {
            return size;
        }
    }
    return 0;
}

NXMemPool& NXMemPoolV::PickOne() {
    KCSemLock<KCCriticalSection> lock(MemPoolCS());
    NXMemPool& pool = *pools_[next_];
    pool.FreeAll();
    // Wraps at the end: with 32 pools, index 31 is followed by 0.
    next_ = (next_ + 1) % static_cast<ULONG>(pools_.size());
    return pool;
}
