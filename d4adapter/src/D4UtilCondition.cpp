// The condition texts of the adapter: assignments of values to the names
// of an operation's operands.
#include <cwctype>

#include "D4Util.h"

namespace {

bool Holds(const ZTXString& characters, char16_t c) {
    return characters.find(c) != ZTXString::npos;
}

std::size_t CountOf(const ZTXString& text, char16_t c) {
    std::size_t count = 0;
    for (char16_t unit : text) {
        count += unit == c ? 1 : 0;
    }
    return count;
}

// A quoted value without its quotes, each doubled quote inside made one.
// A lone quote inside makes it not valid; the value then keeps the rest
// from that quote on as it stands.
ZTXString Unquote(const ZTXString& quoted, char16_t quote, bool& valid) {
    const std::u16string_view inner(quoted.data() + 1, quoted.size() - 2);
    ZTXString value;
    value.reserve(inner.size());
    for (std::size_t at = 0; at < inner.size(); ++at) {
        if (inner[at] != quote) {
            value += inner[at];
            continue;
        }
        if (at + 1 == inner.size() || inner[at + 1] != quote) {
            valid = false;
            value.append(inner.substr(at));
            break;
        }
        value += quote;
        ++at;
    }
    return value;
}

// The tokens of a condition, read one after the other.
class Tokens {
  public:
    explicit Tokens(std::deque<ZTXString> tokens) : tokens_(std::move(tokens)) {}

    bool AtEnd() const { return at_ >= tokens_.size(); }
    const ZTXString& Current() const { return tokens_[at_]; }
    void MoveOn() { ++at_; }
    void SkipWhiteSpace() {
        while (!AtEnd() && eqSpace(Current())) {
            ++at_;
        }
    }

  private:
    std::deque<ZTXString> tokens_;
    std::size_t at_ = 0;
};

// The value at the current token; a quoted value takes the tokens up to
// its closing quote.
ZTXString ReadValue(Tokens& tokens, bool& valid) {
    ZTXString value = tokens.Current();
    if (value[0] != u'\'' && value[0] != u'"') {
        return rtrim(value);
    }
    const char16_t quote = value[0];
    // Counted token by token, so that a long quoted value costs its length
    // once.
    std::size_t quotes = CountOf(value, quote);
    while (quotes % 2 != 0) {
        tokens.MoveOn();
        if (tokens.AtEnd()) {
            valid = false;
            break;
        }
        value += tokens.Current();
        quotes += CountOf(tokens.Current(), quote);
    }
    value = rtrim(value);
    if (value.size() < 2 || value.back() != quote) {
        valid = false;
        return value;
    }
    return Unquote(value, quote, valid);
}

}  // namespace

OriginalTokenizer::OriginalTokenizer(std::u16string_view separators, bool emitEmpty,
                                     std::u16string_view skipped, std::u16string_view terminators,
                                     std::u16string_view keptSeparators, bool keepSeparators)
    : separators_(separators),
      emitEmpty_(emitEmpty),
      skipped_(skipped),
      terminators_(terminators),
      keptSeparators_(keptSeparators),
      keepSeparators_(keepSeparators) {}

void OriginalTokenizer::Tokenize(std::u16string_view text, std::deque<ZTXString>& tokens) const {
    ZTXString token;
    for (char16_t c : text) {
        if (Holds(terminators_, c)) {
            break;
        }
        if (Holds(skipped_, c)) {
            continue;
        }
        if (Holds(separators_, c)) {
            if (keepSeparators_) {
                token += c;
            }
            AddToken(tokens, token);
        } else if (Holds(keptSeparators_, c)) {
            AddToken(tokens, token);
            token += c;
            AddToken(tokens, token);
        } else {
            token += c;
        }
    }
    if (!token.empty()) {
        AddToken(tokens, token);
    }
}

void OriginalTokenizer::AddToken(std::deque<ZTXString>& tokens, ZTXString& token) const {
    if (token.empty() && !emitEmpty_) {
        return;
    }
    tokens.push_back(std::move(token));
    token.clear();
}

bool eqSpace(const ZTXString& token) {
    return token.size() == 1 && std::iswspace(static_cast<wint_t>(token[0])) != 0;
}

D4ParsedCondition ParseCondition(std::u16string_view text) {
    static const OriginalTokenizer tokenizer(u" ", false, u"", u"\n", u"=,", true);
    std::deque<ZTXString> split;
    tokenizer.Tokenize(text, split);
    Tokens tokens(std::move(split));

    D4ParsedCondition condition;
    for (;;) {
        tokens.SkipWhiteSpace();
        if (tokens.AtEnd()) {
            break;
        }
        ZTXString name = trim(tokens.Current());
        tokens.MoveOn();
        tokens.SkipWhiteSpace();
        if (tokens.AtEnd()) {
            condition.valid = false;
            break;
        }
        // Without its "=" the assignment is wrong, yet the next token is
        // still taken as its value.
        if (tokens.Current() != u"=") {
            condition.valid = false;
        }
        tokens.MoveOn();
        tokens.SkipWhiteSpace();
        if (tokens.AtEnd()) {
            condition.valid = false;
            break;
        }
        ZTXString value = ReadValue(tokens, condition.valid);
        condition.pairs.emplace_back(std::move(name), std::move(value));
        tokens.MoveOn();
        tokens.SkipWhiteSpace();
        if (tokens.AtEnd()) {
            break;
        }
        if (tokens.Current() == u",") {
            tokens.MoveOn();
        }
    }
    return condition;
}
