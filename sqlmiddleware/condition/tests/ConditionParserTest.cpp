// The condition language: what the parser makes of a text, its errors and
// their places, its limits, the native form read and written, and the
// condition text written back.
#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "condition/NXCExpr.h"
#include "condition/NXCParser.h"
#include "testing/SmallStack.h"
#include "testing/TestDoubles.h"

namespace {

using sqlmwtest::K;
using sqlmwtest::U;

// Joins the given number of copies of the piece; zero or a negative count gives the empty string.
std::string Repeat(const std::string& piece, int times) {
    std::string text;
    for (int i = 0; i < times; ++i) {
        text += piece;
    }
    return text;
}

// The tree as kind(operands), with the fields each kind uses.
std::string Shape(const NXCExpr* node) {
    // A missing left operand shows up as "null" in the compared string, so a malformed tree fails
    // a comparison instead of crashing the test.
    if (node == nullptr) {
        return "null";
    }
    // The table is indexed by the numeric value of the kind, so its order must be that of the
    // enumeration in NXCExpr. A kind added there needs its name at the same position here, or the
    // names after it shift and the tests report the wrong operators.
    static const char* const kNames[] = {
        "ADD",    "SUB",    "MUL",   "DIV",     "NEG",      "EQ",          "NE",       "LT",
        "LE",     "GT",     "GE",    "AND",     "OR",       "NOT",         "LIKE",     "NOTLIKE",
        "CHAIN",  "ASTEXT", "COUNT", "ITEM",    "OLDVALUE", "ASCONDITION", "CONTAINS", "NUMBER",
        "STRING", "DATE",   "BOOL",  "SQLTEXT", "ISNULL"};
    std::string shape = kNames[node->kind];
    switch (node->kind) {
        case NXCExpr::EXPR_NUMBER:
            return shape + " " + U(NXCExpr::PrintNumber(node->number));
        case NXCExpr::EXPR_STRING:
            return shape + " " + U(node->text);
        case NXCExpr::EXPR_DATE:
            // A date is shown as its raw number, so TO_DATE(86400) reads as "DATE 86400" whatever
            // the local way of writing dates is.
            return shape + " " + std::to_string(node->date.Raw());
        case NXCExpr::EXPR_BOOL:
            return shape + (node->flag ? " TRUE" : " FALSE");
        default:
            break;
    }
    // This range test relies on the kinds from CHAIN to CONTAINS standing next to each other in
    // the enumeration. ISNULL also concerns a chain in many texts, but it keeps its subject as an
    // operand and so goes on to the part below.
    if (node->kind >= NXCExpr::EXPR_CHAIN && node->kind <= NXCExpr::EXPR_CONTAINS) {
        shape += "[" + U(NXCExpr::PrintChain(node->chain)) + "]";
        if (node->kind == NXCExpr::EXPR_ITEM) {
            shape += "#" + std::to_string(node->itemIndex);
        }
        // CONTAINS is the one kind in this range that also has an operand, its inner condition. It
        // falls through and gets both parts, as in "CONTAINS[Lines](CHAIN[a])".
        if (node->kind != NXCExpr::EXPR_CONTAINS) {
            return shape;
        }
    }
    shape += "(" + Shape(node->left.get());
    // Kinds with a single operand, such as NEG, NOT, ISNULL and CONTAINS, leave the right side
    // empty, so "NOT a" becomes "NOT(CHAIN[a])" with no trailing comma.
    if (node->right) {
        shape += "," + Shape(node->right.get());
    }
    return shape + ")";
}

// Uses a new parser for each text, so no case here depends on the one before it. A text that does
// not parse gives the error text in place of a shape, and a failed comparison then says why there
// was no tree.
std::string ShapeOf(const std::string& text) {
    NXCParser parser;
    KCSmartPtr<NXCExpr> tree = parser.Parse(K(text));
    return tree ? Shape(tree.get()) : "no tree: " + U(parser.ErrorText());
}

// A text and what is expected of it. The second field is a tree shape in some tests and, in the
// tests that write conditions back, the printed condition text.
struct ShapeCase {
    const char* text;
    const char* shape;
};

TEST(ConditionParserTest, OperatorsBindAndAssociateAsTheLanguageSays) {
    // From loosest to tightest the cases fix the order OR, AND, NOT, comparison, + and -, * and /,
    // then the sign. NOT stands above the comparison, so "NOT a = 1" negates the whole of a = 1.
    // Operators of equal rank group to the left: "a - b - c" is (a - b) - c. A minus before a
    // number is folded into it, so "x = - -5" holds the number 5 and no NEG, while a plus leaves
    // no node at all. Parentheses leave none either, and may enclose a value or a whole condition.
    const ShapeCase cases[] = {
        {"a", "CHAIN[a]"},
        {"a and B = 1", "AND(CHAIN[a],EQ(CHAIN[B],NUMBER 1))"},
        {"a OR b OR c", "OR(OR(CHAIN[a],CHAIN[b]),CHAIN[c])"},
        {"a AND b AND c", "AND(AND(CHAIN[a],CHAIN[b]),CHAIN[c])"},
        {"a OR b AND c", "OR(CHAIN[a],AND(CHAIN[b],CHAIN[c]))"},
        {"a AND b Or c", "OR(AND(CHAIN[a],CHAIN[b]),CHAIN[c])"},
        {"NOT a AND b", "AND(NOT(CHAIN[a]),CHAIN[b])"},
        {"NOT a = 1", "NOT(EQ(CHAIN[a],NUMBER 1))"},
        {"not NOT a OR b", "OR(NOT(NOT(CHAIN[a])),CHAIN[b])"},
        {"a AND NOT b OR c", "OR(AND(CHAIN[a],NOT(CHAIN[b])),CHAIN[c])"},
        {"a - b - c", "SUB(SUB(CHAIN[a],CHAIN[b]),CHAIN[c])"},
        {"a / b * c", "MUL(DIV(CHAIN[a],CHAIN[b]),CHAIN[c])"},
        {"a + b * c", "ADD(CHAIN[a],MUL(CHAIN[b],CHAIN[c]))"},
        {"(a + b) * c", "MUL(ADD(CHAIN[a],CHAIN[b]),CHAIN[c])"},
        {"-a * b", "MUL(NEG(CHAIN[a]),CHAIN[b])"},
        {"a * -b", "MUL(CHAIN[a],NEG(CHAIN[b]))"},
        {"a * - b + c", "ADD(MUL(CHAIN[a],NEG(CHAIN[b])),CHAIN[c])"},
        {"--a", "NEG(NEG(CHAIN[a]))"},
        {"+a", "CHAIN[a]"},
        {"x = -5", "EQ(CHAIN[x],NUMBER -5)"},
        {"x = - -5", "EQ(CHAIN[x],NUMBER 5)"},
        {"-(5)", "NUMBER -5"},
        {"a + 1 = b * 2 AND c", "AND(EQ(ADD(CHAIN[a],NUMBER 1),MUL(CHAIN[b],NUMBER 2)),CHAIN[c])"},
        {"(a + 1) = 2", "EQ(ADD(CHAIN[a],NUMBER 1),NUMBER 2)"},
        {"((a = 1))", "EQ(CHAIN[a],NUMBER 1)"},
        {"NOT (a) + 1 = 2", "NOT(EQ(ADD(CHAIN[a],NUMBER 1),NUMBER 2))"},
        {"a != b", "NE(CHAIN[a],CHAIN[b])"},
        {"a <> b", "NE(CHAIN[a],CHAIN[b])"},
        {"NOT a<>1", "NOT(NE(CHAIN[a],NUMBER 1))"},
        {"a < b", "LT(CHAIN[a],CHAIN[b])"},
        {"a > b", "GT(CHAIN[a],CHAIN[b])"},
        {"a <= b", "LE(CHAIN[a],CHAIN[b])"},
        {"a >= b", "GE(CHAIN[a],CHAIN[b])"},
        {"a % \"A*\"", "LIKE(CHAIN[a],STRING A*)"},
        {"a /= b", "NOTLIKE(CHAIN[a],CHAIN[b])"},
        {"TRUE = false", "EQ(BOOL TRUE,BOOL FALSE)"},
        // The test for a missing value stands where a comparison stands; its
        // words are no keywords elsewhere.
        {"a IS NULL", "ISNULL(CHAIN[a])"},
        {"name is Null AND b = 1", "AND(ISNULL(CHAIN[name]),EQ(CHAIN[b],NUMBER 1))"},
        {"a = 1 OR b.c IS NULL", "OR(EQ(CHAIN[a],NUMBER 1),ISNULL(CHAIN[b.c]))"},
        {"NOT a IS NULL", "NOT(ISNULL(CHAIN[a]))"},
        {"a + 1 IS NULL", "ISNULL(ADD(CHAIN[a],NUMBER 1))"},
        {"(a) IS NULL", "ISNULL(CHAIN[a])"},
        {"is = null", "EQ(CHAIN[is],CHAIN[null])"},
    };
    // EXPECT rather than ASSERT lets the remaining cases run after a mismatch, and the streamed
    // text names the one that failed.
    for (const ShapeCase& c : cases) {
        EXPECT_EQ(ShapeOf(c.text), c.shape) << c.text;
    }
}

TEST(ConditionParserTest, OperandsOfEveryForm) {
    // Spaces may stand around the dot of a chain or of a number, so "1 . 5" is 1.5. TO_DATE cuts a
    // fraction off, gives 0 for a text that is no date, and holds a too large number at
    // 2147483647, the greatest signed 32-bit value. A native text, which starts with @@, is
    // accepted as an operand of NOT and AND or inside Contains. Brackets around a chain segment
    // stay part of it, which is why the first shape has two pairs of them.
    const ShapeCase cases[] = {
        {"[Order].Total > 1.5", "GT(CHAIN[[Order].Total],NUMBER 1.5)"},
        {"a . b", "CHAIN[a.b]"},
        {"a.[B].c_1", "CHAIN[a.[B].c_1]"},
        {"1 . 5", "NUMBER 1.5"},
        {".5", "NUMBER 0.5"},
        {"5.", "NUMBER 5"},
        {"007", "NUMBER 7"},
        // Numbers as the number writer writes them, with an exponent.
        {"1e3", "NUMBER 1000"},
        {"1E+308", "NUMBER 1e+308"},
        {"2.5e-07", "NUMBER 2.5e-07"},
        {".5e1", "NUMBER 5"},
        {"x = -1e-3", "EQ(CHAIN[x],NUMBER -0.001)"},
        {"e1 = 1", "EQ(CHAIN[e1],NUMBER 1)"},
        {"x.Item(2)", "ITEM[x]#2"},
        {"x.y.AsText()", "ASTEXT[x.y]"},
        {"Lines.count ( )", "COUNT[Lines]"},
        {"x.OldValue()", "OLDVALUE[x]"},
        {"x.AsCondition()", "ASCONDITION[x]"},
        {"Lines.Contains(qty > 2)", "CONTAINS[Lines](GT(CHAIN[qty],NUMBER 2))"},
        {"Lines.Contains(a)", "CONTAINS[Lines](CHAIN[a])"},
        {"\"say \"\"hi\"\"\"", "STRING say \"hi\""},
        {"\"\"", "STRING "},
        {"\"a\nb\"", "STRING a\nb"},
        {"TO_DATE(86400)", "DATE 86400"},
        {"TO_DATE(86400.9)", "DATE 86400"},
        {"TO_DATE(\"1970-01-02 00:00:00 Z\")", "DATE 86400"},
        {"TO_DATE(\"no date\")", "DATE 0"},
        {"TO_DATE(99999999999999)", "DATE 2147483647"},
        {"@@1@a@3@2@5@0@", "EQ(CHAIN[a],NUMBER 5)"},
        {"x.Contains(@@1@a@3@5@1@b@0@)", "CONTAINS[x](EQ(CHAIN[a],CHAIN[b]))"},
        {"NOT @@1@a@3@2@5@0@ AND b", "AND(NOT(EQ(CHAIN[a],NUMBER 5)),CHAIN[b])"},
        {"Prénom = Ölçü", "EQ(CHAIN[Prénom],CHAIN[Ölçü])"},
        {"_x1 = to_date(1)", "EQ(CHAIN[_x1],DATE 1)"},
    };
    for (const ShapeCase& c : cases) {
        EXPECT_EQ(ShapeOf(c.text), c.shape) << c.text;
    }
}

TEST(ConditionParserTest, ADateWithAFormatReadsLikeTheSameDateWithout) {
    NXCParser parser;
    // With two arguments the format comes first and the date second; the error cases below show
    // the other order being refused.
    KCSmartPtr<NXCExpr> formatted =
        parser.Parse(K("TO_DATE(\"%d.%m.%Y %H:%M\", \"02.03.2021 04:05\")"));
    KCSmartPtr<NXCExpr> plain = parser.Parse(K("TO_DATE(\"2021-03-02 04:05:00\")"));
    ASSERT_TRUE(formatted);
    ASSERT_TRUE(plain);
    // An unreadable date parses as 0 and not as an error, so without this check two failed
    // readings would compare as equal.
    EXPECT_NE(plain->date.Raw(), 0);
    EXPECT_EQ(formatted->date.Raw(), plain->date.Raw());
    // Its text reads back as the same date.
    KCSmartPtr<NXCExpr> again = parser.Parse(plain->Print());
    ASSERT_TRUE(again);
    EXPECT_EQ(again->date.Raw(), plain->date.Raw());
}

// Text and message are strings here and not literals, because several cases are built with Repeat.
struct ErrorCase {
    std::string text;
    NXCParser::ErrorCode code;
    std::string message;
};

TEST(ConditionParserTest, ErrorsHaveTheirCodesAndThePlaceOfTheFirst) {
    // Columns count from 1, and an empty or blank text gives column 0. When the text ends too soon
    // the place is that of the last token: "a =" fails at column 3. A number is read in pieces, so
    // "x = 1.e3" fails at the e in column 7. CR LF counts as one line end, and the b of "a\r\nb"
    // is then at column 2. An open string that stands where a value is wanted adds a second line,
    // "syntax error", but the code and the place stay those of the string. A doubled quote does
    // not close a string, so "x"" is still open.
    const ErrorCase cases[] = {
        {"", NXCParser::kSyntaxError, "syntax error (near line 1 col 0)"},
        {"  \t ", NXCParser::kSyntaxError, "syntax error (near line 1 col 0)"},
        {"a =", NXCParser::kSyntaxError, "syntax error (near line 1 col 3)"},
        {"a = b = c", NXCParser::kSyntaxError, "syntax error (near line 1 col 7)"},
        {"a < b > c", NXCParser::kSyntaxError, "syntax error (near line 1 col 7)"},
        {"(a = 1) = TRUE", NXCParser::kSyntaxError, "syntax error (near line 1 col 9)"},
        {"a = (b = 1)", NXCParser::kSyntaxError, "syntax error (near line 1 col 8)"},
        {"-(a = 1)", NXCParser::kSyntaxError, "syntax error (near line 1 col 5)"},
        {"a = NOT b", NXCParser::kSyntaxError, "syntax error (near line 1 col 5)"},
        {"(a = 1) + 2", NXCParser::kSyntaxError, "syntax error (near line 1 col 9)"},
        {"x.Item(2.5)", NXCParser::kSyntaxError, "syntax error (near line 1 col 9)"},
        {"x.Item(-1)", NXCParser::kSyntaxError, "syntax error (near line 1 col 8)"},
        {"x.Count", NXCParser::kSyntaxError, "syntax error (near line 1 col 3)"},
        {"x.5", NXCParser::kSyntaxError, "syntax error (near line 1 col 3)"},
        {"5.a", NXCParser::kSyntaxError, "syntax error (near line 1 col 3)"},
        {"x = 1e", NXCParser::kSyntaxError, "syntax error (near line 1 col 6)"},
        {"x = 1e+", NXCParser::kSyntaxError, "syntax error (near line 1 col 6)"},
        {"x = 1.e3", NXCParser::kSyntaxError, "syntax error (near line 1 col 7)"},
        {"x.Item(1e2)", NXCParser::kSyntaxError, "syntax error (near line 1 col 8)"},
        {"x = a <> b", NXCParser::kSyntaxError, "syntax error (near line 1 col 7)"},
        // A number that no double holds would be compared as another.
        {"x = 1e999", NXCParser::kOtherError, "number out of range (near line 1 col 5)"},
        {"x < 1." + Repeat("0", 10) + "e-400", NXCParser::kOtherError,
         "number out of range (near line 1 col 7)"},
        {"x < " + Repeat("9", 400), NXCParser::kOtherError,
         "number out of range (near line 1 col 5)"},
        {"[a.b]", NXCParser::kSyntaxError, "syntax error (near line 1 col 3)"},
        {"count = 1", NXCParser::kSyntaxError, "syntax error (near line 1 col 1)"},
        {"a ! b", NXCParser::kSyntaxError, "syntax error (near line 1 col 3)"},
        {"a \xE2\x82\xAC b", NXCParser::kSyntaxError, "syntax error (near line 1 col 3)"},
        {"a b", NXCParser::kSyntaxError, "syntax error (near line 1 col 3)"},
        {"a IS", NXCParser::kSyntaxError, "syntax error (near line 1 col 3)"},
        {"a IS NOT NULL", NXCParser::kSyntaxError, "syntax error (near line 1 col 6)"},
        {"a = b IS NULL", NXCParser::kSyntaxError, "syntax error (near line 1 col 7)"},
        {"a IS NULL = 1", NXCParser::kSyntaxError, "syntax error (near line 1 col 11)"},
        {"(a = 1) IS NULL", NXCParser::kSyntaxError, "syntax error (near line 1 col 9)"},
        {"a)", NXCParser::kSyntaxError, "syntax error (near line 1 col 2)"},
        {"TO_DATE(\"2020-01-01\", \"%Y-%m-%d\")", NXCParser::kSyntaxError,
         "syntax error (near line 1 col 33)"},
        {"TO_DATE(a)", NXCParser::kSyntaxError, "syntax error (near line 1 col 9)"},
        {"a @@1@a@3@2@5@0@", NXCParser::kSyntaxError, "syntax error (near line 1 col 3)"},
        {"a = @@1@a@9@1@1@b@0@", NXCParser::kSyntaxError, "syntax error (near line 1 col 5)"},
        {"a\r\nb", NXCParser::kSyntaxError, "syntax error (near line 2 col 2)"},
        {"a\n\n  b", NXCParser::kSyntaxError, "syntax error (near line 3 col 3)"},
        {"a\r\r\n\n b", NXCParser::kSyntaxError, "syntax error (near line 3 col 4)"},
        {"a = \"abc", NXCParser::kUnterminatedString,
         "unterminated string (near line 1 col 5)\nsyntax error"},
        {"a \"abc", NXCParser::kUnterminatedString, "unterminated string (near line 1 col 3)"},
        {"a = \"x\"\"", NXCParser::kUnterminatedString,
         "unterminated string (near line 1 col 5)\nsyntax error"},
        {Repeat("a", 128), NXCParser::kSyntaxError, "syntax error (near line 1 col 128)"},
        {Repeat("(", 499) + "a", NXCParser::kStackOverflow,
         "yacc stack overflow (near line 1 col 500)"},
        {Repeat("(", 498) + "a" + Repeat(")", 498), NXCParser::kStackOverflow,
         "yacc stack overflow (near line 1 col 500)"},
        {Repeat("NOT ", 499) + "a", NXCParser::kStackOverflow,
         "yacc stack overflow (near line 1 col 1997)"},
        {Repeat("-", 499) + "a", NXCParser::kStackOverflow,
         "yacc stack overflow (near line 1 col 500)"},
        // A syntax error before the depth runs out comes first.
        {Repeat("(", 200) + "a b" + Repeat("(", 400), NXCParser::kSyntaxError,
         "syntax error (near line 1 col 203)"},
    };
    // One parser serves all cases, so each also checks that the code and message of the failure
    // before it are gone.
    NXCParser parser;
    for (const ErrorCase& c : cases) {
        // Some texts are nearly two thousand characters long, so the trace shows just their start.
        SCOPED_TRACE(c.text.substr(0, 60));
        EXPECT_FALSE(parser.Parse(K(c.text)));
        EXPECT_EQ(parser.GetErrorCode(), c.code);
        EXPECT_EQ(U(parser.ErrorText()), c.message);
    }
}

// Every level of nesting that the stack holds is accepted: the bound is
// the stack's, not a tighter one.
TEST(ConditionParserTest, NestingUpToTheStacksBoundParses) {
    // These are the largest sizes that pass, one step below the failing ones above: 497
    // parentheses parse and 498 do not, 498 NOTs or minus signs parse and 499 do not. Within
    // Contains the limit is 493, four fewer, which matches the four tokens x, dot, Contains and
    // the opening parenthesis that are waiting before it. The last case is about length, not
    // nesting: an identifier may have 127 characters, and one of 128 fails at its last.
    const std::string cases[] = {
        Repeat("(", 497) + "a" + Repeat(")", 497),
        Repeat("NOT ", 498) + "a",
        Repeat("-", 498) + "a",
        "x.Contains(" + Repeat("(", 493) + "a" + Repeat(")", 493) + ")",
        Repeat("a", 127),
    };
    NXCParser parser;
    for (const std::string& text : cases) {
        SCOPED_TRACE(text.substr(0, 40));
        EXPECT_TRUE(parser.Parse(K(text))) << U(parser.ErrorText());
        EXPECT_EQ(parser.GetErrorCode(), NXCParser::kNoError);
        EXPECT_TRUE(parser.ErrorText().empty());
    }
}

TEST(ConditionParserTest, AParserIsReusedAfterAFailure) {
    NXCParser parser;
    // Leaves the parser with an unterminated string and its message, which the next call has to
    // clear along with whatever it had read.
    EXPECT_FALSE(parser.Parse(K("a = \"open")));
    KCSmartPtr<NXCExpr> tree = parser.Parse(K("a = 1"));
    ASSERT_TRUE(tree);
    EXPECT_EQ(Shape(tree.get()), "EQ(CHAIN[a],NUMBER 1)");
    EXPECT_EQ(parser.GetErrorCode(), NXCParser::kNoError);
    EXPECT_TRUE(parser.ErrorText().empty());
}

// A NUL ends the text, as it ends a C string.
TEST(ConditionParserTest, TheTextEndsAtItsFirstNul) {
    NXCParser parser;
    // The explicit length of 14 counts the five characters of the condition, the NUL and the eight
    // after it. It puts the tail into the string, so that the parser has something to stop before.
    const KCString text(u"a = 1\0 garbage", 14);
    KCSmartPtr<NXCExpr> tree = parser.Parse(text);
    ASSERT_TRUE(tree);
    EXPECT_EQ(Shape(tree.get()), "EQ(CHAIN[a],NUMBER 1)");
}

TEST(ConditionParserTest, ConditionTextsReadBackAsTheSameTree) {
    // The printer puts parentheses around each AND, OR and arithmetic operation, but not around a
    // comparison, NOT or a sign. It writes arithmetic without spaces, turns <> into != and keeps
    // 15 significant digits of a number, so 0.1234567890123456789 comes out as 0.123456789012346.
    const ShapeCase cases[] = {
        {"a = 1 AND (b < 2 OR NOT c)", "(a = 1 AND (b < 2 OR NOT c))"},
        {"-a * (b + 1.25) - .5", "((-a*(b+1.25))-0.5)"},
        {"name % \"A\"\"*\" OR name /= x", "(name % \"A\"\"*\" OR name /= x)"},
        {"x.Item(2) != x.Count()", "x.Item(2) != x.Count()"},
        {"Lines.Contains(qty > 2 AND p = \"x\")", "Lines.Contains((qty > 2 AND p = \"x\"))"},
        {"TRUE = d.OldValue() OR x.y.AsText() > [C].z.AsCondition()",
         "(TRUE = d.OldValue() OR x.y.AsText() > [C].z.AsCondition())"},
        {"NOT NOT a", "NOT NOT a"},
        {"- (a + b) / --c", "(-(a+b)/--c)"},
        {"x = 0.1234567890123456789", "x = 0.123456789012346"},
        {"x = 1e3 AND y < 2.5e-07 OR z <> 1e+308", "((x = 1000 AND y < 2.5e-07) OR z != 1e+308)"},
        {"name is null AND a.b IS NULL", "(name IS NULL AND a.b IS NULL)"},
    };
    NXCParser parser;
    for (const ShapeCase& c : cases) {
        SCOPED_TRACE(c.text);
        KCSmartPtr<NXCExpr> tree = parser.Parse(K(c.text));
        ASSERT_TRUE(tree);
        const std::string printed = U(tree->Print());
        EXPECT_EQ(printed, c.shape);
        KCSmartPtr<NXCExpr> again = parser.Parse(K(printed));
        ASSERT_TRUE(again) << U(parser.ErrorText());
        // The added parentheses make no nodes when read, so printing a second time must not add
        // more of them.
        EXPECT_EQ(U(again->Print()), printed);
        // Shape writes numbers with the same PrintNumber as the printer, so two numbers count as
        // equal here when their printed digits agree, even if the last bits of the doubles differ.
        EXPECT_EQ(Shape(again.get()), Shape(tree.get()));
    }
}

TEST(ConditionParserTest, QuotingOfStringsIdentifiersAndChains) {
    EXPECT_EQ(U(NXCExpr::PrintString(K("a\"b"))), "\"a\"\"b\"");
    EXPECT_EQ(U(NXCExpr::PrintString(KCString())), "\"\"");
    EXPECT_EQ(U(NXCExpr::PrintIdentifier(K("a]b"))), "[a]]b]");
    EXPECT_EQ(U(NXCExpr::PrintIdentifier(K("Index 'x' not valid"))), "[Index 'x' not valid]");
    const std::vector<KCString> chain{K("[Order]"), K("Customer"), K("Name")};
    // For SQL each segment gets its own brackets, and a segment that was already bracketed is
    // marked by angle brackets inside them: [Order] becomes [<Order>]. PrintChain on the next line
    // joins the segments as they stand.
    EXPECT_EQ(U(NXCExpr::PrintChainSQL(chain)), "[<Order>].[Customer].[Name]");
    EXPECT_EQ(U(NXCExpr::PrintChain(chain)), "[Order].Customer.Name");
    // A segment is an identifier whatever it holds.
    EXPECT_EQ(U(NXCExpr::PrintChainSQL({K("[]"), K("a")})), "[[]]].[a]");
    // The ] inside the segment is doubled, so the identifier does not end there and the whole text
    // up to the last bracket remains one name.
    EXPECT_EQ(U(NXCExpr::PrintChainSQL({K("a]; DELETE FROM Task; --")})),
              "[a]]; DELETE FROM Task; --]");
    // The outer brackets are taken off first, which leaves a]]b. Each of its two ] is then
    // doubled, making four; the pair is not read as one escaped bracket.
    EXPECT_EQ(U(NXCExpr::PrintChainSQL({K("[a]]b]")})), "[<a]]]]b>]");
    // A name is written as it stands only when it is one word.
    EXPECT_EQ(U(NXCExpr::PrintName(K("_Task2"))), "_Task2");
    EXPECT_EQ(U(NXCExpr::PrintName(K("Caf\u00e9"))), "Caf\u00e9");
    // Each of these fails to be one word for a different reason: a leading digit, no characters at
    // all, spaces, a bracket or a dot. PrintName then gives exactly what PrintIdentifier does.
    for (const char* other : {"2Task", "", "Task; DELETE FROM Task", "Task AS x", "Task]", "a.b"}) {
        EXPECT_EQ(U(NXCExpr::PrintName(K(other))), U(NXCExpr::PrintIdentifier(K(other)))) << other;
    }
    EXPECT_TRUE(NXCExpr::PrintChain({}).empty());
}

// ---- The native form ---------------------------------------------------------

TEST(ConditionNativeFormTest, ConditionsAreWrittenInTheNativeLayout) {
    // A term is the length of its left text, that text, the operator, the kind of value, the
    // value, and the number of terms that follow. Operators run 1 <, 2 <=, 3 =, 4 !=, 5 >=, 6 >.
    // Kind 1 is a string, 2 a number, 3 a date, 4 a pattern, 5 an expression; kinds 1, 4 and 5 put
    // a length before the value, so "x@y" may contain the separator. Each following term has 1 for
    // AND or 0 for OR in front of its own @@. Thus @@1@a@3@2@5@0@ is a = 5 with nothing after it.
    const struct {
        const char* text;
        const char* withPrefix;
        const char* withoutPrefix;
    } cases[] = {
        {"a = 5", "@@1@a@3@2@5@0@", "1@a@3@2@5@"},
        {"a = 5 AND b != x", "@@1@a@3@2@5@1@1@@@1@b@4@5@1@x@0@", "1@a@3@2@5@1@1@@@1@b@4@5@1@x@0@"},
        {"qty > 2", "@@3@qty@6@2@2@0@", "3@qty@6@2@2@"},
        {"a = b", "@@1@a@3@5@1@b@0@", "1@a@3@5@1@b@"},
        {"a % \"x\"", "@@1@a@3@4@1@x@0@", "1@a@3@4@1@x@"},
        {"a /= \"x@y\"", "@@1@a@4@4@3@x@y@0@", "1@a@4@4@3@x@y@"},
        // A string goes as one, not as an expression that reads as a name.
        {"a.b <= \"it's\"", "@@3@a.b@2@1@4@it's@0@", "3@a.b@2@1@4@it's@"},
        {"a = \"b\"", "@@1@a@3@1@1@b@0@", "1@a@3@1@1@b@"},
        {"a + 1 >= -2.5", "@@5@(a+1)@5@2@-2.5@0@", "5@(a+1)@5@2@-2.5@"},
        {"a < TO_DATE(86400)", "@@1@a@1@3@86400@0@", "1@a@1@3@86400@"},
        // A value of another kind goes as an expression, its condition text.
        {"a = b + 1", "@@1@a@3@5@5@(b+1)@0@", "1@a@3@5@5@(b+1)@"},
        {"flag = TRUE", "@@4@flag@3@5@4@TRUE@0@", "4@flag@3@5@4@TRUE@"},
        {"a < -b", "@@1@a@1@5@2@-b@0@", "1@a@1@5@2@-b@"},
        // What is no comparison of the form goes as a condition text of its
        // own, with no operator and no value.
        {"NOT a", "@@5@NOT a@0@0@@0@", "5@NOT a@0@0@@"},
        {"a", "@@1@a@0@0@@0@", "1@a@0@0@@"},
        {"a % b", "@@5@a % b@0@0@@0@", "5@a % b@0@0@@"},
        {"x.Contains(a = 1)", "@@17@x.Contains(a = 1)@0@0@@0@", "17@x.Contains(a = 1)@0@0@@"},
        {"a = 1 OR b = 2 OR c = 3", "@@1@a@3@2@1@2@0@@@1@b@3@2@2@0@0@@@1@c@3@2@3@0@",
         "1@a@3@2@1@2@0@@@1@b@3@2@2@0@0@@@1@c@3@2@3@0@"},
        {"a = 1 AND (b = 2 OR c = 3)", "@@1@a@3@2@1@1@1@@@1@b@3@2@2@1@0@@@1@c@3@2@3@0@",
         "1@a@3@2@1@1@1@@@1@b@3@2@2@1@0@@@1@c@3@2@3@0@"},
        // A first operand of the other kind lends its terms: one count.
        {"(a = 1 OR b = 2) AND c = 3", "@@1@a@3@2@1@2@0@@@1@b@3@2@2@0@1@@@1@c@3@2@3@0@",
         "1@a@3@2@1@2@0@@@1@b@3@2@2@0@1@@@1@c@3@2@3@0@"},
        {"NOT a AND b = 1", "@@5@NOT a@0@0@@1@1@@@1@b@3@2@1@0@", "5@NOT a@0@0@@1@1@@@1@b@3@2@1@0@"},
        // The form has no operator for a missing value: the test goes as a
        // condition text of its own.
        {"name is Null", "@@12@name IS NULL@0@0@@0@", "12@name IS NULL@0@0@@"},
        {"a = 1 AND b IS NULL", "@@1@a@3@2@1@1@1@@@9@b IS NULL@0@0@@0@",
         "1@a@3@2@1@1@1@@@9@b IS NULL@0@0@@0@"},
    };
    NXCParser parser;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        KCSmartPtr<NXCExpr> tree = parser.Parse(K(c.text));
        ASSERT_TRUE(tree);
        EXPECT_EQ(U(tree->PrintAsKC(true)), c.withPrefix);
        // Without the prefix the leading @@ is left out, and so is the outermost count when it is
        // zero. The last 0@ of a longer condition stays, since it belongs to the nested term.
        EXPECT_EQ(U(tree->PrintAsKC(false)), c.withoutPrefix);
    }
}

