/*
 * These tests pin down a pattern matcher from three sides: what a compiled pattern accepts, which
 * patterns are refused and with what words, and how it copes with very long texts. Each test
 * compiles a pattern with TextPattern::Compile, which yields null and a reason on refusal, and
 * then asks the result whether it matches a text as a whole. Patterns are narrow strings in UTF-8,
 * whereas texts are UTF-16.
 */
#include "TextPattern.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using standin::TextPattern;

struct MatchCase {
    const char* pattern;
    std::u16string text;
    bool matches;
};

TEST(TextPattern, MatchesWholeTextsAsAnECMAScriptPatternWould) {
    // The patterns are C++ literals, so a doubled backslash reaches the matcher as one. A match
    // must cover the text from end to end: "SELECT 1" fails on both "SELECT 12" and "XSELECT 1".
    // Where a text ends in a zero character, that character is appended separately, because a
    // string built from a bare literal would stop before it.
    const MatchCase cases[] = {
        // Literals and escapes of the characters that mean something.
        {"SELECT 1", u"SELECT 1", true},
        {"SELECT 1", u"SELECT 12", false},
        {"SELECT 1", u"XSELECT 1", false},
        {"", u"", true},
        {"", u"x", false},
        {"\\{:TrnName\\}\\.\\[Name\\]\\(\\)", u"{:TrnName}.[Name]()", true},
        {"a\\/b\\|c\\*\\+\\?\\^\\$\\\\", u"a/b|c*+?^$\\", true},
        // Unescaped "]" and "}" stand for themselves.
        {"a]b}", u"a]b}", true},
        {"\\t\\n\\x41\\u00e9\\0", std::u16string(u"\t\nA\u00e9") + u'\0', true},
        // Any character, line ends too.
        {"a.c", u"abc", true},
        {"a.c", u"a\nc", true},
        {"a.c", u"ac", false},
        // Classes, ranges, negation, class escapes inside and outside.
        {"[0-9]+", u"2024", true},
        {"[0-9]+", u"20x4", false},
        {"[^0-9]+", u"abc", true},
        {"[^0-9]+", u"a1c", false},
        {"[A-Za-z_]\\w*", u"Order_2", true},
        {"\\d\\D\\s\\S\\W", u"1a b.", true},
        {"[\\d.]+", u"3.14", true},
        {"[a\\-z]+", u"-az", true},
        {"[a\\-z]+", u"b", false},
        {"[-a]+", u"a-a", true},
        {"[\\b]", u"\b", true},
        {"[]", u"", false},
        // Groups and alternatives.
        {"CALL (SaveDB|CreateEmptyDB).*", u"CALL CreateEmptyDB('x')", true},
        {"CALL (SaveDB|CreateEmptyDB).*", u"CALL Restore()", false},
        {"(?:ab|cd)e", u"cde", true},
        {"a|b|", u"", true},
        {"((a)|b(c|d))+", u"abdabc", true},
        // Repetitions, greedy or not, and counted ones.
        {"a*b+c?", u"bbb", true},
        {"a*b+c?", u"aac", false},
        {"a*?b+?c??", u"abbc", true},
        {"-?[0-9]+", u"-12", true},
        {"a{3}", u"aaa", true},
        {"a{3}", u"aaaa", false},
        {"a{2,}", u"aaaaa", true},
        {"a{2,}", u"a", false},
        {"a{1,3}b", u"aaab", true},
        {"a{1,3}b", u"aaaab", false},
        {"(ab){0,2}", u"abab", true},
        {"(a*)*b", u"aaab", true},
        // Anchors.
        {"^abc$", u"abc", true},
        {"a^b", u"ab", false},
        {"a$|b", u"a", true},
        // Characters beyond the first plane are one character; a lone
        // surrogate is one of its own.
        {"a.b", u"a\U0001F600b", true},
        {"a..b", u"a\U0001F600b", false},
        {"a.b", std::u16string(u"a") + char16_t{0xD800} + u"b", true},
        // A pattern in UTF-8 matches the characters it writes.
        {"Caf\xC3\xA9", u"Caf\u00e9", true},
        // The patterns the server's own calls use.
        {"CALL GetServiceReturnValue\\( ServiceNo: -?[0-9]+ \\)",
         u"CALL GetServiceReturnValue( ServiceNo: -12 )", true},
        {"CALL KillService\\( DatabaseName: .*, TrnName: .* \\)",
         u"CALL KillService( DatabaseName: \"Demo\", TrnName: \"T\" )", true},
    };
    for (const MatchCase& c : cases) {
        std::string why;
        const auto pattern = TextPattern::Compile(c.pattern, &why);
        // A pattern that fails to compile ends the whole test here, since the next line
        // dereferences the result; a wrong match only records a failure and lets the remaining
        // cases run.
        ASSERT_NE(pattern, nullptr) << c.pattern << ": " << why;
        EXPECT_EQ(pattern->MatchesWhole(c.text), c.matches) << c.pattern;
    }
}

