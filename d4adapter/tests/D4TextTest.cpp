// The text helpers that the adapter's classes share: trimming, suffixes and
// equality without regard to case.
#include <gtest/gtest.h>

#include <clocale>
#include <string>

#include "D4Util.h"

namespace {

// One row of the UTF-16 trim table: start and length say which part of the text remains, in code
// units, and cut is the expected return value, true when white space was dropped at either end.
// For "  abc  " that is 2, 3 and true; a text of nothing but white space gives its own length as
// start and 0 as length.
struct TrimCase {
    std::u16string text;
    std::size_t start;
    std::size_t length;
    bool cut;
};

TEST(D4Text, TrimFindsTheTextBetweenItsWhiteSpace) {
    const TrimCase cases[] = {
        {u"", 0, 0, false},        {u"abc", 0, 3, false},  {u"  abc  ", 2, 3, true},
        {u"\tab c\n", 1, 4, true}, {u"   ", 3, 0, true},   {u"abc ", 0, 3, true},
        {u" abc", 1, 3, true},     {u"a  b", 0, 4, false},
    };
    for (const TrimCase& c : cases) {
        // No row expects 99, so a trim that leaves an output unwritten fails even where 0 is
        // right.
        std::size_t start = 99;
        std::size_t length = 99;
        EXPECT_EQ(ZTXD4::trim(c.text.data(), c.text.size(), &start, &length), c.cut)
            << std::string(c.text.begin(), c.text.end());
        EXPECT_EQ(start, c.start);
        EXPECT_EQ(length, c.length);
    }
}

TEST(D4Text, TrimAndRtrimGiveTheTexts) {
    EXPECT_EQ(trim(u"  a b \t"), u"a b");
    EXPECT_EQ(trim(u" \t "), u"");
    EXPECT_EQ(rtrim(u"  a b \t"), u"  a b");
    EXPECT_EQ(rtrim(u"   "), u"");
}

TEST(D4Text, TrimSuffixKeepsATextThatIsTheSuffixAlone) {
    EXPECT_EQ(trimSuffix(u"OrderManager", u"Manager"), u"Order");
    EXPECT_EQ(trimSuffix(u"Manager", u"Manager"), u"Manager");
    // The suffix is matched with regard to case, so MANAGER stays.
    EXPECT_EQ(trimSuffix(u"OrderMANAGER", u"Manager"), u"OrderMANAGER");
    EXPECT_EQ(trimSuffix(u"Order", u"Manager"), u"Order");
}

TEST(D4Text, EqualityWithoutCaseNeedsTheSameLength) {
    struct Pair {
        std::u16string a;
        std::u16string b;
        bool equal;
    };
    // Sharp s is not expanded to SS: the last pair has 6 units against 7.
    const Pair pairs[] = {
        {u"Price", u"PRICE", true}, {u"price", u"Price", true}, {u"Price", u"Prices", false},
        {u"", u"", true},           {u"a", u"", false},         {u"Stra\u00dfe", u"STRASSE", false},
    };
    for (const Pair& p : pairs) {
        EXPECT_EQ(eq_nocase(p.a, p.b), p.equal) << std::string(p.a.begin(), p.a.end());
        EXPECT_EQ(eq_nocase(p.b, p.a), p.equal);
    }
    // cmp_nocase is a less-than: c sorts before d here, although plain code units would put A
    // before a.
    EXPECT_TRUE(cmp_nocase(u"abc", u"ABD"));
    EXPECT_FALSE(cmp_nocase(u"ABD", u"abc"));
}

// Narrow texts step by multibyte characters of the current locale.
TEST(D4Text, NarrowTrimStepsByCharacters) {
    // Copied at once, because a later setlocale call may overwrite the returned string.
    const std::string saved = std::setlocale(LC_CTYPE, nullptr);
    ASSERT_NE(std::setlocale(LC_CTYPE, "C.UTF-8"), nullptr);
    struct Case {
        std::string text;
        std::size_t start;
        std::size_t length;
        bool cut;
    };
    const Case cases[] = {
        {"", 0, 0, false},
        {"  h\xc3\xa9  ", 2, 3, true},
        {"\xc3\xa9t\xc3\xa9", 0, 5, false},
        {" \t ", 3, 0, true},
        {std::string("a\0b", 3), 0, 3, false},
    };
    for (const Case& c : cases) {
        std::size_t start = 99;
        std::size_t length = 99;
        EXPECT_EQ(ZTXD4::trim(c.text.data(), c.text.size(), &start, &length), c.cut) << c.text;
        EXPECT_EQ(start, c.start) << c.text;
        EXPECT_EQ(length, c.length) << c.text;
    }
    // Invalid or cut sequences are refused, never read beyond the length.
    for (const std::string& broken :
         {std::string(" \xff "), std::string("ab\xc3"), std::string("\xc3\xa9", 1)}) {
        std::size_t start = 0;
        std::size_t length = 0;
        try {
            // The third text is only the lead byte of a two-byte character.
            ZTXD4::trim(broken.data(), broken.size(), &start, &length);
            ADD_FAILURE() << "accepted";
        } catch (const ZTXCOMExceptionWithStack& error) {
            EXPECT_EQ(error.GetResult(), E_INVALIDARG);
        }
    }
    // The locale is process-wide and would otherwise carry over into later tests.
    std::setlocale(LC_CTYPE, saved.c_str());
}

}  // namespace
