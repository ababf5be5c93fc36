// KCSystemTime, KCTimeZoneInfo and KCTimeZone: the core library's time
// zones, described the way Windows describes them.
//
// A zone is a bias from UTC in minutes with the Windows sign (UTC = local
// time + bias, so zones east of Greenwich have negative biases), and,
// when it keeps daylight-saving time, the two yearly transitions:
//   - the daylight date: when daylight-saving time begins, as a wall-clock
//     time of standard time;
//   - the standard date: when it ends, as a wall-clock time of
//     daylight-saving time.
// A transition date with year 0 is a yearly rule: month, day of week (0 is
// Sunday) and, in the day field, the week of the month (1 to 4, 5 for the
// last such day of the month).  A date with a year applies in that year
// only.  Rules that are out of range (month 0, week 6, hour 24...) mean no
// daylight-saving time: zones come from the peer and are never trusted.
#ifndef PLATFORM_KESTRIN_KCTIMEZONE_H_
#define PLATFORM_KESTRIN_KCTIMEZONE_H_

#include <cstddef>
#include <cstdint>
#include <ctime>
#include <span>

#include "KCString.h"
#include "WinTypes.h"

// The fields of a Windows SYSTEMTIME, in its order.
struct KCSystemTime {
    WORD year = 0;
    WORD month = 0;
    WORD dayOfWeek = 0;
    WORD day = 0;
    WORD hour = 0;
    WORD minute = 0;
    WORD second = 0;
    WORD milliseconds = 0;

    friend bool operator==(const KCSystemTime&, const KCSystemTime&) = default;
};

// The description of a zone: the Windows TIME_ZONE_INFORMATION record and a
// trailing text of the core library's own (the zone's description).  Names
// hold up to 32 units and the description up to 64; longer texts are cut.
// A default-made info is UTC without names.
class KCTimeZoneInfo {
  public:
    static constexpr std::size_t kNameUnits = 32;
    static constexpr std::size_t kDescriptionUnits = 64;
    // Byte sizes of the two parts as they travel (see docs/wire-format.md).
    static constexpr std::size_t kWindowsBlockSize = 172;
    static constexpr std::size_t kDescriptionBlockSize = 2 * kDescriptionUnits;

    KCTimeZoneInfo() = default;
    KCTimeZoneInfo(LONG bias, const KCString& standardName, const KCSystemTime& standardDate,
                   LONG standardBias, const KCString& daylightName,
                   const KCSystemTime& daylightDate, LONG daylightBias,
                   const KCString& description);

    LONG Bias() const { return bias_; }
    KCString StandardName() const;
    const KCSystemTime& StandardDate() const { return standardDate_; }
    LONG StandardBias() const { return standardBias_; }
    KCString DaylightName() const;
    const KCSystemTime& DaylightDate() const { return daylightDate_; }
    LONG DaylightBias() const { return daylightBias_; }
    KCString Description() const;

    // The TIME_ZONE_INFORMATION part, little-endian, names as UTF-16LE
    // padded with zeros.  Decoding replaces that part and keeps the
    // description; a name that fills all 32 units is kept whole.
    void EncodeWindowsBlock(std::span<BYTE, kWindowsBlockSize> out) const;
    void DecodeWindowsBlock(std::span<const BYTE, kWindowsBlockSize> in);
    // The description, 64 UTF-16LE units padded with zeros.
    void EncodeDescriptionBlock(std::span<BYTE, kDescriptionBlockSize> out) const;
    void DecodeDescriptionBlock(std::span<const BYTE, kDescriptionBlockSize> in);

    friend bool operator==(const KCTimeZoneInfo&, const KCTimeZoneInfo&) = default;

  private:
    LONG bias_ = 0;
    char16_t standardName_[kNameUnits] = {};
    KCSystemTime standardDate_;
    LONG standardBias_ = 0;
    char16_t daylightName_[kNameUnits] = {};
    KCSystemTime daylightDate_;
    LONG daylightBias_ = 0;
    char16_t description_[kDescriptionUnits] = {};
};

// A zone: its description and whether it keeps daylight-saving time (the
// zone's flag, which travels next to the description).  A default-made zone
// is UTC.  Copying is cheap and a zone holds no resources.
class KCTimeZone {
  public:
    // Indexes of GetPredefined.
    enum Predefined { LOCAL = 0, UTC = 1 };

    KCTimeZone() = default;
    KCTimeZone(const KCTimeZoneInfo& info, bool hasDaylight)
        : info_(info), hasDaylight_(hasDaylight) {}

    // The zones every process knows: LOCAL, the zone of the process as the
    // C library sees it (the TZ variable or the system's zone) when first
    // asked, and UTC.  Any other index gives the first.
    static const KCTimeZone& GetPredefined(int index);

    // The process's local zone in the year of `now`, read from the C
    // library: its offsets and the two transitions it makes that year, as
    // yearly rules.  A zone without daylight-saving time that year, or with
    // transitions that do not pair up, is given its offset at `now` alone.
    static KCTimeZone FromSystem(std::time_t now);

    const KCTimeZoneInfo& GetInfo() const { return info_; }
    bool HasDaylight() const { return hasDaylight_; }
    KCString GetStandardName() const { return info_.StandardName(); }
    LONG GetBias() const { return info_.Bias(); }

    // Moments in milliseconds since 1970-01-01 00:00: on the UTC clock and
    // on the zone's wall clock.  A wall-clock time that occurs twice (the
    // hour after daylight-saving time ends) is taken in daylight-saving time;
    // one that does not occur (skipped when it begins) in standard time.
    bool IsDaylightAt(std::int64_t utcMs) const;
    std::int64_t UtcToLocal(std::int64_t utcMs) const;
    std::int64_t LocalToUtc(std::int64_t localMs) const;

    friend bool operator==(const KCTimeZone&, const KCTimeZone&) = default;

  private:
    // Offsets to add to UTC to get the wall clock.
    std::int64_t StandardOffsetMs() const;
    std::int64_t DaylightOffsetMs() const;

    KCTimeZoneInfo info_;
    bool hasDaylight_ = false;
};

#endif  // PLATFORM_KESTRIN_KCTIMEZONE_H_
