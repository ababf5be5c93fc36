/*
 * Converts dates, times and moments between their 32-bit values, their texts and the wall-clock
 * time of a zone. Calendar work goes through kccalendar's Fields, which counts days from 1970, so
 * DaysSince1970 and DateOfDays shift to and from the day numbers that KCDateEx holds. Zone
 * conversions work on 64-bit milliseconds since 1970, and day numbers and seconds are narrowed
 * only after a range check or a clamp. Scaling down uses floor division, so that moments before
 * 1970 land on the right day and second.
 */
#include "KCDateTime.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <limits>
#include <ostream>

#include "KCCalendar.h"
#include "KCTextScanner.h"

using kccalendar::Fields;
using kccalendar::kMsPerDay;
using kccalendar::kMsPerSecond;

namespace {

// The day number of 1970-01-01 (day 1 being 0001-01-01).
constexpr std::int64_t kDayNumberOf1970 = 719'163;

constexpr std::int64_t kLongMin = std::numeric_limits<LONG>::min();
constexpr std::int64_t kLongMax = std::numeric_limits<LONG>::max();

bool FitsInLong(std::int64_t value) {
    return value >= kLongMin && value <= kLongMax;
}

std::int64_t DaysSince1970(KCDateEx date) {
    return date.Raw() - kDayNumberOf1970;
}

// A day number for a day count since 1970 that is not 0 and fits.
bool DateOfDays(std::int64_t days, KCDateEx* date) {
    // Day number 0 means null, so the day before 0001-01-01 (days = -719,163) is refused like one
    // that overflows; *date is then left untouched, which callers rely on.
    std::int64_t dayNumber = days + kDayNumberOf1970;
    if (dayNumber == 0 || !FitsInLong(dayNumber)) {
        return false;
    }
    *date = KCDateEx::FromRaw(static_cast<LONG>(dayNumber));
    return true;
}

Fields FieldsOf(KCDateEx date, KCTimeEx time) {
    Fields fields;
    if (!date.IsNull()) {
        fields = Fields::OfDays(DaysSince1970(date));
    }
    if (!time.IsNull()) {
        // Fields::OfTime gives a whole new set of fields, so the date found above has to be copied
        // into it or it would be lost.
        Fields clock = Fields::OfTime(time.Raw());
        clock.hasDate = fields.hasDate;
        clock.year = fields.year;
        clock.month = fields.month;
        clock.day = fields.day;
        fields = clock;
    }
    return fields;
}

// A default form, or the empty text, which names neither a date nor a time.
bool ReadDefaultForm(std::u16string_view text, Fields* fields, bool* utcMarked) {
    *fields = Fields();
    *utcMarked = false;
    return kccalendar::ParseDefault(text, fields, utcMarked) ||
           KCTextScanner::Trimmed(text).empty();
}

std::int64_t SystemClock() {
    using std::chrono::system_clock;
    return std::chrono::duration_cast<std::chrono::seconds>(system_clock::now().time_since_epoch())
        .count();
}

std::atomic<KCDateTime::Clock> testClock{nullptr};

}  // namespace

KCTimeZone KCDateTime::localTimeZone = KCTimeZone::GetPredefined(KCTimeZone::LOCAL);
KCTimeZone KCDateTimeEx::localTimeZone_ = KCTimeZone::GetPredefined(KCTimeZone::UTC);

bool KCDateEx::FromCivil(std::int64_t year, int month, int day, KCDateEx* date) {
    Fields fields;
    fields.year = year;
    fields.month = month;
    fields.day = day;
    *date = null;
    return fields.IsValidDate() && DateOfDays(fields.Days(), date);
}

KCString KCDateEx::AsString() const {
    return IsNull() ? KCString() : kccalendar::FormatDefault(Fields::OfDays(DaysSince1970(*this)));
}

KCString KCDateEx::AsString(std::u16string_view format) const {
    KCString text;
    kccalendar::FormatWith(FieldsOf(*this, KCTimeEx::null), format, &text);
    return text;
}

KCDateEx KCDateEx::FromString(std::u16string_view text, bool* ok) {
    KCDateEx date;
    Fields fields;
    bool utcMarked = false;
    // A text with a time part is refused, while the empty text is read successfully as the null
    // date, so only ok tells it from a failure.
    bool read = ReadDefaultForm(text, &fields, &utcMarked) && !fields.hasTime &&
                (!fields.hasDate || DateOfDays(fields.Days(), &date));
    if (ok != nullptr) {
        *ok = read;
    }
    return date;
}

bool KCTimeEx::FromClock(int hour, int minute, int second, int millisecond, KCTimeEx* time) {
    Fields fields;
    fields.hour = hour;
    fields.minute = minute;
    fields.second = second;
    fields.millisecond = millisecond;
    *time = fields.IsValidTime() ? KCTimeEx(static_cast<LONG>(fields.MsOfDay())) : null;
    return !time->IsNull();
}

