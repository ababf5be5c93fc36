// The core library's dates and times.
//
//   KCDateEx      a calendar date: a 32-bit day number, day 1 being
//                 0001-01-01 of the proleptic Gregorian calendar; 0 is the
//                 null date.  Text "YYYY-MM-DD".
//   KCTimeEx      a time of day: signed 32-bit milliseconds since midnight;
//                 every value up to NULL_TIME (-1), that is every negative
//                 value, is null.  Text "HH:MM:SS", or "HH:MM:SS.mmm" when
//                 the milliseconds are not 0.
//   KCDateTime    a moment: signed 32-bit seconds since 1970-01-01 00:00
//                 UTC.  It has no null value of its own; the system takes
//                 `minimum` for one.  Text "YYYY-MM-DD HH:MM:SS" in a zone.
//   KCDateTimeEx  a moment to the millisecond: a KCDateEx and a KCTimeEx
//                 that together name a UTC date and time.  Null when both
//                 halves are null.  Text "YYYY-MM-DD HH:MM:SS[.mmm]" in a
//                 zone.
//
// Every 32-bit value of these types is accepted: a value from the wire that
// is out of the ordinary range (a date in year 0, a time of 25:00:00) still
// has a text, and that text reads back as the same value.  Texts are read
// with blanks around them allowed; the empty text reads as the null date,
// time or date-time.
//
// A date-time-ex whose halves are not both valid (one of them null, or a
// time beyond the day) is not a moment: its halves are kept and written as
// they are, with no zone applied, and read back the same way ("YYYY-MM-DD"
// alone is a date with a null time).
//
// On the wire a KCDateEx, KCTimeEx and KCDateTime travel as their 32-bit
// value (Raw); a KCDateTimeEx as its date half then its time half, 4 bytes
// each.  In memory a KCDateTimeEx is its time half then its date half, so
// that its 64 bits, read as one little-endian number, have the time in the
// low word.
#ifndef PLATFORM_KESTRIN_KCDATETIME_H_
#define PLATFORM_KESTRIN_KCDATETIME_H_

#include <compare>
#include <cstdint>
#include <iosfwd>
#include <stdexcept>
#include <string_view>

#include "KCErrorID.h"
#include "KCString.h"
#include "KCTimeZone.h"
#include "WinTypes.h"

class KCDateEx {
  public:
    static const KCDateEx null;
    // The ordinary range: 0001-01-01 to 9999-12-31.
    static const KCDateEx minimum;
    static const KCDateEx maximum;

    constexpr KCDateEx() = default;
    static constexpr KCDateEx FromRaw(LONG dayNumber) { return KCDateEx(dayNumber); }
    // The day number of a calendar date; false (and the null date) when the
    // month or day is out of range or the day number does not fit.
    static bool FromCivil(std::int64_t year, int month, int day, KCDateEx* date);

    constexpr LONG Raw() const { return dayNumber_; }
    constexpr bool IsNull() const { return dayNumber_ == 0; }

    // The empty text for the null date.
    KCString AsString() const;
    // With a format of %Y, %m, %d and %%; other specifiers stay as written.
    KCString AsString(std::u16string_view format) const;
    // *ok is false (ok may be null) and the result null for a text that is
    // not a date or names day 0.
    static KCDateEx FromString(std::u16string_view text, bool* ok);

    friend constexpr auto operator<=>(KCDateEx, KCDateEx) = default;

  private:
    constexpr explicit KCDateEx(LONG dayNumber) : dayNumber_(dayNumber) {}

    LONG dayNumber_ = 0;
};

class KCTimeEx {
  public:
    static constexpr int NULL_TIME = -1;
    static const KCTimeEx null;
    // Midnight and the last millisecond of the day.
    static const KCTimeEx minimum;
    static const KCTimeEx maximum;

    constexpr KCTimeEx() = default;
    static constexpr KCTimeEx FromRaw(LONG milliseconds) { return KCTimeEx(milliseconds); }
    // False (and the null time) when a field is out of range.
    static bool FromClock(int hour, int minute, int second, int millisecond, KCTimeEx* time);

    constexpr LONG Raw() const { return milliseconds_; }
    constexpr bool IsNull() const { return milliseconds_ <= NULL_TIME; }
    // Not null and before the end of the day.
    constexpr bool IsTimeOfDay() const { return !IsNull() && milliseconds_ < 86'400'000; }

    // The empty text for a null time.
    KCString AsString() const;
    // With a format of %H, %M, %S and %%; other specifiers stay as written.
    KCString AsString(std::u16string_view format) const;
    // *ok is false (ok may be null) and the result null for a text that is
    // not a time or one that does not fit.
    static KCTimeEx FromString(std::u16string_view text, bool* ok);

    friend constexpr auto operator<=>(KCTimeEx, KCTimeEx) = default;

  private:
    constexpr explicit KCTimeEx(LONG milliseconds) : milliseconds_(milliseconds) {}

    LONG milliseconds_ = NULL_TIME;
};

class KCDateTime {
  public:
    // 1970-01-01 00:00:00 UTC, and one day short of the largest 32-bit
    // value, so that moving a date-time into any zone stays in range.
    static const KCDateTime minimum;
    static const KCDateTime maximum;
    // The process's zone: the first predefined zone (KCTimeZone::LOCAL).
    static KCTimeZone localTimeZone;

