/*
 * Turns a condition, written as infix text or as a counted "@@" form, into SQL of the store's
 * dialect. For infix text the Lexer feeds the Parser, which builds a tree of Terms, and the Writer
 * turns that tree into text. NativeReader takes the counted form apart and hands its operands to
 * the Parser; the Parser in turn calls it for an "@@" met inside a text. All of them share one
 * ConditionScope, which collects the constants as parameters and limits the nesting. A text that
 * does not parse throws Unreadable, which becomes a refusal or, for an operand of the counted
 * form, is caught there.
 */
#include "ConditionText.h"

#include <cmath>
#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "DialectLexer.h"
#include "KCDateTime.h"
#include "Refusals.h"
#include "StoreFailure.h"

namespace standin::store {

namespace {

bool IsDigit(char16_t unit) {
    return unit >= u'0' && unit <= u'9';
}

// Letters of any script, as the clients' names are made of.
bool IsLetter(char16_t unit) {
    return (unit >= u'a' && unit <= u'z') || (unit >= u'A' && unit <= u'Z') || unit >= 0x80;
}

bool IsBlank(char16_t unit) {
    return unit == u' ' || unit == u'\t' || unit == u'\n' || unit == u'\r';
}

// Unwinds a text that reads as no condition, from where it stopped.
struct Unreadable {
    // Counted in UTF-16 units of the text that the throwing lexer reads, which for an operand of a
    // native form is the operand alone.
    std::size_t at;
};

// ---- Tokens -------------------------------------------------------------------

struct Token {
    enum Kind { kEnd, kNumber, kString, kWord, kNative, kSymbol };
    Kind kind = kEnd;
    // The digits of a number, a string's text, a word, a symbol.
    KCString text;
    std::size_t begin = 0;
};

// The tokens of a text one at a time.  A native form is read by its own
// reader from where its "@@" ends, which then goes on after it.
class Lexer {
  public:
    explicit Lexer(std::u16string_view text) : text_(text) {}

    std::u16string_view Text() const { return text_; }
    // Handed out by reference so that the native reader can move it past what it has read.
    std::size_t& Position() { return pos_; }

    Token Next() {
        while (pos_ < text_.size() && IsBlank(text_[pos_])) {
            ++pos_;
        }
        Token token;
        token.begin = pos_;
        // An end token still carries its position, so an error at the end of the text points just
        // past the last unit.
        if (pos_ >= text_.size()) {
            return token;
        }
        const char16_t first = text_[pos_];
        if (IsDigit(first)) {
            token.kind = Token::kNumber;
            token.text = Number();
        } else if (IsLetter(first) || first == u'_') {
            token.kind = Token::kWord;
            const std::size_t start = pos_;
            while (pos_ < text_.size() &&
                   (IsLetter(text_[pos_]) || IsDigit(text_[pos_]) || text_[pos_] == u'_')) {
                ++pos_;
            }
            token.text = KCString(text_.substr(start, pos_ - start));
        } else if (first == u'"') {
            token.kind = Token::kString;
            token.text = String();
        } else if (text_.substr(pos_, 2) == u"@@") {
            // Only the "@@" is consumed. What follows is counted text and no tokens, so Next must
            // not be called again until the native reader has moved the position past it.
            token.kind = Token::kNative;
            pos_ += 2;
        } else {
            token.kind = Token::kSymbol;
            token.text = Symbol();
        }
        return token;
    }

  private:
    // Digits, and an exponent (1e+308).
    KCString Number() {
        // Neither a sign nor a decimal point belongs to the token: 12.5 comes out as "12", "." and
        // "5", and the parser joins them.
        const std::size_t start = pos_;
        while (pos_ < text_.size() && IsDigit(text_[pos_])) {
            ++pos_;
        }
        pos_ = dialect::ExponentEnd(text_, pos_);
        return KCString(text_.substr(start, pos_ - start));
    }

    // A doubled quote inside stands for one quote, so "a""b" reads as a"b. A string without its
    // closing quote is reported at the opening one.
    KCString String() {
        const std::size_t start = pos_++;
        std::u16string inside;
        while (pos_ < text_.size()) {
            const char16_t unit = text_[pos_++];
            if (unit != u'"') {
                inside += unit;
            } else if (pos_ < text_.size() && text_[pos_] == u'"') {
                inside += unit;
                ++pos_;
            } else {
                return KCString(std::move(inside));
            }
        }
        throw Unreadable{start};
    }

    KCString Symbol() {
        // Pairs are tried before single units, or "<=" would come out as "<" and "=". A unit that
        // fits nothing else still becomes a symbol of its own, and it is the parser that rejects
        // it.
        static constexpr std::u16string_view kPairs[] = {u"!=", u"<>", u"<=", u">=", u"/="};
        for (std::u16string_view pair : kPairs) {
            if (text_.substr(pos_, 2) == pair) {
                pos_ += 2;
                return KCString(pair);
            }
        }
        return KCString(text_.substr(pos_++, 1));
    }