KCString KCTimeEx::AsString() const {
    return IsNull() ? KCString() : kccalendar::FormatDefault(Fields::OfTime(milliseconds_));
}

KCString KCTimeEx::AsString(std::u16string_view format) const {
    KCString text;
    kccalendar::FormatWith(FieldsOf(KCDateEx::null, *this), format, &text);
    return text;
}

KCTimeEx KCTimeEx::FromString(std::u16string_view text, bool* ok) {
    KCTimeEx time;
    Fields fields;
    bool utcMarked = false;
    // The limit is the 32-bit range, not the length of a day: 25:00:00 makes 90,000,000 ms and is
    // kept, though IsTimeOfDay is false for it.
    bool read = ReadDefaultForm(text, &fields, &utcMarked) && !fields.hasDate &&
                fields.MsOfDay() <= kLongMax;
    if (read && fields.hasTime) {
        time = KCTimeEx(static_cast<LONG>(fields.MsOfDay()));
    }
    if (ok != nullptr) {
        *ok = read;
    }
    return time;
}

KCDateTime::KCDateTime(std::u16string_view text, std::u16string_view format,
                       const KCTimeZone& zone) {
    KCErrorID error = FromString(KCString(text), format, zone);
    if (!error.IsNull()) {
        throw KCDateException(error);
    }
}

KCDateTime KCDateTime::Now() {
    Clock clock = testClock.load();
    std::int64_t seconds = clock != nullptr ? clock() : SystemClock();
    // Clamping holds a clock past 2038-01-19 03:14:07 UTC at the largest value; a plain cast would
    // wrap to a negative one, a date before 1970.
    return KCDateTime(static_cast<LONG>(std::clamp(seconds, kLongMin, kLongMax)));
}

void KCDateTime::SetClockForTesting(Clock clock) {
    testClock.store(clock);
}

KCErrorID KCDateTime::AsString(KCString& out, const KCTimeZone& zone) const {
    out = kccalendar::FormatDefault(Fields::OfMoment(zone.UtcToLocal(seconds_ * kMsPerSecond)));
    return KCErrorID::null;
}

KCErrorID KCDateTime::AsString(KCString& out, std::u16string_view format,
                               const KCTimeZone& zone) const {
    Fields fields = Fields::OfMoment(zone.UtcToLocal(seconds_ * kMsPerSecond));
    return kccalendar::FormatWith(fields, format, &out) ? KCErrorID::null : kcErrBadDateTimeFormat;
}

KCErrorID KCDateTime::FromString(const KCString& text, const KCTimeZone& zone) {
    Fields fields;
    bool utcMarked = false;
    // This type has no null and no odd hours: a text without a date, or with a time such as
    // 25:00:00, is an error here, though KCDateTimeEx accepts both.
    if (!kccalendar::ParseDefault(text.view(), &fields, &utcMarked) || !fields.hasDate ||
        !fields.IsValidTime()) {
        return kcErrBadDateTimeText;
    }
    return FromLocalMoment(fields.Moment(), utcMarked, zone);
}

KCErrorID KCDateTime::FromString(const KCString& text, std::u16string_view format,
                                 const KCTimeZone& zone) {
    Fields fields;
    if (!kccalendar::ParseWith(text.view(), format, &fields)) {
        return kcErrBadDateTimeText;
    }
    return FromLocalMoment(fields.Moment(), false, zone);
}

// Both readers end here. Flooring keeps times before 1970 in order: -1,500 ms gives second -2,
// where plain division would give -1. seconds_ is set only once the value is known to fit, so an
// error leaves the old moment.
KCErrorID KCDateTime::FromLocalMoment(std::int64_t wallMs, bool inUtc, const KCTimeZone& zone) {
    std::int64_t utcMs = inUtc ? wallMs : zone.LocalToUtc(wallMs);
    std::int64_t seconds = kccalendar::FloorDiv(utcMs, kMsPerSecond);
    if (!FitsInLong(seconds)) {
        return kcErrDateTimeOutOfRange;
    }
    seconds_ = static_cast<LONG>(seconds);
    return KCErrorID::null;
}

std::ostream& operator<<(std::ostream& out, const KCDateTime& value) {
    KCString text;
    value.AsString(text, KCDateTime::localTimeZone);
    return out << text.AsUTF8();
}