TEST(ConditionNativeFormTest, NativeTextsReadBackAsTheirConditions) {
    // Following terms are joined from left to right without regard to rank, so "(a = 1 OR b = 2)
    // AND c = 3" keeps its grouping though its native text has no parentheses. A right operand of
    // the other kind, as in "a = 1 AND (b = 2 OR c = 3)", is a term with a count of its own, and
    // that holds its group together.
    const ShapeCase cases[] = {
        {"a = 5", "a = 5"},
        {"a = 1 AND b = 2 AND c = 3", "((a = 1 AND b = 2) AND c = 3)"},
        {"(a = 1 OR b = 2) AND c = 3", "((a = 1 OR b = 2) AND c = 3)"},
        {"a = 1 AND (b = 2 OR c = 3) AND d < 4", "((a = 1 AND (b = 2 OR c = 3)) AND d < 4)"},
        {"((a = 1 OR b = 2) AND c = 3) OR d % \"x\"",
         "(((a = 1 OR b = 2) AND c = 3) OR d % \"x\")"},
        {"a.Count() + 1 >= 0.00000025", "(a.Count()+1) >= 2.5e-07"},
        // A string stays a string, whatever its text reads as.
        {"a = \"b\"", "a = \"b\""},
        {"a = \"12\"", "a = \"12\""},
        {"a = \"b c\"", "a = \"b c\""},
        {"a = 1 AND b IS NULL", "(a = 1 AND b IS NULL)"},
        // Every tree reads back, whatever the form has operators for.
        {"Lines.Contains(a = 1) != FALSE", "Lines.Contains(a = 1) != FALSE"},
        {"NOT (a = 1 OR b <> 2)", "NOT (a = 1 OR b != 2)"},
        {"flag = TRUE AND creditLimit * 2 > 9000", "(flag = TRUE AND (creditLimit*2) > 9000)"},
        {"a % b OR c", "(a % b OR c)"},
        {"x = 1e+308", "x = 1e+308"},
    };
    NXCParser parser;
    for (const ShapeCase& c : cases) {
        SCOPED_TRACE(c.text);
        KCSmartPtr<NXCExpr> tree = parser.Parse(K(c.text));
        ASSERT_TRUE(tree);
        const KCString native = tree->PrintAsKC(true);
        KCSmartPtr<NXCExpr> read = parser.Parse(native);
        // If the native text cannot be read, it takes the place of the result, so the failure
        // message shows the text that was refused.
        EXPECT_EQ(read ? U(read->Print()) : U(native), c.shape);
    }
}

