// Condition texts: the tokenizer and the reading of assignments.
#include <gtest/gtest.h>

#include <deque>
#include <string>
#include <utility>
#include <vector>

#include "D4ModelDump.h"
#include "D4Util.h"
#include "KCString.h"

namespace {

using d4test::Narrow;
using Pairs = std::vector<std::pair<ZTXString, ZTXString>>;

// Widens character by character without decoding, which is right for ASCII only. The digits from
// std::to_string need no more.
ZTXString Wide(const std::string& ascii) {
    return ZTXString(ascii.begin(), ascii.end());
}

// The fields from separators to keepSeparators stand in the order of the tokenizer's constructor
// arguments.
struct TokenizeCase {
    const char* what;
    ZTXString separators;
    bool emitEmpty;
    ZTXString skipped;
    ZTXString terminators;
    ZTXString keptSeparators;
    bool keepSeparators;
    ZTXString text;
    std::deque<ZTXString> tokens;
};

TEST(D4Tokenizer, CharactersOfEachKindEndOrShapeTheTokens) {
    // The two blanks in "a  b" tell the modes apart. Dropped separators give a and b, emitted
    // empty tokens add one between them, and a kept separator closes its token, so the second
    // blank becomes a token of its own. A skipped character vanishes without ending the token:
    // "a-b" gives "ab".
    const TokenizeCase cases[] = {
        {"separator dropped", u" ", false, u"", u"", u"", false, u"a  b", {u"a", u"b"}},
        {"empty tokens emitted", u" ", true, u"", u"", u"", false, u"a  b", {u"a", u"", u"b"}},
        {"separator kept", u" ", false, u"", u"", u"", true, u"a  b", {u"a ", u" ", u"b"}},
        {"skipped character", u" ", false, u"-", u"", u"", false, u"a-b c", {u"ab", u"c"}},
        {"terminator ends the text", u" ", false, u"", u";", u"", false, u"a b;c d", {u"a", u"b"}},
        {"kept separators stand alone",
         u"",
         false,
         u"",
         u"",
         u"=,",
         false,
         u"a=b,,c",
         {u"a", u"=", u"b", u",", u",", u"c"}},
        {"last token ends with the text", u" ", false, u"", u"", u"", false, u"ab", {u"ab"}},
        {"nothing", u" ", true, u"", u"", u"", false, u"", {}},
    };
    for (const TokenizeCase& c : cases) {
        const OriginalTokenizer tokenizer(c.separators, c.emitEmpty, c.skipped, c.terminators,
                                          c.keptSeparators, c.keepSeparators);
        // The queue starts with an entry to prove that Tokenize appends to what the caller passes
        // and does not clear it.
        std::deque<ZTXString> tokens = {u"before"};
        tokenizer.Tokenize(c.text, tokens);
        std::deque<ZTXString> expected = c.tokens;
        expected.push_front(u"before");
        EXPECT_EQ(tokens, expected) << c.what;
    }
}

TEST(D4Tokenizer, OnlyASingleWhiteSpaceCharacterIsSpace) {
    EXPECT_TRUE(eqSpace(u" "));
    EXPECT_TRUE(eqSpace(u"\t"));
    EXPECT_FALSE(eqSpace(u"  "));
    EXPECT_FALSE(eqSpace(u""));
    EXPECT_FALSE(eqSpace(u"a"));
}

// The pairs are compared for texts that are not valid too: what was read before or despite the
// fault stays in the result.
struct ConditionCase {
    const char* what;
    ZTXString text;
    bool valid;
    Pairs pairs;
};

TEST(D4Condition, AssignmentsAreReadInOrder) {
    // Tokens are taken in threes as name, sign and value, so "A 1 2" yields A with 2 but is not
    // valid, since 1 stands in the place of the sign. Outer quotes are removed only when the value
    // closes properly; otherwise the opening quote stays in it. A line break ends the text even
    // inside quotes, which leaves "'x" unclosed.
    const ConditionCase cases[] = {
        {"empty", u"", true, {}},
        {"spaces only", u"    ", true, {}},
        {"with commas", u"A=1, B=2", true, {{u"A", u"1"}, {u"B", u"2"}}},
        {"without commas", u"A=1 B=2", true, {{u"A", u"1"}, {u"B", u"2"}}},
        {"spaces around", u"  A  =  1  ,  B = 2  ", true, {{u"A", u"1"}, {u"B", u"2"}}},
        {"single quotes keep a space", u"A='x y'", true, {{u"A", u"x y"}}},
        {"double quotes", u"A=\"x, y\"", true, {{u"A", u"x, y"}}},
        {"doubled quote inside", u"A='it''s'", true, {{u"A", u"it's"}}},
        {"other quote inside", u"A='say \"hi\"'", true, {{u"A", u"say \"hi\""}}},
        {"quoted empty value", u"A=''", true, {{u"A", u""}}},
        {"quoted equals sign", u"A='='", true, {{u"A", u"="}}},
        {"trailing comma", u"A=1,", true, {{u"A", u"1"}}},
        {"name alone", u"A", false, {}},
        {"name and equals sign alone", u"A =", false, {}},
        {"no equals sign", u"A 1", false, {}},
        {"no equals sign before a value", u"A 1 2", false, {{u"A", u"2"}}},
        {"unclosed quote", u"A='x y", false, {{u"A", u"'x y"}}},
        {"unclosed quote at the end", u"A='", false, {{u"A", u"'"}}},
        {"lone quote inside", u"A='a'b'", false, {{u"A", u"a'b"}}},
        {"quote after the closing one", u"A='a''", false, {{u"A", u"a'"}}},
        {"text after the closing quote", u"A='a'b", false, {{u"A", u"'a'b"}}},
        {"second line lost", u"A=1\nB=2", true, {{u"A", u"1"}}},
        {"line break inside quotes", u"A='x\ny'", false, {{u"A", u"'x"}}},
        {"tab is no separator", u"A=1\tB=2", false, {{u"A", u"1\tB"}}},
        {"malformed pair kept", u"A=1 B", false, {{u"A", u"1"}}},
        // The second comma is read as a name, "B" in the place of "=".
        {"two commas", u"A=1,,B=2", false, {{u"A", u"1"}, {u",", u"="}}},
    };
    for (const ConditionCase& c : cases) {
        const D4ParsedCondition parsed = ParseCondition(c.text);
        EXPECT_EQ(parsed.valid, c.valid) << c.what;
        EXPECT_EQ(parsed.pairs, c.pairs) << c.what;
    }
}

TEST(D4Condition, LongTokensAreReadWhole) {
    // Far beyond what a token could once hold (1999 characters).
    const ZTXString longName(2000, u'n');
    // 102400 characters, in a single token without blanks.
    const ZTXString longValue(100 * 1024, u'v');
    const D4ParsedCondition plain = ParseCondition(longName + u"=" + longValue);
    EXPECT_TRUE(plain.valid);
    EXPECT_EQ(plain.pairs, (Pairs{{longName, longValue}}));

    // A quoted value of many tokens, each quote doubled inside.
    ZTXString words;
    ZTXString expected;
    // Each round adds four characters that read back as three, because the doubled quote becomes
    // one. The blanks split the value into tokens, so they must be put back when it is joined, the
    // last one before the closing quote included.
    for (int i = 0; i < 20000; ++i) {
        words += u"a'' ";
        expected += u"a' ";
    }
    const D4ParsedCondition quoted = ParseCondition(u"A='" + words + u"'");
    EXPECT_TRUE(quoted.valid);
    EXPECT_EQ(quoted.pairs, (Pairs{{u"A", expected}}));
}

TEST(D4Condition, ManyPairsAreRead) {
    ZTXString text;
    for (int i = 0; i < 100000; ++i) {
        // Every pair ends with a comma and a blank, so the text also ends with them, and that must
        // not make it invalid.
        text += u"N" + Wide(std::to_string(i)) + u"=" + Wide(std::to_string(i % 7)) + u", ";
    }
    const D4ParsedCondition parsed = ParseCondition(text);
    EXPECT_TRUE(parsed.valid);
    ASSERT_EQ(parsed.pairs.size(), 100000u);
    // The last index is 99999, and 99999 = 7 * 14285 + 4, hence the value 4.
    EXPECT_EQ(parsed.pairs[99999], (std::pair<ZTXString, ZTXString>{u"N99999", u"4"}));
}

TEST(D4Condition, UnbalancedQuotesOverManyTokensEndNotValid) {
    ZTXString text = u"A='";
    // No closing quote ever follows, so all the tokens go into one value: 1 quote plus 50000 * 2
    // characters, less the final blank, makes 100000.
    for (int i = 0; i < 50000; ++i) {
        text += u"x ";
    }
    const D4ParsedCondition parsed = ParseCondition(text);
    EXPECT_FALSE(parsed.valid);
    ASSERT_EQ(parsed.pairs.size(), 1u);
    // The opening quote and every "x " but the last blank.
    EXPECT_EQ(parsed.pairs[0].second.size(), 100000u);
    // The value begins with its opening quote, as quotes are stripped only from a value that is
    // closed.
    EXPECT_EQ(Narrow(parsed.pairs[0].second.substr(0, 4)), "'x x");
}

}  // namespace
