// NXCParser: reads a text of the condition language into a tree of NXCExpr
// nodes, for example
//
//     Price >= 10 AND Customer.Name % "A*"
//
// The language, from the loosest binding to the tightest:
//
//     a OR b                      left-associative
//     a AND b                     left-associative
//     NOT a                       NOT a AND b is (NOT a) AND b
//     a = b   != <> < > <= >=     no chains: a = b = c is an error;
//     a % b   a /= b  a IS NULL   NOT a = 1 is NOT (a = 1)
//     a + b   a - b               left-associative
//     a * b   a / b               left-associative
//     -a   +a                     -a * b is (-a) * b
//
// and the operands: field chains (a.b.c, a class segment written [Order]),
// chain.AsText(), chain.Count(), chain.Item(n), chain.OldValue(),
// chain.AsCondition(), chain.Contains(condition), unsigned numbers (12,
// 1.5, .5, 5., 1e3, 2.5e-07; one that no double holds is refused), strings,
// TRUE, FALSE, TO_DATE("text"),
// TO_DATE("format with %", "text"), TO_DATE(number), parentheses, and a
// condition in the native form after "@@" (NXCExpr::PrintAsKC writes it).
// A parenthesised condition is not an arithmetic operand: (a = 1) = TRUE is
// an error while (a + 1) = 2 is not.  A minus before a number is folded
// into it.
//
// The nesting of a text is bounded as the parser's stack of 500 states
// bounds it: a text that would need more fails with "yacc stack overflow"
// instead of exhausting the thread's stack.  A native form counts its own
// nesting against the same bound.
//
// A parser serves any number of parses, one at a time.  A parse that fails
// gives no tree and leaves its messages, the first one with its place
// ("syntax error (near line 1 col 7)"), and a code until the next parse.
#ifndef SQLMIDDLEWARE_NXCPARSER_H_
#define SQLMIDDLEWARE_NXCPARSER_H_

#include "KCSmartPtr.h"
#include "KCString.h"
#include "WinTypes.h"
#include "condition/NXCExpr.h"

class NXCParser {
  public:
    enum ErrorCode : LONG {
        kNoError = 0,
        kSyntaxError = 1,
        kUnterminatedString = 2,
        kUnterminatedComment = 3,  // the language has no comments
        kStackOverflow = 4,
        kOutOfMemory = 5,
        kOtherError = 6,
    };

    static constexpr int kStackSize = 500;

    // A parser whose stack holds `stackSize` states; the reader of a native
    // form gives the parsers of its inner texts what is left of its own.
    explicit NXCParser(int stackSize = kStackSize) : stackSize_(stackSize) {}
    NXCParser(const NXCParser&) = delete;
    NXCParser& operator=(const NXCParser&) = delete;

    // The tree of `text`; null when the text does not parse.
    KCSmartPtr<NXCExpr> Parse(const KCString& text);

    // The messages of the last parse, one a line; empty after a success.
    const KCString& ErrorText() const { return errorText_; }
    ErrorCode GetErrorCode() const { return errorCode_; }

  private:
    class Grammar;
    class NativeReader;

    // Appends `message`: the first one with the place of the token at
    // `line` and `column`, later ones on lines of their own.  `code` is
    // kept unless an earlier message set one.
    void Report(const char16_t* message, ErrorCode code, LONG line, LONG column);

    const int stackSize_;
    KCString errorText_;
    ErrorCode errorCode_ = kNoError;
};

#endif  // SQLMIDDLEWARE_NXCPARSER_H_