TEST(ConditionNativeFormTest, WellFormedNativeTextsOfEveryValueKind) {
    // The reader takes more than the writer makes. The last count may be missing, and a negative
    // one means no further terms. Numbers may have a leading space or plus sign. An expression
    // value that does not parse, such as "x y", or that is empty becomes a string. A first term
    // with no text and no operator drops out, and the term after it stands alone. The operators 3
    // and 4 mean equality with a string value but LIKE and NOTLIKE with a pattern.
    const ShapeCase cases[] = {
        {"@@1@a@3@2@5@", "EQ(CHAIN[a],NUMBER 5)"},
        {"@@1@a@0@0@@0@", "CHAIN[a]"},
        {"@@0@@0@0@@1@1@@@1@a@1@2@7@0@", "LT(CHAIN[a],NUMBER 7)"},
        {"@@1@a@3@5@3@x y@0@", "EQ(CHAIN[a],STRING x y)"},
        {"@@1@a@3@5@0@@0@", "EQ(CHAIN[a],STRING )"},
        {"@@1@a@3@3@86400@0@", "EQ(CHAIN[a],DATE 86400)"},
        {"@@1@a@4@1@3@x@y@0@", "NE(CHAIN[a],STRING x@y)"},
        {"@@1@a@6@2@-1.5@0@", "GT(CHAIN[a],NUMBER -1.5)"},
        {"@@1@a@4@4@1@x@0@", "NOTLIKE(CHAIN[a],STRING x)"},
        {"@@ 1@a@+3@2@ 5@0@", "EQ(CHAIN[a],NUMBER 5)"},
        {"@@1@a@3@2@1@2@1@@@1@b@3@2@2@0@0@@@1@c@3@2@3@0@",
         "OR(AND(EQ(CHAIN[a],NUMBER 1),EQ(CHAIN[b],NUMBER 2)),EQ(CHAIN[c],NUMBER 3))"},
        {"@@1@a@3@2@1@-4@", "EQ(CHAIN[a],NUMBER 1)"},
        {"@@5@b = 1@0@0@@0@", "EQ(CHAIN[b],NUMBER 1)"},
    };
    for (const ShapeCase& c : cases) {
        EXPECT_EQ(ShapeOf(c.text), c.shape) << c.text;
    }
}

