/*
 * Tests the adapter object itself: the properties it declares, its type maps, its option text
 * parser, the refusals before a connect, and its message file. The fixture plays the host by
 * calling DllMain to attach before each test and to detach after it, and empties the process-wide
 * error list both times. Option text is parsed into a property collection, which then takes the
 * same road as properties given directly, so several tests feed both forms and compare the results
 * as name-to-value maps. No test needs a server, since the connection attempts shown here are
 * refused or captured first.
 */
#include "VantAdapter.h"

#include <gtest/gtest.h>

#include <map>
#include <string>

#include "VantConnection.h"
#include "WinServices.h"
#include "ZTXStatusHelpers.h"

namespace {

// The adapter's message file, opened as the library's entry routine opens
// it, for this program.
class VantAdapterTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // Anchor's address lies inside this program, so the adapter takes the test program's
        // module as its own and its folder as the adapter path.
        DllMain(win::ModuleOf(reinterpret_cast<const void*>(&Anchor)), kProcessAttach, nullptr);
        // Passing true empties the list as it is read. Errors left by an earlier test would
        // otherwise be counted in the tests that check how many errors a call added.
        ZTXAdapter::gGetError(true);
    }
    void TearDown() override {
        ZTXAdapter::gGetError(true);
        DllMain(nullptr, kProcessDetach, nullptr);
    }
    // Never called: only its address is used, to find the module that this code was linked into.
    static void Anchor() {}

    // The values a connection opens with, by property name.
    static std::map<ZTXString, ZTXString> Values(const ZTXCollection<ZTXProperty>& properties) {
        // A map drops the order of the properties and keeps the last value of a repeated name, so
        // tests that care about order or count check the collection directly.
        std::map<ZTXString, ZTXString> values;
        for (const ZTXProperty& property : properties) {
            values[property.Name()] = property.Value().AsString();
        }
        return values;
    }
};

TEST_F(VantAdapterTest, DeclaresItsConnectPropertiesInOrder) {
    struct Expected {
        const char16_t* name;
        const char16_t* value;
        ULONG flags;
        LONG description;
        std::vector<ZTXString> choices;
    };
    const Expected expected[] = {
        {u"Host", u"", 3, 7011, {}},
        {u"Server", u"ZehpcuWH87", 11, 7012, {}},
        {u"User", u"Rerar", 11, 7013, {}},
        {u"Password", u"Rerar", 19, 7014, {}},
        {u"Database", u"", 11, 7015, {}},
        {u"Scenario", u"", 3, 7016, {}},
        {u"Language",
         u"ENU",
         3,
         7019,
         {u"ENU", u"NLD", u"FRA", u"DEU", u"JPN", u"KOR", u"PTB", u"ESP", u"ESM"}},
        {u"Logging", u"None", 3, 7021, {u"None", u"All"}},
    };
    VantAdapter adapter;
    const ZTXCollection<ZTXProperty> properties = adapter.vGetConnectProperties();
    // Must stop the test on a mismatch, because the loop below reads the collection by the table's
    // indexes.
    ASSERT_EQ(properties.GetNbElement(), std::size(expected));
    for (unsigned i = 0; i < std::size(expected); ++i) {
        const ZTXProperty& property = properties.GetAt(i);
        EXPECT_EQ(property.Name(), expected[i].name);
        EXPECT_EQ(property.Value().AsString(), expected[i].value);
        EXPECT_EQ(property.GetFlags(), expected[i].flags);
        // Both sides use the same lookup, so this comparison would hold even with no message file
        // open; that is why one text is spelled out after the loop.
        EXPECT_EQ(property.GetDescription(), VantAdapter::GetMessage(expected[i].description));
        EXPECT_EQ(property.GetChoice(), expected[i].choices);
    }
    // The texts come from the message file, not the fallback of a missing one.
    EXPECT_EQ(properties.GetAt(2).GetDescription(), u"User to log on as.");
    // The connect properties are a fixed set: an addition is refused with code 3057 and the count
    // stays at eight. Delta properties, in the next test, do accept additions.
    EXPECT_EQ(adapter.vAddConnectProperty(ZTXProperty(u"Meta", ZTXData(), 3, u"")).GetCode(), 3057);
    EXPECT_EQ(adapter.vGetConnectProperties().GetNbElement(), 8u);
}

