/*
 * Converts between UTC and local time by yearly daylight-saving rules, and carries those rules in
 * the Windows TIME_ZONE_INFORMATION layout. The system's zone is learned by probing the C library
 * through the current year, finding where the offset changes and turning those moments into rules.
 * Conversions then work from the rules alone: each works out the year's two transitions, moves
 * them to UTC and checks on which side the given moment falls. Biases are minutes with the sign
 * opposite to an offset east of UTC.
 */
#include "KCTimeZone.h"

#include <array>
#include <optional>
#include <string>
#include <vector>

#include "KCCalendar.h"
#include "KCFixedLayout.h"

using kccalendar::kMsPerDay;
using kccalendar::kMsPerHour;
using kccalendar::kMsPerMinute;
using kccalendar::kMsPerSecond;
using kcfixedlayout::GetLittleEndian;
using kcfixedlayout::PutLittleEndian;

namespace {

// Offsets inside the TIME_ZONE_INFORMATION block.
constexpr std::size_t kBiasAt = 0;
constexpr std::size_t kStandardNameAt = 4;
constexpr std::size_t kStandardDateAt = 68;
constexpr std::size_t kStandardBiasAt = 84;
constexpr std::size_t kDaylightNameAt = 88;
constexpr std::size_t kDaylightDateAt = 152;
constexpr std::size_t kDaylightBiasAt = 168;
constexpr std::size_t kSystemTimeSize = 16;

// These tie the offsets to the block size and the name length, so that a change to either stops
// the build instead of shifting fields on the wire.
static_assert(kDaylightBiasAt + sizeof(LONG) == KCTimeZoneInfo::kWindowsBlockSize);
static_assert(kStandardDateAt - kStandardNameAt == 2 * KCTimeZoneInfo::kNameUnits);
static_assert(kStandardBiasAt - kStandardDateAt == kSystemTimeSize);

// Writes eight 16-bit fields in SYSTEMTIME order, where the day of the week stands between month
// and day. DecodeSystemTime must read the same order.
void EncodeSystemTime(const KCSystemTime& time, BYTE* out) {
    const WORD fields[] = {time.year, time.month,  time.dayOfWeek, time.day,
                           time.hour, time.minute, time.second,    time.milliseconds};
    for (std::size_t i = 0; i < std::size(fields); ++i) {
        PutLittleEndian<WORD>(fields[i], out + 2 * i);
    }
}

KCSystemTime DecodeSystemTime(const BYTE* in) {
    auto word = [in](std::size_t i) { return GetLittleEndian<WORD>(in + 2 * i); };
    return KCSystemTime{word(0), word(1), word(2), word(3), word(4), word(5), word(6), word(7)};
}

// The wall-clock moment at which a transition rule falls in `year`, or
// nothing when the rule does not apply that year or is out of range.
std::optional<std::int64_t> TransitionWallMs(const KCSystemTime& rule, std::int64_t year) {
    // An all-zero rule has month 0 and ends here, so it means no transition.
    if (rule.month < 1 || rule.month > 12 || rule.hour > 23 || rule.minute > 59 ||
        rule.second > 59 || rule.milliseconds > 999) {
        return std::nullopt;
    }
    int lastDay = kccalendar::DaysInMonth(year, rule.month);
    int day = 0;
    // Year 0 marks a yearly rule: day is then the week of the month, 1 to 5, and dayOfWeek picks
    // the weekday. Any other year makes the rule a single fixed date.
    if (rule.year == 0) {
        if (rule.day < 1 || rule.day > 5 || rule.dayOfWeek > 6) {
            return std::nullopt;
        }
        int firstWeekday = kccalendar::Weekday(kccalendar::DaysFromCivil(year, rule.month, 1));
        // Finds the first such weekday, then adds whole weeks. With a month that starts on weekday
        // 1, a rule for weekday 0 in week 5 gives 1 + 6 + 28 = 35; in a 31-day month the loop
        // brings that back to 28, the last one.
        day = 1 + (rule.dayOfWeek - firstWeekday + 7) % 7 + (rule.day - 1) * 7;
        while (day > lastDay) {
            day -= 7;
        }
    } else {
        if (rule.year != year || rule.day < 1 || rule.day > lastDay) {
            return std::nullopt;
        }
        day = rule.day;
    }
    return kccalendar::DaysFromCivil(year, rule.month, day) * kMsPerDay + rule.hour * kMsPerHour +
           rule.minute * kMsPerMinute + rule.second * kMsPerSecond + rule.milliseconds;
}

// What the C library says of the local zone at one moment.
struct LocalState {
    long offsetSeconds = 0;  // east of UTC positive
    bool daylight = false;
    std::string name;

