#include "ZTXAllocator.h"

#include <new>

#include "KMMemoryPool.h"

void* ZTXAllocate(std::size_t size) noexcept {
    if (size == 0) {
        return nullptr;
    }
    if (void* block = KMMemoryPool::New(size)) {
        return block;
    }
    if (std::new_handler handler = std::get_new_handler()) {
        try {
            handler();
        } catch (...) {
            // A handler may throw bad_alloc; the caller is promised null.
        }
    }
    return nullptr;
}

void ZTXRelease(void* block) noexcept {
    if (block != nullptr) {
        KMMemoryPool::Delete(block);
    }
}
