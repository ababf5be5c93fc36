/*
 * Cuts a dialect text into tokens in one pass from left to right. Run skips blanks, notes where a
 * token begins, lets Next choose its kind from the first character or two, and notes where it
 * ends. The reading helpers share one position and leave it just past what they read, so the next
 * token starts there. The list closes with a kEnd token at the text's length, which the parser
 * needs for looking ahead. A text that cannot be read ends in a throw, not in a shorter list.
 */
#include "DialectLexer.h"

#include "StoreFailure.h"

namespace standin::store::dialect {

namespace {

bool IsBlank(char16_t c) {
    return c == u' ' || c == u'\t' || c == u'\r' || c == u'\n';
}

bool IsDigit(char16_t c) {
    return c >= u'0' && c <= u'9';
}

// Whatever lies above 0x7F counts as a letter, so names in other scripts need no brackets and the
// two halves of a surrogate pair stay in one token.
bool IsNameStart(char16_t c) {
    return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || c == u'_' || c > 0x7F;
}

bool IsNamePart(char16_t c) {
    return IsNameStart(c) || IsDigit(c);
}

[[noreturn]] void Refuse(const std::string& why, std::size_t at) {
    Fail(kErrorUntranslatable, why + " at character " + std::to_string(at + 1));
}

class Lexer {
  public:
    explicit Lexer(std::u16string_view text) : text_(text) {}

    std::vector<Token> Run() {
        std::vector<Token> tokens;
        for (;;) {
            while (pos_ < text_.size() && IsBlank(text_[pos_])) {
                ++pos_;
            }
            Token token;
            token.begin = pos_;
            if (pos_ >= text_.size()) {
                token.end = pos_;
                tokens.push_back(std::move(token));
                return tokens;
            }
            Next(token);
            token.end = pos_;
            tokens.push_back(std::move(token));
        }
    }

  private:
    void Next(Token& token) {
        const char16_t c = text_[pos_];
        if (IsNameStart(c)) {
            token.kind = Token::kName;
            token.text = KCString(Run(IsNamePart));
        } else if (IsDigit(c) ||
                   (c == u'.' && pos_ + 1 < text_.size() && IsDigit(text_[pos_ + 1]))) {
            // ".5" is a number, but a "." with no digit after it stays a symbol, as the dotted
            // names need.
            token.kind = Token::kNumber;
            token.text = KCString(Number());
        } else if (c == u'\'' || c == u'"') {
            token.kind = Token::kString;
            token.text = KCString(Quoted(c, "a text"));
        } else if (c == u'[') {
            token.kind = Token::kBracketed;
            token.text = KCString(Quoted(u']', "a bracketed name"));
        } else if (c == u':' && pos_ + 1 < text_.size() && IsNameStart(text_[pos_ + 1])) {
            // The colon is stepped over here, so the text holds the bare name while the token's
            // begin still points at the colon.
            ++pos_;
            token.kind = Token::kParam;
            token.text = KCString(Run(IsNamePart));
        } else {
            token.kind = Token::kSymbol;
            token.text = KCString(Symbol());
        }
    }

    std::u16string Run(bool (*part)(char16_t)) {
        const std::size_t start = pos_;
        while (pos_ < text_.size() && part(text_[pos_])) {
            ++pos_;
        }
        return std::u16string(text_.substr(start, pos_ - start));
    }

    std::u16string Number() {
        const std::size_t start = pos_;
        Run(IsDigit);
        if (pos_ < text_.size() && text_[pos_] == u'.') {
            ++pos_;
            Run(IsDigit);
        }
        pos_ = ExponentEnd(text_, pos_);
        return std::u16string(text_.substr(start, pos_ - start));
    }

    std::u16string Quoted(char16_t close, const char* what) {
        const std::size_t start = pos_;
        // A doubled closing character stands for one and reading goes on: 'it''s' yields it's, and
        // [a]]b] yields a]b. The start is kept so that a refusal points at the opening character.
        ++pos_;
        std::u16string inside;
        while (pos_ < text_.size()) {
            const char16_t c = text_[pos_++];
            if (c != close) {
                inside += c;
            } else if (pos_ < text_.size() && text_[pos_] == close) {
                inside += close;
                ++pos_;
            } else {
                return inside;
            }
        }
        Refuse(std::string(what) + " that is not closed", start);
    }

    std::u16string Symbol() {
        // Pairs are tried before single characters, or "<=" would come out as "<" and "=".
        static constexpr std::u16string_view kPairs[] = {u"!=", u"<>", u"<=", u">="};
        for (std::u16string_view pair : kPairs) {
            if (text_.substr(pos_, 2) == pair) {
                pos_ += 2;
                return std::u16string(pair);
            }
        }
        static constexpr std::u16string_view kSingles = u"(),.;*+-/=<>{}:%";
        if (kSingles.find(text_[pos_]) == std::u16string_view::npos) {
            Refuse("a character the dialect does not know", pos_);
        }
        return std::u16string(1, text_[pos_++]);
    }

    std::u16string_view text_;
    std::size_t pos_ = 0;
};

}  // namespace

// With "2e-3" and `at` 1 the answer is 4; with "2em" it is 1, so "em" becomes a name of its own.
std::size_t ExponentEnd(std::u16string_view text, std::size_t at) {
    if (at >= text.size() || (text[at] != u'e' && text[at] != u'E')) {
        return at;
    }
    std::size_t end = at + 1;
    if (end < text.size() && (text[end] == u'+' || text[end] == u'-')) {
        ++end;
    }
    if (end >= text.size() || !IsDigit(text[end])) {
        return at;
    }
    while (end < text.size() && IsDigit(text[end])) {
        ++end;
    }
    return end;
}

bool Token::IsKeyword(std::u16string_view keyword) const {
    return kind == kName && text.Compare(keyword, KCString::kNoCase) == 0;
}

std::vector<Token> Tokenize(const KCString& text) {
    return Lexer(text.view()).Run();
}

}  // namespace standin::store::dialect
