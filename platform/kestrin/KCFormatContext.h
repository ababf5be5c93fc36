// KCFormatContext and KCExecContext: how a connection's values are read
// and written.
//
// A format context is made of two texts and a time zone: the language (at
// most three 16-bit units, such as "ENU") and a date format (at most 29
// units) that the context carries for the server, and the zone in which
// date-times are written and read.  The client itself applies only the
// zone.
//
// Its first 68 bytes, the head, travel as raw bytes (layout in
// docs/wire-format.md):
//   bytes 0-7    the language: 4 UTF-16LE units, zero-padded; the fourth
//                unit is always 0 when written and ignored when read;
//   bytes 8-67   the date format: 30 UTF-16LE units, zero-padded; the last
//                unit is always 0 when written and ignored when read.
// A text ends at its first zero unit.  The zone follows on the wire as its
// TIME_ZONE_INFORMATION block, flag and description (KCTimeZoneInfo).
#ifndef PLATFORM_KESTRIN_KCFORMATCONTEXT_H_
#define PLATFORM_KESTRIN_KCFORMATCONTEXT_H_

#include <cstddef>
#include <optional>
#include <span>

#include "KCString.h"
#include "KCTimeZone.h"
#include "WinTypes.h"

class KCFormatContext {
  public:
    static constexpr std::size_t kHeadSize = 68;
    static constexpr std::size_t kLanguageUnits = 3;
    static constexpr std::size_t kDateFormatUnits = 29;

    // Two empty texts and the first predefined zone.
    KCFormatContext();
    // Texts longer than their room are cut.
    KCFormatContext(const KCString& language, const KCString& dateFormat, const KCTimeZone& zone);

    KCString GetLanguage() const;
    void SetLanguage(const KCString& language);
    KCString GetDateFormat() const;
    void SetDateFormat(const KCString& dateFormat);
    const KCTimeZone& GetTimeZone() const { return zone_; }
    void SetTimeZone(const KCTimeZone& zone) { zone_ = zone; }

    void EncodeHead(std::span<BYTE, kHeadSize> out) const;
    // Replaces both texts; the zone stays.
    void DecodeHead(std::span<const BYTE, kHeadSize> in);

    friend bool operator==(const KCFormatContext&, const KCFormatContext&) = default;

  private:
    char16_t language_[kLanguageUnits] = {};
    char16_t dateFormat_[kDateFormatUnits] = {};
    KCTimeZone zone_;
};

// What an operation of the core library is given about its caller: here,
// the format context, which may be absent.  Holds its own copy.
class KCExecContext {
  public:
    KCExecContext() = default;
    explicit KCExecContext(const KCFormatContext& formatContext) : formatContext_(formatContext) {}

    // Null when the context has none.
    const KCFormatContext* GetFormatContext() const {
        return formatContext_ ? &*formatContext_ : nullptr;
    }

  private:
    std::optional<KCFormatContext> formatContext_;
};

#endif  // PLATFORM_KESTRIN_KCFORMATCONTEXT_H_