    std::u16string_view text_;
    std::size_t pos_ = 0;
};

bool IsWord(const Token& token, std::u16string_view word) {
    // Case does not matter for words, so "and" is AND. A quoted "and" is a string token and does
    // not match.
    return token.kind == Token::kWord && token.text.Compare(word, KCString::kNoCase) == 0;
}

bool IsSymbol(const Token& token, std::u16string_view symbol) {
    return token.kind == Token::kSymbol && token.text.view() == symbol;
}

// A word that no name can be.
bool IsKeyword(const Token& token) {
    // Chain relies on this list to tell a suffix from one more segment: in Kind.AsText() the word
    // after the point is a keyword, so it ends the chain. IS and NULL are not listed, so they can
    // also stand as names.
    static constexpr std::u16string_view kKeywords[] = {
        u"AND",  u"ASCONDITION", u"ASTEXT",   u"CONTAINS", u"COUNT",   u"FALSE",
        u"ITEM", u"NOT",         u"OLDVALUE", u"OR",       u"TO_DATE", u"TRUE"};
    for (std::u16string_view keyword : kKeywords) {
        if (IsWord(token, keyword)) {
            return true;
        }
    }
    return false;
}

// ---- What a text says ---------------------------------------------------------

// One node of a text read.  Native forms and the conditions inside
// Contains(...) are written as they are read, each over its own class.
struct Term {
    enum Kind {
        kChain,
        kAsText,
        kCount,
        kOldValue,
        kNumber,
        kString,
        kDate,
        kBool,
        kWritten,
        kNot,
        kNeg,
        kArithmetic,
        kComparison,
        kPattern,
        kIsNull,
        kJunction,
    };

    explicit Term(Kind kind) : kind(kind) {}

    bool Logical() const {
        // Used to keep a condition from becoming an operand of a comparison or of arithmetic.
        // Boolean constants and written forms do not count as logical, so an operator may still
        // follow them.
        return kind == kNot || kind == kComparison || kind == kPattern || kind == kIsNull ||
               kind == kJunction;
    }

    // The kind decides which of the members below have a meaning; the others keep their defaults.
    Kind kind;
    std::vector<KCString> chain;
    // A string's text; the dialect of what was written as it was read; a
    // comparison's operator, "!=" for "<>"; a pattern's "%" or "/="; AND
    // or OR.
    KCString text;
    double number = 0;
    LONG date = 0;
    bool flag = false;
    std::vector<std::unique_ptr<Term>> operands;
    // Of an arithmetic run: the operator before each operand but the first.
    std::u16string operators;
};

using TermPtr = std::unique_ptr<Term>;

TermPtr NewTerm(Term::Kind kind, TermPtr operand = {}) {
    auto term = std::make_unique<Term>(kind);
    if (operand) {
        term->operands.push_back(std::move(operand));
    }
    return term;
}

KCString ChainText(const std::vector<KCString>& chain) {
    // Class segments keep their brackets here. The result serves messages and also the text value
    // of a chain that names nothing.
    KCString text;
    for (std::size_t i = 0; i < chain.size(); ++i) {
        if (i > 0) {
            text += u'.';
        }
        text += chain[i];
    }
    return text;
}

bool IsClassSegment(const KCString& segment, KCString& name) {
    const std::u16string_view view = segment.view();
    // Brackets around nothing are no class segment. `name` is left as it was when the answer is
    // false.
    if (view.size() <= 2 || view.front() != u'[' || view.back() != u']') {
        return false;
    }
    name = KCString(view.substr(1, view.size() - 2));
    return true;
}

// ---- Names of the schema ------------------------------------------------------

// The class that the segments of `path` lead to from `cls`: a reference's
// class, or the class a class segment names; null where one leads nowhere.
const Class* TargetClass(const Schema& schema, const Class& cls,
                         const std::vector<KCString>& path) {
    // An empty path gives `cls` itself, so a chain of one segment is looked up in the starting
    // class.
    const Class* current = &cls;
    for (const KCString& segment : path) {
        KCString className;
        if (IsClassSegment(segment, className)) {
            current = schema.FindClass(className);
        } else {
            const Field* field = current->FindField(segment);
            // Only a reference leads on to another class; a plain field in the middle of a path
            // ends the walk with null.
            current = field != nullptr && field->IsReference() ? schema.FindClass(field->refClass)
                                                               : nullptr;
        }
        if (current == nullptr) {
            return nullptr;
        }
    }
    return current;
}

// The field a chain names through its references; null when none.
const Field* ChainField(const Schema& schema, const Class& cls,
                        const std::vector<KCString>& chain) {
    if (chain.empty()) {
        return nullptr;
    }
    const Class* holder =
        TargetClass(schema, cls, std::vector<KCString>(chain.begin(), chain.end() - 1));
    return holder != nullptr ? holder->FindField(chain.back()) : nullptr;
}

// The link that a chain's last segment names, in the class that the others
// lead to.
struct ChainLink {
    std::vector<KCString> path;
    // Both pointers lead into the schema, and both are set once LinkOfChain has returned.
    const Class* holder = nullptr;
    const LocalIndex* link = nullptr;
};

ChainLink LinkOfChain(const Schema& schema, const Class& cls, const std::vector<KCString>& chain) {
    ChainLink found;
    // Needs at least one segment, which the parser's Chain supplies before it looks for a suffix.
    // For Owner.Items the path is Owner and the link is Items. Unlike ChainField, a path or link
    // that is not found is refused here and not answered with null.
    found.path.assign(chain.begin(), chain.end() - 1);
    found.holder = TargetClass(schema, cls, found.path);
    if (found.holder == nullptr) {
        Fail(UnknownPath(cls.name, ChainText(found.path)));
    }
    found.link = found.holder->FindLink(chain.back());
    if (found.link == nullptr) {
        Fail(UnknownIndex(found.holder->name, chain.back()));
    }
    return found;
}

// "FROM Holder.link", and for a link reached through references the tie to
// the object that the condition is about.
KCString LinkFrom(const ChainLink& found, const Class& cls, const KCString& where) {
    KCString text = found.holder->name + u"." + found.link->name;
    // Without a path the link belongs to the class of the condition itself, and no tie is written.
    if (found.path.empty()) {
        return where.empty() ? text : text + u" WHERE " + where;
    }
    text += u" WHERE " + found.holder->name + u".id=" + cls.name + u"." + DialectNames(found.path);
    // The parentheses keep an OR inside `where` from escaping the tie: without them, tie AND a OR
    // b would also accept objects that meet b but belong to another holder.
    return where.empty() ? text : text + u" AND (" + where + u")";
}

// ---- The dialect of a text ------------------------------------------------------

class Writer {
  public:
    Writer(ConditionScope& scope, const Class& cls) : scope_(scope), cls_(cls) {}