    // The name is left out, so a change of abbreviation alone does not count as a transition.
    bool SameRegime(const LocalState& other) const {
        return offsetSeconds == other.offsetSeconds && daylight == other.daylight;
    }
};

LocalState LocalStateAt(std::time_t moment) {
    std::tm fields{};
    localtime_r(&moment, &fields);
    return {fields.tm_gmtoff, fields.tm_isdst > 0, fields.tm_zone != nullptr ? fields.tm_zone : ""};
}

struct LocalTransition {
    std::time_t at;  // first second of the new regime
    LocalState before;
    LocalState after;
};

// Every change of offset or daylight flag in [begin, end), found hour by
// hour and then to the second (zones move at whole or half hours, but
// nothing is assumed).
std::vector<LocalTransition> LocalTransitions(std::time_t begin, std::time_t end) {
    std::vector<LocalTransition> found;
    LocalState previous = LocalStateAt(begin);
    for (std::time_t hour = begin + 3600; hour <= end; hour += 3600) {
        LocalState current = LocalStateAt(hour);
        if (!current.SameRegime(previous)) {
            std::time_t before = hour - 3600;
            std::time_t after = hour;
            // Halves the hour while `before` stays in the old regime and `after` outside it, so
            // `after` ends as the first second of the new one, in at most 12 steps.
            while (after - before > 1) {
                std::time_t middle = before + (after - before) / 2;
                (LocalStateAt(middle).SameRegime(previous) ? before : after) = middle;
            }
            found.push_back({after, previous, current});
        }
        previous = current;
    }
    return found;
}

// A yearly rule for a transition at a wall-clock moment (in seconds):
// the week of the month counts as the last (5) when no later such weekday
// follows in the month, the usual form of such rules.
KCSystemTime YearlyRuleAt(std::int64_t wallSeconds) {
    // Floor division keeps the second of the day between 0 and 86399 for moments before 1970 as
    // well.
    std::int64_t days = kccalendar::FloorDiv(wallSeconds, 86400);
    std::int64_t secondOfDay = kccalendar::FloorMod(wallSeconds, 86400);
    kccalendar::CivilDate date = kccalendar::CivilFromDays(days);
    int week = (date.day - 1) / 7 + 1;
    // Day 25 of a 31-day month would be week 4, but 25 + 7 passes the month's end, so it is stored
    // as 5. Day 24 stays week 4.
    if (date.day + 7 > kccalendar::DaysInMonth(date.year, date.month)) {
        week = 5;
    }
    return KCSystemTime{0,
                        static_cast<WORD>(date.month),
                        static_cast<WORD>(kccalendar::Weekday(days)),
                        static_cast<WORD>(week),
                        static_cast<WORD>(secondOfDay / 3600),
                        static_cast<WORD>(secondOfDay / 60 % 60),
                        static_cast<WORD>(secondOfDay % 60),
                        0};
}

// An offset of 3600 seconds east gives -60. Seconds short of a whole minute are dropped. It serves
// for the daylight difference too, as that has the same sign rule.
LONG BiasOfOffset(long offsetSeconds) {
    return static_cast<LONG>(-offsetSeconds / 60);
}

KCTimeZone UtcZone() {
    KCString name(u"Coordinated Universal Time");
    return KCTimeZone(KCTimeZoneInfo(0, name, {}, 0, name, {}, 0, KCString(u"UTC")), false);
}

}  // namespace

