// Options from the environment text and from NXSetOptions, the file-name
// rule, and string arguments in both forms.
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "NXDispatch.h"
#include "NXOptions.h"
#include "NXProfilingColumns.h"
#include "NXStrArg.h"
#include "WinServices.h"

namespace {

// Checks the two ways options reach the client API: a text in the manner of a command line, whose
// settings come back in a structure, and NXSetOptions, which changes switches and profiling
// columns of the whole process. Around them it tests the process identity, the file names built
// from it and the reading of string arguments. The switches and the string form are shared state
// that tests must put back; the process's profiling columns stay as they are, so their test works
// from the number it finds.
const NXChar* Narrow(const char* text) {
    return reinterpret_cast<const NXChar*>(text);
}

TEST(EnvironmentOptionsTextTest, ReadsFileNamesAndTheComPreference) {
    struct Case {
        const char16_t* text;
        const char16_t* logFile;
        const char16_t* profilingFile;
        bool useCOM;
    };
    // An option starts with a slash or a hyphen, and its name is matched without regard to case;
    // other words are skipped, so COMMAND does not turn on COM. The first colon ends the name,
    // which leaves the one in C:\logs\x.log to the value. Quotes let a value hold spaces and are
    // dropped. In %s-%s only the first placeholder is filled.
    const Case cases[] = {
        {u"", u"", u"", false},
        {u"/LogFile:api-%s.log", u"api-host-1234.log", u"", false},
        {u"-ProfilingFile:/tmp/p.txt /UseCOM", u"", u"/tmp/p.txt", true},
        {u"dummy /logfile:a.log -com", u"a.log", u"", true},
        {u"/LogFile:\"/my logs/%s.log\" /ProfilingFile:%s-%s", u"/my logs/host-1234.log",
         u"host-1234-%s", false},
        {u"/LogFile:C:\\logs\\x.log", u"C:\\logs\\x.log", u"", false},
        {u"LogFile:not-an-option COMMAND", u"", u"", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(KCString(c.text).AsUTF8());
        // The identity is passed in, so the expected file names do not depend on the process that
        // runs the test.
        NXEnvironmentOptions read = NXReadEnvironmentOptions(c.text, u"host-1234");
        EXPECT_EQ(read.logFileName, KCString(c.logFile));
        EXPECT_EQ(read.profilingFileName, KCString(c.profilingFile));
        EXPECT_EQ(read.useCOM, c.useCOM);
    }
}

// A mistyped option would be ignored without a word; the names the client
// API does not read are kept, each once, so that loading can say them.
TEST(EnvironmentOptionsTextTest, KeepsTheNamesItDoesNotRead) {
    struct Case {
        const char16_t* text;
        std::vector<std::string> unknown;
    };
    // Names are compared without regard to case, so LogFil and logfil count as one, kept as first
    // written. With = in place of the colon nothing ends the name, and the whole word
    // LogFile=x.log is reported.
    const Case cases[] = {
        {u"", {}},
        {u"/LogFil:build/x.log", {"LogFil"}},
        {u"dummy /logfile:a.log -PROFILINGFILE:p.txt -com /usecom", {}},
        {u"/LogFil:a -Verbose /logfil:b /UseCOM", {"LogFil", "Verbose"}},
        {u"LogFile:not-an-option COMMAND", {}},
        {u"/LogFile=x.log", {"LogFile=x.log"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(KCString(c.text).AsUTF8());
        const NXEnvironmentOptions read = NXReadEnvironmentOptions(c.text, u"host-1234");
        std::vector<std::string> unknown;
        for (const KCString& name : read.unknownNames) {
            unknown.push_back(name.AsUTF8());
        }
        EXPECT_EQ(unknown, c.unknown);
    }

    // Each unknown name gets a line of its own, in the order of the text. The wording is compared
    // exactly, so it changes together with the list of options that are read.
    std::ostringstream said;
    NXSayUnknownOptions(NXReadEnvironmentOptions(u"/LogFil:x.log -Verbose", u"host-1234"), said);
    EXPECT_EQ(said.str(),
              "REZEZUVIV_OPTIONS: the client API has no option \"LogFil\" (it reads LogFile, "
              "ProfilingFile, UseCOM and COM); it is ignored.\n"
              "REZEZUVIV_OPTIONS: the client API has no option \"Verbose\" (it reads LogFile, "
              "ProfilingFile, UseCOM and COM); it is ignored.\n");
}

TEST(ProcessIdentityTest, ExecutableNameWithoutExtensionAndProcessId) {
    struct Case {
        std::string path;
        const char16_t* identity;
    };
    // The name starts after the last slash or backslash. host.exe has eight characters and loses
    // its last four, while ztxhost has no extension and stays whole. A path with no file name
    // still gives an identity, just the hyphen and the process id.
    const Case cases[] = {
        {"/opt/ztx/bin/host.exe", u"host-1234"},
        {"C:\\Program Files\\ZTX\\host.exe", u"host-1234"},
        {"/usr/bin/ztxhost", u"ztxhost-1234"},
        // Four characters or fewer: nothing is taken for an extension.
        {"/bin/a", u"a-1234"},
        {"/bin/.exe", u".exe-1234"},
        {"/bin/x.sh", u"x.sh-1234"},
        {"", u"-1234"},
        {"/bin/", u"-1234"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(NXProcessIdentity(c.path, 1234), KCString(c.identity));
    }
}

TEST(ProcessIdentityTest, AnOverLongPathKeepsItsWholeFileName) {
    // The path is 5306 characters long and the file name stands at its end, so reading it through
    // a buffer of fixed size could cut off the very part that is needed.
    std::string directory(5000, 'd');
    std::string name(300, 'n');
    KCString identity = NXProcessIdentity("/" + directory + "/" + name + ".exe", 42);
    EXPECT_EQ(identity.AsUTF8(), name + "-42");
    EXPECT_EQ(NXBuildLogFileName(u"/tmp/%s.log", identity).AsUTF8(), "/tmp/" + name + "-42.log");
}

TEST(ProcessIdentityTest, ThisProcessIsNamedAfterItsExecutableAndId) {
    std::string identity = NXProcessIdentity().AsUTF8();
    // This ties the test to its executable's name: renaming the program means changing the text
    // here.
    EXPECT_EQ(identity, "nxapi_tests-" + std::to_string(GetCurrentProcessId()));
}

TEST(BuildLogFileNameTest, ReplacesTheFirstPlaceholderOnly) {
    EXPECT_EQ(NXBuildLogFileName(u"api-%s.log", u"host-1234"), KCString(u"api-host-1234.log"));
    EXPECT_EQ(NXBuildLogFileName(u"shared.log", u"host-1234"), KCString(u"shared.log"));
    EXPECT_EQ(NXBuildLogFileName(u"%s-%s", u"h-1"), KCString(u"h-1-%s"));
    EXPECT_EQ(NXBuildLogFileName(u"", u"h-1"), KCString(u""));
    // A lone % at the end of the text is no placeholder, and looking for the s after it must not
    // go past the end.
    EXPECT_EQ(NXBuildLogFileName(u"%", u"h-1"), KCString(u"%"));
}

// Restores the switches and the string form after each test.
class SetOptionsTest : public ::testing::Test {
  protected:
    // Writes back the values the switches have at load, which the first test below expects;
    // without this its result would hang on the order of the tests.
    void TearDown() override {
        glbSQLManagedTrnPragma.store(false);
        glbNullPtrPragma.store(-1);
        glbSimpleCursorFields.store(false);
        glbDisableCursorOrderBy.store(false);
        glbCommErrorToSessionCB.store(false);
        NXUseWideStrings(0);
    }
};

TEST_F(SetOptionsTest, SwitchesStartAsAtLoad) {
    EXPECT_FALSE(glbSQLManagedTrnPragma.load());
    EXPECT_EQ(glbNullPtrPragma.load(), -1);
    EXPECT_FALSE(glbSimpleCursorFields.load());
    EXPECT_FALSE(glbDisableCursorOrderBy.load());
    EXPECT_FALSE(glbCommErrorToSessionCB.load());
}

TEST_F(SetOptionsTest, CallsAccumulateAndAbsentKeysKeepTheirValues) {
    NXSetOptions(Narrow("SimpleCursorFields=1;CommErrorToSessionCallback=1"));
    EXPECT_TRUE(glbSimpleCursorFields.load());
    EXPECT_TRUE(glbCommErrorToSessionCB.load());

    // Spaces around keys and values are ignored, keys match in any case, and 7 turns a switch on
    // just as 1 does. The two switches set by the call before stay on, because only the keys named
    // in a text are touched.
    NXSetOptions(Narrow(" NullPointer = 0 ; sqlmanagedtrn=7"));
    EXPECT_EQ(glbNullPtrPragma.load(), 0);
    EXPECT_TRUE(glbSQLManagedTrnPragma.load());
    EXPECT_TRUE(glbSimpleCursorFields.load());
    EXPECT_TRUE(glbCommErrorToSessionCB.load());
    EXPECT_FALSE(glbDisableCursorOrderBy.load());

    NXSetOptions(Narrow(""));
    EXPECT_EQ(glbNullPtrPragma.load(), 0);
    EXPECT_TRUE(glbSQLManagedTrnPragma.load());

    // A switch can be turned off again by 0. NullPointer keeps the number itself, negative ones
    // included.
    NXSetOptions(Narrow("SimpleCursorFields=0;DisableCursorOrderBy=1;NullPointer=-5"));
    EXPECT_FALSE(glbSimpleCursorFields.load());
    EXPECT_TRUE(glbDisableCursorOrderBy.load());
    EXPECT_EQ(glbNullPtrPragma.load(), -5);
}

TEST_F(SetOptionsTest, AKeyWithoutValueReadsAsTheIntegerOfAnEmptyText) {
    NXSetOptions(Narrow("SimpleCursorFields=1"));
    // Naming the key alone does not switch it on: the missing value reads as 0, which turns off
    // what the line before turned on.
    NXSetOptions(Narrow("SimpleCursorFields"));
    EXPECT_FALSE(glbSimpleCursorFields.load());
}

TEST_F(SetOptionsTest, WideOptionsAreReadWhileWideStringsAreOn) {
    // The form must be switched first, as it decides how the pointer given to NXSetOptions is
    // read.
    NXUseWideStrings(1);
    NXSetOptions(u"DisableCursorOrderBy=1");
    EXPECT_TRUE(glbDisableCursorOrderBy.load());
}

TEST_F(SetOptionsTest, NullOptionsChangeNothing) {
    NXSetOptions(nullptr);
    EXPECT_EQ(glbNullPtrPragma.load(), -1);
}

// Lists the names in the order ForEach visits them, which the tests below rely on as the order of
// opening.
std::vector<std::string> ColumnNames(const NXProfilingColumns& columns) {
    std::vector<std::string> names;
    columns.ForEach([&](const NXProfilingColumns::Column& c) { names.push_back(c.name.AsUTF8()); });
    return names;
}

TEST(ProfilingColumnsTest, TheFirstNameNamesColumnZeroLaterNamesOpenColumns) {
    NXProfilingColumns columns;
    EXPECT_EQ(ColumnNames(columns), std::vector<std::string>{""});
    // This reference is used again after another column is opened, so adding one must not move
    // those that exist. A call that counts into its column depends on the same rule.
    NXProfilingColumns::Column& first = columns.Current();
    first.nbCalls[113].store(10);

    columns.NameOrAddColumn(u"a");
    EXPECT_EQ(ColumnNames(columns), std::vector<std::string>{"a"});
    EXPECT_EQ(columns.CurrentNo(), 0);
    // Naming reuses column 0 in place, so the count of 10 made before it had a name is kept under
    // "a".
    EXPECT_EQ(&columns.Current(), &first);

    columns.NameOrAddColumn(u"b");
    EXPECT_EQ(ColumnNames(columns), (std::vector<std::string>{"a", "b"}));
    EXPECT_EQ(columns.CurrentNo(), 1);
    EXPECT_NE(&columns.Current(), &first);
    EXPECT_EQ(columns.Current().nbCalls[113].load(), 0u);
    EXPECT_EQ(first.nbCalls[113].load(), 10u) << "counts from before stay in their column";
}

TEST(ProfilingColumnsTest, AnEmptyNameLeavesTheFirstColumnOpenForNaming) {
    NXProfilingColumns columns;
    // An empty name does not count as naming, so "x" still goes to column 0 and no second column
    // is opened.
    columns.NameOrAddColumn(u"");
    columns.NameOrAddColumn(u"x");
    EXPECT_EQ(ColumnNames(columns), std::vector<std::string>{"x"});
}

TEST(ProfilingColumnsTest, SetOptionsOpensColumnsOfTheProcess) {
    // The process's columns are never taken away, so the result depends on what is there. With one
    // unnamed column, "first" names it and "second" opens another, giving 2; with more, both open
    // one, so 2 become 4.
    std::size_t before = ColumnNames(glbProfilingColumns).size();
    NXSetOptions(Narrow("NewProfilingColName=first"));
    NXSetOptions(Narrow("NewProfilingColName=second"));
    std::vector<std::string> names = ColumnNames(glbProfilingColumns);
    ASSERT_FALSE(names.empty());
    EXPECT_EQ(names.back(), "second");
    EXPECT_EQ(names.size(), before == 1 ? 2u : before + 2);
    EXPECT_EQ(glbProfilingColumns.CurrentNo(), static_cast<int>(names.size()) - 1);
}

TEST(StrArgTest, ReadsArgumentsInTheCurrentForm) {
    NXUseWideStrings(0);
    // The narrow form is UTF-8: the bytes C3 BC and C3 9F each become one character.
    EXPECT_EQ(NXStrArg(Narrow("gr\xC3\xBC\xC3\x9F")), KCString(u"gr\u00FC\u00DF"));
    EXPECT_EQ(NXStrArg(Narrow("")), KCString(u""));
    // A null argument reads like an empty text, so callers of NXStrArg cannot tell the two apart.
    EXPECT_EQ(NXStrArg(nullptr), KCString(u""));
    NXUseWideStrings(1);
    EXPECT_EQ(NXStrArg(u"gr\u00FC\u00DF"), KCString(u"gr\u00FC\u00DF"));
    // There is no fixture here to restore the narrow form, so the test does it itself; a failed
    // EXPECT does not stop it from getting here.
    NXUseWideStrings(0);
}

}  // namespace