    // `valueSide` is set for a side of a comparison, where a name that is
    // no field of the class is a text.
    KCString Write(const Term& term, bool valueSide) {
        // Only a chain that stands alone on the value side is affected by `valueSide`. In a = b
        // the b may be read as a text, while in a = b + c the run writes b and c as names.
        switch (term.kind) {
            case Term::kChain:
                return Chain(term.chain, valueSide);
            case Term::kAsText:
                return AsText(term.chain);
            case Term::kCount: {
                const ChainLink found = LinkOfChain(scope_.GetSchema(), cls_, term.chain);
                return u"(SELECT CAST(COUNT(*) AS 5) FROM " + LinkFrom(found, cls_, KCString()) +
                       u")";
            }
            case Term::kOldValue:
                return u"OldValue(" + DialectNames(term.chain) + u")";
            case Term::kNumber:
                // Constants do not appear in the SQL; each becomes a parameter reference such as
                // :NativeValue0. Numbers are given out in the order of writing, which need not be
                // the order in the text, because Contains(...) and native forms are written while
                // the parser is still reading.
                return scope_.Param(SQLValue(term.number));
            case Term::kString:
                return scope_.Param(SQLValue(term.text));
            case Term::kDate:
                return scope_.Param(SQLValue(KCDateTime::FromRaw(term.date)));
            case Term::kBool:
                return scope_.Param(SQLValue(term.flag));
            case Term::kWritten:
                // Parenthesised, so that operators around the finished text cannot bind to a part
                // of it.
                return u"(" + term.text + u")";
            case Term::kNot:
                return u"NOT (" + Write(*term.operands[0], false) + u")";
            case Term::kNeg:
                return u"-(" + Write(*term.operands[0], false) + u")";
            case Term::kIsNull:
                return u"(" + Write(*term.operands[0], false) + u" IS NULL)";
            case Term::kArithmetic:
            case Term::kJunction:
                return Run(term);
            case Term::kComparison:
                return Comparison(term);
            case Term::kPattern:
                // The right side counts as a value, so in Name % abc the word abc is a text unless
                // it names something known.
                return u"(" + Write(*term.operands[0], false) +
                       (term.text == u"%" ? u" LIKE BINCMP(" : u" NOT LIKE BINCMP(") +
                       Write(*term.operands[1], true) + u"))";
        }
        // Each kind returns from its case above, so a new kind needs a case of its own or it is
        // written as nothing.
        return KCString();
    }

  private:
    // A run in one pair of parentheses, however long.
    KCString Run(const Term& term) {
        // The operator at i - 1 stands before operand i: a - b + c holds "-+" and three operands,
        // and comes out as (a - b + c). One loop over a flat run also spares the recursion that a
        // nested tree would need.
        KCString text(u"(");
        for (std::size_t i = 0; i < term.operands.size(); ++i) {
            if (i > 0) {
                text += u' ';
                if (term.kind == Term::kJunction) {
                    text += term.text;
                } else {
                    text += term.operators[i - 1];
                }
                text += u' ';
            }
            text += Write(*term.operands[i], false);
        }
        return text + u")";
    }

    // The left side names what is compared: a name there that the class
    // does not have is refused, not read as a text.
    KCString Comparison(const Term& term) {
        const Term& left = *term.operands[0];
        const Term& right = *term.operands[1];
        const bool numberLeft = left.kind == Term::kNumber;
        // With a number on both sides the left one is taken as the number, and NumberBeside then
        // declines because the other side is no chain.
        if (numberLeft || right.kind == Term::kNumber) {
            const Term& number = numberLeft ? left : right;
            const Term& other = numberLeft ? right : left;
            if (std::optional<KCString> constant = NumberBeside(other, number.number)) {
                // The other side is a value side only when it stands on the right, that is, when
                // the number is on the left. The written order of the two sides is kept, since <
                // and > depend on it.
                const KCString otherText = Write(other, numberLeft);
                return u"(" + (numberLeft ? *constant : otherText) + u" " + term.text + u" " +
                       (numberLeft ? otherText : *constant) + u")";
            }
        }
        return u"(" + Write(left, false) + u" " + term.text + u" " + Write(right, true) + u")";
    }

