// BoolVector: one flag per attribute of a class.  Up to OptSize flags live
// in the object itself; more take one array of 32-bit words.
#ifndef VANTADAPTER_SRC_BOOLVECTOR_H_
#define VANTADAPTER_SRC_BOOLVECTOR_H_

#include "WinTypes.h"

class BoolVector {
  public:
    static constexpr unsigned OptSize = 32;

    BoolVector() = default;
    BoolVector(const BoolVector& other) { *this = other; }
    BoolVector& operator=(const BoolVector& other);
    ~BoolVector() { Destroy(); }

    // Makes a vector of n cleared flags; the old flags are not carried over.
    void Init(unsigned n);
    // Clears every flag, keeping the size.
    void Reset();

    unsigned size() const { return size_; }
    // Flag i; false at or beyond the size.
    bool operator[](unsigned i) const;
    // Sets or clears flag i; an index at or beyond the size is ignored.
    void Set(unsigned i, bool value);
    // How many of the flags equal `value`.
    unsigned CountOf(bool value) const;
    // True when any flag is set.
    explicit operator bool() const;
    bool operator==(const BoolVector& other) const;

  private:
    static unsigned WordCount(unsigned n) { return (n - 1) / 32 + 1; }
    bool UsesArray() const { return size_ > OptSize; }
    DWORD* Words() { return UsesArray() ? bits_.array : &bits_.word; }
    const DWORD* Words() const { return UsesArray() ? bits_.array : &bits_.word; }
    unsigned StoredWords() const { return UsesArray() ? WordCount(size_) : 1; }
    // Allocates the array for `size_` flags; a failed allocation leaves an
    // empty vector rather than a size without storage.
    void AllocateArray();
    void Destroy();

    union {
        DWORD word;
        DWORD* array;
    } bits_{0};
    unsigned size_ = 0;
};

#endif  // VANTADAPTER_SRC_BOOLVECTOR_H_