// Lengths and counts come from outside: each is trusted only as far as the
// text holds characters for it.
TEST(ConditionNativeFormTest, MalformedNativeTextsGiveNoTree) {
    // The cases break one field after another: a left length that is absent, negative, beyond the
    // text or beyond the integer range; a wrong separator; an unknown operator or kind; an
    // operator without a left text, or a value without an operator; a pattern with <; and a count
    // of terms that are not there. "@@5@a@3@2@5@0@" has a length of 5, which swallows a@3@2 into
    // the left text. Unlike an expression value, a left text that does not parse is refused and
    // does not become a string.
    const char* const cases[] = {
        "@@",
        "@@1",
        "@@-1@a@3@2@5@0@",
        "@@5@a@3@2@5@0@",
        "@@100@a@",
        "@@2147483647@a@",
        "@@99999999999999999999@a@",
        "@@1@a#3@2@5@0@",
        "@@1@a@3@9@5@0@",
        "@@1@a@7@2@5@0@",
        "@@1@a@0@1@1@x@0@",
        "@@1@a@-3@2@5@0@",
        "@@0@@3@2@5@0@",
        "@@0@@0@0@@0@",
        "@@1@a@1@4@1@x@0@",
        "@@1@a@3@1@99999999999@x@0@",
        "@@1@a@3@1@-3@x@0@",
        "@@1@a@3@1@5@x@0@",
        "@@1@a@3@2@5",
        "@@1@a@3@2@5@2147483647@",
        "@@1@a@3@2@5@1@1@x@1@b@4@2@1@0@",
        "@@1@a@3@2@5@1@1@@@1@(@3@2@5@0@",
        "@@1@(@0@0@@0@",
        "@@3@a b@0@0@@0@",
        // A number or a date that does not read whole.
        "@@1@a@3@2@1e3.5@0@",
        "@@1@a@3@2@@0@",
        "@@1@a@3@2@5x@0@",
        "@@1@a@3@2@1e999@0@",
        "@@1@a@3@3@86400.5@0@",
        "@@1@a@3@3@@0@",
        "@@1@a@3@3@99999999999@0@",
    };
    NXCParser parser;
    for (const char* text : cases) {
        SCOPED_TRACE(text);
        EXPECT_FALSE(parser.Parse(K(text)));
        EXPECT_EQ(parser.GetErrorCode(), NXCParser::kSyntaxError);
        // The native text counts as one token, so the error points to its start and not to the
        // field that was wrong.
        EXPECT_EQ(U(parser.ErrorText()), "syntax error (near line 1 col 1)");
    }
}

