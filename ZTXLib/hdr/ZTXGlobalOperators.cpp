// The global allocation operators of a deliverable, over the memory pool.
//
// Compiled into the deliverable's shared library only.  The library's
// version script exports nothing but DllNewAdapter, so these bind inside the
// library and never interpose on the host process's own operators.  They return null
// instead of throwing; the deliverable's code is compiled with -fcheck-new so
// that a null result is tested before construction.
#include <new>

#include "ZTXAllocator.h"

void* operator new(std::size_t size) {
    return ZTXAllocate(size);
}
void* operator new[](std::size_t size) {
    return ZTXAllocate(size);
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
