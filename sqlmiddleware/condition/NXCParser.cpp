// The grammar of the condition language, read by recursive descent with
// precedence climbing: one function reads the operators of every level, so
// that each level of nesting costs few stack frames.
//
// The language was first read by a table-driven parser with a stack of 500
// states, and texts are accepted or refused as that parser did: each
// function below knows how many symbols that parser's stack would hold
// below the construct it reads (`base`), and a token that would be pushed
// as the 500th symbol fails the parse with "yacc stack overflow" at that
// token.  Errors are found at the same token as well: the first one that
// cannot continue the text, whose place the message gives.
//
// Parentheses are read in one of two contexts.  Where a condition may
// stand, what is inside may be a condition or an expression, and the
// parenthesised term is of the same sort; where only an expression may
// stand (an operand of an arithmetic operator or a comparison), only an
// expression may be inside.
#include "condition/NXCParser.h"

#include <climits>
#include <cmath>
#include <new>
#include <optional>

#include "condition/NXCLexer.h"
#include "condition/NXCNativeReader.h"

namespace {

// Unwinds a parse whose error has been reported.
struct ParseAbort {};

// How tightly an operator binds, loosest first.
enum Level {
    kOrLevel = 1,
    kAndLevel,
    kNotLevel,
    kComparisonLevel,
    kAdditiveLevel,
    kMultiplicativeLevel,
    kUnaryLevel,
};

// The node kind and level of a binary operator; false for other tokens.
bool InfixOf(NXCToken token, NXCExpr::ExprKind& kind, int& level) {
    switch (token) {
        case NXCToken::kOr:
            kind = NXCExpr::EXPR_OR;
            level = kOrLevel;
            return true;
        case NXCToken::kAnd:
            kind = NXCExpr::EXPR_AND;
            level = kAndLevel;
            return true;
        case NXCToken::kEq:
            kind = NXCExpr::EXPR_EQ;
            break;
        case NXCToken::kNe:
            kind = NXCExpr::EXPR_NE;
            break;
        case NXCToken::kLt:
            kind = NXCExpr::EXPR_LT;
            break;
        case NXCToken::kGt:
            kind = NXCExpr::EXPR_GT;
            break;
        case NXCToken::kLe:
            kind = NXCExpr::EXPR_LE;
            break;
        case NXCToken::kGe:
            kind = NXCExpr::EXPR_GE;
            break;
        case NXCToken::kLike:
            kind = NXCExpr::EXPR_LIKE;
            break;
        case NXCToken::kNotLike:
            kind = NXCExpr::EXPR_NOTLIKE;
            break;
        case NXCToken::kPlus:
            kind = NXCExpr::EXPR_ADD;
            level = kAdditiveLevel;
            return true;
        case NXCToken::kMinus:
            kind = NXCExpr::EXPR_SUB;
            level = kAdditiveLevel;
            return true;
        case NXCToken::kStar:
            kind = NXCExpr::EXPR_MUL;
            level = kMultiplicativeLevel;
            return true;
        case NXCToken::kSlash:
            kind = NXCExpr::EXPR_DIV;
            level = kMultiplicativeLevel;
            return true;
        default:
            return false;
    }
    level = kComparisonLevel;
    return true;
}

// The suffixes of a chain that take no argument.
bool ChainSuffixKind(NXCToken token, NXCExpr::ExprKind& kind) {
    switch (token) {
        case NXCToken::kAsText:
            kind = NXCExpr::EXPR_ASTEXT;
            return true;
        case NXCToken::kCount:
            kind = NXCExpr::EXPR_COUNT;
            return true;
        case NXCToken::kOldValue:
            kind = NXCExpr::EXPR_OLDVALUE;
            return true;
        case NXCToken::kAsCondition:
            kind = NXCExpr::EXPR_ASCONDITION;
            return true;
        default:
            return false;
    }
}

// Whether the token is the identifier `word`, letter case aside.
bool IsWord(const NXCLexer::Token& token, const char16_t* word) {
    return token.kind == NXCToken::kIdent && token.text.Compare(word, KCString::kNoCase) == 0;
}

// TO_DATE of a number: its whole part, within the 32 bits of a date.
KCDateTime DateOfNumber(double number) {
    const double whole = std::trunc(number);
    return KCDateTime(whole >= static_cast<double>(INT_MAX) ? INT_MAX : static_cast<LONG>(whole));
}

}  // namespace

class NXCParser::Grammar {
  public:
    Grammar(NXCParser& parser, NXCLexer& lexer) : parser_(parser), lexer_(lexer) {}

