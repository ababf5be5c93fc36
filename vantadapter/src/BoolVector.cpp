/*
 * Keeps the flags in one word inside the object or, above 32 flags, in a heap array. size_ alone
 * tells which union member is live, so Destroy runs before size_ changes and AllocateArray after
 * it.
 */
#include "BoolVector.h"

#include <algorithm>
#include <new>

BoolVector& BoolVector::operator=(const BoolVector& other) {
    if (this == &other) {
        return *this;
    }
    Destroy();
    size_ = other.size_;
    if (UsesArray()) {
        AllocateArray();
        // AllocateArray sets size_ to 0 when memory runs out; this second test then skips the copy
        // and leaves the vector empty.
        if (UsesArray()) {
            std::copy_n(other.bits_.array, WordCount(size_), bits_.array);
        }
    } else {
        bits_.word = other.bits_.word;
    }
    return *this;
}

void BoolVector::Init(unsigned n) {
    if (n == size_) {
        Reset();
        return;
    }
    Destroy();
    size_ = n;
    if (UsesArray()) {
        AllocateArray();
    } else {
        bits_.word = 0;
    }
}

void BoolVector::Reset() {
    std::fill_n(Words(), StoredWords(), DWORD{0});
}

bool BoolVector::operator[](unsigned i) const {
    if (i >= size_) {
        return false;
    }
    // Flag 37, for example, is bit 5 of word 1.
    return (Words()[i / 32] >> (i % 32)) & 1u;
}

void BoolVector::Set(unsigned i, bool value) {
    if (i >= size_) {
        return;
    }
    DWORD mask = DWORD{1} << (i % 32);
    DWORD& word = Words()[i / 32];
    word = value ? (word | mask) : (word & ~mask);
}

unsigned BoolVector::CountOf(bool value) const {
    unsigned count = 0;
    for (unsigned i = 0; i < size_; ++i) {
        count += (*this)[i] == value;
    }
    return count;
}

BoolVector::operator bool() const {
    const DWORD* words = Words();
    return std::any_of(words, words + StoredWords(), [](DWORD w) { return w != 0; });
}

bool BoolVector::operator==(const BoolVector& other) const {
    if (size_ != other.size_) {
        return false;
    }
    // Whole words can be compared because bits past size_ stay zero: storage starts cleared and
    // Set ignores such indexes.
    return std::equal(Words(), Words() + StoredWords(), other.Words());
}

void BoolVector::AllocateArray() {
    bits_.array = new (std::nothrow) DWORD[WordCount(size_)]();
    if (bits_.array == nullptr) {
        size_ = 0;
        bits_.word = 0;
    }
}

void BoolVector::Destroy() {
    if (UsesArray()) {
        delete[] bits_.array;
    }
    size_ = 0;
    bits_.word = 0;
}
