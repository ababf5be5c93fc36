// The global allocation operators of a deliverable, over the memory pool.
//
// Compiled into the deliverable's shared library only.  The library's
// version script exports nothing but DllNewAdapter, so these bind inside the
// library and never interpose on the host process's own operators.
//
// The non-throwing forms give null when the pool fails.  The throwing forms
// throw std::bad_alloc instead: the standard containers and strings the
// library is built on write through the block they are given, and a null
// one would be a crash rather than a failure their callers can report.  A
// size of 0 gives null from every form; -fcheck-new makes the new
// expressions test for it before constructing.
#include <new>

#include "ZTXAllocator.h"

namespace {

void* AllocateOrThrow(std::size_t size) {
    void* block = ZTXAllocate(size);
    if (block == nullptr && size != 0) {
        throw std::bad_alloc();
    }
    return block;
}

}  // namespace

void* operator new(std::size_t size) {
    return AllocateOrThrow(size);
}
void* operator new[](std::size_t size) {
    return AllocateOrThrow(size);
}
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
    return ZTXAllocate(size);
}
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept {
    return ZTXAllocate(size);
}

void operator delete(void* block) noexcept {
    ZTXRelease(block);
}
void operator delete[](void* block) noexcept {
    ZTXRelease(block);
}
void operator delete(void* block, std::size_t) noexcept {
    ZTXRelease(block);
}
void operator delete[](void* block, std::size_t) noexcept {
    ZTXRelease(block);
}
void operator delete(void* block, const std::nothrow_t&) noexcept {
    ZTXRelease(block);
}
void operator delete[](void* block, const std::nothrow_t&) noexcept {
    ZTXRelease(block);
}
