// KCCriticalSection: a re-entrant lock, and KCSemLock, the scope guard that
// holds one for the life of a block.
#ifndef PLATFORM_KESTRIN_KCCRITICALSECTION_H_
#define PLATFORM_KESTRIN_KCCRITICALSECTION_H_

#include <mutex>

class KCCriticalSection {
  public:
    KCCriticalSection() = default;
    KCCriticalSection(const KCCriticalSection&) = delete;
    KCCriticalSection& operator=(const KCCriticalSection&) = delete;

    // The owning thread may lock again; each Lock needs its Unlock.
    void Lock() { mutex_.lock(); }
    void Unlock() { mutex_.unlock(); }
    // Takes the lock without waiting: true when it is free or already held
    // by the calling thread.
    bool TryLock() { return mutex_.try_lock(); }

  private:
    std::recursive_mutex mutex_;
};

// Holds `Lockable` (anything with Lock and Unlock) from construction to
// destruction, also when an exception passes.
template <typename Lockable>
class KCSemLock {
  public:
    explicit KCSemLock(Lockable* lock) : lock_(lock) { lock_->Lock(); }
    explicit KCSemLock(Lockable& lock) : KCSemLock(&lock) {}
    ~KCSemLock() { lock_->Unlock(); }
    KCSemLock(const KCSemLock&) = delete;
    KCSemLock& operator=(const KCSemLock&) = delete;

  private:
    Lockable* lock_;
};

#endif  // PLATFORM_KESTRIN_KCCRITICALSECTION_H_
