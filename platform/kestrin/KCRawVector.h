// The core library's untyped vectors, which the typed container templates
// (KCTypedRawVector, KCSmartPtrVector, KCPointerVector, KCSortedVector)
// build on.
#ifndef PLATFORM_KESTRIN_KCRAWVECTOR_H_
#define PLATFORM_KESTRIN_KCRAWVECTOR_H_

#include <cstddef>

#include "WinTypes.h"

// A vector of fixed-size elements held by value in one block.
//
// Every insertion, growth and erasure moves elements with the virtual
// OptCopy and OptFill and gets and frees blocks with Alloc and DeAlloc, so a
// derived template decides how its elements are copied, filled and freed
// (KCSmartPtrVector keeps reference counts right that way).  Elements are
// relocated bytewise, so they must be trivially relocatable.  A fresh block
// is zero-filled: slots past the end of the elements hold zero bytes.
class KCRawVector {
  public:
    explicit KCRawVector(std::size_t elementSize);
    virtual ~KCRawVector();

    KCRawVector(const KCRawVector&) = delete;
    KCRawVector& operator=(const KCRawVector&) = delete;

    std::size_t size() const { return static_cast<std::size_t>(last_ - first_) / elementSize_; }
    std::size_t capacity() const {
        return static_cast<std::size_t>(endOfBlock_ - first_) / elementSize_;
    }
    bool empty() const { return first_ == last_; }
    std::size_t ElementSize() const { return elementSize_; }

    void push_back(const BYTE* element);
    void reserve(std::size_t count);
    // Removes every element; the block stays.
    void clear();

    // Inserts copies of the elements of [first, last) before `position`.
    // The range must not lie inside this vector.
    virtual void insert(BYTE* position, const BYTE* first, const BYTE* last);
    // Inserts `count` copies of the element at `value` before `position`.
    // `value` must not lie inside this vector.
    virtual void insert(BYTE* position, std::size_t count, const BYTE* value);
    // Both give the position after the erased elements.
    virtual BYTE* erase(BYTE* first, BYTE* last);
    virtual BYTE* erase(BYTE* position);

  protected:
    // Copies the elements of [first, last) to `destination`; the ranges may
    // overlap.  Gives the end of the copied range.
    virtual BYTE* OptCopy(const BYTE* first, const BYTE* last, BYTE* destination);
    // Copies the element at `value` into `count` slots from `destination`.
    virtual void OptFill(BYTE* destination, std::size_t count, const BYTE* value);
    // A zero-filled block for `count` elements.
    virtual BYTE* Alloc(std::size_t count);
    // Frees the block (and, in derived vectors, what its slots own) and
    // leaves the vector without one.
    virtual void DeAlloc();

    BYTE* first_ = nullptr;
    BYTE* last_ = nullptr;
    BYTE* endOfBlock_ = nullptr;

  private:
    // Makes room for `extra` more elements, keeping `position` valid.
    BYTE* Grow(std::size_t extra, BYTE* position);

    std::size_t elementSize_;
};

// A vector of untyped pointers that does not own its pointees.
class KCVoidPtrVector : public KCRawVector {
  public:
    KCVoidPtrVector() : KCRawVector(sizeof(void*)) {}
    KCVoidPtrVector(const KCVoidPtrVector& other);
    KCVoidPtrVector& operator=(const KCVoidPtrVector& other);

    void** begin() { return reinterpret_cast<void**>(first_); }
    void** end() { return reinterpret_cast<void**>(last_); }
    void* const* begin() const { return reinterpret_cast<void* const*>(first_); }
    void* const* end() const { return reinterpret_cast<void* const*>(last_); }

    void push_back(void* pointer) {
        KCRawVector::push_back(reinterpret_cast<const BYTE*>(&pointer));
    }

  protected:
    // Makes the vector empty without touching the elements, keeping its block.
    void TruncateToEmpty() { last_ = first_; }
};

#endif  // PLATFORM_KESTRIN_KCRAWVECTOR_H_