    // A number compared with a field written in the field's terms: a flag's
    // 0 and 1 as false and true, a reference's -1 as 0 (both mean no
    // object); none for a number written as one.
    std::optional<KCString> NumberBeside(const Term& other, double number) {
        // Only a plain chain can be looked up as a field; a computed side leaves the number as it
        // is.
        if (other.kind != Term::kChain) {
            return std::nullopt;
        }
        const Field* field = ChainField(scope_.GetSchema(), cls_, other.chain);
        if (field == nullptr || field->type == nullptr) {
            return std::nullopt;
        }
        // With a Boolean field Active, Active = 1 binds true and Active = 0 binds false. Any other
        // number, such as 2, stays a number.
        if (field->type->kind == SQLValueI::BOOL && (number == 0 || number == 1)) {
            return scope_.Param(SQLValue(number != 0));
        }
        // The parser folds the minus into the number, so Owner = -1 arrives here as the single
        // constant -1 and is compared as 0.
        if ((field->IsReference() || field->type->Has(kColumnID)) && number == -1) {
            return scope_.Param(SQLValue(0.0));
        }
        return std::nullopt;
    }

    // Beside a comparison a word that names no field of the class, nor a
    // column every object has, nor a class, is a text.
    KCString Chain(const std::vector<KCString>& chain, bool valueSide) {
        if (valueSide) {
            // Only the first segment decides. If foo is unknown, foo.bar becomes the text
            // "foo.bar"; if foo is a field, the whole chain is written as names, even where bar
            // leads nowhere.
            KCString className;
            const bool known = SameName(chain.front(), u"id") || SameName(chain.front(), u"cls") ||
                               cls_.FindField(chain.front()) != nullptr ||
                               (IsClassSegment(chain.front(), className) &&
                                scope_.GetSchema().FindClass(className) != nullptr);
            if (!known) {
                return scope_.Param(SQLValue(ChainText(chain)));
            }
        }
        return DialectNames(chain);
    }

    KCString AsText(const std::vector<KCString>& chain) {
        // Durations need a format of their own. Everything else goes to EnumAsText, including a
        // chain that ends in no field found here.
        const Field* field = ChainField(scope_.GetSchema(), cls_, chain);
        if (field != nullptr && field->type != nullptr &&
            (field->type->kind == SQLValueI::KCDURATION ||
             field->type->kind == SQLValueI::KCDURATIONEX)) {
            return u"DurationAsText(" + DialectNames(chain) +
                   u", '[%w week(s) ][%d day(s) ][%h hour(s) ][%m minute(s) ][%s second(s) ]')";
        }
        return u"EnumAsText(" + DialectNames(chain) + u")";
    }

    ConditionScope& scope_;
    const Class& cls_;
};

// ---- Reading a text -------------------------------------------------------------

// How tightly an operator binds, loosest first.
enum Level { kOrLevel = 1, kAndLevel, kNotLevel, kComparisonLevel, kAdditive, kMultiplicative };

// The level of an operator between two operands; 0 for other tokens.
int LevelOf(const Token& token) {
    // kNotLevel is not returned, because NOT stands only before its operand and joins no two
    // terms.
    if (IsWord(token, u"OR")) {
        return kOrLevel;
    }
    if (IsWord(token, u"AND")) {
        return kAndLevel;
    }
    // "%" and "/=" are the pattern operators here, not arithmetic, so they bind like "=".
    static constexpr std::u16string_view kComparisons[] = {u"=",  u"!=", u"<>", u"<", u">",
                                                           u"<=", u">=", u"%",  u"/="};
    for (std::u16string_view op : kComparisons) {
        if (IsSymbol(token, op)) {
            return kComparisonLevel;
        }
    }
    // A return of 0 makes Level stop and leave the token to its caller, which is how ")" and ","
    // end an expression.
    if (IsSymbol(token, u"+") || IsSymbol(token, u"-")) {
        return kAdditive;
    }
    if (IsSymbol(token, u"*") || IsSymbol(token, u"/")) {
        return kMultiplicative;
    }
    return 0;
}

int LevelOf(char16_t arithmetic) {
    // Meant for the operators that an arithmetic run holds, which are + - * and /; whatever is
    // neither plus nor minus counts as multiplicative.
    return arithmetic == u'+' || arithmetic == u'-' ? kAdditive : kMultiplicative;
}

class Parser {
  public:
    Parser(Lexer& lexer, const Class& cls, ConditionScope& scope)
        : lexer_(lexer), cls_(cls), scope_(scope) {}

    // A whole text: a condition when `logical` is set, else an expression.
    TermPtr Whole(bool logical) {
        // An expression starts one level above the comparisons, so a = b given as an expression
        // stops at "=" and is unreadable.
        TermPtr term = Level(logical ? kOrLevel : kComparisonLevel + 1, logical);
        // Tokens left over mean that only a beginning of the text was understood, which must not
        // pass for the whole.
        if (Peek().kind != Token::kEnd) {
            throw Unreadable{Peek().begin};
        }
        return term;
    }

  private:
    const Token& Peek() {
        // While a token is held here, the lexer already stands behind it. The reference returned
        // is good only until the next Take.
        if (!lookahead_) {
            lookahead_ = lexer_.Next();
        }
        return *lookahead_;
    }
    Token Take() {
        Token token = Peek();
        lookahead_.reset();
        return token;
    }
    void Expect(std::u16string_view symbol) {
        if (!IsSymbol(Peek(), symbol)) {
            throw Unreadable{Peek().begin};
        }
        Take();
    }

