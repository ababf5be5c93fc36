// The core library's typed container templates over its untyped vectors.
//
//   KCTypedRawVector<T>      elements of type T by value in one block
//   KCSmartPtrVector<P>      KCSmartPtr elements, keeping reference counts right
//   KCPointerVector<T*>      pointers that the vector does not own
//   KCSortedVector<T*, Cmp>  a pointer vector kept in Cmp order by its users
//   KCDeleteAll              deletes the pointees of a pointer vector
#ifndef ZTXLIB_HDR_KCCONTAINERS_H_
#define ZTXLIB_HDR_KCCONTAINERS_H_

#include <cstdint>
#include <cstring>
#include <iterator>
#include <type_traits>

#include "KCRawVector.h"

template <class T>
class KCTypedRawVector : public KCRawVector {
  public:
    using iterator = T*;
    using const_iterator = const T*;
    using reverse_iterator = std::reverse_iterator<T*>;

    KCTypedRawVector() : KCRawVector(sizeof(T)) {}

    T* begin() { return Typed(first_); }
    T* end() { return Typed(last_); }
    const T* begin() const { return Typed(first_); }
    const T* end() const { return Typed(last_); }
    reverse_iterator rbegin() { return reverse_iterator(end()); }
    reverse_iterator rend() { return reverse_iterator(begin()); }
    T& operator[](std::size_t i) { return begin()[i]; }
    const T& operator[](std::size_t i) const { return begin()[i]; }

    // The value is copied first, so an element of this vector may be given.
    void push_back(const T& value) {
        T copy(value);
        KCRawVector::push_back(Bytes(&copy));
    }

    // Both give the position after the erased elements.
    virtual T* erase(T* first, T* last) {
        return Typed(KCRawVector::erase(Bytes(first), Bytes(last)));
    }
    virtual T* erase(T* position) { return Typed(KCRawVector::erase(Bytes(position))); }

  protected:
    static T* Typed(BYTE* p) { return reinterpret_cast<T*>(p); }
    static const T* Typed(const BYTE* p) { return reinterpret_cast<const T*>(p); }
    static BYTE* Bytes(T* p) { return reinterpret_cast<BYTE*>(p); }
    static const BYTE* Bytes(const T* p) { return reinterpret_cast<const BYTE*>(p); }

    virtual T* OptCopy(const T* first, const T* last, T* destination) {
        return Typed(KCRawVector::OptCopy(Bytes(first), Bytes(last), Bytes(destination)));
    }
    virtual void OptFill(T* destination, std::size_t count, const T& value) {
        KCRawVector::OptFill(Bytes(destination), count, Bytes(&value));
    }

    BYTE* erase(BYTE* first, BYTE* last) override {
        return Bytes(erase(Typed(first), Typed(last)));
    }
    BYTE* erase(BYTE* position) override { return Bytes(erase(Typed(position))); }
    BYTE* OptCopy(const BYTE* first, const BYTE* last, BYTE* destination) override {
        return Bytes(OptCopy(Typed(first), Typed(last), Typed(destination)));
    }
    void OptFill(BYTE* destination, std::size_t count, const BYTE* value) override {
        OptFill(Typed(destination), count, *Typed(value));
    }
};

// A vector of KCSmartPtr that holds one reference per slot holding an object.
// Every slot between the end of the elements and the end of the block holds
// null.  Elements are moved bytewise, which is sound because a KCSmartPtr is
// one pointer; the counts are then adjusted only where a move created or
// destroyed a slot's copy.
template <class P>
class KCSmartPtrVector : public KCTypedRawVector<P> {
    using Base = KCTypedRawVector<P>;
    using Base::Typed;

  public:
    KCSmartPtrVector() = default;
    ~KCSmartPtrVector() override { ReleaseSlots(this->begin(), BlockEnd()); }

    P* erase(P* first, P* last) override {
        ReleaseSlots(first, last);
        P* oldEnd = this->end();
        P* newEnd = OptCopy(last, oldEnd, first);
        this->last_ = Base::Bytes(newEnd);
        ReleaseSlots(newEnd, BlockEnd());
        return first;
    }

    // Erases the first element that holds `object`; false when none does.
    // Removing by address spares the caller a search of its own while the
    // object's last reference may be the vector's.
    template <class T>
    bool Remove(const T* object) {
        for (P* slot = this->begin(); slot != this->end(); ++slot) {
            if (slot->get() == object) {
                erase(slot);
                return true;
            }
        }
        return false;
    }

    P* erase(P* position) override {
        if (position == this->end()) {
            return position;
        }
        *position = nullptr;
        if (position + 1 != this->end()) {
            OptCopy(position + 1, this->end(), position);
        }
        this->last_ -= sizeof(P);
        *this->end() = nullptr;
        return position;
    }

