/*
 * Splits a condition text into tokens on demand. Next() skips blanks, notes the place and picks a
 * reader by the first character: digit, letter or underscore, double quote, or anything else. The
 * readers find that character already consumed and look at the rest through Peek() and Advance(),
 * on one shared position that moves forward only. ReadNextChar() moves the same position without
 * skipping blanks, so a caller can change from tokens to raw characters in the middle of a text.
 */
#include "condition/NXCLexer.h"

#include <locale.h>
#include <wctype.h>

#include <array>

namespace {

constexpr std::size_t kMaxIdentifierLength = 127;

struct Keyword {
    std::u16string_view word;
    NXCToken token;
};

// The words must stand in capitals, because EqualsIgnoringCase() folds only the word from the
// text. Their order is free: ReadWord() tries them one after another.
constexpr std::array<Keyword, 12> kKeywords = {{
    {u"AND", NXCToken::kAnd},
    {u"ASCONDITION", NXCToken::kAsCondition},
    {u"ASTEXT", NXCToken::kAsText},
    {u"CONTAINS", NXCToken::kContains},
    {u"COUNT", NXCToken::kCount},
    {u"FALSE", NXCToken::kFalse},
    {u"ITEM", NXCToken::kItem},
    {u"NOT", NXCToken::kNot},
    {u"OLDVALUE", NXCToken::kOldValue},
    {u"OR", NXCToken::kOr},
    {u"TO_DATE", NXCToken::kToDate},
    {u"TRUE", NXCToken::kTrue},
}};

bool IsBlank(char16_t unit) {
    return unit == u' ' || unit == u'\t' || unit == u'\n' || unit == u'\r';
}

bool IsDigit(char16_t unit) {
    return unit >= u'0' && unit <= u'9';
}

char16_t AsciiUpper(char16_t unit) {
    return unit >= u'a' && unit <= u'z' ? static_cast<char16_t>(unit - u'a' + u'A') : unit;
}

bool EqualsIgnoringCase(std::u16string_view word, std::u16string_view keyword) {
    if (word.size() != keyword.size()) {
        return false;
    }
    for (std::size_t i = 0; i < word.size(); ++i) {
        if (AsciiUpper(word[i]) != keyword[i]) {
            return false;
        }
    }
    return true;
}

// The classification of letters does not follow the process's locale, so
// that a text reads the same in every program.
locale_t LetterLocale() {
    // Made once, at the first call, and kept from then on. Where the platform has no such locale,
    // newlocale() gives a null one, and IsLetter() then accepts ASCII letters alone.
    static const locale_t locale = newlocale(LC_CTYPE_MASK, "C.UTF-8", locale_t{});
    return locale;
}

}  // namespace

bool NXCLexer::IsLetter(char16_t unit) {
    if (unit < 0x80) {
        return (unit >= u'a' && unit <= u'z') || (unit >= u'A' && unit <= u'Z');
    }
    // Half of a surrogate pair is no character of its own.
    if (unit >= 0xD800 && unit <= 0xDFFF) {
        return false;
    }
    const locale_t locale = LetterLocale();
    return locale != locale_t{} && iswalpha_l(static_cast<wint_t>(unit), locale) != 0;
}

// Cutting at the first NUL lets a NUL from Peek() mean the end and nothing else. Without one,
// find() gives npos and substr() keeps the whole text.
NXCLexer::NXCLexer(std::u16string_view text) : text_(text.substr(0, text.find(u'\0'))) {}

char16_t NXCLexer::ReadNextChar() {
    const char16_t unit = Peek();
    if (unit != u'\0') {
        Advance();
    }
    return unit;
}

NXCLexer::Token NXCLexer::Next() {
    SkipBlanks();
    Token token;
    if (Peek() == u'\0') {
        token.line = tokenLine_;
        token.column = tokenColumn_;
        return token;
    }
    const char16_t first = Peek();
    Advance();
    // The first character is consumed before its place is noted, because column_ counts the
    // characters already read on the line: at the start of the text it goes from 0 to 1.
    tokenLine_ = token.line = line_;
    tokenColumn_ = token.column = column_;
    if (IsDigit(first)) {
        token.text += first;
        ReadNumber(token);
    } else if (IsLetter(first) || first == u'_') {
        token.text += first;
        ReadWord(token);
    } else if (first == u'"') {
        ReadString(token);
    } else {
        ReadSymbol(first, token);
    }
    return token;
}

