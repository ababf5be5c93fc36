/*
 * Checks the mapping between small integer kinds and fixed zones of whole hours, in both
 * directions. Zones built from a kind are compared by bias and name, then turned back into their
 * kind. Zones that match no kind come out as kind 0, UTC.
 */
#include <gtest/gtest.h>

#include "KCTestZones.h"
#include "KCTimeZoneObsolete.h"

namespace {

TEST(KCTimeZoneObsolete, KindsAreWholeHoursEastThenWestOfUtc) {
    struct Case {
        LONG type;
        LONG bias;
        const char16_t* name;
    };
    // The bias counts minutes to add to local time to reach UTC, so zones in the east are
    // negative. Kinds 1 to 12 give -60 times the kind; kinds 13 to 24 give 60 times (kind - 12),
    // so 24 gives 720. The values just outside, 25 and -1, give UTC.
    const Case cases[] = {
        {0, 0, u"UTC"},         {1, -60, u"UTC+01:00"},  {12, -720, u"UTC+12:00"},
        {13, 60, u"UTC-01:00"}, {24, 720, u"UTC-12:00"}, {25, 0, u"UTC"},
        {-1, 0, u"UTC"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.type);
        KCTimeZone zone = KCTimeZoneObsolete::GetTimeZone(c.type);
        EXPECT_EQ(zone.GetBias(), c.bias);
        EXPECT_EQ(zone.GetStandardName(), KCString(c.name));
        EXPECT_FALSE(zone.HasDaylight());
    }
}

TEST(KCTimeZoneObsolete, EveryKindReadsBackAndOtherZonesFallBackToUtc) {
    for (LONG type = 0; type < KCTimeZoneObsolete::kKinds; ++type) {
        EXPECT_EQ(KCTimeZoneObsolete::GetType(KCTimeZoneObsolete::GetTimeZone(type)), type);
    }
    // A zone with daylight-saving time is taken by its standard offset.
    EXPECT_EQ(KCTimeZoneObsolete::GetType(kctest::CentralEurope()), 1);
    // 330 minutes are five and a half hours, which no whole-hour kind can express.
    KCTimeZone india(KCTimeZoneInfo(-330, KCString(u"IST"), {}, 0, KCString(), {}, 0, KCString()),
                     false);
    EXPECT_EQ(KCTimeZoneObsolete::GetType(india), 0);
    EXPECT_EQ(KCTimeZoneObsolete::GetType(KCTimeZone()), 0);
}

}  // namespace