    // Throws ParseAbort when the text does not parse.
    KCSmartPtr<NXCExpr> ParseText() {
        Term condition = ParseLevel(0, kOrLevel, Context::kCondition);
        if (Peek(2).kind != NXCToken::kEnd) {
            SyntaxError();
        }
        return condition.node;
    }

  private:
    enum class Context { kCondition, kExpression };

    // A parsed term and its sort: a logical term (a comparison, NOT, AND,
    // OR, or one of them in parentheses) or an expression.
    struct Term {
        KCSmartPtr<NXCExpr> node;
        bool logical = false;
    };

    // The next token, read when none is waiting; `depth` is where it would
    // be pushed, which bounds the nesting of a native form read here.
    const NXCLexer::Token& Peek(int depth);
    // Takes the waiting token as the `depth`th symbol of the stack.
    NXCLexer::Token Shift(int depth);
    NXCLexer::Token Expect(NXCToken kind, int depth);
    [[noreturn]] void SyntaxError() { ErrorAt(*lookahead_, u"syntax error", kSyntaxError); }
    [[noreturn]] void ErrorAt(const NXCLexer::Token& token, const char16_t* message,
                              ErrorCode code);

    // The operators that bind at least as tightly as `level`, with their
    // operands.
    Term ParseLevel(int base, int level, Context context);
    Term ParsePrimary(int base, Context context);
    KCSmartPtr<NXCExpr> ParseChain(int base);
    KCString ParseSegment(int base);
    KCSmartPtr<NXCExpr> ParseToDate(int base);
    double ParseNumber(int base);
    // The value of a number's text; `last` is its last token, where a
    // number no double holds is refused.
    double NumberValue(const KCString& text, const NXCLexer::Token& last);

    NXCParser& parser_;
    NXCLexer& lexer_;
    std::optional<NXCLexer::Token> lookahead_;
    // The tree of the native form that the waiting token stands for.
    KCSmartPtr<NXCExpr> native_;
};

const NXCLexer::Token& NXCParser::Grammar::Peek(int depth) {
    if (lookahead_) {
        return *lookahead_;
    }
    lookahead_ = lexer_.Next();
    NXCLexer::Token& token = *lookahead_;
    if (token.unterminated) {
        // The parse goes on to the end of the text, which may complete it;
        // the message and its code fail it all the same.
        parser_.Report(u"unterminated string", kUnterminatedString, token.line, token.column);
    } else if (token.kind == NXCToken::kNative) {
        NativeReader reader(lexer_, parser_.stackSize_ - depth);
        switch (reader.Read(native_)) {
            case NativeReader::Status::kRead:
                break;
            case NativeReader::Status::kMalformed:
                // A token that no place of "@@" accepts.
                token.kind = NXCToken::kCount;
                break;
            case NativeReader::Status::kTooDeep:
                ErrorAt(token, u"yacc stack overflow", kStackOverflow);
        }
    }
    return token;
}

NXCLexer::Token NXCParser::Grammar::Shift(int depth) {
    if (depth >= parser_.stackSize_) {
        ErrorAt(*lookahead_, u"yacc stack overflow", kStackOverflow);
    }
    NXCLexer::Token token = std::move(*lookahead_);
    lookahead_.reset();
    return token;
}

NXCLexer::Token NXCParser::Grammar::Expect(NXCToken kind, int depth) {
    if (Peek(depth).kind != kind) {
        SyntaxError();
    }
    return Shift(depth);
}

void NXCParser::Grammar::ErrorAt(const NXCLexer::Token& token, const char16_t* message,
                                 ErrorCode code) {
    parser_.Report(message, code, token.line, token.column);
    throw ParseAbort();
}