TEST_F(VantAdapterTest, DeclaresItsDeltaPropertiesAndCapabilities) {
    VantAdapter adapter;
    const ZTXCollection<ZTXProperty> properties = adapter.vGetDeltaProperties();
    const std::pair<const char16_t*, ULONG> expected[] = {
        {u"DeltaName", 11}, {u"DeltaFilter", 3}, {u"DeltaClass", 11}, {u"DeltaFields", 3}};
    ASSERT_EQ(properties.GetNbElement(), std::size(expected));
    for (unsigned i = 0; i < std::size(expected); ++i) {
        EXPECT_EQ(properties.GetAt(i).Name(), expected[i].first);
        EXPECT_EQ(properties.GetAt(i).GetFlags(), expected[i].second);
        EXPECT_EQ(properties.GetAt(i).Value().GetType(), ZTX::kString);
        EXPECT_EQ(properties.GetAt(i).GetDescription(), u"");
    }
    EXPECT_TRUE(adapter.vAddDeltaProperty(ZTXProperty(u"Extra", ZTXData(), 3, u"")).IsSuccess());
    EXPECT_TRUE(adapter.vIsReadable() && adapter.vIsWritable() && adapter.vHasBatchSupport() &&
                adapter.vHasViewSupport() && adapter.vHasDeltaSupport());
    EXPECT_FALSE(adapter.vCommitOnErrors());
    // Constructing an adapter makes it findable by this name. The lookup has to give this very
    // object, not the adapter of an earlier test, which is destroyed by now.
    EXPECT_EQ(ZTXAdapter::gGetInstance(u"Vantrel211"), &adapter);
}

TEST_F(VantAdapterTest, TypeMapsBothWays) {
    // The position in the table is the NX type number. The map loses detail: 1, 3, 7, 8 and 11 all
    // become kInteger, so the reverse table below cannot be its exact inverse.
    const ZTX::DataType toZtx[] = {
        ZTX::kEmpty,       ZTX::kInteger,  ZTX::kBoolean, ZTX::kInteger, ZTX::kDuration,
        ZTX::kFloat,       ZTX::kDateTime, ZTX::kInteger, ZTX::kInteger, ZTX::kString,
        ZTX::kEnumeration, ZTX::kInteger,  ZTX::kString,  ZTX::kNull,    ZTX::kVector,
        ZTX::kFloat,       ZTX::kBlob,     ZTX::kEmpty,   ZTX::kEmpty,   ZTX::kEmpty,
        ZTX::kDate,        ZTX::kTime,     ZTX::kEmpty,   ZTX::kEmpty,   ZTX::kEmpty};
    for (int nx = 0; nx < static_cast<int>(std::size(toZtx)); ++nx) {
        EXPECT_EQ(VantAdapter::NXTypeToZTXType(NXFieldType(nx)), toZtx[nx]) << nx;
    }
    // Numbers outside the table, here one below its start, must give the empty type instead of
    // reading past the array.
    EXPECT_EQ(VantAdapter::NXTypeToZTXType(NXFieldType(-1)), ZTX::kEmpty);

    // Here the position is the ZTX type number and the value the NX type; 0 stands where no NX
    // type corresponds.
    const int toNx[] = {0, 2, 3, 5, 6, 4, 9, 0, 10, 14, 12, 16, 0, 13, 20, 21, 0};
    for (int ztx = 0; ztx < static_cast<int>(std::size(toNx)); ++ztx) {
        EXPECT_EQ(VantAdapter::ZTXTypeToNXType(ZTX::DataType(ztx)), toNx[ztx]) << ztx;
    }
    EXPECT_EQ(VantAdapter::ZTXTypeToNXType(ZTX::DataType(-3)), NXFT_NONE);
}

TEST_F(VantAdapterTest, OptionTextsAndPropertiesReachTheConnectionAlike) {
    struct Case {
        const char16_t* text;
        std::vector<std::pair<const char16_t*, const char16_t*>> properties;
    };
    // Each text is paired with the properties it should equal. Names match in any letter case,
    // quotes keep a blank inside a value and are removed, and only the first colon separates:
    // "/Host:db1:4521" gives Host the value "db1:4521". A name without a colon gets an empty
    // value, and a null or blank text gives nothing.
    const Case cases[] = {
        {u"/Host:db1 -User:Admin", {{u"Host", u"db1"}, {u"User", u"Admin"}}},
        {nullptr, {}},
        {u"", {}},
        {u"  \t ", {}},
        {u"/BufferingMode:Direct /Meta:Sales",
         {{u"BufferingMode", u"Direct"}, {u"Meta", u"Sales"}}},
        {u"/password:\"two words\" -LOGGING:All",
         {{u"Password", u"two words"}, {u"logging", u"All"}}},
        {u"/Host: /Database:Demo", {{u"Host", u""}, {u"Database", u"Demo"}}},
        {u"/Host:db1:4521 /Language", {{u"host", u"db1:4521"}, {u"Language", u""}}},
    };
    VantAdapter adapter;
    std::map<ZTXString, ZTXString> defaults = Values(adapter.vGetConnectProperties());
    for (const Case& c : cases) {
        ZTXCollection<ZTXProperty> fromText;
        ASSERT_TRUE(VantAdapter::ParseOptionText(c.text, fromText).IsSuccess());
        // The parser returns every option it knows, given or not: the eight connect properties
        // plus Meta, MetaVersion and BufferingMode.
        EXPECT_EQ(fromText.GetNbElement(), 11u);
        ZTXCollection<ZTXProperty> given;
        for (const auto& [name, value] : c.properties) {
            given.Add(ZTXProperty(name, ZTXData(value), 3, u""));
        }
        const auto opened = Values(adapter.ConnectPropertiesFor(fromText));
        EXPECT_EQ(opened, Values(adapter.ConnectPropertiesFor(given)));
        // Names the adapter does not declare never reach the connection.
        EXPECT_EQ(opened.size(), defaults.size());
        EXPECT_EQ(opened.count(u"BufferingMode"), 0u);
    }
    // Values that the text does not give are the defaults.
    ZTXCollection<ZTXProperty> parsed;
    VantAdapter::ParseOptionText(u"/Host:db1", parsed);
    auto opened = Values(adapter.ConnectPropertiesFor(parsed));
    // Host was the only value given, so once it is blanked again the whole map must equal the
    // defaults.
    opened[u"Host"] = u"";
    EXPECT_EQ(opened, defaults);
    // BufferingMode is filled in by the parser and dropped only later, by ConnectPropertiesFor.
    EXPECT_EQ(parsed.GetP(u"BufferingMode")->Value().AsString(), u"ByRecord");
}

