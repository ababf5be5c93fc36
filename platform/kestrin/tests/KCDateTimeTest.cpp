/*
 * Checks the date, time and date-time values against fixed tables of texts and raw numbers. Many
 * cases go both ways: a value is written as text and the text is read back to the same value, so
 * writer and reader are held to each other as well as to the table. Zones are handed in by the
 * tests, which keeps the expected texts independent of the machine's own zone. Two tests change
 * process-wide state, the clock and the local zone, and put it back before they end.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <limits>
#include <sstream>
#include <string>

#include "KCDateTime.h"
#include "KCTestZones.h"

namespace {

using kctest::CentralEurope;
using kctest::EasternAustralia;
using kctest::Utc;

constexpr LONG kLongMin = std::numeric_limits<LONG>::min();
constexpr LONG kLongMax = std::numeric_limits<LONG>::max();

std::string Utf8(const KCString& text) {
    return text.AsUTF8();
}

KCString Text(const char* utf8) {
    return KCString::FromUTF8(utf8);
}

// A function that returns a value can't use the ASSERT macros, so a refused date is reported as a
// failure and the test goes on with whatever FromCivil left in the result.
KCDateEx Date(std::int64_t year, int month, int day) {
    KCDateEx date;
    EXPECT_TRUE(KCDateEx::FromCivil(year, month, day, &date)) << year << "-" << month << "-" << day;
    return date;
}

// FromClock takes only times within one day, so tests that need a time such as 25:00:00 build it
// with KCTimeEx::FromRaw instead.
KCTimeEx Time(int hour, int minute, int second, int millisecond = 0) {
    KCTimeEx time;
    EXPECT_TRUE(KCTimeEx::FromClock(hour, minute, second, millisecond, &time));
    return time;
}

// AsString returns an error that is null on success and hands the text back through its first
// argument, so both are checked in one place here.
std::string InZone(const KCDateTime& value, const KCTimeZone& zone) {
    KCString text;
    EXPECT_TRUE(value.AsString(text, zone).IsNull());
    return Utf8(text);
}

std::string InZone(const KCDateTimeEx& value, const KCTimeZone& zone) {
    KCString text;
    EXPECT_TRUE(value.AsString(text, zone).IsNull());
    return Utf8(text);
}

TEST(KCDateValues, NullValuesAndTheirTests) {
    EXPECT_TRUE(KCDateEx().IsNull());
    // Null is the day number 0 itself and not a range: minimum is day 1 and counts as a date, and
    // so does the negative day -1.
    EXPECT_EQ(KCDateEx::null.Raw(), 0);
    EXPECT_FALSE(KCDateEx::minimum.IsNull());
    EXPECT_FALSE(KCDateEx::FromRaw(-1).IsNull());

    EXPECT_TRUE(KCTimeEx().IsNull());
    EXPECT_EQ(KCTimeEx::null.Raw(), KCTimeEx::NULL_TIME);
    EXPECT_TRUE(KCTimeEx::FromRaw(kLongMin).IsNull()) << "every value up to NULL_TIME is null";
    EXPECT_FALSE(KCTimeEx::minimum.IsNull());
    // 90,000,000 ms is 25 hours. Times differ from dates here: null covers the low end of the
    // range down to the smallest LONG, while values past midnight stay usable.
    EXPECT_FALSE(KCTimeEx::FromRaw(90'000'000).IsNull()) << "beyond the day, but not null";

    EXPECT_TRUE(KCDateTimeEx().IsNull());
    EXPECT_EQ(KCDateTimeEx(), KCDateTimeEx::null);
    // One half that isn't null is enough to make the pair count as a value; the pair is null when
    // both halves are.
    EXPECT_FALSE(KCDateTimeEx::FromUtc(KCDateEx::minimum, KCTimeEx::null).IsNull());
    EXPECT_FALSE(KCDateTimeEx::FromUtc(KCDateEx::null, KCTimeEx::minimum).IsNull());
    EXPECT_EQ(KCDateTimeEx(KCDateEx::null, KCTimeEx::null, CentralEurope()), KCDateTimeEx::null);
}

TEST(KCDateValues, DateTimeExHoldsTimeWordThenDateWord) {
    // The memcpy below depends on both of these facts: eight bytes fill the two words exactly, and
    // a trivially copyable type may be read through its bytes.
    static_assert(sizeof(KCDateTimeEx) == 8);
    static_assert(std::is_trivially_copyable_v<KCDateTimeEx>);
    std::int32_t words[2];
    std::memcpy(words, &KCDateTimeEx::null, sizeof words);
    EXPECT_EQ(words[0], KCTimeEx::NULL_TIME);
    EXPECT_EQ(words[1], 0);

    KCDateTimeEx value = KCDateTimeEx::FromUtc(KCDateEx::FromRaw(738900), KCTimeEx::FromRaw(1234));
    std::memcpy(words, &value, sizeof words);
    EXPECT_EQ(words[0], 1234);
    EXPECT_EQ(words[1], 738900);
}

TEST(KCDateValues, DatesAndTheirDayNumbers) {
    struct Case {
        std::int64_t year;
        int month;
        int day;
        LONG dayNumber;
        const char* text;
    };
    // Day 1 is 0001-01-01 and the count runs on without gaps. The rows can be checked against each
    // other: 2023-12-31 is 738885, and 15 days later 2024-01-15 is 738900.
    const Case cases[] = {
        {1, 1, 1, 1, "0001-01-01"},          {1970, 1, 1, 719163, "1970-01-01"},
        {2000, 2, 29, 730179, "2000-02-29"}, {2023, 12, 31, 738885, "2023-12-31"},
        {2024, 1, 15, 738900, "2024-01-15"}, {9999, 12, 31, 3652059, "9999-12-31"},
    };
    for (const Case& c : cases) {
        KCDateEx date = Date(c.year, c.month, c.day);
        EXPECT_EQ(date.Raw(), c.dayNumber) << c.text;
        EXPECT_EQ(Utf8(date.AsString()), c.text);
        bool ok = false;
        EXPECT_EQ(Text(c.text).AsKCDateEx(&ok), date) << c.text;
        EXPECT_TRUE(ok) << c.text;
    }
    EXPECT_EQ(Utf8(KCDateEx::minimum.AsString()), "0001-01-01");
    EXPECT_EQ(Utf8(KCDateEx::maximum.AsString()), "9999-12-31");
}

TEST(KCDateValues, LeapYearsAndMonthEnds) {
    struct Case {
        std::int64_t year;
        int month;
        int day;
        bool valid;
    };
    // Century years are leap years only when 400 divides them, so 2000 and 2400 have a 29 February
    // while 1900 and 2100 don't. Month 13, month 0 and day 0 must be refused and not carried over
    // into a neighbouring month or year.
    const Case cases[] = {
        {2024, 2, 29, true},  {2023, 2, 29, false}, {1900, 2, 29, false}, {2000, 2, 29, true},
        {2400, 2, 29, true},  {2100, 2, 29, false}, {2024, 4, 31, false}, {2024, 12, 31, true},
        {2024, 13, 1, false}, {2024, 0, 10, false}, {2024, 1, 0, false},
    };
    for (const Case& c : cases) {
        // Starting from a date that isn't null shows that a refused FromCivil resets the result to
        // null; a call that left it untouched would still hold day 42.
        KCDateEx date = KCDateEx::FromRaw(42);
        EXPECT_EQ(KCDateEx::FromCivil(c.year, c.month, c.day, &date), c.valid)
            << c.year << "-" << c.month << "-" << c.day;
        EXPECT_EQ(date.IsNull(), !c.valid);
    }
    // Consecutive day numbers across February's end and the year's end.
    EXPECT_EQ(Date(1900, 3, 1).Raw() - Date(1900, 2, 28).Raw(), 1);
    // The difference is 2 because 29 February 2000 lies between the two days; in 1900 the same
    // step is 1.
    EXPECT_EQ(Date(2000, 3, 1).Raw() - Date(2000, 2, 28).Raw(), 2);
    EXPECT_EQ(Date(2025, 1, 1).Raw() - Date(2024, 12, 31).Raw(), 1);
    EXPECT_EQ(Date(2025, 1, 1).Raw() - Date(2024, 1, 1).Raw(), 366);
}

TEST(KCDateValues, EveryDayNumberReadsBackFromItsText) {
    // The list goes past both ends of the calendar on purpose: 3652060 is the day after
    // 9999-12-31, and the LONG limits lie far outside it. Each number must still survive the trip
    // through its text.
    const LONG dayNumbers[] = {0,  1,       2,        719163,   3652059,   3652060,
                               -1, -719162, kLongMax, kLongMin, 1000000000};
    for (LONG dayNumber : dayNumbers) {
        KCDateEx date = KCDateEx::FromRaw(dayNumber);
        KCString text = date.AsString();
        bool ok = false;
        EXPECT_EQ(text.AsKCDateEx(&ok), date) << dayNumber << " as " << Utf8(text);
        EXPECT_TRUE(ok) << Utf8(text);
    }
    // Counting back from day 1, 0001-01-01, day 0 would be 0000-12-31 and day -1 is 0000-12-30.
    // Day 0 is the null date, so it is written as the empty text and not as a date.
    EXPECT_EQ(Utf8(KCDateEx::FromRaw(-1).AsString()), "0000-12-30");
    EXPECT_EQ(Utf8(KCDateEx::null.AsString()), "");
}

TEST(KCDateValues, MalformedDatesAreRefused) {
    // The year needs four digits and nothing may follow the day. 0000-12-31 is refused although
    // its neighbour 0000-12-30 can be read, because it would be day 0, which means null.
    const char* texts[] = {
        "2024-13-01", "2024-02-30",  "2023-02-29", "24-01-01", "2024/01/01", "2024-01-01 10:00:00",
        "abc",        "2024-01-01x", "0000-12-31", "12:00:00", "2024-01-",   "-",
        "2024-1-1-1"};
    for (const char* text : texts) {
        // The flag starts out opposite to the expected answer, so a reader that forgot to set it
        // would be caught.
        bool ok = true;
        KCDateEx date = Text(text).AsKCDateEx(&ok);
        EXPECT_FALSE(ok) << text;
        EXPECT_TRUE(date.IsNull()) << text;
    }
    bool ok = false;
    // Blanks and tabs around the date are skipped, and month and day may have a single digit.
    EXPECT_EQ(Text(" \t2024-1-5 ").AsKCDateEx(&ok), Date(2024, 1, 5));
    EXPECT_TRUE(ok);
    EXPECT_TRUE(Text("  ").AsKCDateEx(&ok).IsNull());
    EXPECT_TRUE(ok) << "the empty text is the null date";
}

TEST(KCTimeValues, TextsOfTimes) {
    struct Case {
        LONG milliseconds;
        const char* text;
    };
    // The hours aren't wrapped at 24, and the fraction is written only when it isn't zero. For
    // example, 3,723,004 is 3,600,000 + 120,000 + 3,000 + 4, one hour, two minutes, three seconds
    // and 4 ms.
    const Case cases[] = {
        {0, "00:00:00"},          {3'723'004, "01:02:03.004"},
        {45'296'000, "12:34:56"}, {86'399'999, "23:59:59.999"},
        {90'000'000, "25:00:00"}, {kLongMax, "596:31:23.647"},
    };
    for (const Case& c : cases) {
        KCTimeEx time = KCTimeEx::FromRaw(c.milliseconds);
        EXPECT_EQ(Utf8(time.AsString()), c.text);
        bool ok = false;
        EXPECT_EQ(Text(c.text).AsKCTimeEx(&ok), time) << c.text;
        EXPECT_TRUE(ok) << c.text;
    }
    EXPECT_EQ(Utf8(KCTimeEx::null.AsString()), "");
    EXPECT_EQ(Time(23, 59, 59, 999), KCTimeEx::maximum);
}

TEST(KCTimeValues, FractionsAndMalformedTimes) {
    bool ok = false;
    // The digits after the point are a decimal fraction and not a count of milliseconds: .4 is 400
    // ms and .45 is 450 ms.
    EXPECT_EQ(Text("1:02:03.4").AsKCTimeEx(&ok).Raw(), 3'723'400);
    EXPECT_TRUE(ok);
    EXPECT_EQ(Text("1:02:03.45").AsKCTimeEx(&ok).Raw(), 3'723'450);
    EXPECT_TRUE(ok);

    // 24:60:00 fails for its minutes, not its hours, since 25:00:00 can be read. 597:00:00 fails
    // because 597 * 3,600,000 = 2,149,200,000 is more than a LONG holds. Minutes need two digits,
    // and a fraction has one to three.
    const char* texts[] = {"24:60:00",   "12:5:00",   "12:00",      "12:00:00.1234", "-01:00:00",
                           "1000:00:00", "597:00:00", "12:00:00 Z", "12h",           "12:00:00."};
    for (const char* text : texts) {
        ok = true;
        KCTimeEx time = Text(text).AsKCTimeEx(&ok);
        EXPECT_FALSE(ok) << text;
        EXPECT_TRUE(time.IsNull()) << text;
    }
    KCTimeEx time;
    // FromClock is stricter than the text reader: hour 24 is refused here, while the text 25:00:00
    // is a valid time.
    EXPECT_FALSE(KCTimeEx::FromClock(24, 0, 0, 0, &time));
    EXPECT_FALSE(KCTimeEx::FromClock(0, 0, 0, 1000, &time));
    EXPECT_TRUE(time.IsNull());
}

TEST(KCDateTimeValues, TextsInUtcAcrossTheWholeRange) {
    struct Case {
        LONG seconds;
        const char* text;
    };
    // Seconds before 1970 must round down to the earlier day: a division that rounds toward zero
    // would place -1 on 1970-01-01 instead of 1969-12-31.
    const Case cases[] = {
        {0, "1970-01-01 00:00:00"},           {-1, "1969-12-31 23:59:59"},
        {951'782'400, "2000-02-29 00:00:00"}, {2'147'397'247, "2038-01-18 03:14:07"},
        {kLongMax, "2038-01-19 03:14:07"},    {kLongMin, "1901-12-13 20:45:52"},
    };
    for (const Case& c : cases) {
        KCDateTime value(c.seconds);
        EXPECT_EQ(InZone(value, Utc()), c.text);
        KCDateTime read;
        EXPECT_TRUE(read.FromString(Text(c.text), Utc()).IsNull()) << c.text;
        EXPECT_EQ(read, value) << c.text;
    }
    // maximum lies one day short of the largest LONG, but it isn't a limit on reading or writing:
    // the table above also takes kLongMax itself both ways.
    EXPECT_EQ(KCDateTime::maximum.Raw(), kLongMax - 86'400);
}

TEST(KCDateTimeValues, TextsInAZoneWithDaylightSavingTime) {
    struct Case {
        LONG utcSeconds;
        const char* local;
    };
    // Only moments whose texts lead back to them belong in this table. The second 02:30 of 27
    // October would read back 3600 seconds early, so it is checked by itself after the loop.
    const Case cases[] = {
        {1'705'320'000, "2024-01-15 13:00:00"},  // winter: UTC+1
        {1'721'044'800, "2024-07-15 14:00:00"},  // summer: UTC+2
        {1'711'846'799, "2024-03-31 01:59:59"},  // last second before the change
        {1'711'846'800, "2024-03-31 03:00:00"},  // 02:00 is skipped
        {1'729'990'799, "2024-10-27 02:59:59"},  // last second of summer time
        {1'729'989'000, "2024-10-27 02:30:00"},  // first 02:30, still summer time
    };
    for (const Case& c : cases) {
        KCDateTime value(c.utcSeconds);
        EXPECT_EQ(InZone(value, CentralEurope()), c.local);
        KCDateTime read;
        EXPECT_TRUE(read.FromString(Text(c.local), CentralEurope()).IsNull()) << c.local;
        EXPECT_EQ(read, value) << c.local;
    }
    // The hour after summer time ends happens twice; its texts read as the
    // first, summer-time occurrence.
    EXPECT_EQ(InZone(KCDateTime(1'729'992'600), CentralEurope()), "2024-10-27 02:30:00");
    // A wall-clock time skipped in spring reads as standard time.
    KCDateTime skipped;
    EXPECT_TRUE(skipped.FromString(Text("2024-03-31 02:30:00"), CentralEurope()).IsNull());
    // Taken as UTC+1, 02:30 is 01:30 UTC. The change happens at 01:00 UTC, which is 1,711,846,800,
    // so the result lies 1800 seconds after it.
    EXPECT_EQ(skipped.Raw(), 1'711'846'800 + 1800);
}

TEST(KCDateTimeValues, SouthernZoneKeepsSummerTimeOverTheNewYear) {
    // Both moments are midnight UTC, so the offsets can be read off directly: 11 hours in January
    // and 10 in July. Here summer time starts late in one year and ends early in the next, so a
    // rule that expects its start before its end within a year would fail.
    EXPECT_EQ(InZone(KCDateTime(1'705'276'800), EasternAustralia()), "2024-01-15 11:00:00");
    EXPECT_EQ(InZone(KCDateTime(1'721'001'600), EasternAustralia()), "2024-07-15 10:00:00");
}

TEST(KCDateTimeValues, ReadingVariants) {
    KCDateTime value;
    // The Z wins over the zone passed in: 12:00 UTC and 13:00 in Central Europe are the same
    // moment, as the next reading shows.
    EXPECT_TRUE(value.FromString(Text("2024-01-15 12:00:00 Z"), CentralEurope()).IsNull());
    EXPECT_EQ(value.Raw(), 1'705'320'000) << "a trailing Z reads the text as UTC";
    EXPECT_TRUE(value.FromString(Text("2024-01-15T13:00:00"), CentralEurope()).IsNull());
    EXPECT_EQ(value.Raw(), 1'705'320'000);
    EXPECT_TRUE(value.FromString(Text("2024-01-15"), Utc()).IsNull());
    EXPECT_EQ(value.Raw(), 1'705'276'800) << "a date alone is its midnight";
    EXPECT_TRUE(value.FromString(Text("2024-01-15 00:00:00.999"), Utc()).IsNull());
    EXPECT_EQ(value.Raw(), 1'705'276'800) << "milliseconds are dropped";
}

TEST(KCDateTimeValues, RefusedTextsLeaveTheValueAlone) {
    struct Case {
        const char* text;
        KCErrorID error;
    };
    // Malformed texts and well-formed ones outside the 32-bit range give different errors.
    // 1901-12-13 20:45:51 is just one second before the smallest LONG. The empty text is an error
    // here, and a Z is accepted only after a time.
    const Case cases[] = {
        {"2024-01-15 24:00:00", kcErrBadDateTimeText},
        {"2024-01-15 12:00", kcErrBadDateTimeText},
        {"", kcErrBadDateTimeText},
        {"12:00:00", kcErrBadDateTimeText},
        {"2024-01-15Z", kcErrBadDateTimeText},
        {"2024-01-15 12:00:00 Z Z", kcErrBadDateTimeText},
        {"2040-01-01 00:00:00", kcErrDateTimeOutOfRange},
        {"1901-12-13 20:45:51", kcErrDateTimeOutOfRange},
    };
    for (const Case& c : cases) {
        // 12345 is an arbitrary mark that shows whether a refused reading wrote to the value.
        KCDateTime value(12345);
        EXPECT_EQ(value.FromString(Text(c.text), Utc()), c.error) << c.text;
        EXPECT_EQ(value.Raw(), 12345) << c.text;
    }
}

TEST(KCDateTimeValues, CallerFormats) {
    KCDateTime value;
    EXPECT_TRUE(value.FromString(Text("2024-03-05"), u"%Y-%m-%d", Utc()).IsNull());
    EXPECT_EQ(value.Raw(), 1'709'596'800);

    KCString text;
    EXPECT_TRUE(value.AsString(text, u"%d.%m.%Y %H:%M:%S %%", Utc()).IsNull());
    EXPECT_EQ(Utf8(text), "05.03.2024 00:00:00 %");
    EXPECT_TRUE(value.AsString(text, u"%Y-%m-%d", CentralEurope()).IsNull());
    EXPECT_EQ(Utf8(text), "2024-03-05");
    // An unknown directive gives an error, but the text is still filled in, with the directive
    // copied as it stands.
    EXPECT_EQ(value.AsString(text, u"%Y %Q", Utc()), kcErrBadDateTimeFormat);
    EXPECT_EQ(Utf8(text), "2024 %Q");

    // The text has to match the format to its end: too short, too long, in another order or naming
    // a day that doesn't exist are all the same error, and the value keeps its earlier reading.
    const char* refused[] = {"2024-3", "2024-03-05 extra", "05.03.2024", "2024-02-30"};
    for (const char* bad : refused) {
        EXPECT_EQ(value.FromString(Text(bad), u"%Y-%m-%d", Utc()), kcErrBadDateTimeText) << bad;
    }
    EXPECT_EQ(value.Raw(), 1'709'596'800);

    EXPECT_EQ(KCDateTime(u"2024-03-05", u"%Y-%m-%d", Utc()).Raw(), 1'709'596'800);
    // The constructor has no result through which to return an error, so it throws where
    // FromString would return one.
    EXPECT_THROW(KCDateTime(u"March 5th", u"%Y-%m-%d", Utc()), KCDateException);

    // A date knows only its own directives, so %H is copied unchanged instead of being written as
    // hour 00.
    EXPECT_EQ(Utf8(Date(2024, 3, 5).AsString(u"%d/%m/%Y %H")), "05/03/2024 %H");
    EXPECT_EQ(Utf8(Time(7, 8, 9).AsString(u"%H:%M:%S")), "07:08:09");
}

TEST(KCDateTimeValues, NowFollowsTheTestClock) {
    KCDateTime::SetClockForTesting([] { return std::int64_t{1'705'320'000}; });
    EXPECT_EQ(KCDateTime::Now().Raw(), 1'705'320'000);
    // 2^40 seconds doesn't fit into 32 bits. The clock is held at the largest LONG, not at
    // KCDateTime::maximum, and must not wrap round to a negative moment.
    KCDateTime::SetClockForTesting([] { return std::int64_t{1} << 40; });
    EXPECT_EQ(KCDateTime::Now().Raw(), kLongMax) << "held at the end of the 32-bit range";
    // The replaced clock is shared by the whole process; nullptr brings the real one back. The
    // check after it needs a machine clock later than 15 January 2024, 12:00 UTC.
    KCDateTime::SetClockForTesting(nullptr);
    EXPECT_GT(KCDateTime::Now().Raw(), 1'705'320'000);
}

TEST(KCDateTimeValues, OutputOperatorWritesInTheLocalZone) {
    // The output operator takes no zone and uses this process-wide one, so the old zone is kept
    // and put back for the tests that run later.
    KCTimeZone saved = KCDateTime::localTimeZone;
    KCDateTime::localTimeZone = CentralEurope();
    std::ostringstream out;
    out << KCDateTime(1'705'320'000);
    KCDateTime::localTimeZone = saved;
    EXPECT_EQ(out.str(), "2024-01-15 13:00:00");
}

TEST(KCDateTimeExValues, WallClockOfAZoneIsHeldAsUtc) {
    struct Case {
        KCDateEx localDate;
        KCTimeEx localTime;
        KCDateEx utcDate;
        KCTimeEx utcTime;
    };
    // The zone shift moves whole hours here and leaves the 250 ms alone. When it crosses midnight
    // the date has to follow: 00:30 on 1 January less one hour is 23:30 on 31 December of the year
    // before.
    const Case cases[] = {
        {Date(2024, 1, 15), Time(13, 0, 0, 250), Date(2024, 1, 15), Time(12, 0, 0, 250)},
        {Date(2024, 7, 15), Time(14, 0, 0), Date(2024, 7, 15), Time(12, 0, 0)},
        // Across the day and the year.
        {Date(2024, 1, 1), Time(0, 30, 0), Date(2023, 12, 31), Time(23, 30, 0)},
        {Date(2024, 3, 1), Time(0, 0, 0), Date(2024, 2, 29), Time(23, 0, 0)},
    };
    for (const Case& c : cases) {
        KCDateTimeEx value(c.localDate, c.localTime, CentralEurope());
        EXPECT_EQ(value.UtcDate(), c.utcDate) << Utf8(c.localDate.AsString());
        EXPECT_EQ(value.UtcTime(), c.utcTime) << Utf8(c.localTime.AsString());
        std::string local = Utf8(c.localDate.AsString()) + " " + Utf8(c.localTime.AsString());
        EXPECT_EQ(InZone(value, CentralEurope()), local);
        KCDateTimeEx read;
        EXPECT_TRUE(read.FromString(Text(local.c_str()), CentralEurope()).IsNull()) << local;
        EXPECT_EQ(read, value) << local;
    }
}

TEST(KCDateTimeExValues, PartialValuesKeepTheirHalves) {
    struct Case {
        KCDateTimeEx value;
        const char* text;
    };
    // A zone is applied only when there is a date and a time within the day. The last row
    // therefore keeps 25:00:00 as it is, though Central Europe is an hour ahead of UTC, and a lone
    // date or time isn't shifted either.
    const Case cases[] = {
        {KCDateTimeEx::null, ""},
        {KCDateTimeEx::FromUtc(Date(2024, 1, 15), KCTimeEx::null), "2024-01-15"},
        {KCDateTimeEx::FromUtc(KCDateEx::null, Time(12, 0, 0, 500)), "12:00:00.500"},
        {KCDateTimeEx::FromUtc(Date(2024, 1, 15), KCTimeEx::FromRaw(90'000'000)),
         "2024-01-15 25:00:00"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(InZone(c.value, CentralEurope()), c.text);
        // Starting from another value matters for the empty text: it is accepted here, unlike in
        // KCDateTime, and has to overwrite both halves with null.
        KCDateTimeEx read = KCDateTimeEx::FromUtc(Date(2000, 1, 1), Time(1, 1, 1));
        EXPECT_TRUE(read.FromString(Text(c.text), CentralEurope()).IsNull()) << c.text;
        EXPECT_EQ(read, c.value) << c.text;
        EXPECT_EQ(KCDateTimeEx(c.value.UtcDate(), c.value.UtcTime(), CentralEurope()), c.value)
            << "no zone is applied to " << c.text;
    }
}

TEST(KCDateTimeExValues, RefusedTextsLeaveTheValueAlone) {
    // Z is the one zone mark these tests accept; an offset such as +01 makes the whole text
    // invalid.
    const char* texts[] = {"2024-02-30 10:00:00", "tomorrow", "2024-01-15 10:00", "0000-12-31",
                           "2024-01-15 10:00:00 +01"};
    for (const char* text : texts) {
        KCDateTimeEx value = KCDateTimeEx::FromUtc(Date(2000, 1, 1), Time(1, 1, 1));
        KCDateTimeEx before = value;
        EXPECT_FALSE(value.FromString(Text(text), CentralEurope()).IsNull()) << text;
        EXPECT_EQ(value, before) << text;
    }
    KCDateTimeEx value;
    EXPECT_TRUE(value.FromString(Text("2024-01-15 12:00:00.001 Z"), CentralEurope()).IsNull());
    EXPECT_EQ(value, KCDateTimeEx::FromUtc(Date(2024, 1, 15), Time(12, 0, 0, 1)));
}

TEST(KCDateTimeExValues, ConversionsWithTheThirtyTwoBitDateTime) {
    KCDateTimeEx value;
    value.FromKCDateTime(KCDateTime(1'705'320'000), false);
    EXPECT_EQ(value, KCDateTimeEx::FromUtc(Date(2024, 1, 15), Time(12, 0, 0)));
    EXPECT_EQ(value.AsKCDateTime(CentralEurope()).Raw(), 1'705'320'000);

    value.FromKCDateTime(KCDateTime(-1), false);
    EXPECT_EQ(value, KCDateTimeEx::FromUtc(Date(1969, 12, 31), Time(23, 59, 59)));
    EXPECT_EQ(value.AsKCDateTime(Utc()).Raw(), -1);

    // KCDateTime::minimum is 1970-01-01 00:00:00 and can also stand for null. The second argument
    // decides: false takes it as that moment, true as null. In the other direction a null value
    // becomes minimum.
    value.FromKCDateTime(KCDateTime::minimum, false);
    EXPECT_EQ(value, KCDateTimeEx::FromUtc(Date(1970, 1, 1), Time(0, 0, 0)));
    value.FromKCDateTime(KCDateTime::minimum, true);
    EXPECT_TRUE(value.IsNull());
    EXPECT_EQ(value.AsKCDateTime(Utc()), KCDateTime::minimum);

    // A date alone is the start of that day in the zone given.
    KCDateTimeEx dateOnly = KCDateTimeEx::FromUtc(Date(2024, 1, 15), KCTimeEx::null);
    // Midnight in Central Europe is 23:00 UTC of the day before, hence the 3600 seconds less than
    // midnight UTC.
    EXPECT_EQ(dateOnly.AsKCDateTime(CentralEurope()).Raw(), 1'705'276'800 - 3600);
    // Moments beyond the 32-bit range are held at its ends.
    KCDateTimeEx far = KCDateTimeEx::FromUtc(KCDateEx::maximum, Time(0, 0, 0));
    EXPECT_EQ(far.AsKCDateTime(Utc()).Raw(), kLongMax);
    KCDateTimeEx early = KCDateTimeEx::FromUtc(KCDateEx::minimum, Time(0, 0, 0));
    EXPECT_EQ(early.AsKCDateTime(Utc()).Raw(), kLongMin);
}

TEST(KCDateTimeExValues, ZoneOfLiteralsIsUtc) {
    // Despite its name this zone behaves as UTC, and it is a different member from
    // KCDateTime::localTimeZone: noon in July goes in and comes out unshifted.
    KCDateTimeEx value(Date(2024, 7, 15), Time(12, 0, 0), KCDateTimeEx::localTimeZone_);
    EXPECT_EQ(InZone(value, KCDateTimeEx::localTimeZone_), "2024-07-15 12:00:00");
    EXPECT_EQ(value.UtcTime(), Time(12, 0, 0));
}

}  // namespace
