// KCStringStream: a growing text of 16-bit units, written to with <<, in
// which trace and log lines are built.
//
// Integers print in decimal at their own width and signedness; doubles in
// their shortest form that reads back exactly; pointers and KCHex values in
// lowercase hexadecimal after "0x".  Narrow strings are UTF-8.
#ifndef PLATFORM_KESTRIN_KCSTRINGSTREAM_H_
#define PLATFORM_KESTRIN_KCSTRINGSTREAM_H_

#include <concepts>
#include <cstdint>
#include <string_view>
#include <type_traits>

#include "KCString.h"

// Prints its value in hexadecimal: stream << KCHex{flags}.
struct KCHex {
    std::uint64_t value;
};

class KCStringStream {
  public:
    KCStringStream() = default;

    const KCString& str() const { return text_; }
    void clear() { text_ = KCString(); }

    KCStringStream& operator<<(const KCString& text);
    KCStringStream& operator<<(std::u16string_view text);
    KCStringStream& operator<<(const std::u16string& text) {
        return *this << std::u16string_view(text);
    }
    // A null pointer appends nothing.
    KCStringStream& operator<<(const char16_t* text);
    KCStringStream& operator<<(char16_t unit);
    KCStringStream& operator<<(std::string_view utf8);
    // A null pointer appends nothing.
    KCStringStream& operator<<(const char* utf8);
    KCStringStream& operator<<(char ascii);

    template <std::integral T>
    requires(!std::same_as<T, bool> && !std::same_as<T, char> && !std::same_as<T, char16_t> &&
             !std::same_as<T, char8_t> && !std::same_as<T, char32_t> &&
             !std::same_as<T, wchar_t>) KCStringStream&
    operator<<(T value) {
        if constexpr (std::is_signed_v<T>) {
            return AppendSigned(value);
        } else {
            return AppendUnsigned(value);
        }
    }
    // As the digit 1 or 0.
    KCStringStream& operator<<(bool value) { return AppendUnsigned(value ? 1 : 0); }
    KCStringStream& operator<<(double value);
    KCStringStream& operator<<(const void* pointer);
    KCStringStream& operator<<(KCHex value);

  private:
    KCStringStream& AppendSigned(std::int64_t value);
    KCStringStream& AppendUnsigned(std::uint64_t value);

    KCString text_;
};

#endif  // PLATFORM_KESTRIN_KCSTRINGSTREAM_H_
