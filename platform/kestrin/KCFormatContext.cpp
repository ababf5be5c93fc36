/*
 * Keeps a context's two texts in fixed arrays and moves them to and from the raw head. The setters
 * cut and pad through StoreText, and the getters read up to the first zero unit. EncodeHead and
 * DecodeHead share the block offsets below, so both directions agree on the layout; the zone takes
 * no part in either.
 */
#include "KCFormatContext.h"

#include <algorithm>

#include "KCFixedLayout.h"

namespace {

constexpr std::size_t kLanguageAt = 0;
constexpr std::size_t kLanguageBlockSize = 8;
constexpr std::size_t kDateFormatAt = kLanguageAt + kLanguageBlockSize;
constexpr std::size_t kDateFormatBlockSize = 60;

static_assert(kDateFormatAt + kDateFormatBlockSize == KCFormatContext::kHeadSize);
// Strictly less, so at least one zero unit is left to end each text: 6 of 8 bytes here, 58 of 60
// below.
static_assert(2 * KCFormatContext::kLanguageUnits < kLanguageBlockSize);
static_assert(2 * KCFormatContext::kDateFormatUnits < kDateFormatBlockSize);

// A text block: the units, then zeros up to the block's end.
void EncodeTextBlock(std::span<const char16_t> units, BYTE* block, std::size_t blockSize) {
    // EncodeUnits writes only the units themselves; without this fill the block's last bytes would
    // keep whatever the caller's buffer held.
    std::fill(block, block + blockSize, BYTE{0});
    kcfixedlayout::EncodeUnits(units, block);
}

}  // namespace

KCFormatContext::KCFormatContext() : zone_(KCTimeZone::GetPredefined(KCTimeZone::LOCAL)) {}

KCFormatContext::KCFormatContext(const KCString& language, const KCString& dateFormat,
                                 const KCTimeZone& zone)
    : zone_(zone) {
    SetLanguage(language);
    SetDateFormat(dateFormat);
}

KCString KCFormatContext::GetLanguage() const {
    return kcfixedlayout::LoadText(language_);
}

void KCFormatContext::SetLanguage(const KCString& language) {
    // Zeros what is left of the array, so "DE" set after "ENU" leaves no "U" behind for
    // operator==, which compares whole arrays.
    kcfixedlayout::StoreText(language, language_);
}

KCString KCFormatContext::GetDateFormat() const {
    return kcfixedlayout::LoadText(dateFormat_);
}

void KCFormatContext::SetDateFormat(const KCString& dateFormat) {
    kcfixedlayout::StoreText(dateFormat, dateFormat_);
}

void KCFormatContext::EncodeHead(std::span<BYTE, kHeadSize> out) const {
    EncodeTextBlock(language_, out.data() + kLanguageAt, kLanguageBlockSize);
    EncodeTextBlock(dateFormat_, out.data() + kDateFormatAt, kDateFormatBlockSize);
}

void KCFormatContext::DecodeHead(std::span<const BYTE, kHeadSize> in) {
    kcfixedlayout::DecodeUnits(in.data() + kLanguageAt, language_);
    kcfixedlayout::DecodeUnits(in.data() + kDateFormatAt, dateFormat_);
}