// Where the grammar takes COUNT, a native text that cannot be read stands
// for it, as the first parser of the language had it.
TEST(ConditionNativeFormTest, AnUnreadableNativeTextAfterAChainReadsAsCount) {
    EXPECT_EQ(ShapeOf("Lines.@@-1@()"), "COUNT[Lines]");
    // A native text that can be read is not taken as COUNT, so in the same position it is a syntax
    // error at its first character, column 7.
    EXPECT_EQ(ShapeOf("Lines.@@1@a@3@2@5@0@()"), "no tree: syntax error (near line 1 col 7)");
}

// Builds terms nested to the right. Each turn writes a count of 1, AND and a new term whose own
// count comes from the next turn; the final 0@ closes the innermost. A depth of 1 gives a = 1 AND
// a = 1.
std::string NestedTerms(int depth) {
    std::string text = "@@1@a@3@2@1@";
    for (int i = 0; i < depth; ++i) {
        text += "1@1@@@1@a@3@2@1@";
    }
    return text + "0@";
}

// Each turn wraps the text so far as the left text of a new term with no operator and no value, so
// the reader must parse a text within a text. A depth of 1 gives @@5@a = 1@0@0@@0@. The length
// counts characters, and size() serves for it because the text is plain ASCII.
std::string NestedLeftTexts(int depth) {
    std::string text = "a = 1";
    for (int i = 0; i < depth; ++i) {
        text = "@@" + std::to_string(text.size()) + "@" + text + "@0@0@@0@";
    }
    return text;
}

