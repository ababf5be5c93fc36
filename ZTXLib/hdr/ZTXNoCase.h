// ZTXNoCase: the order of names without regard to letter case, for every
// name-keyed map of the adapters and the framework.
#ifndef ZTXLIB_HDR_ZTXNOCASE_H_
#define ZTXLIB_HDR_ZTXNOCASE_H_

#include <string_view>

#include "KCString.h"

struct ZTXNoCase {
    // Lookups may be made with any text, not only the map's key type.
    using is_transparent = void;

    bool operator()(std::u16string_view a, std::u16string_view b) const {
        return KCString::CompareTexts(a, b, KCString::kNoCase) < 0;
    }
    static bool IsEqual(std::u16string_view a, std::u16string_view b) {
        return KCString::CompareTexts(a, b, KCString::kNoCase) == 0;
    }
};

#endif  // ZTXLIB_HDR_ZTXNOCASE_H_
