/*
 * Exercises the path from a message number to finished text: a string table source looks the
 * pattern up, and an error fills its parameters into the placeholders. Both are counted objects
 * that start with no reference, so the tests take the first one through Held and give it back with
 * Release, which returns the new count. The fixture registers one string table under a handle of
 * its own before its tests run. The remaining tests check the formatter, the reference count and
 * the host name without that table.
 */
#include "KCMessageSource.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "KCHostName.h"
#include "WinServices.h"

namespace {

// A module of its own for the tests' string table.
const int kTestModuleAnchor = 0;
// The constant's address serves as a handle distinct from other modules; the cast drops const to
// fit the handle type.
HMODULE TestModule() {
    return const_cast<int*>(&kTestModuleAnchor);
}

// Takes the first reference, as a counted pointer would.
template <typename T>
T* Held(T* object) {
    object->AddRef();
    return object;
}

const std::u16string& LongText() {
    static const std::u16string text(1000, u'x');
    return text;
}

class KCMessageSourceTest : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        // Static, like LongText, so that the texts are still there after this function returns and
        // the tests look them up.
        static const win::StringResource table[] = {
            {6201, u"Connection with the server has been lost."},
            {6204,
             u"Unable to retrieve port number for server '%0:s' on host '%1:s'.  Make sure that "
             u"the name is typed correctly and that the server is registered."},
            {7000, LongText().c_str()},
            {7001, u""},
        };
        win::RegisterStringTable(TestModule(), table);
    }
};

TEST_F(KCMessageSourceTest, StringTableGivesTextsByNumber) {
    RCStringTableMsgSource source(TestModule());
    KCString text(u"untouched");
    ASSERT_TRUE(source.GetMessage(6201, &text));
    EXPECT_EQ(text.str(), u"Connection with the server has been lost.");
    ASSERT_TRUE(source.GetMessage(7000, &text));
    EXPECT_EQ(text.str(), LongText()) << "a text longer than the first buffer comes whole";
    // A failed lookup must leave the output as it was. That covers a number not in the table, an
    // entry with an empty text, which counts as missing, and a negative number.
    text = KCString(u"untouched");
    EXPECT_FALSE(source.GetMessage(6299, &text));
    EXPECT_FALSE(source.GetMessage(7001, &text));
    EXPECT_FALSE(source.GetMessage(-1, &text));
    EXPECT_EQ(text.str(), u"untouched");
}

TEST_F(KCMessageSourceTest, ErrorFillsNumberedArguments) {
    auto* source = Held(new RCStringTableMsgSource(TestModule()));
    auto* error = Held(new KCErrorWithArgs(source, 6204, 1));
    source->Release();  // the error keeps the source alive
    error->AddParam(KCString(u"Prod"));
    error->AddParam(KCString(u"ws12"));
    EXPECT_EQ(error->AsString().str(),
              u"Unable to retrieve port number for server 'Prod' on host 'ws12'.  Make sure that "
              u"the name is typed correctly and that the server is registered.");
    EXPECT_EQ(error->GetId(), 6204);
    EXPECT_EQ(error->GetSeverity(), 1);
    // A result of 0 shows that the error held no further references after formatting.
    EXPECT_EQ(error->Release(), 0);
}

TEST_F(KCMessageSourceTest, UnknownMessageKeepsItsArguments) {
    auto* source = Held(new RCStringTableMsgSource(TestModule()));
    auto* error = Held(new KCErrorWithArgs(source, 6299, 1));
    // Without a pattern the text falls back to the number, and parameters follow in brackets so
    // that they are not lost.
    EXPECT_EQ(error->AsString().str(), u"Message 6299");
    error->AddParam(KCString(u"a"));
    error->AddParam(KCString(u"b"));
    EXPECT_EQ(error->AsString().str(), u"Message 6299 (a, b)");
    error->Release();
    // 6201 is in the table, but with no source to ask, the fallback is used again.
    auto* sourceless = Held(new KCErrorWithArgs(nullptr, 6201, 1));
    EXPECT_EQ(sourceless->AsString().str(), u"Message 6201");
    sourceless->Release();
    // The count reaches 0 only if the first error gave its reference back when it was deleted.
    EXPECT_EQ(source->Release(), 0);
}

TEST(KCErrorWithArgsFormat, Placeholders) {
    const std::vector<KCString> params = {KCString(u"A"), KCString(u"B"), KCString(u"C")};
    struct Case {
        const char16_t* pattern;
        std::u16string expected;
    };
    // A bare %s takes the parameter after the last one used, so "%1:s %s" gives B, then C. "%%"
    // gives one percent sign. Whatever is no complete placeholder, or names a parameter that is
    // not there, stays as written, including an index too large for an integer.
    const Case cases[] = {
        {u"%0:s-%1:s", u"A-B"},
        {u"%1:s %0:s %1:s", u"B A B"},
        {u"%s %s %s", u"A B C"},
        {u"%1:s %s", u"B C"},
        {u"%2:s%%", u"C%"},
        {u"100% sure", u"100% sure"},
        {u"ends with %", u"ends with %"},
        {u"%3:s missing", u"%3:s missing"},
        {u"%99999999999:s huge", u"%99999999999:s huge"},
        {u"%d %1 %0: %x:s", u"%d %1 %0: %x:s"},
        {u"%0:s%0:s", u"AA"},
        {u"", u""},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(KCErrorWithArgs::Format(c.pattern, params).str(), c.expected)
            << KCString(c.pattern).AsUTF8();
    }
    EXPECT_EQ(KCErrorWithArgs::Format(u"%s and %0:s", {}).str(), u"%s and %0:s");
}

// Reports its own deletion through a flag that outlives it. The destructor is protected, so a test
// has to go through Release and cannot delete it directly.
class CountedSource : public KCMessageSource {
  public:
    explicit CountedSource(bool* destroyed) : destroyed_(destroyed) {}
    bool GetMessage(LONG, KCString*) const override { return false; }

  protected:
    ~CountedSource() override { *destroyed_ = true; }

  private:
    bool* destroyed_;
};

TEST(KCCountedObject, ReleaseDeletesAtZeroAndGivesTheNewCount) {
    bool destroyed = false;
    auto* source = new CountedSource(&destroyed);
    EXPECT_EQ(source->AddRef(), 1);
    EXPECT_EQ(source->AddRef(), 2);
    EXPECT_EQ(source->Release(), 1);
    EXPECT_FALSE(destroyed);
    EXPECT_EQ(source->Release(), 0);
    EXPECT_TRUE(destroyed);
}

TEST(KCGetHostName, MatchesThePlatformsName) {
    KCString name = KCGetHostName();
    EXPECT_FALSE(name.empty());
    EXPECT_EQ(name.AsUTF8(), win::HostName());
}

}  // namespace
