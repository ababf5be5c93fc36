// KCBlob: the core library's growable block of bytes.
//
// Its text form is two upper-case hexadecimal digits per byte, in order;
// the empty blob is the empty text.  On the wire a blob travels as a 32-bit
// byte count followed by the bytes.
#ifndef PLATFORM_KESTRIN_KCBLOB_H_
#define PLATFORM_KESTRIN_KCBLOB_H_

#include <cstddef>
#include <string_view>
#include <vector>

#include "KCString.h"
#include "WinTypes.h"

class KCBlob {
  public:
    KCBlob() = default;
    KCBlob(const void* data, std::size_t size);

    const BYTE* Data() const { return bytes_.data(); }
    BYTE* MutableData() { return bytes_.data(); }
    std::size_t Size() const { return bytes_.size(); }
    bool IsEmpty() const { return bytes_.empty(); }

    void Reserve(std::size_t capacity) { bytes_.reserve(capacity); }
    void Clear() { bytes_.clear(); }
    void Append(const void* data, std::size_t size);
    // Replaces `size` bytes from `offset` on (a stream that fills in its
    // counts once they are known).  False, and nothing changes, when the
    // range does not lie inside the blob.
    bool Overwrite(std::size_t offset, const void* data, std::size_t size);

    KCString AsString() const;
    // Reads the text form; letter case of the digits and blanks around the
    // text do not matter.  An odd number of digits or any other character
    // gives the empty blob and *ok false (ok may be null).
    static KCBlob FromString(std::u16string_view text, bool* ok);

    friend bool operator==(const KCBlob& a, const KCBlob& b) = default;

  private:
    std::vector<BYTE> bytes_;
};

#endif  // PLATFORM_KESTRIN_KCBLOB_H_
