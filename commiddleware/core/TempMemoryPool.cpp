#include "core/TempMemoryPool.h"

#include <pthread.h>

#include <algorithm>
#include <cstring>
#include <mutex>
#include <string>
#include <unordered_map>
#include <unordered_set>

void* TempMemoryPool::Allocate(std::size_t size) {
    if (size == 0) {
        return nullptr;
    }
    blocks_.reserve(blocks_.size() + 1);
    blocks_.push_back(std::unique_ptr<BYTE[]>(new BYTE[size]));
    return blocks_.back().get();
}

char16_t* TempMemoryPool::AllocateString(const char16_t* text) {
    if (text == nullptr) {
        return nullptr;
    }
    std::size_t units = std::char_traits<char16_t>::length(text) + 1;
    auto* copy = static_cast<char16_t*>(Allocate(units * sizeof(char16_t)));
    std::memcpy(copy, text, units * sizeof(char16_t));
    return copy;
}

void TempMemoryPool::ClearWithoutFree() {
    for (auto& block : blocks_) {
        static_cast<void>(block.release());
    }
    blocks_.clear();
}

bool TempMemoryPool::HoldsBlock(const void* block) const {
    return std::any_of(blocks_.begin(), blocks_.end(),
                       [block](const auto& held) { return held.get() == block; });
}

namespace {

using ThreadPools = std::unordered_map<const void*, TempMemoryPool>;

// Every thread's pools.  A thread_local object with a destructor would make
// the C++ runtime keep the library loaded for as long as a thread that
// called an entry point lives (the host's main thread: to the end of the
// process); a thread key does not, and its destructor is withdrawn before
// the library goes.
class PoolsOfThreads {
  public:
    static PoolsOfThreads& Instance() {
        static PoolsOfThreads instance;
        return instance;
    }

    ~PoolsOfThreads() {
        std::lock_guard hold(lock_);
        pthread_key_delete(key_);
        for (ThreadPools* pools : all_) {
            delete pools;
        }
        all_.clear();
    }

    ThreadPools& OfThisThread() {
        auto* pools = static_cast<ThreadPools*>(pthread_getspecific(key_));
        if (pools == nullptr) {
            auto made = std::make_unique<ThreadPools>();
            std::lock_guard hold(lock_);
            all_.insert(made.get());
            pthread_setspecific(key_, made.get());
            pools = made.release();
        }
        return *pools;
    }

    std::size_t Threads() const {
        std::lock_guard hold(lock_);
        return all_.size();
    }

  private:
    PoolsOfThreads() { pthread_key_create(&key_, &ThreadEnded); }

    static void ThreadEnded(void* pools) {
        PoolsOfThreads& self = Instance();
        std::lock_guard hold(self.lock_);
        self.all_.erase(static_cast<ThreadPools*>(pools));
        delete static_cast<ThreadPools*>(pools);
    }

    mutable std::mutex lock_;
    pthread_key_t key_{};
    std::unordered_set<ThreadPools*> all_;
};

}  // namespace

TempMemoryPool& ThreadResultPool(const void* entry) {
    return PoolsOfThreads::Instance().OfThisThread()[entry];
}

std::size_t ThreadsWithResultPools() {
    return PoolsOfThreads::Instance().Threads();
}

const char16_t* KeepThreadText(const void* key, const char16_t* text) {
    TempMemoryPool& pool = ThreadResultPool(key);
    if (text == nullptr) {
        pool.FreeAll();
        return nullptr;
    }
    // Copied out first: `text` may be the one that the thread keeps now.
    const std::u16string copy(text);
    pool.FreeAll();
    return pool.AllocateString(copy.c_str());
}
