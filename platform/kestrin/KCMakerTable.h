// KCMakerTable: makers of objects by key, for the core library's factories.
// Every library that makes or registers objects of a factory uses its table
// while it is loaded; when the last one frees it, the makers are forgotten,
// so that none outlives the code it would run.
#ifndef PLATFORM_KESTRIN_KCMAKERTABLE_H_
#define PLATFORM_KESTRIN_KCMAKERTABLE_H_

#include <functional>
#include <map>
#include <mutex>

template <class Key, class Maker, class Compare = std::less<Key>>
class KCMakerTable {
  public:
    void Use() {
        std::lock_guard lock(mutex_);
        ++users_;
    }
    void Free() {
        std::map<Key, Maker, Compare> forgotten;
        std::lock_guard lock(mutex_);
        if (users_ > 0 && --users_ == 0) {
            forgotten.swap(makers_);
        }
    }

    // Replaces the maker of `key`.
    void Register(const Key& key, Maker maker) {
        std::lock_guard lock(mutex_);
        makers_[key] = std::move(maker);
    }
    void Unregister(const Key& key) {
        Maker forgotten;
        std::lock_guard lock(mutex_);
        const auto found = makers_.find(key);
        if (found != makers_.end()) {
            forgotten = std::move(found->second);
            makers_.erase(found);
        }
    }

    // A copy of the maker of `key`, empty when there is none: the caller
    // runs it outside the table's lock, so that a maker may ask the table
    // again.
    Maker Find(const Key& key) const {
        std::lock_guard lock(mutex_);
        const auto found = makers_.find(key);
        return found != makers_.end() ? found->second : Maker();
    }

  private:
    mutable std::mutex mutex_;
    int users_ = 0;
    std::map<Key, Maker, Compare> makers_;
};

#endif  // PLATFORM_KESTRIN_KCMAKERTABLE_H_
