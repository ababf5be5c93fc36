/*
 * Tests finding options in a text of blank-separated words. A word that begins with a switch
 * character is an option; its name runs to the first separator and its value to the end of the
 * word. Two tables drive the lookups and the listings, and a fresh KCCommandLine is built for each
 * row, so rows do not affect one another.
 */
#include "KCCommandLine.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// The set-up both tables share: "/" or "-" starts an option, ":" ends its name, and false lets
// names match in any case, which the row looking up LOGFILE in "/logfile:api.log" depends on.
KCCommandLine Options(const char16_t* text) {
    return KCCommandLine(KCString(text), u"/-", u":", false);
}

TEST(KCCommandLine, ValuesAndPresence) {
    struct Case {
        const char16_t* text;
        const char16_t* key;
        bool present;
        std::u16string value;  // GetArg with the default "<none>"
    };
    const Case cases[] = {
        {u"/LogFile:api-%s.log", u"LogFile", true, u"api-%s.log"},
        {u"-LogFile:api.log", u"LogFile", true, u"api.log"},
        {u"/logfile:api.log", u"LOGFILE", true, u"api.log"},
        {u"/LogFile:a.log /ProfilingFile:p.txt -UseCOM", u"ProfilingFile", true, u"p.txt"},
        {u"/LogFile:a.log /ProfilingFile:p.txt -UseCOM", u"UseCOM", true, u""},
        {u"/LogFile:a.log /ProfilingFile:p.txt -UseCOM", u"COM", false, u"<none>"},
        {u"/COM", u"COM", true, u""},
        {u"/COM:1", u"COM", true, u"1"},
        {u"", u"LogFile", false, u"<none>"},
        {u"   \t ", u"LogFile", false, u"<none>"},
        // The value runs to the end of the word, separators included.
        {u"/LogFile:C:\\logs\\api.log", u"LogFile", true, u"C:\\logs\\api.log"},
        {u"/LogFile:/tmp/api-%s.log", u"LogFile", true, u"/tmp/api-%s.log"},
        {u"/LogFile:", u"LogFile", true, u""},
        // Quotes keep blanks and are dropped.
        {u"/LogFile:\"/tmp/my logs/api.log\" /UseCOM", u"LogFile", true, u"/tmp/my logs/api.log"},
        {u"/LogFile:\"/tmp/my logs/api.log\" /UseCOM", u"UseCOM", true, u""},
        // Plain words, a first one included, are not options.
        {u"dummy /Host:ws12 /Server:Prod", u"Host", true, u"ws12"},
        {u"dummy /Host:ws12 /Server:Prod", u"dummy", false, u"<none>"},
        {u"/Server:Prod", u"Server", true, u"Prod"},
        {u"LogFile:x.log", u"LogFile", false, u"<none>"},
        {u"a-LogFile:x.log", u"LogFile", false, u"<none>"},
        // The first of two counts.
        {u"/Port:1 /Port:2", u"Port", true, u"1"},
        // Names are whole: a prefix does not match.
        {u"/UseCOMX", u"UseCOM", false, u"<none>"},
    };
    for (const Case& c : cases) {
        KCCommandLine options = Options(c.text);
        EXPECT_EQ(options.IsArgPresent(KCString(c.key)), c.present)
            << KCString(c.text).AsUTF8() << " / " << KCString(c.key).AsUTF8();
        EXPECT_EQ(options.GetArg(KCString(c.key), KCString(u"<none>")).str(), c.value)
            << KCString(c.text).AsUTF8() << " / " << KCString(c.key).AsUTF8();
    }
}

TEST(KCCommandLine, CaseSensitiveNamesMatchExactly) {
    KCCommandLine options(KCString(u"/LogFile:a.log"), u"/-", u":", true);
    EXPECT_TRUE(options.IsArgPresent(KCString(u"LogFile")));
    EXPECT_FALSE(options.IsArgPresent(KCString(u"logfile")));
}

TEST(KCCommandLine, OtherSwitchAndSeparatorSets) {
    // Only "+" starts an option here, so "/Port:1" is a plain word. The second check looks for the
    // name "Port:1", which would be found if "/" still counted as a switch, because ":" no longer
    // ends a name.
    KCCommandLine options(KCString(u"+Port=4521 /Port:1"), u"+", u"=", false);
    EXPECT_EQ(options.GetArg(KCString(u"Port"), KCString()).str(), u"4521");
    EXPECT_FALSE(options.IsArgPresent(KCString(u"Port:1")));
}

// What a caller needs to tell a text it cannot use: every option name as
// given, repeats and empty names included, and every word that is no option.
TEST(KCCommandLine, ListsOptionNamesAndPlainWords) {
    struct Case {
        const char16_t* text;
        std::vector<std::u16string> names;
        std::vector<std::u16string> plainWords;
    };
    // In "/ /:x -" there are three options with empty names: a bare switch, a separator right
    // after the switch, and another bare switch. Port and port are both listed as written,
    // although a lookup takes them for the same name. Quotes make "x y" one plain word.
    const Case cases[] = {
        {u"", {}, {}},
        {u"dummy /Host:a -User:b", {u"Host", u"User"}, {u"dummy"}},
        {u"/Port:1 /port:2", {u"Port", u"port"}, {}},
        {u"/ /:x -", {u"", u"", u""}, {}},
        {u"dummy Host:a \"x y\" /Server", {u"Server"}, {u"dummy", u"Host:a", u"x y"}},
    };
    for (const Case& c : cases) {
        KCCommandLine options = Options(c.text);
        std::vector<std::u16string> names;
        for (const KCString& name : options.OptionNames()) {
            names.push_back(name.str());
        }
        std::vector<std::u16string> plainWords;
        for (const KCString& word : options.PlainWords()) {
            plainWords.push_back(word.str());
        }
        // Comparing whole vectors checks the order and the number of entries too.
        EXPECT_EQ(names, c.names) << KCString(c.text).AsUTF8();
        EXPECT_EQ(plainWords, c.plainWords) << KCString(c.text).AsUTF8();
    }
}

}  // namespace
