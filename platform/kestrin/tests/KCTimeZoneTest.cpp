/*
 * Exercises time zones from their stored bytes up to the conversion of instants. The first tests
 * pin the byte layout of a zone's record and its way back into an object. The next feed rules,
 * valid and broken, to the conversion from UTC to local time. The last set TZ, build a zone from
 * the C library's rules and compare the two hour by hour. Instants are milliseconds since 1970 in
 * UTC, while the C library counts seconds.
 */
#include <gtest/gtest.h>

#include <array>
#include <cstdlib>
#include <ctime>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "KCTestZones.h"
#include "KCTimeZone.h"

namespace {

using kctest::CentralEurope;

using WindowsBlock = std::array<BYTE, KCTimeZoneInfo::kWindowsBlockSize>;

// The block is first filled with 0xEE, so a byte that the encoder skips stands out instead of
// passing for a zero.
WindowsBlock Encode(const KCTimeZoneInfo& info) {
    WindowsBlock block;
    block.fill(0xEE);
    info.EncodeWindowsBlock(block);
    return block;
}

TEST(KCTimeZoneInfoLayout, WindowsBlockOffsets) {
    WindowsBlock block = Encode(CentralEurope().GetInfo());
    struct Field {
        std::size_t offset;
        std::vector<BYTE> bytes;
        const char* what;
    };
    // Numbers are little-endian: -60 is 0xFFFFFFC4, stored as C4 FF FF FF. A date is eight 16-bit
    // units in the order year, month, weekday, day, hour, minute, second, millisecond. Each offset
    // follows from the sizes before it: 4 + 64 = 68, + 16 = 84, + 4 = 88, + 64 = 152, + 16 = 168.
    const Field fields[] = {
        {0, {0xC4, 0xFF, 0xFF, 0xFF}, "bias -60"},
        {4, {'C', 0, 'E', 0, 'T', 0, 0, 0}, "standard name"},
        {66, {0, 0}, "last unit of the standard name"},
        {68, {0, 0, 10, 0, 0, 0, 5, 0, 3, 0, 0, 0, 0, 0, 0, 0}, "standard date"},
        {84, {0, 0, 0, 0}, "standard bias"},
        {88, {'C', 0, 'E', 0, 'S', 0, 'T', 0, 0, 0}, "daylight name"},
        {152, {0, 0, 3, 0, 0, 0, 5, 0, 2, 0, 0, 0, 0, 0, 0, 0}, "daylight date"},
        {168, {0xC4, 0xFF, 0xFF, 0xFF}, "daylight bias"},
    };
    for (const Field& field : fields) {
        std::vector<BYTE> actual(block.begin() + field.offset,
                                 block.begin() + field.offset + field.bytes.size());
        EXPECT_EQ(actual, field.bytes) << field.what << " at " << field.offset;
    }
    // Names are padded with zeros to their 64 bytes.
    for (std::size_t i = 10; i < 68; ++i) {
        EXPECT_EQ(block[i], 0) << "standard name padding at " << i;
    }
}

// The record is stored in two blocks. Decoding the first leaves the description empty, and
// decoding the second adds it without disturbing the other fields, so full equality can hold only
// after both.
TEST(KCTimeZoneInfoLayout, BlocksReadBackAndStaySeparate) {
    KCTimeZoneInfo original = CentralEurope().GetInfo();
    KCTimeZoneInfo read;
    read.DecodeWindowsBlock(Encode(original));
    EXPECT_EQ(read.Bias(), -60);
    EXPECT_EQ(read.StandardName(), KCString(u"CET"));
    EXPECT_EQ(read.DaylightName(), KCString(u"CEST"));
    EXPECT_EQ(read.StandardDate(), original.StandardDate());
    EXPECT_EQ(read.DaylightBias(), -60);
    EXPECT_TRUE(read.Description().empty()) << "the description is not in the Windows block";

    std::array<BYTE, KCTimeZoneInfo::kDescriptionBlockSize> tail;
    original.EncodeDescriptionBlock(tail);
    EXPECT_EQ(tail[0], 'C');
    EXPECT_EQ(tail[1], 0);
    EXPECT_EQ(tail[127], 0);
    read.DecodeDescriptionBlock(tail);
    EXPECT_EQ(read, original);
}

TEST(KCTimeZoneInfoLayout, LongNamesAreCutAndFullNamesKeptWhole) {
    // A name of exactly kNameUnits fills its field and leaves no room for a terminating zero, so
    // the decoder has to stop at the field's end.
    std::u16string full(KCTimeZoneInfo::kNameUnits, u'x');
    std::u16string longer = full + u"yz";
    KCTimeZoneInfo info(0, KCString(longer), {}, 0, KCString::Null(), {}, 0,
                        KCString(std::u16string(80, u'd')));
    EXPECT_EQ(info.StandardName(), KCString(full));
    EXPECT_TRUE(info.DaylightName().empty()) << "the null string is stored as empty";
    EXPECT_EQ(info.Description().length(), KCTimeZoneInfo::kDescriptionUnits);

    KCTimeZoneInfo read;
    read.DecodeWindowsBlock(Encode(info));
    EXPECT_EQ(read.StandardName(), KCString(full)) << "a name without terminator is kept whole";
}

TEST(KCTimeZones, PredefinedZones) {
    const KCTimeZone& utc = KCTimeZone::GetPredefined(KCTimeZone::UTC);
    EXPECT_EQ(utc.GetBias(), 0);
    EXPECT_FALSE(utc.HasDaylight());
    EXPECT_EQ(utc.GetStandardName(), KCString(u"Coordinated Universal Time"));
    // Addresses are compared, not values: an unknown number such as 7 or -1 yields the very object
    // that LOCAL yields.
    EXPECT_EQ(&KCTimeZone::GetPredefined(7), &KCTimeZone::GetPredefined(KCTimeZone::LOCAL));
    EXPECT_EQ(&KCTimeZone::GetPredefined(-1), &KCTimeZone::GetPredefined(KCTimeZone::LOCAL));
    EXPECT_EQ(KCTimeZone(), KCTimeZone(KCTimeZoneInfo(), false));
    // A default zone has bias 0 and no daylight-saving time, so conversion returns the instant
    // unchanged.
    EXPECT_EQ(KCTimeZone().UtcToLocal(123'456), 123'456);
}

TEST(KCTimeZones, UntrustedRulesMeanNoDaylightSavingTime) {
    KCSystemTime valid{0, 3, 0, 5, 2, 0, 0, 0};
    // Most rows spoil one field of the valid rule: month 13 or 0, weekday 7, week 0 or 6, hour 24,
    // minute 60, millisecond 1000. With a year given, the day is a day of the month, so the 30th
    // of February is refused too. The last row has every field at its maximum.
    const KCSystemTime broken[] = {
        {0, 13, 0, 5, 2, 0, 0, 0},
        {0, 0, 0, 5, 2, 0, 0, 0},
        {0, 3, 7, 5, 2, 0, 0, 0},
        {0, 3, 0, 0, 2, 0, 0, 0},
        {0, 3, 0, 6, 2, 0, 0, 0},
        {0, 3, 0, 5, 24, 0, 0, 0},
        {0, 3, 0, 5, 2, 60, 0, 0},
        {0, 3, 0, 5, 2, 0, 0, 1000},
        {2024, 2, 0, 30, 0, 0, 0, 0},
        {0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF},
    };
    // Noon UTC on 2024-07-15, well inside the period that a valid northern rule would cover.
    const std::int64_t summer = 1'721'044'800'000;
    for (const KCSystemTime& rule : broken) {
        // The broken rule is tried at either end of the period, because one bad end is enough to
        // drop daylight-saving time altogether.
        KCTimeZone asStart(
            KCTimeZoneInfo(-60, KCString(), valid, 0, KCString(), rule, -60, KCString()), true);
        KCTimeZone asEnd(
            KCTimeZoneInfo(-60, KCString(), rule, 0, KCString(), valid, -60, KCString()), true);
        EXPECT_FALSE(asStart.IsDaylightAt(summer)) << rule.month << "/" << rule.day;
        EXPECT_FALSE(asEnd.IsDaylightAt(summer)) << rule.month << "/" << rule.day;
        // Standard time still applies: bias -60 adds one hour, 3,600,000 ms, where daylight-saving
        // time would add two.
        EXPECT_EQ(asStart.UtcToLocal(summer), summer + 3'600'000);
    }
    KCTimeZone flagOff(CentralEurope().GetInfo(), false);
    EXPECT_FALSE(flagOff.IsDaylightAt(summer)) << "without the flag the rules are not applied";

    // Extreme biases from a peer are plain arithmetic, without overflow:
    // UTC+2^32 minutes in standard time, UTC+1 minute in daylight time.
    constexpr LONG kMin = std::numeric_limits<LONG>::min();
    constexpr LONG kMax = std::numeric_limits<LONG>::max();
    // The bias in force is the sum of two fields. kMin + kMin is -2^32 minutes, which does not fit
    // a LONG, while kMin + kMax is -1. Both rules name the same date, so either result is
    // accepted.
    KCTimeZone extreme(
        KCTimeZoneInfo(kMin, KCString(), valid, kMin, KCString(), valid, kMax, KCString()), true);
    std::int64_t local = extreme.UtcToLocal(0);
    EXPECT_TRUE(local == (std::int64_t{1} << 32) * 60'000 || local == 60'000) << local;
}

TEST(KCTimeZones, RulesWithAYearApplyInThatYearOnly) {
    // A nonzero year makes the rule a single date instead of a yearly one. The period is 1 April
    // to 1 September 2024, so July 2024 falls inside and July 2025 does not.
    KCSystemTime begins{2024, 4, 0, 1, 0, 0, 0, 0};
    KCSystemTime ends{2024, 9, 0, 1, 0, 0, 0, 0};
    KCTimeZone zone(KCTimeZoneInfo(0, KCString(), ends, 0, KCString(), begins, -60, KCString()),
                    true);
    EXPECT_TRUE(zone.IsDaylightAt(1'721'044'800'000));   // 2024-07-15
    EXPECT_FALSE(zone.IsDaylightAt(1'752'580'800'000));  // 2025-07-15
}

// Sets TZ for one test and puts the old value back.
class SystemZone : public ::testing::Test {
  protected:
    void SetUp() override {
        // The text is copied because setenv may invalidate the pointer from getenv. An empty
        // optional means that TZ was not set, which differs from an empty value.
        if (const char* tz = std::getenv("TZ")) {
            saved_ = tz;
        }
    }
    void TearDown() override {
        if (saved_) {
            setenv("TZ", saved_->c_str(), 1);
        } else {
            unsetenv("TZ");
        }
        // The C library keeps its own copy of the rules, so it has to read the restored TZ again
        // before other tests run.
        tzset();
    }
    // The order matters: tzset makes the C library take up the new TZ, and FromSystem reads the
    // rules from there.
    static KCTimeZone ZoneFor(const char* tz) {
        setenv("TZ", tz, 1);
        tzset();
        return KCTimeZone::FromSystem(kMidsummer2024);
    }

    // 2024-06-21 00:00 UTC, in seconds.
    static constexpr std::time_t kMidsummer2024 = 1'718'928'000;

  private:
    std::optional<std::string> saved_;
};

TEST_F(SystemZone, ReadsTheRulesOfTheCLibrary) {
    struct Case {
        const char* tz;
        LONG bias;
        bool daylight;
        KCSystemTime daylightDate;
        KCSystemTime standardDate;
        const char16_t* standardName;
        const char16_t* daylightName;
    };
    // A TZ string counts its offset west of UTC, the same sign as the bias: EST5 gives 300 and
    // IST-5:30 gives -330. M3.5.0 means month 3, week 5 (the last), weekday 0 (Sunday). The change
    // is at 02:00 unless a suffix such as /3 says otherwise.
    const Case cases[] = {
        {"CET-1CEST,M3.5.0,M10.5.0/3",
         -60,
         true,
         {0, 3, 0, 5, 2, 0, 0, 0},
         {0, 10, 0, 5, 3, 0, 0, 0},
         u"CET",
         u"CEST"},
        {"EST5EDT,M3.2.0,M11.1.0",
         300,
         true,
         {0, 3, 0, 2, 2, 0, 0, 0},
         {0, 11, 0, 1, 2, 0, 0, 0},
         u"EST",
         u"EDT"},
        {"AEST-10AEDT,M10.1.0,M4.1.0/3",
         -600,
         true,
         {0, 10, 0, 1, 2, 0, 0, 0},
         {0, 4, 0, 1, 3, 0, 0, 0},
         u"AEST",
         u"AEDT"},
        {"IST-5:30", -330, false, {}, {}, u"IST", u""},
        {"UTC0", 0, false, {}, {}, u"UTC", u""},
    };
    for (const Case& c : cases) {
        KCTimeZone zone = ZoneFor(c.tz);
        const KCTimeZoneInfo& info = zone.GetInfo();
        EXPECT_EQ(info.Bias(), c.bias) << c.tz;
        EXPECT_EQ(zone.HasDaylight(), c.daylight) << c.tz;
        EXPECT_EQ(info.DaylightDate(), c.daylightDate) << c.tz;
        EXPECT_EQ(info.StandardDate(), c.standardDate) << c.tz;
        // The daylight bias is relative to the standard one, so it is -60 for one hour of advance,
        // whatever the zone.
        EXPECT_EQ(info.DaylightBias(), c.daylight ? -60 : 0) << c.tz;
        EXPECT_EQ(info.StandardName(), KCString(c.standardName)) << c.tz;
        EXPECT_EQ(info.DaylightName(), KCString(c.daylightName)) << c.tz;
    }
}

TEST_F(SystemZone, AgreesWithTheCLibraryHourByHour) {
    // The last two zones lie in the south, where daylight-saving time runs across the new year and
    // its start comes later in the year than its end.
    const char* zones[] = {"CET-1CEST,M3.5.0,M10.5.0/3", "EST5EDT,M3.2.0,M11.1.0",
                           "AEST-10AEDT,M10.1.0,M4.1.0/3", "NZST-12NZDT,M9.5.0,M4.1.0/3"};
    for (const char* tz : zones) {
        KCTimeZone zone = ZoneFor(tz);
        // 2024 and the turn of the year on both sides.
        for (std::time_t t = 1'703'980'800; t < 1'735'776'000; t += 3600) {
            std::tm fields{};
            localtime_r(&t, &fields);
            std::int64_t utcMs = static_cast<std::int64_t>(t) * 1000;
            // tm_gmtoff is seconds east of UTC with daylight-saving time included, so it is added,
            // unlike a bias.
            std::int64_t localMs = utcMs + static_cast<std::int64_t>(fields.tm_gmtoff) * 1000;
            // ASSERT ends the test at the first wrong hour instead of reporting thousands that
            // follow from one bad rule.
            ASSERT_EQ(zone.UtcToLocal(utcMs), localMs) << tz << " at " << t;
            ASSERT_EQ(zone.IsDaylightAt(utcMs), fields.tm_isdst > 0) << tz << " at " << t;
        }
    }
}

}  // namespace
