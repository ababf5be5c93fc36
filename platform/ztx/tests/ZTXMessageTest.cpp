/*
 * Looks up numbered message texts in files named by message set and language, and fills in their
 * arguments. The fixture writes an English and a German file into a temporary folder, and the
 * tests build message objects on that folder. A lookup goes from the chosen language to English
 * and then to a text made from the set's name and the number. The formatting of placeholders is
 * tested apart from the files.
 */
#include "ZTXMessage.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include "ZTXAdapter.h"
#include "ZTXTempFolder.h"

namespace {

class ZTXMessageTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_FALSE(folder_.Path().empty());
        // The lines mix what a reader must cope with: a comment, a CRLF ending, an indented
        // number, a tab as separator, a blank line and a line without a number.
        folder_.Write("Test.ENU.msg",
                      "# a comment\n"
                      "1 Plain text.\n"
                      "2 Value %s of %s.\r\n"
                      "   3\tIndented number, tab before the text.\n"
                      "\n"
                      "nonsense line\n"
                      "4 Only in English.\n");
        // The German file lacks number 4, so that number shows the fallback to English.
        folder_.Write("Test.DEU.msg", "1 Schlichter Text.\n");
    }

    ZTXString Folder() const { return KCString::FromUTF8(folder_.Path()).str(); }

    ztxtest::TempFolder folder_;
};

TEST_F(ZTXMessageTest, FetchesByNumberWithArguments) {
    ZTXMessage messages(Folder(), u"Test", u"ENU");
    EXPECT_TRUE(messages.IsValid());
    EXPECT_EQ(messages.FetchMessage(1), u"Plain text.");
    EXPECT_EQ(messages.FetchMessage(2, u"x", 42), u"Value x of 42.");
    EXPECT_EQ(messages.FetchMessage(3), u"Indented number, tab before the text.");
    // Nothing given is lost for a number no file has.
    EXPECT_EQ(messages.FetchMessage(9, u"a", 5), u"Test message 9 (a, 5)");
    // Without arguments the parentheses are left out too.
    EXPECT_EQ(messages.FetchMessage(9), u"Test message 9");
}

TEST_F(ZTXMessageTest, OtherLanguageFallsBackToEnglish) {
    ZTXMessage messages(Folder(), u"Test", u"DEU");
    EXPECT_EQ(messages.FetchMessage(1), u"Schlichter Text.");
    EXPECT_EQ(messages.FetchMessage(4), u"Only in English.");
    // Changing the language must also replace texts already read, or number 1 would stay German.
    messages.SetLanguage(u"ENU");
    EXPECT_EQ(messages.GetLanguage(), u"ENU");
    EXPECT_EQ(messages.FetchMessage(1), u"Plain text.");
    // A language without a file still finds the English texts.
    messages.SetLanguage(u"JPN");
    EXPECT_TRUE(messages.IsValid());
    EXPECT_EQ(messages.FetchMessage(1), u"Plain text.");
}

TEST_F(ZTXMessageTest, MissingFileIsNotValidButStillAnswers) {
    ZTXMessage messages(Folder(), u"Missing", u"ENU");
    EXPECT_FALSE(messages.IsValid());
    // The set's name and the number are enough to trace a message whose file is absent.
    EXPECT_EQ(messages.FetchMessage(7004), u"Missing message 7004");
}

TEST_F(ZTXMessageTest, EmptyFolderMeansTheFrameworkFolder) {
    // The variable names the folder used when the constructor gets an empty one.
    ASSERT_EQ(setenv("ZTX_MESSAGE_DIR", folder_.Path().c_str(), 1), 0);
    EXPECT_EQ(ZTXMessage::MessageFolder(), folder_.Path());
    ZTXMessage messages(u"", u"Test", u"ENU");
    EXPECT_EQ(messages.FetchMessage(1), u"Plain text.");
    // The environment belongs to the whole process, and this folder is removed with the fixture,
    // so later tests must not find it there.
    unsetenv("ZTX_MESSAGE_DIR");
    // The framework's own file lies in the folder beside its library.
    EXPECT_TRUE(ZTXAdapter::gMessageFileP->IsValid());
    // The wording is compared in full, so a change to message 3048 must be repeated here.
    EXPECT_EQ(ZTXAdapter::gMessageFileP->FetchMessage(3048, u"Host"),
              u"There is an element named \"Host\" already.");
}

TEST(ZTXMessageFormat, PlaceholdersTakeArgumentsInOrder) {
    struct Case {
        const char16_t* pattern;
        std::vector<ZTXString> arguments;
        const char16_t* text;
    };
    // A placeholder without an argument gives nothing, and surplus arguments are ignored. "%d" is
    // no placeholder: it stays and uses up no argument, so "%d %s" with x gives "%d x". "%%" is
    // taken as a pair before "%s" is looked for, so "%%s" gives "%s" and not "%x".
    const Case cases[] = {
        {u"a %s b", {u"x"}, u"a x b"}, {u"%s%s", {u"x"}, u"x"},
        {u"%s", {u"a", u"b"}, u"a"},   {u"100%%", {}, u"100%"},
        {u"%d %s", {u"x"}, u"%d x"},   {u"ends in %", {}, u"ends in %"},
        {u"%%s", {u"x"}, u"%s"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ZTXMessage::Format(c.pattern, c.arguments), c.text)
            << KCString(c.pattern).AsUTF8();
    }
}

}  // namespace
