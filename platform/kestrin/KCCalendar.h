// KCCalendar: the proleptic Gregorian calendar under the core library's
// dates, times and zones, and their text forms.  Internal to the core
// library.
//
// Moments are counted in milliseconds since 1970-01-01 00:00 in 64 bits, on
// whatever clock the caller means (UTC, or a zone's wall clock); days are
// counted from 1970-01-01.  Every function is total: any 32-bit field value
// of the types above maps to a moment and back without overflow.
#ifndef PLATFORM_KESTRIN_KCCALENDAR_H_
#define PLATFORM_KESTRIN_KCCALENDAR_H_

#include <cstdint>
#include <string_view>

#include "KCString.h"

namespace kccalendar {

inline constexpr std::int64_t kMsPerSecond = 1000;
inline constexpr std::int64_t kMsPerMinute = 60 * kMsPerSecond;
inline constexpr std::int64_t kMsPerHour = 60 * kMsPerMinute;
inline constexpr std::int64_t kMsPerDay = 24 * kMsPerHour;

// Division and remainder rounding towards minus infinity, so that moments
// before 1970 fall into the right day.
std::int64_t FloorDiv(std::int64_t value, std::int64_t divisor);
std::int64_t FloorMod(std::int64_t value, std::int64_t divisor);

struct CivilDate {
    std::int64_t year;
    int month;  // 1 to 12
    int day;    // 1 to 31
};

// Days since 1970-01-01 of a date; the month must be 1 to 12, the day may
// run past the month's end (it counts on).
std::int64_t DaysFromCivil(std::int64_t year, int month, int day);
CivilDate CivilFromDays(std::int64_t days);
int DaysInMonth(std::int64_t year, int month);
// 0 for Sunday to 6 for Saturday.
int Weekday(std::int64_t days);

// The calendar fields of a date, a time of day, or both.  A time may run
// past 23:59:59.999 when it comes from a value beyond the day.
struct Fields {
    bool hasDate = false;
    bool hasTime = false;
    std::int64_t year = 1970;
    int month = 1;
    int day = 1;
    std::int64_t hour = 0;
    int minute = 0;
    int second = 0;
    int millisecond = 0;

    static Fields OfDays(std::int64_t days);
    static Fields OfTime(std::int64_t msOfDay);
    static Fields OfMoment(std::int64_t ms);

    // False when month, day, minute, second or millisecond lie outside
    // their ranges, or the hour is 24 or more.
    bool IsValidDate() const;
    bool IsValidTime() const;

    std::int64_t Days() const { return DaysFromCivil(year, month, day); }
    std::int64_t MsOfDay() const;
    std::int64_t Moment() const { return Days() * kMsPerDay + MsOfDay(); }
};

// The default text form: the date as "YYYY-MM-DD" (at least four year
// digits, a minus sign before years up to 0), the time as "HH:MM:SS" with
// ".mmm" when the milliseconds are not 0, both joined by one space.
KCString FormatDefault(const Fields& fields);

// Reads a default form: a date, a time, or a date and a time separated by a
// space or "T", with blanks around the whole; a "Z" at the end (after an
// optional blank) marks a date and time in UTC.  Month, day, minute and
// second are range-checked, the hour is not.
bool ParseDefault(std::u16string_view text, Fields* fields, bool* utcMarked);

// A caller's format: %Y year, %m month, %d day, %H hour, %M minute,
// %S second, %% a percent sign; any other character stands for itself.
// Formatting copies a specifier that it does not know, or whose part the
// fields lack, as written and gives false; the text is complete either way.
bool FormatWith(const Fields& fields, std::u16string_view format, KCString* text);
// Reading with a format: the fields the format does not name keep their
// values.  False when the text does not follow the format to its end.
bool ParseWith(std::u16string_view text, std::u16string_view format, Fields* fields);

}  // namespace kccalendar

#endif  // PLATFORM_KESTRIN_KCCALENDAR_H_
