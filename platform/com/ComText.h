// UTF-8 and UTF-16 conversions of the stand-in's texts (file names,
// registry files, messages).
#ifndef PLATFORM_COM_COMTEXT_H_
#define PLATFORM_COM_COMTEXT_H_

#include <optional>
#include <string>
#include <string_view>

#include "ComTypes.h"

namespace com {

// Nothing for a text that is not well-formed UTF-8.
COM_API std::optional<std::u16string> FromUtf8(std::string_view text);
// Unpaired surrogates become U+FFFD.
COM_API std::string ToUtf8(std::u16string_view text);
// The units of a 0-terminated text; empty for null.
COM_API std::u16string_view TextOf(const char16_t* text);
// ASCII letters folded to upper case, other units unchanged.
COM_API char16_t FoldCase(char16_t unit);
// The value of a hexadecimal digit of either case, -1 for any other unit.
COM_API int HexDigitValue(char16_t unit);
COM_API bool EqualNoCase(std::u16string_view a, std::u16string_view b);

}  // namespace com

#endif  // PLATFORM_COM_COMTEXT_H_