    // The operators that bind at least as tightly as `level`; a condition
    // may stand where `logical` is set, an expression only elsewhere.
    TermPtr Level(int level, bool logical) {
        // Counts each recursion into Level, nested parentheses, signs and NOTs included, so that a
        // deeply nested text is refused before it exhausts the stack.
        ConditionScope::Deeper deeper(scope_);
        TermPtr left;
        if (IsWord(Peek(), u"NOT") && logical) {
            Take();
            // NOT binds looser than a comparison and tighter than AND: NOT a = b AND c reads as
            // (NOT (a = b)) AND c.
            left = NewTerm(Term::kNot, Level(kNotLevel, true));
        } else if (IsSymbol(Peek(), u"-") || IsSymbol(Peek(), u"+")) {
            const bool minus = IsSymbol(Take(), u"-");
            // No operator reaches this level, so the sign takes a single operand and -a * b is
            // (-a) * b. A plus sign leaves no trace in the tree.
            left = Level(kMultiplicative + 1, false);
            // Numbers are unsigned: a minus before one is folded into it.
            if (minus && left->kind == Term::kNumber) {
                // The fold matters beyond brevity, since Comparison recognises a reference's -1
                // only as a number constant, not as a kNeg term.
                left->number = -left->number;
            } else if (minus) {
                left = NewTerm(Term::kNeg, std::move(left));
            }
        } else {
            left = Primary(logical);
        }
        for (;;) {
            // The level test makes IS wait for the whole left side: in a + b IS NULL the inner
            // call that reads b leaves IS alone, and the test applies to a + b. After a finished
            // comparison IS is not taken at all.
            if (IsWord(Peek(), u"IS") && level <= kComparisonLevel && !left->Logical()) {
                Take();
                if (!IsWord(Peek(), u"NULL")) {
                    throw Unreadable{Peek().begin};
                }
                Take();
                left = NewTerm(Term::kIsNull, std::move(left));
                continue;
            }
            const int found = LevelOf(Peek());
            // A logical term is no operand of a comparison or of arithmetic.
            if (found == 0 || found < level || (left->Logical() && found >= kComparisonLevel)) {
                return left;
            }
            const Token op = Take();
            // Asking for one level more makes operators of equal level join from the left, so a -
            // b - c is (a - b) - c. Only AND and OR, which lie below the comparisons, may have a
            // condition on their right.
            TermPtr right = Level(found + 1, found < kComparisonLevel);
            left = Joined(found, op, std::move(left), std::move(right));
        }
    }

    // A run of ANDs, of ORs or of arithmetic of one level grows by an
    // operand instead of nesting one level deeper.
    static TermPtr Joined(int level, const Token& op, TermPtr left, TermPtr right) {
        if (level == kComparisonLevel) {
            const bool pattern = IsSymbol(op, u"%") || IsSymbol(op, u"/=");
            TermPtr term = NewTerm(pattern ? Term::kPattern : Term::kComparison, std::move(left));
            // Both spellings of "not equal" leave as "!=", so the Writer can copy the operator as
            // it stands.
            term->text = IsSymbol(op, u"<>") ? KCString(u"!=") : op.text;
            term->operands.push_back(std::move(right));
            return term;
        }
        const bool junction = level < kComparisonLevel;
        const KCString word(level == kOrLevel ? u"OR" : u"AND");
        // a AND b AND c becomes one junction of three operands, and a - b + c one run, as plus and
        // minus share a level. In a * b + c the levels differ, so the product becomes the first
        // operand of a new run: ((a * b) + c). An arithmetic term has at least one operator once
        // built, so front() has something to read.
        const bool grows =
            junction ? left->kind == Term::kJunction && left->text == word
                     : left->kind == Term::kArithmetic && LevelOf(left->operators.front()) == level;
        if (!grows) {
            left = NewTerm(junction ? Term::kJunction : Term::kArithmetic, std::move(left));
            left->text = word;
        }
        if (!junction) {
            // Must stay in step with the operand added below: a run holds one operator fewer than
            // operands.
            left->operators += op.text[0];
        }
        left->operands.push_back(std::move(right));
        return left;
    }

    TermPtr Primary(bool logical) {
        const Token& token = Peek();
        if (IsWord(token, u"TO_DATE")) {
            return ToDate();
        }
        if (IsWord(token, u"TRUE") || IsWord(token, u"FALSE")) {
            TermPtr term = NewTerm(Term::kBool);
            term->flag = IsWord(Take(), u"TRUE");
            return term;
        }
        // A keyword is kept from starting a chain here; the few that may start a term, TO_DATE,
        // TRUE and FALSE, are dealt with above.
        if ((token.kind == Token::kWord && !IsKeyword(token)) || IsSymbol(token, u"[")) {
            return Chain();
        }
        if (token.kind == Token::kNumber || IsSymbol(token, u".")) {
            TermPtr term = NewTerm(Term::kNumber);
            term->number = Number();
            return term;
        }
        if (token.kind == Token::kString) {
            TermPtr term = NewTerm(Term::kString);
            term->text = Take().text;
            return term;
        }
        if (token.kind == Token::kNative) {
            // Taking the token empties the lookahead, so the lexer's position is exactly behind
            // the "@@". A Peek before the call below would tokenise native text and lose the
            // place.
            Take();
            TermPtr term = NewTerm(Term::kWritten);
            term->text = NativeConditionAt(lexer_.Text(), lexer_.Position(), cls_, scope_);
            return term;
        }
        if (IsSymbol(token, u"(")) {
            Take();
            // Inside parentheses reading starts again from the loosest level allowed there. No
            // node records the parentheses, because the tree holds the grouping and the Writer
            // adds its own; so x = (abc) is treated just like x = abc.
            TermPtr inner = Level(logical ? kOrLevel : kAdditive, logical);
            Expect(u")");
            return inner;
        }
        throw Unreadable{token.begin};
    }

