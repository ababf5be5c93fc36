// D4Util: what every class of the Tivano adapter shares to reach the
// integration layer: text helpers over the layer's texts.
#ifndef D4ADAPTER_SRC_D4UTIL_H_
#define D4ADAPTER_SRC_D4UTIL_H_

#include <cstddef>
#include <string>
#include <string_view>

#include "ZTXTypes.h"

namespace ZTXD4 {

// Where `text` (of `length` units) starts and how long it is without
// leading and trailing white space (iswspace).  A text of white space alone
// starts at its end with length 0.  True when anything was cut.
bool trim(const char16_t* text, std::size_t length, std::size_t* start, std::size_t* trimmed);

}  // namespace ZTXD4

// `text` without leading and trailing white space.
ZTXString trim(const ZTXString& text);
// `text` without trailing white space.
ZTXString rtrim(const ZTXString& text);
// `text` without `suffix` when the suffix is shorter than the text and the
// text ends with it (exactly); otherwise `text`.
ZTXString trimSuffix(const ZTXString& text, const ZTXString& suffix);
// The order behind equality without regard to case: two texts are equal
// when neither is before the other, which holds exactly when they have the
// same length and the same units after towupper.
bool cmp_nocase(const ZTXString& a, const ZTXString& b);
bool eq_nocase(const ZTXString& a, const ZTXString& b);

#endif  // D4ADAPTER_SRC_D4UTIL_H_
