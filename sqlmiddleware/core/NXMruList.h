// SQLMruList: a bounded cache of recently used values, held in one array of
// slots that is reserved once and never moves, chained from the most
// recently used value (the head) to the least recently used one (the tail).
// Adding to a full list evicts the tail.  An index (SQLMruIndex) finds a
// value by its key in a search tree; SQLMruNoIndex is for lists whose
// owners keep the slot numbers themselves.
//
// A value type T tells the list where its slot number is kept:
//
//   value.MruAttach(slot, slotVariable)  the value now lives in `slot`;
//                                        `slotVariable` is the caller's
//                                        variable that Add wrote it to
//   value.MruDetach()                    the value left the chain (evicted,
//                                        removed or cleared)
//
// so that an owner sees at once when its value is no longer cached.
//
// The list takes no lock; its owner serialises the calls.
#ifndef SQLMIDDLEWARE_NXMRULIST_H_
#define SQLMIDDLEWARE_NXMRULIST_H_

#include <cstddef>
#include <set>
#include <stdexcept>
#include <vector>

#include "WinTypes.h"

// The slot number of no slot: all bits set.
inline constexpr ULONG kSQLMruNone = 0xFFFFFFFFu;

template <class T>
struct SQLMruListElem {
    T value{};
    // The next more recently used slot; kSQLMruNone at the head.
    ULONG newer = kSQLMruNone;
    // The next less recently used slot; kSQLMruNone at the tail.  Slots on
    // the free list are chained through it.
    ULONG older = kSQLMruNone;
};

// The addresses of the values in the slots, ordered by their keys in a
// tree, so that adding and removing cost a search like a lookup: a list
// that a scan of new keys churns (every add evicts) must not move its whole
// index at each one.  Equal keys may stand side by side, the newest first.
template <class T, class Cmp>
class SQLMruIndex {
  public:
    using Key = typename Cmp::Key;

    void Reserve(ULONG) {}

    // Inserts `value`'s address before any entry with an equal key.
    void AddToIndex(T& value) { entries_.insert(entries_.lower_bound(Cmp::KeyOf(value)), &value); }

    // Erases `value`'s own address, whichever of several equal keys it is.
    void RemoveFromIndex(const T& value) {
        const Key& key = Cmp::KeyOf(value);
        for (auto it = entries_.lower_bound(key);
             it != entries_.end() && !Cmp::Less(key, Cmp::KeyOf(**it)); ++it) {
            if (*it == &value) {
                entries_.erase(it);
                return;
            }
        }
    }

    // The first of the values whose key equals `key`; null when none has.
    T* Find(const Key& key) const {
        const auto it = entries_.lower_bound(key);
        return it != entries_.end() && !Cmp::Less(key, Cmp::KeyOf(**it)) ? *it : nullptr;
    }

    void Clear() { entries_.clear(); }
    std::size_t Size() const { return entries_.size(); }

  private:
    struct ByKey {
        using is_transparent = void;
        bool operator()(const T* a, const T* b) const {
            return Cmp::Less(Cmp::KeyOf(*a), Cmp::KeyOf(*b));
        }
        bool operator()(const T* a, const Key& key) const { return Cmp::Less(Cmp::KeyOf(*a), key); }
        bool operator()(const Key& key, const T* b) const { return Cmp::Less(key, Cmp::KeyOf(*b)); }
    };

    std::multiset<T*, ByKey> entries_;
};

template <class T>
class SQLMruNoIndex {
  public:
    void Reserve(ULONG) {}
    void AddToIndex(T&) {}
    void RemoveFromIndex(const T&) {}
    void Clear() {}
};

template <class T, class Index, class Elem = SQLMruListElem<T>>
class SQLMruList {
  public:
    // An empty list; one of capacity 0 holds nothing until Init.
    explicit SQLMruList(ULONG capacity = 0) {
        if (capacity != 0) {
            Init(capacity);
        }
    }
    ~SQLMruList() { Clear(); }
    SQLMruList(const SQLMruList&) = delete;
    SQLMruList& operator=(const SQLMruList&) = delete;

    // Reserves `capacity` slots, so that no slot ever moves.
    void Init(ULONG capacity) {
        Clear();
        capacity_ = capacity;
        slots_.reserve(capacity);
        index_.Reserve(capacity);
    }