void NXCLexer::SkipBlanks() {
    char16_t lineBreak = u'\0';
    while (IsBlank(Peek())) {
        const char16_t unit = Peek();
        Advance();
        if (unit == u'\n' || unit == u'\r') {
            if (lineBreak == u'\0') {
                lineBreak = unit;
            }
            if (unit == lineBreak) {
                ++line_;
                column_ = 0;
            }
        }
    }
}

// No decimal point is taken in here: "2.5e-07" comes out as the number "2", a dot and the number
// "5e-07".
void NXCLexer::ReadNumber(Token& token) {
    token.kind = NXCToken::kNumber;
    while (IsDigit(Peek())) {
        token.text += Peek();
        Advance();
    }
    // An exponent belongs to the digits before it, so that a number reads
    // back as the number writer (%.15g) writes it: 1e+308, 2.5e-07.  An "e"
    // without digits after it is the start of a name.
    const char16_t e = Peek();
    if (e != u'e' && e != u'E') {
        return;
    }
    // Looks past the "e" and an optional sign without consuming them, since they may belong to the
    // next token. In "1e+5" ahead stops at the 5 and the loop below copies "e+"; in "1e+x" the
    // number stays "1" and "e" starts a word.
    std::size_t ahead = position_ + 1;
    if (ahead < text_.size() && (text_[ahead] == u'+' || text_[ahead] == u'-')) {
        ++ahead;
    }
    if (ahead >= text_.size() || !IsDigit(text_[ahead])) {
        return;
    }
    while (position_ < ahead) {
        token.text += Peek();
        Advance();
    }
    while (IsDigit(Peek())) {
        token.text += Peek();
        Advance();
    }
}

void NXCLexer::ReadWord(Token& token) {
    for (char16_t unit = Peek(); token.text.length() < kMaxIdentifierLength &&
                                 (IsLetter(unit) || IsDigit(unit) || unit == u'_');
         unit = Peek()) {
        token.text += unit;
        Advance();
    }
    token.kind = NXCToken::kIdent;
    for (const Keyword& keyword : kKeywords) {
        if (EqualsIgnoringCase(token.text.view(), keyword.word)) {
            token.kind = keyword.token;
            return;
        }
    }
}

void NXCLexer::ReadString(Token& token) {
    token.kind = NXCToken::kString;
    for (;;) {
        const char16_t unit = Peek();
        if (unit == u'\0') {
            token.kind = NXCToken::kEnd;
            token.unterminated = true;
            return;
        }
        Advance();
        if (unit == u'"') {
            if (Peek() != u'"') {
                return;
            }
            Advance();
        }
        // Either an ordinary character or the one quote that a doubled pair stands for: the
        // contents a""b are read as a"b.
        token.text += unit;
    }
}

void NXCLexer::ReadSymbol(char16_t first, Token& token) {
    static constexpr struct {
        char16_t first;
        char16_t second;
        NXCToken token;
    } kPairs[] = {
        {u'!', u'=', NXCToken::kNe},      {u'<', u'>', NXCToken::kNe},
        {u'<', u'=', NXCToken::kLe},      {u'>', u'=', NXCToken::kGe},
        {u'/', u'=', NXCToken::kNotLike}, {u'@', u'@', NXCToken::kNative},
    };
    // Pairs are tried before single characters, or "<=" would come out as "<" and "=". The two
    // must touch; a "!" or "@" without its partner ends as kIllegal.
    for (const auto& pair : kPairs) {
        if (pair.first == first && pair.second == Peek()) {
            Advance();
            token.kind = pair.token;
            return;
        }
    }
    switch (first) {
        case u'%':
            token.kind = NXCToken::kLike;
            break;
        case u'<':
            token.kind = NXCToken::kLt;
            break;
        case u'=':
            token.kind = NXCToken::kEq;
            break;
        case u'>':
            token.kind = NXCToken::kGt;
            break;
        case u'(':
        case u')':
        case u'*':
        case u'+':
        case u',':
        case u'-':
        case u'.':
        case u'/':
        case u'[':
        case u']':
            // These tokens have the character's own code as their enum value, so a new case here
            // needs such a value in NXCToken.
            token.kind = static_cast<NXCToken>(first);
            break;
        default:
            token.kind = NXCToken::kIllegal;
            break;
    }
}
