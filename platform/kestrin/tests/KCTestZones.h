// Fixed zones shared by the value tests, so that no test depends on the
// machine's own zone.
#ifndef PLATFORM_KESTRIN_TESTS_KCTESTZONES_H_
#define PLATFORM_KESTRIN_TESTS_KCTESTZONES_H_

#include "KCTimeZone.h"

namespace kctest {

// Central Europe: UTC+1, daylight-saving time (UTC+2) from the last Sunday
// of March at 02:00 to the last Sunday of October at 03:00.
inline KCTimeZone CentralEurope() {
    KCSystemTime endsLastSundayOfOctober{0, 10, 0, 5, 3, 0, 0, 0};
    KCSystemTime beginsLastSundayOfMarch{0, 3, 0, 5, 2, 0, 0, 0};
    return KCTimeZone(
        KCTimeZoneInfo(-60, KCString(u"CET"), endsLastSundayOfOctober, 0, KCString(u"CEST"),
                       beginsLastSundayOfMarch, -60, KCString(u"Central Europe")),
        true);
}

// Eastern Australia: UTC+10, daylight-saving time from the first Sunday of
// October at 02:00 to the first Sunday of April at 03:00.
inline KCTimeZone EasternAustralia() {
    KCSystemTime endsFirstSundayOfApril{0, 4, 0, 1, 3, 0, 0, 0};
    KCSystemTime beginsFirstSundayOfOctober{0, 10, 0, 1, 2, 0, 0, 0};
    return KCTimeZone(
        KCTimeZoneInfo(-600, KCString(u"AEST"), endsFirstSundayOfApril, 0, KCString(u"AEDT"),
                       beginsFirstSundayOfOctober, -60, KCString()),
        true);
}

inline const KCTimeZone& Utc() {
    return KCTimeZone::GetPredefined(KCTimeZone::UTC);
}

}  // namespace kctest

#endif  // PLATFORM_KESTRIN_TESTS_KCTESTZONES_H_
