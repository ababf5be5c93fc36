/*
 * Converts durations between units, to and from text, and out of their 64-bit form. All of it
 * leans on one table, kUnits, indexed by the unit code, so a unit's length and names come from the
 * same row. ConvertTo goes by way of the total in milliseconds, while KCString::AsKCDurationEx
 * hands its text to FromString with seconds as the default unit. An amount too large for LONG is
 * clamped by ConvertTo but refused by FromString.
 */
#include "KCDurationEx.h"

#include <algorithm>
#include <limits>
#include <string>

#include "KCTextScanner.h"

namespace {

struct UnitInfo {
    std::int64_t milliseconds;
    std::u16string_view shortName;
    std::u16string_view singular;
    std::u16string_view plural;
};

// 64 bits wide because a year of 365 such days is 31,536,000,000 ms, beyond 32 bits.
constexpr std::int64_t kMsInADay = 86'400'000;

// In the order of KCDurationEx::Unit.
constexpr UnitInfo kUnits[KCDurationEx::kUnitCount] = {
    {365 * kMsInADay, u"y", u"year", u"years"}, {30 * kMsInADay, u"mo", u"month", u"months"},
    {7 * kMsInADay, u"w", u"week", u"weeks"},   {kMsInADay, u"d", u"day", u"days"},
    {3'600'000, u"h", u"hour", u"hours"},       {60'000, u"min", u"minute", u"minutes"},
    {1'000, u"s", u"second", u"seconds"},       {1, u"ms", u"millisecond", u"milliseconds"},
};

bool SameLetters(std::u16string_view a, std::u16string_view b) {
    auto lower = [](char16_t unit) {
        return unit >= u'A' && unit <= u'Z' ? static_cast<char16_t>(unit + 32) : unit;
    };
    // The sizes are compared first because std::equal reads as many units of b as a holds.
    return a.size() == b.size() &&
           std::equal(a.begin(), a.end(), b.begin(),
                      [&](char16_t x, char16_t y) { return lower(x) == lower(y); });
}

bool UnitOfName(std::u16string_view name, KCDurationEx::Unit* unit) {
    for (int i = 0; i < KCDurationEx::kUnitCount; ++i) {
        const UnitInfo& info = kUnits[i];
        if (SameLetters(name, info.shortName) || SameLetters(name, info.singular) ||
            SameLetters(name, info.plural)) {
            *unit = static_cast<KCDurationEx::Unit>(i);
            return true;
        }
    }
    return false;
}

LONG ClampToLong(std::int64_t value) {
    return static_cast<LONG>(std::clamp<std::int64_t>(value, std::numeric_limits<LONG>::min(),
                                                      std::numeric_limits<LONG>::max()));
}

}  // namespace

bool KCDurationEx::FromRaw(std::uint64_t raw, KCDurationEx* duration) {
    // Read as signed, a low word of 0xFFFFFFFF becomes -1, so both bounds are tested before the
    // code may index kUnits. 0x0000005A00000006 gives amount 90 and unit 6, 90 seconds.
    auto unit = static_cast<LONG>(static_cast<std::uint32_t>(raw));
    if (unit < 0 || unit >= kUnitCount) {
        return false;
    }
    *duration = KCDurationEx(static_cast<LONG>(static_cast<std::uint32_t>(raw >> 32)),
                             static_cast<Unit>(unit));
    return true;
}

std::int64_t KCDurationEx::AsMilliSeconds() const {
    std::int64_t perUnit = kUnits[unit_].milliseconds;
    constexpr std::int64_t kMax = std::numeric_limits<std::int64_t>::max();
    // Only years can reach this limit: 292,471,208 of them still fit, and one more would overflow
    // the product.
    if (amount_ > kMax / perUnit) {
        return kMax;
    }
    if (amount_ < -(kMax / perUnit)) {
        return -kMax;
    }
    return amount_ * perUnit;
}

KCDurationEx KCDurationEx::ConvertTo(Unit unit, bool round) const {
    std::int64_t total = AsMilliSeconds();
    std::int64_t perUnit = kUnits[unit].milliseconds;
    std::int64_t amount = total / perUnit;
    std::int64_t rest = total % perUnit;
    // The rest carries the sign of the total, hence its magnitude. For 90 s in minutes, 90,000 /
    // 60,000 is 1 with rest 30,000; twice that reaches 60,000, so the answer is 2, or 1 without
    // rounding.
    if (round && 2 * (rest < 0 ? -rest : rest) >= perUnit) {
        amount += total < 0 ? -1 : 1;
    }
    return KCDurationEx(ClampToLong(amount), unit);
}

KCString KCDurationEx::AsString(bool longNames) const {
    const UnitInfo& info = kUnits[unit_];
    KCString text = KCString::FromInt(amount_);
    text += u' ';
    if (!longNames) {
        text += info.shortName;
    } else {
        text += amount_ == 1 || amount_ == -1 ? info.singular : info.plural;
    }
    return text;
}

KCDurationEx KCDurationEx::FromString(std::u16string_view text, Unit defaultUnit, bool* ok) {
    KCTextScanner scanner(KCTextScanner::Trimmed(text));
    std::int64_t amount = 0;
    Unit unit = defaultUnit;
    // The amount is held in 64 bits until it is checked, so 3000000000 is refused instead of
    // wrapping to a negative LONG.
    bool read = scanner.ReadSigned(1, 10, &amount) && amount >= std::numeric_limits<LONG>::min() &&
                amount <= std::numeric_limits<LONG>::max();
    if (read) {
        scanner.SkipBlanks();
        std::u16string_view name = scanner.Rest();
        read = name.empty() || UnitOfName(name, &unit);
    }
    if (ok != nullptr) {
        *ok = read;
    }
    return read ? KCDurationEx(static_cast<LONG>(amount), unit) : KCDurationEx();
}

KCDurationEx KCString::AsKCDurationEx(bool* ok) const {
    return KCDurationEx::FromString(view(), KCDurationEx::SECOND, ok);
}
