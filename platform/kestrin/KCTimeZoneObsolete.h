// KCTimeZoneObsolete: the older kinds of time zone, each a number for a zone
// of whole hours without daylight-saving time, as peers that predate full
// zone descriptions exchange them.
//   0: UTC; 1 to 12: 1 to 12 hours east of UTC; 13 to 24: 1 to 12 hours
//   west of it.
#ifndef PLATFORM_KESTRIN_KCTIMEZONEOBSOLETE_H_
#define PLATFORM_KESTRIN_KCTIMEZONEOBSOLETE_H_

#include "KCTimeZone.h"
#include "WinTypes.h"

class KCTimeZoneObsolete {
  public:
    static constexpr LONG kKinds = 25;

    // The kind whose offset is the zone's standard offset; 0 (UTC) for a
    // zone whose offset no kind has.
    static LONG GetType(const KCTimeZone& zone);
    // The zone of a kind, named like "UTC+03:00"; a number that names no
    // kind gives UTC.
    static KCTimeZone GetTimeZone(LONG type);
};

#endif  // PLATFORM_KESTRIN_KCTIMEZONEOBSOLETE_H_
