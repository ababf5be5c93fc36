// KCTextScanner: reads the text forms of the core library's value types.
//
// A cursor over 16-bit text with the few readings those forms need: digits
// with a limit on their count, expected characters, blanks.  Every reading
// stops at the end of the text; nothing reads past it.  Internal to the
// core library.
#ifndef PLATFORM_KESTRIN_KCTEXTSCANNER_H_
#define PLATFORM_KESTRIN_KCTEXTSCANNER_H_

#include <cstddef>
#include <cstdint>
#include <string_view>

class KCTextScanner {
  public:
    static bool IsBlank(char16_t unit) {
        return unit == u' ' || unit == u'\t' || unit == u'\r' || unit == u'\n';
    }
    static bool IsDigit(char16_t unit) { return unit >= u'0' && unit <= u'9'; }
    // The text without blanks at either end.
    static std::u16string_view Trimmed(std::u16string_view text);

    explicit KCTextScanner(std::u16string_view text) : text_(text) {}

    bool AtEnd() const { return at_ == text_.size(); }
    // The next unit, or 0 at the end.
    char16_t Peek() const { return AtEnd() ? u'\0' : text_[at_]; }
    std::u16string_view Rest() const { return text_.substr(at_); }

    // Consumes `unit` when it comes next.
    bool Accept(char16_t unit);
    void SkipBlanks();
    // Reads at least `minDigits` and at most `maxDigits` decimal digits.
    // False, with the position unchanged, when fewer digits follow.
    bool ReadDigits(int minDigits, int maxDigits, std::int64_t* value);
    // ReadDigits after an optional minus sign.
    bool ReadSigned(int minDigits, int maxDigits, std::int64_t* value);

  private:
    std::u16string_view text_;
    std::size_t at_ = 0;
};

#endif  // PLATFORM_KESTRIN_KCTEXTSCANNER_H_