// A prefix operator is pushed above what lies below the term, and its
// operand above it; an infix operator is pushed above its left operand,
// and its right operand above both.
NXCParser::Grammar::Term NXCParser::Grammar::ParseLevel(int base, int level, Context context) {
    Term left;
    const NXCToken prefix = Peek(base + 1).kind;
    if (prefix == NXCToken::kNot && context == Context::kCondition) {
        Shift(base + 1);
        Term operand = ParseLevel(base + 1, kNotLevel, Context::kCondition);
        left = {NXCExpr::New(NXCExpr::EXPR_NOT, operand.node), true};
    } else if (prefix == NXCToken::kMinus || prefix == NXCToken::kPlus) {
        Shift(base + 1);
        left = ParseLevel(base + 1, kUnaryLevel, Context::kExpression);
        // Numbers are unsigned: a minus before one is folded into it.
        if (prefix == NXCToken::kMinus && left.node->kind == NXCExpr::EXPR_NUMBER) {
            left.node->number = -left.node->number;
        } else if (prefix == NXCToken::kMinus) {
            left.node = NXCExpr::New(NXCExpr::EXPR_NEG, left.node);
        }
    } else {
        left = ParsePrimary(base, context);
    }

    NXCExpr::ExprKind kind;
    int operatorLevel = 0;
    for (;;) {
        // "IS NULL" tests an operand as a comparison does.  Its words are
        // no keywords: after an operand no name could stand, so no text
        // that read before reads otherwise now.
        if (IsWord(Peek(base + 2), u"IS") && level <= kComparisonLevel && !left.logical) {
            Shift(base + 2);
            if (!IsWord(Peek(base + 3), u"NULL")) {
                SyntaxError();
            }
            Shift(base + 3);
            left = {NXCExpr::New(NXCExpr::EXPR_ISNULL, left.node), true};
            continue;
        }
        if (!InfixOf(Peek(base + 2).kind, kind, operatorLevel) || operatorLevel < level) {
            break;
        }
        // A logical term is no operand of a comparison or of arithmetic, and
        // a comparison none of another: the operator is left to end the
        // parse where nothing else takes it.
        if (left.logical && operatorLevel >= kComparisonLevel) {
            break;
        }
        Shift(base + 2);
        // Left-associative: the right operand binds more tightly.
        Term right = ParseLevel(
            base + 2, operatorLevel + 1,
            operatorLevel < kComparisonLevel ? Context::kCondition : Context::kExpression);
        left = {NXCExpr::New(kind, left.node, right.node), operatorLevel <= kComparisonLevel};
    }
    return left;
}

NXCParser::Grammar::Term NXCParser::Grammar::ParsePrimary(int base, Context context) {
    switch (Peek(base + 1).kind) {
        case NXCToken::kIdent:
        case NXCToken::kLeftBracket:
            return {ParseChain(base), false};
        case NXCToken::kToDate:
            return {ParseToDate(base), false};
        case NXCToken::kNumber:
        case NXCToken::kDot:
            return {NXCExpr::NewNumber(ParseNumber(base)), false};
        case NXCToken::kString:
            return {NXCExpr::NewString(Shift(base + 1).text), false};
        case NXCToken::kTrue:
        case NXCToken::kFalse:
            return {NXCExpr::NewBool(Shift(base + 1).kind == NXCToken::kTrue), false};
        case NXCToken::kNative:
            Shift(base + 1);
            return {std::move(native_), false};
        case NXCToken::kLeftParen: {
            Shift(base + 1);
            Term inner = ParseLevel(
                base + 1, context == Context::kCondition ? kOrLevel : kAdditiveLevel, context);
            Expect(NXCToken::kRightParen, base + 3);
            return inner;
        }
        default:
            SyntaxError();
    }
}

// chain:   segment { "." segment }  [ "." suffix ]
KCSmartPtr<NXCExpr> NXCParser::Grammar::ParseChain(int base) {
    std::vector<KCString> chain{ParseSegment(base)};
    while (Peek(base + 2).kind == NXCToken::kDot) {
        Shift(base + 2);
        const NXCToken next = Peek(base + 3).kind;
        if (next == NXCToken::kIdent || next == NXCToken::kLeftBracket) {
            chain.push_back(ParseSegment(base + 2));
            continue;
        }
        NXCExpr::ExprKind kind;
        if (ChainSuffixKind(next, kind)) {
            Shift(base + 3);
            Expect(NXCToken::kLeftParen, base + 4);
            Expect(NXCToken::kRightParen, base + 5);
            return NXCExpr::NewChain(kind, std::move(chain));
        }
        if (next == NXCToken::kItem) {
            Shift(base + 3);
            Expect(NXCToken::kLeftParen, base + 4);
            const NXCLexer::Token digits = Expect(NXCToken::kNumber, base + 5);
            // An item is counted in whole digits: no exponent.
            if (digits.text.view().find_first_not_of(u"0123456789") != std::u16string_view::npos) {
                ErrorAt(digits, u"syntax error", kSyntaxError);
            }
            Expect(NXCToken::kRightParen, base + 6);
            KCSmartPtr<NXCExpr> item = NXCExpr::NewChain(NXCExpr::EXPR_ITEM, std::move(chain));
            item->itemIndex = digits.text.AsInt();
            return item;
        }
        if (next == NXCToken::kContains) {
            Shift(base + 3);
            Expect(NXCToken::kLeftParen, base + 4);
            Term condition = ParseLevel(base + 4, kOrLevel, Context::kCondition);
            Expect(NXCToken::kRightParen, base + 6);
            KCSmartPtr<NXCExpr> contains =
                NXCExpr::NewChain(NXCExpr::EXPR_CONTAINS, std::move(chain));
            contains->left = condition.node;
            return contains;
        }
        SyntaxError();
    }
    return NXCExpr::NewChain(NXCExpr::EXPR_CHAIN, std::move(chain));
}