TEST_F(VantAdapterTest, MalformedOptionTextsAreRefusedWithTheirReasons) {
    struct Case {
        const char16_t* text;
        std::vector<ZTXString> texts;
    };
    VantAdapter adapter;
    const ZTXString names =
        u"Host, Server, User, Password, Database, Scenario, Meta, MetaVersion, Language, "
        u"BufferingMode, Logging";
    // Message 7022 is for a word without a leading slash or dash, 7023 for an empty name, 7024 for
    // an unknown name and 7025 for a repeated one. Parsing goes on after an error, so "x /Pass:y"
    // reports two. "Pass" also shows that abbreviations are not accepted.
    const Case cases[] = {
        {u"Host:db1", {VantAdapter::GetMessage(7022, u"Host:db1")}},
        {u"/Host:db1 stray", {VantAdapter::GetMessage(7022, u"stray")}},
        {u"/ /:x", {VantAdapter::GetMessage(7023), VantAdapter::GetMessage(7023)}},
        {u"/Hots:db1", {VantAdapter::GetMessage(7024, u"Hots", names)}},
        {u"/Host:a -host:b", {VantAdapter::GetMessage(7025, u"host")}},
        {u"x /Pass:y",
         {VantAdapter::GetMessage(7022, u"x"), VantAdapter::GetMessage(7024, u"Pass", names)}},
        // What the user typed is shown as typed, never read for places of
        // arguments.
        {u"/Ho%sst:1", {VantAdapter::GetMessage(7024, u"Ho%sst", names)}},
        {u"%s%d", {VantAdapter::GetMessage(7022, u"%s%d")}},
    };
    for (const Case& c : cases) {
        ZTXCollection<ZTXProperty> properties;
        const ZTXStatus status = VantAdapter::ParseOptionText(c.text, properties);
        // One bad word voids the whole text: "/Host:db1 stray" yields no Host either.
        EXPECT_EQ(properties.GetNbElement(), 0u);
        ASSERT_EQ(status.GetNbStatus(), c.texts.size()) << KCString(c.text).AsUTF8();
        for (unsigned i = 0; i < c.texts.size(); ++i) {
            EXPECT_EQ(status.GetVal(i).type, ZTX::kError);
            EXPECT_EQ(status.GetVal(i).code, -1);
            EXPECT_EQ(status.GetVal(i).file, u"VantAdapter");
            EXPECT_EQ(status.GetVal(i).text, c.texts[i]);
        }
        // The connection is not tried: the reasons go to the global error list.
        EXPECT_EQ(adapter.vNewConnection(u"c", c.text), nullptr);
        // Reading with true also clears the list, so each case counts only its own errors.
        EXPECT_EQ(ZTXAdapter::gGetError(true).GetNbStatus(), c.texts.size());
    }
}

