/*
 * Grows and patches a byte vector and converts it to and from hexadecimal text. AsString writes
 * the high half of a byte first, and FromString pairs digits in that same order, so the text reads
 * back to equal bytes.
 */
#include "KCBlob.h"

#include <cstring>

#include "KCTextScanner.h"

namespace {

int HexDigitValue(char16_t unit) {
    if (unit >= u'0' && unit <= u'9') {
        return unit - u'0';
    }
    if (unit >= u'A' && unit <= u'F') {
        return unit - u'A' + 10;
    }
    if (unit >= u'a' && unit <= u'f') {
        return unit - u'a' + 10;
    }
    return -1;
}

}  // namespace

KCBlob::KCBlob(const void* data, std::size_t size) {
    Append(data, size);
}

void KCBlob::Append(const void* data, std::size_t size) {
    // Returns before `data` is touched, so an empty range may come with a null pointer.
    if (size == 0) {
        return;
    }
    const auto* bytes = static_cast<const BYTE*>(data);
    bytes_.insert(bytes_.end(), bytes, bytes + size);
}

bool KCBlob::Overwrite(std::size_t offset, const void* data, std::size_t size) {
    // Subtracting after the first test avoids `offset + size`, which could wrap round and pass.
    if (offset > bytes_.size() || size > bytes_.size() - offset) {
        return false;
    }
    if (size != 0) {
        std::memcpy(bytes_.data() + offset, data, size);
    }
    return true;
}

KCString KCBlob::AsString() const {
    static constexpr char16_t kDigits[] = u"0123456789ABCDEF";
    std::u16string text;
    text.reserve(bytes_.size() * 2);
    for (BYTE byte : bytes_) {
        text += kDigits[byte >> 4];
        text += kDigits[byte & 0x0F];
    }
    return KCString(std::move(text));
}

KCBlob KCBlob::FromString(std::u16string_view text, bool* ok) {
    std::u16string_view digits = KCTextScanner::Trimmed(text);
    KCBlob blob;
    bool read = digits.size() % 2 == 0;
    blob.bytes_.reserve(read ? digits.size() / 2 : 0);
    for (std::size_t i = 0; read && i < digits.size(); i += 2) {
        int high = HexDigitValue(digits[i]);
        int low = HexDigitValue(digits[i + 1]);
        read = high >= 0 && low >= 0;
        // "7F" gives 7 * 16 + 15 = 127. After a bad digit the byte is meaningless, but the loop
        // ends and Clear drops it.
        blob.bytes_.push_back(static_cast<BYTE>(high * 16 + low));
    }
    if (!read) {
        blob.Clear();
    }
    if (ok != nullptr) {
        *ok = read;
    }
    return blob;
}