// segment: IDENT | "[" IDENT "]"; a class segment keeps its brackets.
KCString NXCParser::Grammar::ParseSegment(int base) {
    if (Peek(base + 1).kind == NXCToken::kIdent) {
        return Shift(base + 1).text;
    }
    Expect(NXCToken::kLeftBracket, base + 1);
    const NXCLexer::Token name = Expect(NXCToken::kIdent, base + 2);
    Expect(NXCToken::kRightBracket, base + 3);
    return KCString(u"[") + name.text + KCString(u"]");
}

// TO_DATE "(" ( string | string "," string | number ) ")"
KCSmartPtr<NXCExpr> NXCParser::Grammar::ParseToDate(int base) {
    Shift(base + 1);
    Expect(NXCToken::kLeftParen, base + 2);
    const NXCToken first = Peek(base + 3).kind;
    if (first == NXCToken::kNumber || first == NXCToken::kDot) {
        const double number = ParseNumber(base + 2);
        Expect(NXCToken::kRightParen, base + 4);
        return NXCExpr::NewDate(DateOfNumber(number));
    }
    const NXCLexer::Token text = Expect(NXCToken::kString, base + 3);
    KCDateTime date;
    if (Peek(base + 4).kind == NXCToken::kRightParen) {
        Shift(base + 4);
        // A text that is no date leaves the date 0.
        date.FromString(text.text, KCDateTime::localTimeZone);
        return NXCExpr::NewDate(date);
    }
    Expect(NXCToken::kComma, base + 4);
    const NXCLexer::Token value = Expect(NXCToken::kString, base + 5);
    const NXCLexer::Token close = Expect(NXCToken::kRightParen, base + 6);
    // The format comes first; two texts the other way round are refused.
    if (text.text.Find(u"%") == KCString::npos) {
        ErrorAt(close, u"syntax error", kSyntaxError);
    }
    date.FromString(value.text, text.text.view(), KCDateTime::localTimeZone);
    return NXCExpr::NewDate(date);
}

// number: digits | digits "." digits | "." digits | digits "."
double NXCParser::Grammar::ParseNumber(int base) {
    if (Peek(base + 1).kind == NXCToken::kDot) {
        Shift(base + 1);
        const NXCLexer::Token fraction = Expect(NXCToken::kNumber, base + 2);
        return NumberValue(KCString(u"0.") + fraction.text, fraction);
    }
    const NXCLexer::Token whole = Expect(NXCToken::kNumber, base + 1);
    if (Peek(base + 2).kind != NXCToken::kDot) {
        return NumberValue(whole.text, whole);
    }
    Shift(base + 2);
    if (Peek(base + 3).kind != NXCToken::kNumber) {
        return NumberValue(whole.text, whole);
    }
    const NXCLexer::Token fraction = Shift(base + 3);
    return NumberValue(whole.text + KCString(u".") + fraction.text, fraction);
}

double NXCParser::Grammar::NumberValue(const KCString& text, const NXCLexer::Token& last) {
    bool ok = false;
    const double number = text.AsDouble(&ok);
    // A number beyond what a double holds would be compared as 0.
    if (!ok) {
        ErrorAt(last, u"number out of range", kOtherError);
    }
    return number;
}

KCSmartPtr<NXCExpr> NXCParser::Parse(const KCString& text) {
    errorText_ = KCString();
    errorCode_ = kNoError;
    try {
        NXCLexer lexer(text.view());
        Grammar grammar(*this, lexer);
        KCSmartPtr<NXCExpr> tree = grammar.ParseText();
        // An unterminated string fails the parse even when what came before
        // it was a whole condition.
        return errorCode_ == kNoError ? tree : KCSmartPtr<NXCExpr>();
    } catch (const ParseAbort&) {
        return KCSmartPtr<NXCExpr>();
    } catch (const std::bad_alloc&) {
        errorCode_ = kOutOfMemory;
        try {
            errorText_ = KCString(u"out of memory");
        } catch (const std::bad_alloc&) {
            errorText_ = KCString();
        }
        return KCSmartPtr<NXCExpr>();
    }
}

void NXCParser::Report(const char16_t* message, ErrorCode code, LONG line, LONG column) {
    if (errorText_.empty()) {
        errorText_ = KCString(message) + KCString(u" (near line ") + KCString::FromInt(line) +
                     KCString(u" col ") + KCString::FromInt(column) + KCString(u")");
    } else {
        errorText_ += u'\n';
        errorText_ += message;
    }
    if (errorCode_ == kNoError) {
        errorCode_ = code;
    }
}