    // number: digits | digits "." digits | "." digits | digits "."
    double Number() {
        KCString text;
        // Kept before anything is taken, so an unreadable number is reported at its start.
        std::size_t at = Peek().begin;
        if (IsSymbol(Peek(), u".")) {
            Take();
            // The zero in front gives AsDouble a complete number: .5 is converted as 0.5.
            text = KCString(u"0.") + Digits().text;
        } else {
            text = Digits().text;
            if (IsSymbol(Peek(), u".")) {
                Take();
                // A point with no digits after it is taken and dropped, so 5. reads as 5.
                if (Peek().kind == Token::kNumber) {
                    text += u'.';
                    text += Take().text;
                }
            }
        }
        bool ok = false;
        const double number = text.AsDouble(&ok);
        if (!ok) {
            throw Unreadable{at};
        }
        return number;
    }

    Token Digits() {
        if (Peek().kind != Token::kNumber) {
            throw Unreadable{Peek().begin};
        }
        return Take();
    }

    // TO_DATE "(" ( text | format "," text | seconds ) ")"
    TermPtr ToDate() {
        Take();
        Expect(u"(");
        TermPtr term = NewTerm(Term::kDate);
        if (Peek().kind == Token::kNumber || IsSymbol(Peek(), u".")) {
            // The fraction is cut, so 12.9 gives 12, and a value such as 3e9 is capped at
            // 2147483647, because casting a double beyond LONG's range is undefined. No lower
            // bound is needed, as Number() reads no sign.
            const double seconds = std::trunc(Number());
            term->date = seconds >= 2147483647.0 ? 2147483647 : static_cast<LONG>(seconds);
        } else {
            if (Peek().kind != Token::kString) {
                throw Unreadable{Peek().begin};
            }
            const KCString first = Take().text;
            // Texts are read in the local time zone, whereas a number above is taken directly as
            // the raw value.
            KCDateTime date;
            if (IsSymbol(Peek(), u",")) {
                Take();
                // The format comes first.
                if (Peek().kind != Token::kString || first.Find(u"%") == KCString::npos) {
                    throw Unreadable{Peek().begin};
                }
                date.FromString(Take().text, first.view(), KCDateTime::localTimeZone);
            } else {
                date.FromString(first, KCDateTime::localTimeZone);
            }
            term->date = date.Raw();
        }
        Expect(u")");
        return term;
    }

    // chain: segment { "." segment } [ "." suffix "(" ... ")" ]
    TermPtr Chain() {
        TermPtr term = NewTerm(Term::kChain);
        term->chain.push_back(Segment());
        while (IsSymbol(Peek(), u".")) {
            Take();
            const Token& next = Peek();
            // A name after the point extends the chain. Anything else is handed to Suffix, which
            // demands a known word and parentheses, and nothing can be chained on after that.
            if (IsSymbol(next, u"[") || (next.kind == Token::kWord && !IsKeyword(next))) {
                term->chain.push_back(Segment());
                continue;
            }
            return Suffix(std::move(term));
        }
        return term;
    }

    KCString Segment() {
        if (!IsSymbol(Peek(), u"[")) {
            // Taken without a check, since the callers have already seen a word that is no
            // keyword.
            return Take().text;
        }
        Take();
        const Token name = Take();
        if (name.kind != Token::kWord || IsKeyword(name)) {
            throw Unreadable{name.begin};
        }
        Expect(u"]");
        // The brackets are put back because they alone mark the segment as a class for
        // IsClassSegment later. Blanks inside them are gone by then: [ Person ] becomes [Person].
        return u"[" + name.text + u"]";
    }

    TermPtr Suffix(TermPtr term) {
        const Token word = Take();
        Expect(u"(");
        // Contains reads its condition between the parentheses; the other suffixes must have
        // theirs empty, which the Expect at the end enforces.
        if (IsWord(word, u"Contains")) {
            // The term changes its kind in place. Its chain stays but is no longer read, because a
            // written term is output from its text alone.
            term->kind = Term::kWritten;
            term->text = Contains(term->chain);
        } else if (IsWord(word, u"AsText")) {
            term->kind = Term::kAsText;
        } else if (IsWord(word, u"Count")) {
            term->kind = Term::kCount;
        } else if (IsWord(word, u"OldValue")) {
            term->kind = Term::kOldValue;
        } else if (IsWord(word, u"Item") || IsWord(word, u"AsCondition")) {
            // Goes through Fail and not through Unreadable, so that Operand does not turn an
            // unsupported call into a text constant.
            Fail(kErrorNotSupported, "The store does not take " + U8(word.text) + "() (after " +
                                         U8(ChainText(term->chain)) + ")");
        } else {
            throw Unreadable{word.begin};
        }
        Expect(u")");
        return term;
    }

    // Whether an object of the chain's link meets the condition inside
    // Contains(...), read over the class that the link leads to.
    KCString Contains(const std::vector<KCString>& chain) {
        const ChainLink found = LinkOfChain(scope_.GetSchema(), cls_, chain);
        const Class* linked = scope_.GetSchema().FindClass(found.link->target);
        if (linked == nullptr) {
            Fail(UnknownClass(found.link->target));
        }
        // The inner parser shares the lexer and the scope but has a lookahead of its own. Ours is
        // empty at this point, because Suffix has just taken the "(".
        Parser inner(lexer_, *linked, scope_);
        TermPtr condition = inner.Level(kOrLevel, true);
        // The inner parser has stopped by peeking at a token it did not take, normally the ")".
        // Without handing it back, the Expect in Suffix would miss it.
        lookahead_ = std::move(inner.lookahead_);
        // Written at once, since the names inside belong to the linked class and the outer Writer
        // would look them up in its own. For a Customer, Orders.Contains(Total > 5) gives EXISTS
        // (SELECT id FROM Customer.Orders WHERE ([Total] > :NativeValue0)).
        const KCString where = Writer(scope_, *linked).Write(*condition, false);
        return u"EXISTS (SELECT id FROM " + LinkFrom(found, cls_, where) + u")";
    }