    ULONG Capacity() const { return capacity_; }
    // The number of values in the chain.
    ULONG Size() const { return size_; }

    // Stores a copy of `value` as the most recently used value, evicting
    // the least recently used one when the list is full, and writes its
    // slot number to `slotVariable`.
    T& Add(ULONG& slotVariable, const T& value) {
        const ULONG slot = TakeSlot();
        slotVariable = slot;
        Elem& elem = slots_[slot];
        elem.value = value;
        index_.AddToIndex(elem.value);
        elem.value.MruAttach(slot, slotVariable);
        LinkAtHead(slot);
        ++size_;
        return elem.value;
    }

    // The value in `slot`, which becomes the most recently used one.
    T& Get(ULONG slot) {
        CheckLive(slot);
        Unlink(slot);
        LinkAtHead(slot);
        return slots_[slot].value;
    }

    // Takes the value in `slot` out of the chain and the index; the slot is
    // the next one that Add reuses.  The value itself stays in the slot
    // until then.
    void Remove(ULONG slot) {
        CheckLive(slot);
        Unlink(slot);
        Elem& elem = slots_[slot];
        index_.RemoveFromIndex(elem.value);
        elem.value.MruDetach();
        elem.older = free_;
        free_ = slot;
        --size_;
    }

    // The first value of that key in the index; the order is unchanged.
    // Lists with an index only.
    template <class Key>
    T* FindByName(const Key& key) const {
        return index_.Find(key);
    }

    // Empties the list; every value is detached, then destroyed.
    void Clear() {
        for (ULONG slot = head_; slot != kSQLMruNone; slot = slots_[slot].older) {
            slots_[slot].value.MruDetach();
        }
        index_.Clear();
        slots_.clear();
        head_ = tail_ = free_ = kSQLMruNone;
        size_ = 0;
    }

    // Calls visit(const T&) from the most recently used value to the least.
    template <class Visit>
    void ForEachNewestFirst(Visit&& visit) const {
        for (ULONG slot = head_; slot != kSQLMruNone; slot = slots_[slot].older) {
            visit(static_cast<const T&>(slots_[slot].value));
        }
    }

  private:
    // A free slot, else a new one, else the tail's, whose value is evicted.
    ULONG TakeSlot() {
        if (free_ != kSQLMruNone) {
            const ULONG slot = free_;
            free_ = slots_[slot].older;
            return slot;
        }
        if (slots_.size() < capacity_) {
            slots_.emplace_back();
            return static_cast<ULONG>(slots_.size() - 1);
        }
        if (tail_ == kSQLMruNone) {
            throw std::length_error("an MRU list without capacity holds nothing");
        }
        const ULONG slot = tail_;
        Unlink(slot);
        index_.RemoveFromIndex(slots_[slot].value);
        slots_[slot].value.MruDetach();
        --size_;
        return slot;
    }

    void Unlink(ULONG slot) {
        const Elem& elem = slots_[slot];
        if (elem.newer != kSQLMruNone) {
            slots_[elem.newer].older = elem.older;
        } else {
            head_ = elem.older;
        }
        if (elem.older != kSQLMruNone) {
            slots_[elem.older].newer = elem.newer;
        } else {
            tail_ = elem.newer;
        }
    }

    void LinkAtHead(ULONG slot) {
        if (head_ != kSQLMruNone) {
            slots_[head_].newer = slot;
        } else {
            tail_ = slot;
        }
        slots_[slot].newer = kSQLMruNone;
        slots_[slot].older = head_;
        head_ = slot;
    }

    // A slot number that names no slot would make the links point anywhere.
    void CheckLive(ULONG slot) const {
        if (slot >= slots_.size()) {
            throw std::out_of_range("no such slot in the MRU list");
        }
    }

    std::vector<Elem> slots_;
    Index index_;
    ULONG capacity_ = 0;
    ULONG size_ = 0;
    ULONG head_ = kSQLMruNone;
    ULONG tail_ = kSQLMruNone;
    ULONG free_ = kSQLMruNone;
};

#endif  // SQLMIDDLEWARE_NXMRULIST_H_