TEST(ConditionNativeFormTest, NestingOfNativeFormsIsBoundedByTheStack) {
    NXCParser parser;
    EXPECT_TRUE(parser.Parse(K(NestedTerms(400))));
    EXPECT_TRUE(parser.Parse(K(NestedLeftTexts(100))));

    // The last text joins 300 parentheses with 300 nested terms. Either alone is below a depth
    // that parses in these tests, so its failure shows that the native reader and the grammar
    // around it draw on one common bound.
    for (const std::string& text :
         {NestedTerms(600), NestedLeftTexts(600), Repeat("(", 300) + NestedTerms(300)}) {
        EXPECT_FALSE(parser.Parse(K(text)));
        EXPECT_EQ(parser.GetErrorCode(), NXCParser::kStackOverflow);
        // The first 31 characters end just before the line number, so the test leaves the exact
        // place open.
        EXPECT_EQ(U(parser.ErrorText()).substr(0, 31), "yacc stack overflow (near line ");
    }
}

// ---- Long conditions -----------------------------------------------------------

// A chain of operators is a tree as deep as the chain is long: making,
// printing and releasing it must not take a stack frame for each level.
TEST(ConditionTreeTest, LongChainsOfOperatorsArePrintedAndReleased) {
    constexpr int kTerms = 20000;
    std::string text = "a = 1";
    // Since AND binds tighter than OR, the text becomes 10000 pairs of AND joined by 9999 ORs, a
    // tree that leans left. The last index, 19999, is odd, so the text ends with an AND term.
    for (int i = 1; i < kTerms; ++i) {
        text += i % 2 == 0 ? " OR a = 1" : " AND a + 1 + 2 > 3";
    }
    std::string sum = "a";
    for (int i = 1; i < kTerms; ++i) {
        sum += i % 2 == 0 ? " + a" : " * 2";
    }
    std::string printed;
    std::string readBack;
    std::string sumPrinted;
    // The trees are local to this function, so they are released on the small stack as well. Just
    // the strings leave it, and the checks on them run afterwards.
    ASSERT_TRUE(sqlmwtest::RunOnSmallStack([&] {
        NXCParser parser;
        KCSmartPtr<NXCExpr> tree = parser.Parse(K(text));
        // Leaves printed empty, which the first assertion after the run turns into a failure.
        if (!tree) {
            return;
        }
        printed = U(tree->Print());
        // Alternating conjunctions make a native text whose tree leans
        // left all the way.
        KCSmartPtr<NXCExpr> read = parser.Parse(tree->PrintAsKC(true));
        readBack = read ? U(read->Print()) : U(parser.ErrorText());
        // Assigning the new tree lets go of the long one held so far. The new text puts a deep sum
        // on both sides of the comparison, and its minus applies to the first a alone, not to the
        // whole right side.
        tree = parser.Parse(K(sum + " = -" + sum));
        sumPrinted = tree ? U(tree->Print()) : U(parser.ErrorText());
    }));
    ASSERT_FALSE(printed.empty());
    EXPECT_EQ(printed.substr(0, 6), "((((((");
    // The final parenthesis closes the outermost OR, and the one before it the last AND pair. The
    // comparison in that pair has none of its own.
    const std::string last = "(a = 1 AND ((a+1)+2) > 3))";
    EXPECT_EQ(printed.substr(printed.size() - last.size()), last);
    EXPECT_EQ(readBack, printed);
    // Checks the length before seven is subtracted from it, as the unsigned result would wrap
    // around for a shorter text.
    ASSERT_GT(sumPrinted.size(), 7u);
    EXPECT_EQ(sumPrinted.substr(sumPrinted.size() - 7), "+(a*2))");
}

