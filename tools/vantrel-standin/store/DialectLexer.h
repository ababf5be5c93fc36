// DialectLexer: the tokens of the server's SQL dialect as clients write it:
// names, [bracketed names] (with "]]" for one "]"), numbers, texts in single
// or double quotes (a doubled quote stands for one), :Parameters and the
// punctuation of statements.
#ifndef TOOLS_VANTREL_STANDIN_STORE_DIALECTLEXER_H_
#define TOOLS_VANTREL_STANDIN_STORE_DIALECTLEXER_H_

#include <cstddef>
#include <string>
#include <vector>

#include "KCString.h"

namespace standin::store::dialect {

struct Token {
    enum Kind {
        kEnd,
        kName,
        kBracketed,
        kNumber,
        kString,
        kParam,
        kSymbol,
    };
    Kind kind = kEnd;
    // A name or bracketed name without its brackets, a number as written, a
    // string's text, a parameter's name without its colon, a symbol.
    KCString text;
    // Where the token begins and ends in the statement's text.
    std::size_t begin = 0;
    std::size_t end = 0;

    bool Is(Kind k, std::u16string_view t) const { return kind == k && text == t; }
    bool IsSymbol(std::u16string_view symbol) const { return Is(kSymbol, symbol); }
    // A name that reads as the keyword, letter case aside.
    bool IsKeyword(std::u16string_view keyword) const;
};

// Where the exponent of a number ("e" or "E", a sign and digits) that may
// begin at `at` ends; `at` itself when none begins there, an "e" without
// digits after it being no exponent.
std::size_t ExponentEnd(std::u16string_view text, std::size_t at);

// The tokens of a text, ending with one of kind kEnd.  Throws StoreFailure
// for a text the dialect cannot hold (an unclosed quote or bracket, a
// character no token begins with).
std::vector<Token> Tokenize(const KCString& text);

}  // namespace standin::store::dialect

#endif  // TOOLS_VANTREL_STANDIN_STORE_DIALECTLEXER_H_
