/*
 * Converts both ways through one table in code, BiasOfKind: GetTimeZone applies it and GetType
 * searches it, so the two directions agree.
 */
#include "KCTimeZoneObsolete.h"

#include <string>

namespace {

constexpr LONG kHoursEachSide = 12;

// The Windows bias (minutes, UTC = local + bias) of a kind.
LONG BiasOfKind(LONG type) {
    // East of UTC the bias is negative: kind 3 gives -180, and kind 15 gives 60 * (15 - 12) = 180.
    if (type >= 1 && type <= kHoursEachSide) {
        return -60 * type;
    }
    if (type > kHoursEachSide && type < KCTimeZoneObsolete::kKinds) {
        return 60 * (type - kHoursEachSide);
    }
    return 0;
}

KCString NameOfBias(LONG bias) {
    if (bias == 0) {
        return KCString(u"UTC");
    }
    // The name shows the opposite sign of the bias: -180 becomes "UTC+03:00".
    LONG hours = bias < 0 ? -bias / 60 : bias / 60;
    std::string name = bias < 0 ? "UTC+" : "UTC-";
    name += static_cast<char>('0' + hours / 10);
    name += static_cast<char>('0' + hours % 10);
    name += ":00";
    return KCString::FromUTF8(name);
}

}  // namespace

LONG KCTimeZoneObsolete::GetType(const KCTimeZone& zone) {
    // Kind 0 needs no try, as it is also the fallback: a bias of -330 ends there.
    for (LONG type = 1; type < kKinds; ++type) {
        if (BiasOfKind(type) == zone.GetBias()) {
            return type;
        }
    }
    return 0;
}

KCTimeZone KCTimeZoneObsolete::GetTimeZone(LONG type) {
    LONG bias = BiasOfKind(type);
    return KCTimeZone(KCTimeZoneInfo(bias, NameOfBias(bias), {}, 0, KCString(), {}, 0, KCString()),
                      false);
}