TEST(TextPattern, RefusesWhatIsNoPatternOfTheLanguageInWords) {
    struct Refusal {
        const char* pattern;
        const char* why;
    };
    // Each reason is a fragment looked up inside the full message, so wording around it may change
    // without breaking the test. Limits apply at two levels: a{1001} breaks the bound on a single
    // count, while (a{1000}){1000} keeps each count within it but multiplies to a million
    // repetitions and is refused for its size.
    const Refusal refusals[] = {
        {"(unclosed", "a group is not closed"},
        {"closed)", "a \")\" closes no group"},
        {"[abc", "a class is not closed"},
        {"*a", "nothing to repeat"},
        {"a**", "nothing to repeat"},
        {"a{2}{3}", "nothing to repeat"},
        {"a|+", "nothing to repeat"},
        {"^*", "an anchor cannot repeat"},
        {"a{2", "a counted repetition is not {n}, {n,} or {n,m}"},
        {"a{,2}", "a counted repetition is not {n}, {n,} or {n,m}"},
        {"a{3,2}", "or backwards"},
        {"a{1001}", "counts more than 1000"},
        {"[z-a]", "a range runs backwards"},
        {"[a-\\d]", "a range ends in a class"},
        {"a\\", "a \"\\\" ends the pattern"},
        {"\\x4", "a hexadecimal escape is cut short"},
        {"(a)\\1", "backreferences are not supported"},
        {"a(?=b)", "lookarounds are not supported"},
        {"\\bword", "word boundaries are not supported"},
        {"\\q", "\"\\q\" is no escape of the language"},
        {"(a{1000}){1000}", "the pattern is larger than"},
    };
    for (const Refusal& refusal : refusals) {
        std::string why;
        EXPECT_EQ(TextPattern::Compile(refusal.pattern, &why), nullptr) << refusal.pattern;
        EXPECT_NE(why.find(refusal.why), std::string::npos) << refusal.pattern << ": " << why;
    }
    std::string why;
    // The nesting limit is tested on both sides: one group more than kMaxNesting is refused, and
    // exactly kMaxNesting groups still compile. Both patterns are balanced, so depth is the sole
    // reason for a refusal.
    const std::string deep = std::string(TextPattern::kMaxNesting + 1, '(') + "a" +
                             std::string(TextPattern::kMaxNesting + 1, ')');
    EXPECT_EQ(TextPattern::Compile(deep, &why), nullptr);
    EXPECT_NE(why.find("groups nested too deeply"), std::string::npos) << why;
    const std::string nested = std::string(TextPattern::kMaxNesting, '(') + "a" +
                               std::string(TextPattern::kMaxNesting, ')');
    EXPECT_NE(TextPattern::Compile(nested, &why), nullptr) << why;
}

// A text of millions of characters is read once, whatever the pattern
// makes of it: repeated groups of alternatives that a backtracking matcher
// tries in turn, character by character, and a text that almost matches.
TEST(TextPattern, MatchesTextsOfMillionsOfCharacters) {
    constexpr std::size_t kLength = 8'000'000;
    const std::u16string call = u"CALL X(\"" + std::u16string(kLength, u'A') + u"\")";
    // In the second pattern a letter A fits both A and [^"], so n letters can be read in 2^n ways.
    // In the last, (A|AA)* can split five letters in eight ways, and as the text holds no B,
    // trying each split in turn would never finish. The third fails only at the very end, where
    // the final x is missing.
    const struct {
        const char* pattern;
        std::u16string text;
        bool matches;
    } cases[] = {
        {"CALL X\\(.*\\)", call, true},
        {"CALL X\\((\"|A|[^\"])*\\)", call, true},
        {"CALL X\\(.*\\)x", call, false},
        {"(A|AA)*B", std::u16string(kLength, u'A'), false},
    };
    for (const auto& c : cases) {
        // No reason is collected here, so a failed compile reports just the pattern.
        const auto pattern = TextPattern::Compile(c.pattern, nullptr);
        ASSERT_NE(pattern, nullptr) << c.pattern;
        EXPECT_EQ(pattern->MatchesWhole(c.text), c.matches) << c.pattern;
    }
}

}  // namespace
