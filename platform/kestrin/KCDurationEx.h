// KCDurationEx: the core library's duration, a signed 32-bit amount of one
// unit.
//
// Units have nominal lengths so that any duration converts into any unit:
// a year is 365 days and a month 30 days; the other units are exact.  The
// system counts durations in seconds (unit 6).
//
// In memory the unit is the first 32-bit word and the amount the second;
// the 64-bit value (Raw) has the unit in its low word.  On the wire a
// duration travels as that 64-bit value, 8 bytes little-endian.
//
// Text: the amount in decimal, one blank, the unit's short name ("90 s",
// "-2 h", "250 ms") or, when asked for, its long name ("90 seconds",
// "1 hour").  Reading takes either name in any letter case, with or without
// the blank, and a bare number in the reader's default unit.
#ifndef PLATFORM_KESTRIN_KCDURATIONEX_H_
#define PLATFORM_KESTRIN_KCDURATIONEX_H_

#include <cstdint>
#include <string_view>

#include "KCString.h"
#include "WinTypes.h"

class KCDurationEx {
  public:
    enum Unit : LONG {
        YEAR = 0,
        MONTH = 1,
        WEEK = 2,
        DAY = 3,
        HOUR = 4,
        MINUTE = 5,
        SECOND = 6,
        MILLISECOND = 7,
    };
    static constexpr int kUnitCount = 8;

    // No time: 0 seconds.
    constexpr KCDurationEx() = default;
    constexpr KCDurationEx(LONG amount, Unit unit) : unit_(unit), amount_(amount) {}
    // False, leaving *duration as it was, for a unit code outside 0 to 7:
    // the value did not come from this library.
    static bool FromRaw(std::uint64_t raw, KCDurationEx* duration);

    constexpr std::uint64_t Raw() const {
        return static_cast<std::uint32_t>(unit_) |
               static_cast<std::uint64_t>(static_cast<std::uint32_t>(amount_)) << 32;
    }
    constexpr LONG Amount() const { return amount_; }
    constexpr Unit GetUnit() const { return unit_; }

    // The length in milliseconds; held at the ends of the 64-bit range.
    std::int64_t AsMilliSeconds() const;
    // The same length in `unit`, rounded half away from zero when `round` is
    // set and cut towards zero otherwise; held at the ends of the 32-bit
    // range.
    KCDurationEx ConvertTo(Unit unit, bool round) const;

    KCString AsString(bool longNames) const;
    // *ok is false (ok may be null), and the result 0 seconds, for a text
    // that is not a duration or whose amount does not fit.
    static KCDurationEx FromString(std::u16string_view text, Unit defaultUnit, bool* ok);

    // Equal when amount and unit are: 60 seconds are not 1 minute.
    friend constexpr bool operator==(const KCDurationEx&, const KCDurationEx&) = default;

  private:
    Unit unit_ = SECOND;
    LONG amount_ = 0;
};

#endif  // PLATFORM_KESTRIN_KCDURATIONEX_H_
