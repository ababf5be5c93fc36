/*
 * Builds one UTF-16 text by converting each value and appending it, and returns the stream so that
 * writes chain. Narrow text is decoded from UTF-8, numbers go through KCString's own formatting,
 * and pointers take the KCHex path, which ends in the narrow-text overload.
 */
#include "KCStringStream.h"

#include <charconv>

KCStringStream& KCStringStream::operator<<(const KCString& text) {
    text_ += text;
    return *this;
}

KCStringStream& KCStringStream::operator<<(std::u16string_view text) {
    text_ += text;
    return *this;
}

KCStringStream& KCStringStream::operator<<(const char16_t* text) {
    if (text != nullptr) {
        text_ += std::u16string_view(text);
    }
    return *this;
}

KCStringStream& KCStringStream::operator<<(char16_t unit) {
    text_ += unit;
    return *this;
}

KCStringStream& KCStringStream::operator<<(std::string_view utf8) {
    text_ += KCString::FromUTF8(utf8);
    return *this;
}

KCStringStream& KCStringStream::operator<<(const char* utf8) {
    if (utf8 != nullptr) {
        *this << std::string_view(utf8);
    }
    return *this;
}

// The unit is decoded as a UTF-8 text of one byte, so a byte of 0x80 or above comes out as U+FFFD.
KCStringStream& KCStringStream::operator<<(char ascii) {
    return *this << std::string_view(&ascii, 1);
}

KCStringStream& KCStringStream::operator<<(double value) {
    text_ += KCString::FromDouble(value);
    return *this;
}

KCStringStream& KCStringStream::operator<<(const void* pointer) {
    return *this << KCHex{reinterpret_cast<std::uintptr_t>(pointer)};
}

// Sixteen digits hold any 64-bit value, so to_chars cannot run out of room here; it adds no
// leading zeros and no terminator, hence the explicit end. 255 gives 0xff.
KCStringStream& KCStringStream::operator<<(KCHex value) {
    char digits[2 + 16];
    digits[0] = '0';
    digits[1] = 'x';
    auto result = std::to_chars(digits + 2, digits + sizeof digits, value.value, 16);
    return *this << std::string_view(digits, result.ptr);
}

KCStringStream& KCStringStream::AppendSigned(std::int64_t value) {
    text_ += KCString::FromInt(value);
    return *this;
}

KCStringStream& KCStringStream::AppendUnsigned(std::uint64_t value) {
    text_ += KCString::FromUInt(value);
    return *this;
}