KCTimeZoneInfo::KCTimeZoneInfo(LONG bias, const KCString& standardName,
                               const KCSystemTime& standardDate, LONG standardBias,
                               const KCString& daylightName, const KCSystemTime& daylightDate,
                               LONG daylightBias, const KCString& description)
    : bias_(bias),
      standardDate_(standardDate),
      standardBias_(standardBias),
      daylightDate_(daylightDate),
      daylightBias_(daylightBias) {
    kcfixedlayout::StoreText(standardName, standardName_);
    kcfixedlayout::StoreText(daylightName, daylightName_);
    kcfixedlayout::StoreText(description, description_);
}

KCString KCTimeZoneInfo::StandardName() const {
    return kcfixedlayout::LoadText(standardName_);
}

KCString KCTimeZoneInfo::DaylightName() const {
    return kcfixedlayout::LoadText(daylightName_);
}

KCString KCTimeZoneInfo::Description() const {
    return kcfixedlayout::LoadText(description_);
}

void KCTimeZoneInfo::EncodeWindowsBlock(std::span<BYTE, kWindowsBlockSize> out) const {
    BYTE* block = out.data();
    PutLittleEndian<LONG>(bias_, block + kBiasAt);
    kcfixedlayout::EncodeUnits(standardName_, block + kStandardNameAt);
    EncodeSystemTime(standardDate_, block + kStandardDateAt);
    PutLittleEndian<LONG>(standardBias_, block + kStandardBiasAt);
    kcfixedlayout::EncodeUnits(daylightName_, block + kDaylightNameAt);
    EncodeSystemTime(daylightDate_, block + kDaylightDateAt);
    PutLittleEndian<LONG>(daylightBias_, block + kDaylightBiasAt);
}

// Leaves description_ as it was: the Windows block has no room for it, and it travels in a block
// of its own.
void KCTimeZoneInfo::DecodeWindowsBlock(std::span<const BYTE, kWindowsBlockSize> in) {
    const BYTE* block = in.data();
    bias_ = GetLittleEndian<LONG>(block + kBiasAt);
    kcfixedlayout::DecodeUnits(block + kStandardNameAt, standardName_);
    standardDate_ = DecodeSystemTime(block + kStandardDateAt);
    standardBias_ = GetLittleEndian<LONG>(block + kStandardBiasAt);
    kcfixedlayout::DecodeUnits(block + kDaylightNameAt, daylightName_);
    daylightDate_ = DecodeSystemTime(block + kDaylightDateAt);
    daylightBias_ = GetLittleEndian<LONG>(block + kDaylightBiasAt);
}

void KCTimeZoneInfo::EncodeDescriptionBlock(std::span<BYTE, kDescriptionBlockSize> out) const {
    kcfixedlayout::EncodeUnits(description_, out.data());
}

void KCTimeZoneInfo::DecodeDescriptionBlock(std::span<const BYTE, kDescriptionBlockSize> in) {
    kcfixedlayout::DecodeUnits(in.data(), description_);
}

// The zones are built once, on the first call, so later changes to the system's zone are not seen.
// Their order in the array must match the values of LOCAL and UTC; an index other than UTC gives
// the local zone.
const KCTimeZone& KCTimeZone::GetPredefined(int index) {
    static const std::array<KCTimeZone, 2> zones = {FromSystem(std::time(nullptr)), UtcZone()};
    return index == UTC ? zones[UTC] : zones[LOCAL];
}

