/*
 * Checks durations made of a 32-bit amount and a unit: their packed 64-bit form, their short and
 * long texts, and conversion from one unit to another. Packed values and texts are read back and
 * compared with the duration they came from. Results too large for their type are expected at the
 * end of the range and not wrapped round.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <limits>
#include <string>

#include "KCDurationEx.h"

namespace {

using Unit = KCDurationEx::Unit;

constexpr LONG kAmountMin = std::numeric_limits<LONG>::min();
constexpr LONG kAmountMax = std::numeric_limits<LONG>::max();

TEST(KCDurationExValues, DefaultAndRawForms) {
    EXPECT_EQ(KCDurationEx(), KCDurationEx(0, KCDurationEx::SECOND));

    KCDurationEx ninety(90, KCDurationEx::SECOND);
    // The amount fills the upper 32 bits and the unit the lower ones, where SECOND is 6. The unit
    // comes first in memory because a little-endian machine stores the lower half first.
    EXPECT_EQ(ninety.Raw(), (std::uint64_t{90} << 32) | 6);
    std::int32_t words[2];
    static_assert(sizeof(KCDurationEx) == sizeof words);
    std::memcpy(words, &ninety, sizeof words);
    EXPECT_EQ(words[0], 6) << "the unit is the first word";
    EXPECT_EQ(words[1], 90) << "the amount is the second word";

    KCDurationEx read;
    // A negative amount shows that the upper half is read back as a signed number.
    ASSERT_TRUE(KCDurationEx::FromRaw(KCDurationEx(-3, KCDurationEx::YEAR).Raw(), &read));
    EXPECT_EQ(read, KCDurationEx(-3, KCDurationEx::YEAR));

    // None of these lower halves is a known unit, even where the amount, such as 5, is fine.
    // FromRaw must refuse them and leave the result as it was.
    const std::uint64_t foreign[] = {8, 0xFFFFFFFF, (std::uint64_t{5} << 32) | 0x80000000u};
    for (std::uint64_t raw : foreign) {
        KCDurationEx untouched(7, KCDurationEx::DAY);
        EXPECT_FALSE(KCDurationEx::FromRaw(raw, &untouched)) << raw;
        EXPECT_EQ(untouched, KCDurationEx(7, KCDurationEx::DAY));
    }
}

TEST(KCDurationExValues, TextsReadBack) {
    struct Case {
        LONG amount;
        Unit unit;
        const char* shortText;
        const char* longText;
    };
    // The long form is singular for 1 and -1 and plural for 0. The LONG limits show that the
    // smallest amount, which has no positive counterpart, can still be written and read.
    const Case cases[] = {
        {90, KCDurationEx::SECOND, "90 s", "90 seconds"},
        {1, KCDurationEx::HOUR, "1 h", "1 hour"},
        {-1, KCDurationEx::MINUTE, "-1 min", "-1 minute"},
        {250, KCDurationEx::MILLISECOND, "250 ms", "250 milliseconds"},
        {2, KCDurationEx::MONTH, "2 mo", "2 months"},
        {0, KCDurationEx::WEEK, "0 w", "0 weeks"},
        {3, KCDurationEx::DAY, "3 d", "3 days"},
        {kAmountMin, KCDurationEx::YEAR, "-2147483648 y", "-2147483648 years"},
        {kAmountMax, KCDurationEx::SECOND, "2147483647 s", "2147483647 seconds"},
    };
    for (const Case& c : cases) {
        KCDurationEx duration(c.amount, c.unit);
        EXPECT_EQ(duration.AsString(false).AsUTF8(), c.shortText);
        EXPECT_EQ(duration.AsString(true).AsUTF8(), c.longText);
        for (const char* text : {c.shortText, c.longText}) {
            bool ok = false;
            EXPECT_EQ(KCString::FromUTF8(text).AsKCDurationEx(&ok), duration) << text;
            EXPECT_TRUE(ok) << text;
        }
    }
}

TEST(KCDurationExValues, ReadingVariantsAndRefusals) {
    struct Case {
        const char* text;
        bool ok;
        KCDurationEx duration;
    };
    // A bare number means seconds, and unit names are read without regard to case. 2147483648 is
    // one more than the largest LONG and is refused, not cut down to fit. A refused text gives the
    // default duration of 0 seconds.
    const Case cases[] = {
        {"90", true, KCDurationEx(90, KCDurationEx::SECOND)},
        {"90s", true, KCDurationEx(90, KCDurationEx::SECOND)},
        {" 3 Days ", true, KCDurationEx(3, KCDurationEx::DAY)},
        {"5 SECONDS", true, KCDurationEx(5, KCDurationEx::SECOND)},
        {"1 Min", true, KCDurationEx(1, KCDurationEx::MINUTE)},
        {"", false, KCDurationEx()},
        {"s", false, KCDurationEx()},
        {"1.5 h", false, KCDurationEx()},
        {"2147483648 s", false, KCDurationEx()},
        {"99999999999 s", false, KCDurationEx()},
        {"5 fortnights", false, KCDurationEx()},
        {"5 s extra", false, KCDurationEx()},
        {"--5 s", false, KCDurationEx()},
        {"+5 s", false, KCDurationEx()},
    };
    for (const Case& c : cases) {
        // The flag starts as the wrong answer, so each reading has to set it, on success and on
        // failure.
        bool ok = !c.ok;
        EXPECT_EQ(KCString::FromUTF8(c.text).AsKCDurationEx(&ok), c.duration) << c.text;
        EXPECT_EQ(ok, c.ok) << c.text;
    }
    bool ok = false;
    EXPECT_EQ(KCDurationEx::FromString(u"15", KCDurationEx::MINUTE, &ok),
              KCDurationEx(15, KCDurationEx::MINUTE))
        << "a bare number takes the reader's unit";
    EXPECT_TRUE(ok);
}

TEST(KCDurationExValues, ConversionBetweenUnits) {
    struct Case {
        KCDurationEx from;
        Unit to;
        bool round;
        LONG amount;
    };
    // 90 s is 1.5 minutes: rounding takes the half away from zero, to 2 or -2, and without
    // rounding the fraction is dropped, giving 1 or -1. A month counts as 30 days and a year as
    // 365. Amounts that don't fit stop at the LONG limit of their own sign.
    const Case cases[] = {
        {KCDurationEx(90, KCDurationEx::SECOND), KCDurationEx::MINUTE, true, 2},
        {KCDurationEx(90, KCDurationEx::SECOND), KCDurationEx::MINUTE, false, 1},
        {KCDurationEx(-90, KCDurationEx::SECOND), KCDurationEx::MINUTE, true, -2},
        {KCDurationEx(-90, KCDurationEx::SECOND), KCDurationEx::MINUTE, false, -1},
        {KCDurationEx(89, KCDurationEx::SECOND), KCDurationEx::MINUTE, true, 1},
        {KCDurationEx(29'999, KCDurationEx::MILLISECOND), KCDurationEx::MINUTE, true, 0},
        {KCDurationEx(1, KCDurationEx::DAY), KCDurationEx::SECOND, true, 86'400},
        {KCDurationEx(1, KCDurationEx::YEAR), KCDurationEx::DAY, true, 365},
        {KCDurationEx(1, KCDurationEx::MONTH), KCDurationEx::DAY, true, 30},
        {KCDurationEx(2, KCDurationEx::WEEK), KCDurationEx::HOUR, false, 336},
        {KCDurationEx(kAmountMax, KCDurationEx::YEAR), KCDurationEx::MILLISECOND, true, kAmountMax},
        {KCDurationEx(kAmountMin, KCDurationEx::YEAR), KCDurationEx::MILLISECOND, true, kAmountMin},
        {KCDurationEx(kAmountMax, KCDurationEx::SECOND), KCDurationEx::YEAR, true, 68},
    };
    for (const Case& c : cases) {
        KCDurationEx converted = c.from.ConvertTo(c.to, c.round);
        EXPECT_EQ(converted, KCDurationEx(c.amount, c.to)) << c.from.AsString(false).AsUTF8();
    }
    // Milliseconds are returned in 64 bits, but even these are too few for the largest number of
    // years: about 2.1e9 * 3.15e10 ms exceeds 9.2e18, so the result stops at the maximum.
    EXPECT_EQ(KCDurationEx(90, KCDurationEx::SECOND).AsMilliSeconds(), 90'000);
    EXPECT_EQ(KCDurationEx(-2, KCDurationEx::WEEK).AsMilliSeconds(), -1'209'600'000);
    EXPECT_EQ(KCDurationEx(kAmountMax, KCDurationEx::YEAR).AsMilliSeconds(),
              std::numeric_limits<std::int64_t>::max());
}

}  // namespace
