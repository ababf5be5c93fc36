// Result pools: the memory behind the strings, arrays and records that a COM
// entry point hands to its caller, who never frees it.
//
// Each entry point that returns memory takes its pool with
//
//     TempMemoryPool& pool = EntryResultPool<Key>();
//
// which empties the calling thread's pool of that entry point.  A result
// therefore stays valid until the same thread calls the same entry point
// again; other threads and other entry points never touch it.  A thread's
// pools are freed when the thread ends, and whatever pools are left when
// the library unloads are freed then: the pools are the library's, so that
// no thread that called an entry point keeps the library loaded.
#ifndef COMMIDDLEWARE_CORE_TEMPMEMORYPOOL_H_
#define COMMIDDLEWARE_CORE_TEMPMEMORYPOOL_H_

#include <cstddef>
#include <memory>
#include <vector>

#include "WinTypes.h"

class TempMemoryPool {
  public:
    TempMemoryPool() = default;
    ~TempMemoryPool() = default;
    TempMemoryPool(const TempMemoryPool&) = delete;
    TempMemoryPool& operator=(const TempMemoryPool&) = delete;

    // A block of `size` bytes that lives until FreeAll; null for 0.  Throws
    // std::bad_alloc when memory runs out.
    void* Allocate(std::size_t size);
    // A copy of the NUL-terminated 16-bit `text` with its terminator; a null
    // text gives null.
    char16_t* AllocateString(const char16_t* text);
    // A copy of `count` records of `records`; null for 0 or null records.
    template <class T>
    T* AllocateCopy(const T* records, std::size_t count) {
        if (records == nullptr || count == 0) {
            return nullptr;
        }
        auto* copy = static_cast<T*>(Allocate(sizeof(T) * count));
        std::copy(records, records + count, copy);
        return copy;
    }

    // Frees every block; the pool stays usable.
    void FreeAll() { blocks_.clear(); }
    // Forgets every block without freeing it: whoever took the blocks frees
    // them with delete[] of BYTE.
    void ClearWithoutFree();

    std::size_t BlockCount() const { return blocks_.size(); }
    bool HoldsBlock(const void* block) const;

  private:
    std::vector<std::unique_ptr<BYTE[]>> blocks_;
};

// The calling thread's pool for the entry point that `entry` stands for, as
// the previous call left it.
TempMemoryPool& ThreadResultPool(const void* entry);
// The number of threads that have pools.
std::size_t ThreadsWithResultPools();

// A copy of `text` (null for null) kept as the calling thread's text of
// `key`: it replaces the text that the thread kept there before and stays
// valid until the same thread keeps another one, whatever other threads
// keep.  For the texts that an object hands out "until the next call".
const char16_t* KeepThreadText(const void* key, const char16_t* text);

// The calling thread's result pool of the entry point `Key`, emptied of what
// the previous call left.
template <class Key>
TempMemoryPool& EntryResultPool() {
    static char entry;
    TempMemoryPool& pool = ThreadResultPool(&entry);
    pool.FreeAll();
    return pool;
}

#endif  // COMMIDDLEWARE_CORE_TEMPMEMORYPOOL_H_