  protected:
    P* OptCopy(const P* first, const P* last, P* destination) override {
        std::size_t n = static_cast<std::size_t>(last - first);
        auto address = [](const P* p) { return reinterpret_cast<std::uintptr_t>(p); };
        auto inRange = [&](const P* p, const P* from, const P* to) {
            return address(p) >= address(from) && address(p) < address(to);
        };
        for (std::size_t i = 0; i < n; ++i) {
            if (!inRange(destination + i, first, last)) {
                destination[i] = nullptr;
            }
        }
        if (n != 0) {
            std::memmove(static_cast<void*>(destination), static_cast<const void*>(first),
                         n * sizeof(P));
        }
        for (std::size_t i = 0; i < n; ++i) {
            const P* source = first + i;
            if (!inRange(source, destination, destination + n) && source->get() != nullptr) {
                source->get()->AddRef();
            }
        }
        return destination + n;
    }

    void OptFill(P* destination, std::size_t count, const P& value) override {
        for (std::size_t i = 0; i < count; ++i) {
            destination[i] = value;
        }
    }

    void DeAlloc() override {
        ReleaseSlots(this->begin(), BlockEnd());
        KCRawVector::DeAlloc();
    }

  private:
    P* BlockEnd() { return Typed(this->endOfBlock_); }

    static void ReleaseSlots(P* first, P* last) {
        for (P* slot = first; slot != last; ++slot) {
            *slot = nullptr;
        }
    }
};

// A vector of pointers to T that does not own them; KCDeleteAll or their
// owner frees the pointees.
template <class P>
requires std::is_pointer_v<P>
class KCPointerVector : public KCVoidPtrVector {
  public:
    using iterator = P*;
    using const_iterator = P const*;

    P* begin() { return reinterpret_cast<P*>(first_); }
    P* end() { return reinterpret_cast<P*>(last_); }
    P const* begin() const { return reinterpret_cast<P const*>(first_); }
    P const* end() const { return reinterpret_cast<P const*>(last_); }
    P& operator[](std::size_t i) { return begin()[i]; }
    P operator[](std::size_t i) const { return begin()[i]; }

    void push_back(P pointer) { KCVoidPtrVector::push_back(pointer); }

    using KCVoidPtrVector::erase;
    using KCVoidPtrVector::insert;
    void insert(P* position, P const* first, P const* last) {
        KCRawVector::insert(Bytes(position), reinterpret_cast<const BYTE*>(first),
                            reinterpret_cast<const BYTE*>(last));
    }
    void insert(P* position, std::size_t count, P value) {
        KCRawVector::insert(Bytes(position), count, reinterpret_cast<const BYTE*>(&value));
    }
    P* erase(P* first, P* last) {
        return reinterpret_cast<P*>(KCRawVector::erase(Bytes(first), Bytes(last)));
    }
    P* erase(P* position) { return reinterpret_cast<P*>(KCRawVector::erase(Bytes(position))); }

  private:
    static BYTE* Bytes(P* p) { return reinterpret_cast<BYTE*>(p); }

    template <class Q>
    friend void KCDeleteAll(KCPointerVector<Q>& vector, bool forward);
};

// A pointer vector whose users insert every element at its lower bound, so
// that it stays in Cmp order.  Cmp(a, b) is true when a sorts before b.
template <class P, class Cmp>
class KCSortedVector : public KCPointerVector<P> {
  public:
    explicit KCSortedVector(Cmp compare) : compare_(compare) {}

    // The first position whose element does not sort before `key`; `found`
    // tells whether that element compares equal to it.
    P* lower_bound(P key, bool& found) const {
        P* first = const_cast<KCSortedVector*>(this)->begin();
        P* end = const_cast<KCSortedVector*>(this)->end();
        std::size_t length = static_cast<std::size_t>(end - first);
        while (length > 0) {
            std::size_t half = length / 2;
            if (compare_(first[half], key)) {
                first += half + 1;
                length -= half + 1;
            } else {
                length = half;
            }
        }
        found = first != end && !compare_(key, *first);
        return first;
    }

    // Inserts `element` at its lower bound unless an equal one is there
    // already; the first of several equal elements stays.  Gives whether it
    // was inserted.
    bool InsertUnique(P element) {
        bool found = false;
        P* position = lower_bound(element, found);
        if (found) {
            return false;
        }
        this->insert(position, 1, element);
        return true;
    }

  private:
    Cmp compare_;
};

// Deletes every non-null pointee of `vector` through its virtual destructor,
// first to last when `forward` is true, else last to first; the vector is
// then empty and keeps its block.
template <class P>
void KCDeleteAll(KCPointerVector<P>& vector, bool forward) {
    if (forward) {
        for (std::size_t i = 0; i < vector.size(); ++i) {
            delete vector[i];
        }
    } else {
        for (std::size_t i = vector.size(); i-- > 0;) {
            delete vector[i];
        }
    }
    vector.TruncateToEmpty();
}

#endif  // ZTXLIB_HDR_KCCONTAINERS_H_