    Lexer& lexer_;
    const Class& cls_;
    ConditionScope& scope_;
    std::optional<Token> lookahead_;
};

[[noreturn]] void RefuseText(std::u16string_view text, std::size_t at) {
    Fail(UnreadableCondition("The condition cannot be read", text, at));
}

// ---- Native forms -------------------------------------------------------------

// Reads a native form from just after its "@@": the left length, "@", the
// left text, "@", the operator, "@", the value kind, "@", the value, the
// term count, "@", and each term's conjunction, "@" and whole native form.
class NativeReader {
  public:
    NativeReader(std::u16string_view text, std::size_t& pos, const Class& cls,
                 ConditionScope& scope)
        : text_(text), pos_(pos), cls_(cls), scope_(scope) {}

    KCString Condition() {
        // Each nested term builds a reader of its own and passes here again, so native nesting
        // counts against the same limit as nesting in infix text.
        ConditionScope::Deeper deeper(scope_);
        KCString body = Body();
        // A count of zero or below reads no terms, and the body stands alone.
        const LONG count = Number();
        // Terms join from the left: a run of one conjunction is one run, and
        // a change of conjunction closes what stands before it.
        KCString terms;
        std::size_t groups = 0;
        bool lastAnd = false;
        for (LONG i = 0; i < count; ++i) {
            // Any number other than 0 means AND.
            const bool isAnd = Number() != 0;
            if (text_.substr(pos_, 2) != u"@@") {
                Refuse("a term without its \"@@\"");
            }
            pos_ += 2;
            // The nested reader shares the position by reference, so it leaves us just behind its
            // last field, where the next conjunction begins.
            const KCString term = NativeReader(text_, pos_, cls_, scope_).Condition();
            // With no comparison before it, the first term becomes the body and its conjunction is
            // read but unused. A nested condition is not empty, so this happens at most once.
            if (body.empty()) {
                body = term;
                continue;
            }
            // A, then AND B, AND C, OR D: B opens the first group, C extends it, and D closes it
            // and opens a second. With two groups the result is ((A AND B AND C) OR D).
            if (groups == 0 || isAnd != lastAnd) {
                if (groups > 0) {
                    terms += u")";
                }
                ++groups;
                lastAnd = isAnd;
            }
            terms += isAnd ? u" AND " : u" OR ";
            terms += term;
        }
        if (body.empty()) {
            Refuse("a condition of no comparison and no terms");
        }
        if (groups == 0) {
            return body;
        }
        // Each group closes once, either at a change of conjunction or here at the end, so as many
        // parentheses are opened in front.
        return KCString(std::u16string(groups, u'(')) + body + terms + u")";
    }

  private:
    enum ValueKind : LONG { kNoValue, kString, kNumber, kDate, kPattern, kExpression };

    // The comparison before the terms; empty for a body of no condition.
    KCString Body() {
        // The fields must be read in this order, since the position only moves forward.
        // 5@Total@6@2@10@ gives the left side Total, operator 6, kind 2 and the value 10, and is
        // written as ([Total] > :NativeValue0) for a numeric field.
        const KCString left = Counted();
        const LONG op = Number();
        const LONG kind = Number();
        const KCString value =
            kind == kString || kind == kPattern || kind == kExpression ? Counted() : Field();
        if (kind == kNoValue) {
            // Without a value the left text is a whole condition in infix form, and the operator
            // is ignored. An empty one tells Condition to start from the terms.
            return left.empty() ? KCString() : ConditionTextSql(left, cls_, scope_);
        }
        TermPtr leftTerm = Operand(left);
        if (!leftTerm) {
            Refuse("a left side that reads as no expression");
        }
        if (kind == kPattern) {
            // The same codes mean "=" and "!=" for the other value kinds, so the kind must be
            // tested before the table below is used.
            if (op != 3 && op != 4) {
                Refuse("a pattern operator that is neither 3 nor 4");
            }
            return Written(Term::kPattern, op == 3 ? u"%" : u"/=", std::move(leftTerm),
                           Constant(Term::kString, value));
        }
        static constexpr const char16_t* kOperators[] = {u"<", u"<=", u"=", u"!=", u">=", u">"};
        // Codes count from 1 and the table from 0: code 1 is "<" and code 6 is ">".
        if (op < 1 || op > 6) {
            Refuse("operator code " + std::to_string(op));
        }
        return Written(Term::kComparison, kOperators[op - 1], std::move(leftTerm),
                       Value(kind, value));
    }

