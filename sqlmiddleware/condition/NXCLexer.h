// NXCLexer: the tokens of the condition language, read from a text one at a
// time.
//
// Blanks (space, tab, line feed, carriage return) separate tokens; there are
// no comments.  Words are keywords without regard to letter case (and, And
// and AND are one keyword) or identifiers of at most 127 characters; a
// longer run of letters is cut, and the rest begins the next token.  A
// string is written between double quotes, a double quote inside it
// doubled.  A number is a run of digits; the run that ends a number may
// carry an exponent ("1e3", "5e-07"), so that every number the condition
// text writes reads back.  "<>" is another spelling of "!=".  The text ends
// at its first NUL.
//
// Lines count from 1 and columns from 1 for the first character of a line.
// Within one run of blanks the first line feed or carriage return met is the
// one that counts lines, so CR LF counts one line and LF LF two; every other
// character read, inside strings too, adds one to the column.
#ifndef SQLMIDDLEWARE_NXCLEXER_H_
#define SQLMIDDLEWARE_NXCLEXER_H_

#include <string_view>

#include "KCString.h"
#include "WinTypes.h"

enum class NXCToken : int {
    kIllegal = -1,  // a character the language does not use
    kEnd = 0,
    kString = 257,
    kNative = 258,  // "@@": a condition in native form follows
    kNumber = 259,  // a run of decimal digits, perhaps with an exponent (1e+308)
    kIdent = 260,
    kOr = 261,
    kAnd = 262,
    kNot = 263,
    kEq = 264,
    kNe = 265,  // "!=", or "<>" as SQL writes it
    kLt = 266,
    kGt = 267,
    kLe = 268,
    kGe = 269,
    kLike = 270,     // "%"
    kNotLike = 271,  // "/="
    kAsCondition = 273,
    kAsText = 274,
    kContains = 275,
    kCount = 276,
    kFalse = 277,
    kItem = 278,
    kOldValue = 279,
    kToDate = 280,
    kTrue = 281,
    kLeftParen = '(',
    kRightParen = ')',
    kStar = '*',
    kPlus = '+',
    kComma = ',',
    kMinus = '-',
    kDot = '.',
    kSlash = '/',
    kLeftBracket = '[',
    kRightBracket = ']',
};

class NXCLexer {
  public:
    // Whether `unit` is a letter of any script, as identifiers are made of;
    // the same in every program, whatever the process's locale.
    static bool IsLetter(char16_t unit);

    struct Token {
        NXCToken kind = NXCToken::kEnd;
        // Where it began; the end of the text keeps the place of the token
        // before it.
        LONG line = 1;
        LONG column = 0;
        // The digits of a number, the contents of a string, the word of an
        // identifier.
        KCString text;
        // The text ended inside a string: the token is the end.
        bool unterminated = false;
    };

    // Reads `text`, which must outlive the lexer.
    explicit NXCLexer(std::u16string_view text);

    Token Next();

    // The next character, which it consumes; 0 at the end of the text,
    // where it stays.
    char16_t ReadNextChar();

  private:
    char16_t Peek() const { return position_ < text_.size() ? text_[position_] : u'\0'; }
    void Advance() {
        ++position_;
        ++column_;
    }
    void SkipBlanks();
    void ReadNumber(Token& token);
    void ReadWord(Token& token);
    void ReadString(Token& token);
    // An operator or punctuation that begins with `first`.
    void ReadSymbol(char16_t first, Token& token);

    std::u16string_view text_;
    std::size_t position_ = 0;
    LONG line_ = 1;
    LONG column_ = 0;
    LONG tokenLine_ = 1;
    LONG tokenColumn_ = 0;
};

#endif  // SQLMIDDLEWARE_NXCLEXER_H_
