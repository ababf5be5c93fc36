/*
 * Checks how a text of entries parted by semicolons becomes name and value pairs, and how lookups
 * by name use them. Parse turns the parsed entries into plain string pairs, so that a table of
 * texts can be compared whole, with order and duplicates. The lookup tests ask the options object
 * itself and cover case, repeated names, entries without a value and the fallback to the caller's
 * default.
 */
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "SQLCommandLine.h"

namespace {

using Entries = std::vector<std::pair<std::u16string, std::u16string>>;

Entries Parse(const std::u16string& text) {
    Entries entries;
    SQLCommandLine options{KCString(text)};
    for (const SQLCommandLine::Arg& arg : options.Args()) {
        entries.emplace_back(arg.name.str(), arg.value.str());
    }
    return entries;
}

struct ParseCase {
    const char* what;
    std::u16string text;
    Entries expected;
};

TEST(SQLCommandLine, ParsesEntries) {
    // The last text has a NUL put in by hand after its first five characters, so the ;c=3 behind
    // it must not give an entry.
    const ParseCase cases[] = {
        {"blanks and empty entries",
         u" ; ;Port = 4521 ;NoReconnect",
         {{u"Port", u"4521"}, {u"NoReconnect", u""}}},
        {"empty text", u"", {}},
        {"only separators and blanks", u" ;\t; ", {}},
        {"key with = and nothing else", u"Timeout=", {{u"Timeout", u""}}},
        {"entry beginning with =", u"=5", {{u"=5", u""}}},
        {"second = belongs to the value", u"a=b=c", {{u"a", u"b=c"}}},
        {"value ends at ;", u"Name=x;y", {{u"Name", u"x"}, {u"y", u""}}},
        {"inner blanks kept", u"A Key = a value\t;", {{u"A Key", u"a value"}}},
        {"duplicates kept in order", u"k=1;k=2", {{u"k", u"1"}, {u"k", u"2"}}},
        {"tabs around =", u"\tk\t=\tv\t", {{u"k", u"v"}}},
        {"text ends at NUL",
         std::u16string(u"a=1;b", 5) + u'\0' + u";c=3",
         {{u"a", u"1"}, {u"b", u""}}},
    };
    for (const ParseCase& c : cases) {
        EXPECT_EQ(Parse(c.text), c.expected) << c.what;
    }
}

TEST(SQLCommandLine, LookupsTakeTheFirstMatchIgnoringCase) {
    SQLCommandLine options(KCString(u"Port=4521;port=1;Name=first;Empty=;Flag"));
    // Two entries match; 4521 stands first and wins over both the later 1 and the default 7.
    EXPECT_EQ(options.GetArg(KCString(u"PORT"), 7), 4521);
    EXPECT_EQ(options.GetArg(KCString(u"name"), KCString(u"none")).str(), u"first");
    EXPECT_TRUE(options.IsArgPresent(KCString(u"flag")));
    EXPECT_TRUE(options.IsArgPresent(KCString(u"Empty")));
    // The entry exists, so its empty value is converted and the default 9 is not used.
    EXPECT_EQ(options.GetArg(KCString(u"Empty"), 9), KCString().AsInt());
    EXPECT_FALSE(options.IsArgPresent(KCString(u"Missing")));
    EXPECT_EQ(options.GetArg(KCString(u"Missing"), 2147483647), 2147483647);
    EXPECT_EQ(options.GetArg(KCString(u"Missing"), KCString(u"dflt")).str(), u"dflt");
}

TEST(SQLCommandLine, EmptyTextGivesEveryDefault) {
    SQLCommandLine options(KCString(u""));
    EXPECT_EQ(options.GetArg(KCString(u"Timeout"), 2147483647), 2147483647);
    EXPECT_FALSE(options.IsArgPresent(KCString(u"NoReconnect")));
}

}  // namespace