    TermPtr Value(LONG kind, const KCString& value) {
        bool ok = false;
        switch (kind) {
            case kString:
                return Constant(Term::kString, value);
            case kNumber: {
                TermPtr number = Constant(Term::kNumber, value);
                // The term also holds the original text, but the Writer uses only the number.
                number->number = value.AsDouble(&ok);
                if (!ok) {
                    Refuse("a number that does not read as one");
                }
                return number;
            }
            case kDate: {
                TermPtr date = Constant(Term::kDate, value);
                // The integer is taken as the raw date value, with no time zone applied.
                date->date = value.AsLong(&ok);
                if (!ok) {
                    Refuse("a date that is no integer");
                }
                return date;
            }
            case kExpression: {
                // What reads as no expression is a text.
                TermPtr expression = Operand(value);
                // A single word does read as an expression; whether it is a field or a text is
                // settled later, by the Writer's value side.
                return expression ? std::move(expression) : Constant(Term::kString, value);
            }
            default:
                Refuse("value kind " + std::to_string(kind));
        }
    }

    TermPtr Operand(const KCString& text) {
        // Contains(...) and nested native forms bind parameters while the text is still being
        // read. If the rest then fails, those parameters belong to no SQL and are dropped back to
        // this count.
        const std::size_t kept = scope_.ParamCount();
        try {
            Lexer lexer(text.view());
            // The operand must be an expression to its end; a condition such as a = b does not
            // read as one here.
            return Parser(lexer, cls_, scope_).Whole(false);
        } catch (const Unreadable&) {
            // Only Unreadable is caught. Refusals made through Fail, such as an unknown link, pass
            // on to the caller.
            scope_.DropParams(kept);
            return nullptr;
        }
    }

    static TermPtr Constant(Term::Kind kind, const KCString& text) {
        TermPtr term = NewTerm(kind);
        term->text = text;
        return term;
    }

    KCString Written(Term::Kind kind, const char16_t* op, TermPtr left, TermPtr right) {
        TermPtr term = NewTerm(kind, std::move(left));
        term->text = KCString(op);
        term->operands.push_back(std::move(right));
        // A comparison or pattern is written over this reader's class at once, so that Condition
        // has only finished texts to join.
        return Writer(scope_, cls_).Write(*term, false);
    }

    // The units up to the next "@", which is passed.
    KCString Field() {
        const std::size_t at = text_.find(u'@', pos_);
        if (at == std::u16string_view::npos) {
            Refuse("a field without its \"@\"");
        }
        const KCString field(text_.substr(pos_, at - pos_));
        // Passing the "@" leaves the position at the end of the text at most, which Counted relies
        // on.
        pos_ = at + 1;
        return field;
    }

    LONG Number() {
        bool ok = false;
        const LONG number = Field().AsLong(&ok);
        if (!ok) {
            Refuse("a number field that is no number");
        }
        return number;
    }

    // A length, "@", that many units and "@".
    KCString Counted() {
        const LONG length = Number();
        // The length counts UTF-16 units and must leave room for the closing "@", hence >=: with 5
        // units left, 4 is the longest text that fits. The subtraction cannot wrap, because
        // Number() has just left pos_ within the text.
        if (length < 0 || static_cast<std::size_t>(length) >= text_.size() - pos_ ||
            text_[pos_ + static_cast<std::size_t>(length)] != u'@') {
            Refuse("a text whose length does not fit");
        }
        const KCString counted(text_.substr(pos_, static_cast<std::size_t>(length)));
        pos_ += static_cast<std::size_t>(length) + 1;
        return counted;
    }

    [[noreturn]] void Refuse(const std::string& what) const {
        // The position is where reading had got to, usually just behind the field that was
        // refused.
        Fail(UnreadableCondition("The condition is no native form: " + what, text_, pos_));
    }

    std::u16string_view text_;
    std::size_t& pos_;
    const Class& cls_;
    ConditionScope& scope_;
};

}  // namespace

KCString ConditionScope::Param(SQLValue value) {
    // The number is the count of parameters already held, so the first is NativeValue0. The stored
    // name has no colon; only the reference in the SQL does.
    const KCString name = u"NativeValue" + KCString::FromInt(static_cast<LONG>(params_.size()));
    params_.push_back(BoundParam{name, std::move(value)});
    return u":" + name;
}

ConditionScope::Deeper::Deeper(ConditionScope& scope) : scope_(scope) {
    if (++scope_.depth_ > kMaxDepth) {
        // A constructor that throws gets no matching destructor call, so the count is taken back
        // here.
        --scope_.depth_;
        Fail(kErrorUntranslatable,
             "A condition nested more than " + std::to_string(kMaxDepth) + " deep");
    }
}

KCString DialectNames(const std::vector<KCString>& chain) {
    KCString text;
    for (const KCString& segment : chain) {
        if (!text.empty()) {
            text += u'.';
        }
        KCString className;
        // The units of a chain's names need no escape inside brackets.
        text +=
            IsClassSegment(segment, className) ? u"[<" + className + u">]" : u"[" + segment + u"]";
    }
    return text;
}

KCString ConditionTextSql(const KCString& text, const Class& cls, ConditionScope& scope) {
    Lexer lexer(text.view());
    TermPtr condition;
    try {
        // The tree is complete before anything of it is written, apart from the parts the parser
        // writes as it goes.
        condition = Parser(lexer, cls, scope).Whole(true);
    } catch (const Unreadable& unreadable) {
        RefuseText(text.view(), unreadable.at);
    }
    return Writer(scope, cls).Write(*condition, false);
}

KCString NativeConditionAt(std::u16string_view text, std::size_t& pos, const Class& cls,
                           ConditionScope& scope) {
    // `pos` must stand just behind the "@@", and is left just behind the condition's last field,
    // where the caller reads on.
    return NativeReader(text, pos, cls, scope).Condition();
}

}  // namespace standin::store