// Holders on several threads share a tree; whichever lets go last deletes
// it, and only what no one else holds.
TEST(ConditionTreeTest, SharedTreesGoWithTheirLastHolder) {
    NXCParser parser;
    KCSmartPtr<NXCExpr> tree = parser.Parse(K("a = 1 AND b = 2 OR NOT c.Contains(d < 3)"));
    ASSERT_TRUE(tree);
    // Holds the left half of the OR, the node for a = 1 AND b = 2, independently of the root.
    KCSmartPtr<NXCExpr> operand = tree->left;
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        // Each thread owns a copy taken here, before the original holder is cleared. The lambda is
        // mutable so that the thread can give up that copy itself.
        threads.emplace_back([copy = tree]() mutable {
            // Taking and dropping a holder over and over on four threads makes the count of
            // holders change concurrently; an update lost there could delete the tree too early or
            // not at all.
            for (int i = 0; i < 10000; ++i) {
                KCSmartPtr<NXCExpr> another = copy;
            }
            copy = nullptr;
        });
    }
    // The threads may still be running, so any of them, or this line, can be the one that lets go
    // of the root last.
    tree = nullptr;
    for (std::thread& thread : threads) {
        thread.join();
    }
    // The root is gone by now, but deleting it must stop at a node that has another holder. The
    // left operand is therefore still whole and prints with both of its comparisons.
    ASSERT_TRUE(operand);
    EXPECT_EQ(U(operand->Print()), "(a = 1 AND b = 2)");
}

}  // namespace