KCDateTimeEx::KCDateTimeEx(KCDateEx date, KCTimeEx time, const KCTimeZone& zone)
    : time_(time), date_(date) {
    if (!IsMoment()) {
        return;
    }
    // For 1970-01-01 00:30 in a zone one hour ahead of UTC this is 1,800,000 - 3,600,000 =
    // -1,800,000 ms; floored, that is day -1 (1969-12-31) with 84,600,000 ms, or 23:30. If the UTC
    // date cannot be held, the halves stay as given.
    std::int64_t utcMs = zone.LocalToUtc(DaysSince1970(date) * kMsPerDay + time.Raw());
    KCDateEx utcDate;
    if (DateOfDays(kccalendar::FloorDiv(utcMs, kMsPerDay), &utcDate)) {
        date_ = utcDate;
        time_ = KCTimeEx::FromRaw(static_cast<LONG>(kccalendar::FloorMod(utcMs, kMsPerDay)));
    }
}

void KCDateTimeEx::FromKCDateTime(const KCDateTime& value, bool minimumIsNull) {
    // The value 0 is also the real moment 1970-01-01 00:00 UTC, so with minimumIsNull set that
    // moment cannot be told from null.
    if (minimumIsNull && value == KCDateTime::minimum) {
        *this = null;
        return;
    }
    std::int64_t utcMs = value.Raw() * kMsPerSecond;
    // Every 32-bit date-time lies well inside the day numbers.
    DateOfDays(kccalendar::FloorDiv(utcMs, kMsPerDay), &date_);
    time_ = KCTimeEx::FromRaw(static_cast<LONG>(kccalendar::FloorMod(utcMs, kMsPerDay)));
}

KCDateTime KCDateTimeEx::AsKCDateTime(const KCTimeZone& zone) const {
    if (date_.IsNull()) {
        return KCDateTime::minimum;
    }
    std::int64_t utcMs = DaysSince1970(date_) * kMsPerDay;
    if (IsMoment()) {
        utcMs += time_.Raw();
    } else {
        // The halves of a non-moment are held unconverted, so the date is taken as midnight in
        // `zone`. A time beyond the day, such as 25:00:00, is dropped just like a null one.
        utcMs = zone.LocalToUtc(utcMs);
    }
    std::int64_t seconds = kccalendar::FloorDiv(utcMs, kMsPerSecond);
    return KCDateTime(static_cast<LONG>(std::clamp(seconds, kLongMin, kLongMax)));
}

KCErrorID KCDateTimeEx::AsString(KCString& out, const KCTimeZone& zone) const {
    if (IsMoment()) {
        std::int64_t utcMs = DaysSince1970(date_) * kMsPerDay + time_.Raw();
        out = kccalendar::FormatDefault(Fields::OfMoment(zone.UtcToLocal(utcMs)));
    } else {
        out = kccalendar::FormatDefault(FieldsOf(date_, time_));
    }
    return KCErrorID::null;
}

KCErrorID KCDateTimeEx::FromString(const KCString& text, const KCTimeZone& zone) {
    Fields fields;
    bool utcMarked = false;
    if (!ReadDefaultForm(text.view(), &fields, &utcMarked)) {
        return kcErrBadDateTimeText;
    }
    KCDateEx date;
    // Checked on the date as written, before any zone is applied. The UTC date is checked again
    // below, since the shift can carry 0001-01-01 00:30 in a zone one hour ahead of UTC back to
    // day 0.
    if (fields.hasDate && !DateOfDays(fields.Days(), &date)) {
        return kcErrDateTimeOutOfRange;
    }
    KCTimeEx time;
    if (fields.hasTime) {
        if (fields.MsOfDay() > kLongMax) {
            return kcErrDateTimeOutOfRange;
        }
        time = KCTimeEx::FromRaw(static_cast<LONG>(fields.MsOfDay()));
    }
    // Not a moment: the halves are stored as read, and neither the zone nor a UTC mark has any
    // effect.
    if (!fields.hasDate || !fields.hasTime || !fields.IsValidTime()) {
        *this = KCDateTimeEx(date, time);
        return KCErrorID::null;
    }
    std::int64_t utcMs = utcMarked ? fields.Moment() : zone.LocalToUtc(fields.Moment());
    // DateOfDays writes date_ only when it succeeds, so an error leaves both halves as they were;
    // time_ must therefore be set after it.
    if (!DateOfDays(kccalendar::FloorDiv(utcMs, kMsPerDay), &date_)) {
        return kcErrDateTimeOutOfRange;
    }
    time_ = KCTimeEx::FromRaw(static_cast<LONG>(kccalendar::FloorMod(utcMs, kMsPerDay)));
    return KCErrorID::null;
}

KCDateEx KCString::AsKCDateEx(bool* ok) const {
    return KCDateEx::FromString(view(), ok);
}

KCTimeEx KCString::AsKCTimeEx(bool* ok) const {
    return KCTimeEx::FromString(view(), ok);
}