KCTimeZone KCTimeZone::FromSystem(std::time_t now) {
    std::tm today{};
    localtime_r(&now, &today);
    std::int64_t year = today.tm_year + 1900;
    // The year's bounds are taken at midnight UTC, while the year itself comes from the local
    // date.
    auto yearStart = static_cast<std::time_t>(kccalendar::DaysFromCivil(year, 1, 1) * 86400);
    auto yearEnd = static_cast<std::time_t>(kccalendar::DaysFromCivil(year + 1, 1, 1) * 86400);
    std::vector<LocalTransition> transitions = LocalTransitions(yearStart, yearEnd);

    const LocalTransition* begins = nullptr;
    const LocalTransition* ends = nullptr;
    for (const LocalTransition& transition : transitions) {
        if (!transition.before.daylight && transition.after.daylight) {
            begins = &transition;
        } else if (transition.before.daylight && !transition.after.daylight) {
            ends = &transition;
        }
    }
    // Only a year with exactly one start and one end of daylight time can be put as two yearly
    // rules. Otherwise the zone gets the offset in force at `now`, with no daylight time.
    if (transitions.size() != 2 || begins == nullptr || ends == nullptr) {
        LocalState state = LocalStateAt(now);
        KCString name = KCString::FromUTF8(state.name);
        return KCTimeZone(KCTimeZoneInfo(BiasOfOffset(state.offsetSeconds), name, {}, 0, KCString(),
                                         {}, 0, KCString()),
                          false);
    }
    const LocalState& standard = begins->before;
    const LocalState& daylight = begins->after;
    // Each rule is given in the wall time shown just before the change, hence the offset of the
    // regime that ends: an end at 01:00 UTC under +2 hours becomes 03:00. The daylight bias is
    // relative to the standard one: +1 and +2 hours give a bias of -60 and a daylight bias of -60.
    KCTimeZoneInfo info(BiasOfOffset(standard.offsetSeconds), KCString::FromUTF8(standard.name),
                        YearlyRuleAt(ends->at + ends->before.offsetSeconds), 0,
                        KCString::FromUTF8(daylight.name),
                        YearlyRuleAt(begins->at + begins->before.offsetSeconds),
                        BiasOfOffset(daylight.offsetSeconds - standard.offsetSeconds), KCString());
    return KCTimeZone(info, true);
}

// Bias is what is added to local time to reach UTC, so the sum is negated: -60 gives +3600000 ms.
// Widening before the addition keeps two large LONGs from overflowing.
std::int64_t KCTimeZone::StandardOffsetMs() const {
    return -(static_cast<std::int64_t>(info_.Bias()) + info_.StandardBias()) * kMsPerMinute;
}

std::int64_t KCTimeZone::DaylightOffsetMs() const {
    return -(static_cast<std::int64_t>(info_.Bias()) + info_.DaylightBias()) * kMsPerMinute;
}

bool KCTimeZone::IsDaylightAt(std::int64_t utcMs) const {
    if (!hasDaylight_) {
        return false;
    }
    std::int64_t standardOffset = StandardOffsetMs();
    // The rules are looked up for the year in standard local time, which near New Year can differ
    // from the UTC year.
    std::int64_t year =
        kccalendar::CivilFromDays(kccalendar::FloorDiv(utcMs + standardOffset, kMsPerDay)).year;
    std::optional<std::int64_t> begins = TransitionWallMs(info_.DaylightDate(), year);
    std::optional<std::int64_t> ends = TransitionWallMs(info_.StandardDate(), year);
    if (!begins || !ends) {
        return false;
    }
    // The start is a wall time on the standard clock and the end one on the daylight clock, so
    // each takes its own offset to reach UTC. The start itself counts as daylight time, the end
    // does not.
    std::int64_t beginsUtc = *begins - standardOffset;
    std::int64_t endsUtc = *ends - DaylightOffsetMs();
    if (beginsUtc < endsUtc) {
        return beginsUtc <= utcMs && utcMs < endsUtc;
    }
    // Southern hemisphere: daylight-saving time spans the turn of the year.
    return !(endsUtc <= utcMs && utcMs < beginsUtc);
}

std::int64_t KCTimeZone::UtcToLocal(std::int64_t utcMs) const {
    return utcMs + (IsDaylightAt(utcMs) ? DaylightOffsetMs() : StandardOffsetMs());
}

// Daylight is tried first, which settles the hour that occurs twice in favour of its first pass.
// With offsets of +1 and +2 hours and changes at 01:00 UTC, 02:30 on the autumn day gives 00:30
// UTC. In spring, the skipped 02:30 fails the daylight test and gives 01:30 UTC, which reads back
// as 03:30.
std::int64_t KCTimeZone::LocalToUtc(std::int64_t localMs) const {
    std::int64_t asDaylight = localMs - DaylightOffsetMs();
    if (IsDaylightAt(asDaylight)) {
        return asDaylight;
    }
    return localMs - StandardOffsetMs();
}