    constexpr KCDateTime() = default;
    constexpr explicit KCDateTime(LONG secondsSince1970) : seconds_(secondsSince1970) {}
    static constexpr KCDateTime FromRaw(LONG secondsSince1970) {
        return KCDateTime(secondsSince1970);
    }
    // Reads `text` with `format` in `zone`; throws KCDateException when
    // FromString would fail.
    KCDateTime(std::u16string_view text, std::u16string_view format, const KCTimeZone& zone);

    // The current time, from the system clock or the one set for tests.
    static KCDateTime Now();
    // Replaces the clock of Now (seconds since 1970); null restores the
    // system clock.
    using Clock = std::int64_t (*)();
    static void SetClockForTesting(Clock clock);

    constexpr LONG Raw() const { return seconds_; }

    // The text in `zone`.  Fails only for a format with a specifier it does
    // not know, which is then copied as written.
    KCErrorID AsString(KCString& out, const KCTimeZone& zone) const;
    KCErrorID AsString(KCString& out, std::u16string_view format, const KCTimeZone& zone) const;
    // Reads a date, or a date and a time, as wall-clock time of `zone`
    // (a trailing "Z" reads it as UTC instead); milliseconds are dropped.
    // On failure the value is left as it was.
    KCErrorID FromString(const KCString& text, const KCTimeZone& zone);
    // Reads with a format; fields the format does not name are taken from
    // 1970-01-01 00:00:00.
    KCErrorID FromString(const KCString& text, std::u16string_view format, const KCTimeZone& zone);

    friend constexpr auto operator<=>(KCDateTime, KCDateTime) = default;

  private:
    KCErrorID FromLocalMoment(std::int64_t wallMs, bool inUtc, const KCTimeZone& zone);

    LONG seconds_ = 0;
};

// Written in KCDateTime::localTimeZone, as UTF-8.
std::ostream& operator<<(std::ostream& out, const KCDateTime& value);

class KCDateTimeEx {
  public:
    // Null date and null time.
    static const KCDateTimeEx null;
    // The zone in which date-time-ex values are written into statement
    // texts.  Those texts are marked as UTC ("... Z"), so this zone is UTC.
    static KCTimeZone localTimeZone_;

    constexpr KCDateTimeEx() = default;
    // The date and time as wall-clock time of `zone`.  Halves that are not
    // both valid are kept as given; so are those of a moment whose UTC date
    // would be day 0 (the null date) or beyond the 32-bit day numbers.
    KCDateTimeEx(KCDateEx date, KCTimeEx time, const KCTimeZone& zone);
    // The halves as they are held (UTC for a moment).
    static constexpr KCDateTimeEx FromUtc(KCDateEx date, KCTimeEx time) {
        return KCDateTimeEx(date, time);
    }

    constexpr KCDateEx UtcDate() const { return date_; }
    constexpr KCTimeEx UtcTime() const { return time_; }
    constexpr bool IsNull() const { return date_.IsNull() && time_.IsNull(); }
    // Both halves valid: the value names one moment.
    constexpr bool IsMoment() const { return !date_.IsNull() && time_.IsTimeOfDay(); }

    // The same moment, to the millisecond.  With `minimumIsNull`,
    // KCDateTime::minimum gives the null date-time-ex.
    void FromKCDateTime(const KCDateTime& value, bool minimumIsNull);
    // The moment to the second (milliseconds dropped), held in the 32-bit
    // range (earlier or later moments give its ends).  A date with a null
    // time counts as the start of that day in `zone`; a null date gives
    // KCDateTime::minimum.
    KCDateTime AsKCDateTime(const KCTimeZone& zone) const;

    // Never fails; the result keeps the interface of KCDateTime.
    KCErrorID AsString(KCString& out, const KCTimeZone& zone) const;
    // On failure the value is left as it was.
    KCErrorID FromString(const KCString& text, const KCTimeZone& zone);

    friend constexpr bool operator==(const KCDateTimeEx&, const KCDateTimeEx&) = default;

  private:
    constexpr KCDateTimeEx(KCDateEx date, KCTimeEx time) : time_(time), date_(date) {}

    KCTimeEx time_;
    KCDateEx date_;
};

// Thrown by the reading constructor of KCDateTime.
class KCDateException : public std::runtime_error {
  public:
    explicit KCDateException(KCErrorID error)
        : std::runtime_error("text is not a date-time in the given format"), error_(error) {}
    KCErrorID GetErrorID() const { return error_; }

  private:
    KCErrorID error_;
};

inline constexpr KCDateEx KCDateEx::null{};
inline constexpr KCDateEx KCDateEx::minimum{1};
inline constexpr KCDateEx KCDateEx::maximum{3'652'059};
inline constexpr KCTimeEx KCTimeEx::null{};
inline constexpr KCTimeEx KCTimeEx::minimum{0};
inline constexpr KCTimeEx KCTimeEx::maximum{86'399'999};
inline constexpr KCDateTime KCDateTime::minimum{0};
inline constexpr KCDateTime KCDateTime::maximum{2'147'397'247};
inline constexpr KCDateTimeEx KCDateTimeEx::null{};

#endif  // PLATFORM_KESTRIN_KCDATETIME_H_