TEST_F(VantAdapterTest, ValuesOutsideAPropertysChoicesAreRefused) {
    struct Case {
        const char16_t* name;
        const char16_t* value;
        const char16_t* choices;
    };
    // An empty value counts as a given value, not as unset, so an empty Logging is refused as
    // well.
    const Case cases[] = {
        {u"Logging", u"Maybe", u"None, All"},
        {u"Logging", u"", u"None, All"},
        {u"Language", u"XXX", u"ENU, NLD, FRA, DEU, JPN, KOR, PTB, ESP, ESM"},
    };
    VantAdapter adapter;
    ZTXAdapter::gGetError(true);
    for (const Case& c : cases) {
        // A connect that were tried would fail at once on a port nobody
        // listens at, with other reasons.
        ZTXCollection<ZTXProperty> given;
        given.Add(ZTXProperty(u"Host", ZTXData(u"127.0.0.1;Port=1"), 3, u""));
        given.Add(ZTXProperty(c.name, ZTXData(c.value), 3, u""));
        EXPECT_EQ(adapter.vNewConnection(u"c", given), nullptr);
        const ZTXStatus errors = ZTXAdapter::gGetError(true);
        ASSERT_EQ(errors.GetNbStatus(), 1u) << KCString(c.value).AsUTF8();
        EXPECT_EQ(errors.GetVal(0).type, ZTX::kError);
        // The message takes the refused value, the property name and then the choices, joined in
        // their declared order.
        EXPECT_EQ(errors.GetVal(0).text, VantAdapter::GetMessage(7061, c.value, c.name, c.choices));
    }
    // The option text is held to the same choices.
    EXPECT_EQ(adapter.vNewConnection(u"c", u"/Host:127.0.0.1;Port=1 /Language:xx"), nullptr);
    EXPECT_EQ(ZTXAdapter::gGetError(true).GetVal(0).text,
              VantAdapter::GetMessage(7061, u"xx", u"Language",
                                      u"ENU, NLD, FRA, DEU, JPN, KOR, PTB, ESP, ESM"));
}

// Records what reaches the connection's slot.
class CapturingAdapter : public VantAdapter {
  public:
    using VantAdapter::vNewConnection;
    // Overriding this overload would hide the base's option text overload, hence the using
    // declaration above it.
    ZTXConnection* vNewConnection(const ZTXString& name,
                                  const ZTXCollection<ZTXProperty>& properties) override {
        captured.emplace_back(name, properties);
        return nullptr;
    }
    std::vector<std::pair<ZTXString, ZTXCollection<ZTXProperty>>> captured;
};

TEST_F(VantAdapterTest, OptionTextGoesOnThroughThePropertySlot) {
    CapturingAdapter adapter;
    EXPECT_EQ(adapter.vNewConnection(u"name", u"/User:Admin"), nullptr);
    ASSERT_EQ(adapter.captured.size(), 1u);
    EXPECT_EQ(adapter.captured[0].first, u"name");
    ZTXCollection<ZTXProperty> parsed;
    VantAdapter::ParseOptionText(u"/User:Admin", parsed);
    // The slot receives the parser's full result, including names that are not connect properties;
    // narrowing them down comes after this call.
    EXPECT_EQ(Values(adapter.captured[0].second), Values(parsed));
}

TEST_F(VantAdapterTest, LanguageReachesBothMessageFiles) {
    VantAdapter adapter;
    EXPECT_TRUE(adapter.vSetLanguage(u"FRA").IsSuccess());
    EXPECT_EQ(VantAdapter::messageFileP_->GetLanguage(), u"FRA");
    EXPECT_EQ(ZTXAdapter::gMessageFileP->GetLanguage(), u"FRA");
    // The text remains the English one under FRA, so only the files' language shows that the
    // switch took place.
    EXPECT_EQ(VantAdapter::GetMessage(7013), u"User to log on as.");
    // The framework's message file is a static that outlives this adapter, so the language is put
    // back for the tests that follow.
    adapter.vSetLanguage(u"ENU");
}

TEST_F(VantAdapterTest, EntryRoutineOpensAndClosesTheMessageFile) {
    const ZTXMessage* opened = VantAdapter::messageFileP_;
    ASSERT_NE(opened, nullptr);
    EXPECT_TRUE(opened->IsValid());
    // Thread notifications must succeed and leave the open message file alone; only process attach
    // and detach open and close it.
    EXPECT_EQ(DllMain(nullptr, kThreadAttach, nullptr), TRUE);
    EXPECT_EQ(DllMain(nullptr, kThreadDetach, nullptr), TRUE);
    EXPECT_EQ(VantAdapter::messageFileP_, opened);

    const std::string program = win::ModulePath(reinterpret_cast<const void*>(&Anchor));
    // The path keeps its final slash: a program at "/a/b/run" gives "/a/b/".
    EXPECT_EQ(KCString(VantAdapter::GetAdapterPath()).AsUTF8(),
              program.substr(0, program.rfind('/') + 1));

    // TearDown detaches once more after this, so a detach with no message file open has to be
    // harmless.
    EXPECT_EQ(DllMain(nullptr, kProcessDetach, nullptr), TRUE);
    EXPECT_EQ(VantAdapter::messageFileP_, nullptr);
    // With no file open, a lookup still returns a text that carries the message number.
    EXPECT_EQ(VantAdapter::GetMessage(7013), u"ZTXAVantMsgFile message 7013");
}

}  // namespace
