// The adapter's start: the Java prerequisites, the properties it declares
// when they are met, the default back end as Host, option texts, and the
// connection made of the merged properties.
#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "D4Adapter.h"
#include "D4LayerFixture.h"
#include "D4Util.h"
#include "KCString.h"
#include "Layer.h"
#include "ZTXCommFailureException.h"
#include "ZTXConnection.h"

namespace {

constexpr char16_t kAccess[] = u"com.vorlan.d4.AccessForCom";

// Keeps the collection's own order and any repeated name, so a comparison with a literal list
// checks order and number as well as presence.
std::vector<ZTXString> Names(const ZTXCollection<ZTXProperty>& properties) {
    std::vector<ZTXString> names;
    for (const ZTXProperty& property : properties) {
        names.push_back(property.Name());
    }
    return names;
}

// Adds nothing to the fixture; it gives the suite its name and the rows below a fixture type to
// take as their argument.
class D4AdapterStart : public D4LayerTest {};

// Each row breaks the prerequisites its own way; the adapter then
// publishes no property and the global error list says why, in order.
struct Prerequisite {
    const char* name;
    // Runs on a freshly set-up fixture, before the adapter is made.
    std::function<void(D4AdapterStart&)> breakIt;
    // The codes the error list must hold, first to last, with nothing besides.
    std::vector<LONG> codes;
};

// Runs the rows one after another in a single test. Each row sets the fixture up anew, breaks it,
// makes an adapter and compares what the error list then holds.
TEST_F(D4AdapterStart, AMissingPrerequisitePublishesNoProperty) {
    // Turns a change to a JavaMachine into a row's step: the step starts from a default machine,
    // applies the change and installs the result. The change is captured by value because the step
    // runs long after this call has returned.
    auto machine = [](auto change) {
        return [change](D4AdapterStart& test) {
            tivano::JavaMachine broken;
            change(broken);
            test.InstallJava(broken);
        };
    };
    // Leaves the Java machine alone, so that 3016 is the one reason of the row that uses it by
    // itself.
    auto unbindable = [](D4AdapterStart&) { tivano::Layer::Instance().RemoveJavaClass(kAccess); };
    const Prerequisite rows[] = {
        {"system folder unreadable",
         [](D4AdapterStart&) { unsetenv("ZTX_SYSTEM_DIRECTORY"); },
         {ERROR_PATH_NOT_FOUND}},
        {"library missing",
         machine([](tivano::JavaMachine& m) { m.library = false; }),
         {3009, ERROR_FILE_NOT_FOUND}},
        {"key missing", machine([](tivano::JavaMachine& m) { m.javaKey = false; }), {3009}},
        {"version too old", machine([](tivano::JavaMachine& m) { m.version[2] = 3164; }), {3009}},
        {"no version block",
         machine([](tivano::JavaMachine& m) { m.versionBlock = false; }),
         {ERROR_RESOURCE_TYPE_NOT_FOUND}},
        {"version without root entry",
         machine([](tivano::JavaMachine& m) { m.rootEntry = false; }),
         {ERROR_RESOURCE_DATA_NOT_FOUND}},
        {"access object not bindable", unbindable, {3016}},
        {"several at once",
         [&](D4AdapterStart& test) {
             // Both faults go into one machine, since every step made by `machine` starts from a
             // default one and a second step would bring the library back. The expected codes show
             // that no check ends the others: 3009 and 3009 for key and library,
             // ERROR_FILE_NOT_FOUND from the library, then 3016.
             machine([](tivano::JavaMachine& m) {
                 m.library = false;
                 m.javaKey = false;
             })(test);
             unbindable(test);
         },
         {3009, 3009, ERROR_FILE_NOT_FOUND, 3016}},
    };
    for (const Prerequisite& row : rows) {
        SCOPED_TRACE(row.name);
        // GoogleTest sets the fixture up once for the whole test, so the rows do it by hand.
        // Without this, an unset variable or a removed class would carry over into the next row
        // and add its code there. SetUp comes last, which leaves a fixture for GoogleTest's own
        // TearDown to end.
        TearDown();
        SetUp();
        // Has to come before the adapter is made, because the prerequisites are examined during
        // its construction.
        row.breakIt(*this);
        D4Adapter adapter;
        EXPECT_EQ(adapter.vGetConnectProperties().GetNbElement(), 0u);
        EXPECT_EQ(adapter.vGetDeltaProperties().GetNbElement(), 0u);
        const ZTXStatus reasons = TakeErrors();
        std::vector<LONG> codes;
        for (unsigned i = 0; i < reasons.GetNbStatus(); ++i) {
            codes.push_back(reasons.GetVal(i).code);
            // A lower bound and not an exact type, as the reasons differ in severity: the
            // unbindable access object is reported as kFatal.
            EXPECT_GE(reasons.GetVal(i).type, ZTX::kError);
        }
        EXPECT_EQ(codes, row.codes);
    }
}

TEST_F(D4AdapterStart, AnOldJavaMachineIsNamedWithBothVersions) {
    tivano::JavaMachine old;
    // One below the lowest third part accepted, 3165, so this row of numbers stands right at the
    // limit: 5.0.3164.0 is refused where 5.0.3165.0 would do.
    old.version[2] = 3164;
    InstallJava(old);
    D4Adapter adapter;
    const ZTXStatus reasons = TakeErrors();
    ASSERT_EQ(reasons.GetNbStatus(), 1u);
    // The message is built again here with the library's path as its argument, so the comparison
    // fails if the adapter names another file or none. The path is UTF-8 and has to be converted
    // first.
    EXPECT_EQ(reasons.GetVal(0).text,
              D4Adapter::GetMessage(12003, KCString::FromUTF8(JavaLibraryPath()).str()));
    // The context entries are found by their label, itself a message text, so their order within
    // the status does not matter.
    EXPECT_EQ(ContextText(reasons, 0, D4Adapter::GetMessage(12064)), u"5.0.3164.0");
    EXPECT_EQ(ContextText(reasons, 0, D4Adapter::GetMessage(12065)), u"5.0.3165.0");
}

TEST_F(D4AdapterStart, AnUnbindableAccessObjectSaysWhatWasBound) {
    tivano::Layer::Instance().RemoveJavaClass(kAccess);
    D4Adapter adapter;
    const ZTXStatus reasons = TakeErrors();
    // Stops the test when the count is wrong, because the lines below read the entry at index 0.
    ASSERT_EQ(reasons.GetNbStatus(), 1u);
    EXPECT_EQ(reasons.GetVal(0).type, ZTX::kFatal);
    EXPECT_EQ(reasons.GetVal(0).file, u"D4Util");
    EXPECT_EQ(ContextText(reasons, 0, D4Adapter::GetMessage(12066)),
              u"java:com.vorlan.d4.AccessForCom");
    // The value of this entry is a message text too, so label and value both come from GetMessage.
    EXPECT_EQ(ContextText(reasons, 0, D4Adapter::GetMessage(12078)), D4Adapter::GetMessage(12004));
    // The same 32 bits written twice, in hexadecimal and as a signed number: 0x800401E5 is
    // 2147746277 unsigned, and less 4294967296 that is -2147221019.
    EXPECT_EQ(ContextText(reasons, 0, D4Adapter::GetMessage(12040)), u"0x800401E5 (-2147221019)");
}

TEST_F(D4AdapterStart, DeclaresItsPropertiesWithTheLayersDefaultBackEnd) {
    D4Adapter adapter;
    EXPECT_TRUE(TakeErrors().IsSuccess());
    const ZTXCollection<ZTXProperty> connect = adapter.vGetConnectProperties();
    // Compares the order of declaration too, which the merged properties of a new connection keep.
    EXPECT_EQ(Names(connect),
              (std::vector<ZTXString>{u"Host", u"Timeout", u"User", u"Password", u"DQXPath"}));
    struct Expected {
        const char16_t* name;
        ULONG flags;
        LONG description;
    };
    const Expected expected[] = {{u"Host", 11, 12054},
                                 {u"Timeout", 3, 12055},
                                 {u"User", 3, 12080},
                                 {u"Password", 19, 12081},
                                 {u"DQXPath", 3, 12082}};
    for (const Expected& e : expected) {
        // An undeclared name gives null, and the assertion then ends the test before the pointer
        // is used.
        const ZTXProperty* property = connect.GetP(e.name);
        ASSERT_NE(property, nullptr);
        EXPECT_EQ(property->GetFlags(), e.flags);
        EXPECT_EQ(property->GetDescription(), D4Adapter::GetMessage(e.description));
        EXPECT_NE(property->GetDescription().find(u' '), ZTXString::npos)
            << "the message file gave no text";
    }
    EXPECT_EQ(connect.GetP(u"Host")->Value().AsString(), u"TivanoBackEnd");
    // Before any evaluation the choices are a single empty text, not an empty list.
    // vEvalConnectProperties replaces it with the back end's name.
    EXPECT_EQ(connect.GetP(u"Host")->GetChoice(), std::vector<ZTXString>{u""});
    EXPECT_EQ(connect.GetP(u"Timeout")->Value().GetType(), ZTX::kInteger);
    // The argument differs from the expected 0, so getting it back would fail the check.
    EXPECT_EQ(connect.GetP(u"Timeout")->Value().AsInteger(-1), 0);

    const ZTXCollection<ZTXProperty> delta = adapter.vGetDeltaProperties();
    EXPECT_EQ(Names(delta), (std::vector<ZTXString>{u"SubscriptionID", u"RequestNumber"}));
    EXPECT_EQ(delta.GetP(u"SubscriptionID")->GetFlags(), 11u);
    EXPECT_EQ(delta.GetP(u"RequestNumber")->Value().GetType(), ZTX::kInteger);
    // A first run reads from the first request: 0 is no request.
    EXPECT_EQ(delta.GetP(u"RequestNumber")->Value().AsInteger(-1), 1);

    // Both collections are closed once declared.
    EXPECT_TRUE(adapter.vAddConnectProperty(ZTXProperty(u"Company", ZTXData(1), 3, u"")).Is(3057));
    EXPECT_TRUE(adapter.vAddDeltaProperty(ZTXProperty(u"More", ZTXData(1), 3, u"")).Is(3057));
}

// Tells an empty answer from a failed one: with no back end named, Host takes the built-in name,
// but when the layer throws, Host stays empty and the error list stays clear.
TEST_F(D4AdapterStart, HostTakesTheLayersAnswerTheBuiltInNameOrNothing) {
    struct Row {
        const char* name;
        std::function<void(tivano::LayerAnswers&)> answer;
        ZTXString host;
    };
    const Row rows[] = {
        {"a back end", [](tivano::LayerAnswers& a) { a.defaultBackEnd = u"Orders"; }, u"Orders"},
        {"no back end", [](tivano::LayerAnswers& a) { a.defaultBackEnd.clear(); },
         D4Adapter::D4HostDefaultValue},
        {"layer fails",
         [](tivano::LayerAnswers& a) {
             a.defaultBackEndFailure = tivano::JavaException{u"java.lang.Error: down"};
         },
         u""},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // Starts from default answers in each row, so a row differs from them by its one change.
        tivano::LayerAnswers answers;
        row.answer(answers);
        // Must precede the adapter, which takes Host's default from the layer's answer.
        tivano::Layer::Instance().SetAnswers(answers);
        D4Adapter adapter;
        EXPECT_EQ(adapter.vGetConnectProperty(u"Host").Value().AsString(), row.host);
        EXPECT_TRUE(TakeErrors().IsSuccess());
    }
}

TEST_F(D4AdapterStart, EvaluationFillsHostsChoicesOnceAndAgainAfterAnEmptyDefault) {
    D4Adapter adapter;
    // Counted after construction, so that binds made while the adapter started are left out and
    // the difference below belongs to the evaluations.
    const int bindsBefore = tivano::Layer::Instance().BindCount(kAccess);
    ZTXCollection<ZTXProperty> properties = adapter.vGetConnectProperties();
    EXPECT_TRUE(adapter.vEvalConnectProperties(properties).IsSuccess());
    EXPECT_TRUE(adapter.vEvalConnectProperties(properties).IsSuccess());
    EXPECT_EQ(properties.GetP(u"Host")->GetChoice(), std::vector<ZTXString>{u"TivanoBackEnd"});
    // Two evaluations cost one bind: the second finds the choices filled and does not ask the
    // layer again.
    EXPECT_EQ(tivano::Layer::Instance().BindCount(kAccess), bindsBefore + 1);

    // A new copy with the declared, still empty choice. The failed evaluation leaves it so and
    // reports success, and because it is still empty the next evaluation asks again.
    ZTXCollection<ZTXProperty> later = adapter.vGetConnectProperties();
    tivano::LayerAnswers failing;
    failing.defaultBackEndFailure = tivano::JavaException{u"java.lang.Error: down"};
    tivano::Layer::Instance().SetAnswers(failing);
    EXPECT_TRUE(adapter.vEvalConnectProperties(later).IsSuccess());
    EXPECT_EQ(later.GetP(u"Host")->GetChoice(), std::vector<ZTXString>{u""});
    tivano::Layer::Instance().SetAnswers(tivano::LayerAnswers());
    EXPECT_TRUE(adapter.vEvalConnectProperties(later).IsSuccess());
    EXPECT_EQ(later.GetP(u"Host")->GetChoice(), std::vector<ZTXString>{u"TivanoBackEnd"});

    // A collection without Host is no failure.
    ZTXCollection<ZTXProperty> none;
    EXPECT_TRUE(adapter.vEvalConnectProperties(none).IsSuccess());
}

// A connection that says whether it is valid and counts its end.
class TestConnection : public ZTXConnection {
  public:
    // The counter belongs to the caller and must outlive the connection, whose destructor writes
    // to it. CapturingAdapter passes its own member, so a test releases its connections before the
    // adapter goes.
    TestConnection(ZTXAdapter& adapter, const ZTXString& name,
                   const ZTXCollection<ZTXProperty>& properties, bool valid, int* destroyed)
        : ZTXConnection(adapter, name, properties), valid_(valid), destroyed_(destroyed) {}
    ~TestConnection() override { ++*destroyed_; }
    bool vIsValid() const override { return valid_; }

  private:
    bool valid_;
    int* destroyed_;
};

// The adapter with a connection of the test's making in place of the
// layer's: it keeps the properties the connection was made of.
class CapturingAdapter : public D4Adapter {
  public:
    // What the next NewConnection does: return a valid connection, return an invalid one, throw
    // with the connection inside the exception, or throw before any connection exists.
    enum Outcome { kValid, kInvalid, kCommFailure, kOutOfMemory };
    Outcome outcome = kValid;
    int destroyed = 0;
    ZTXCollection<ZTXProperty> made;

  protected:
    // Called by vNewConnection once it has merged the given properties with the declared ones, so
    // what arrives here is the merged result that the tests look at.
    ZTXConnection* NewConnection(const ZTXString& name,
                                 const ZTXCollection<ZTXProperty>& properties) override {
        // Stored before the outcome is looked at, so the properties are kept even when no
        // connection comes of them.
        made = properties;
        if (outcome == kOutOfMemory) {
            // Thrown ahead of the allocation below, so there is nothing to free and `destroyed`
            // does not move.
            throw std::bad_alloc();
        }
        auto* connection =
            new TestConnection(*this, name, properties, outcome != kInvalid, &destroyed);
        if (outcome == kCommFailure) {
            // The connection is not released here; the exception hands it on, and whoever catches
            // it has to release it.
            throw ZTXCommFailureException(this, connection, ZTXStatus(ZTX::kFatal, 3034));
        }
        return connection;
    }
};

// Hands each option text to a new adapter and compares every merged property with the row's value
// or, where the row names none, with the declared default.
TEST_F(D4AdapterStart, OptionTextsReachTheConnectionWithTheirValues) {
    struct Row {
        const char* name;
        const char16_t* text;
        std::map<ZTXString, ZTXString> changed;  // the rest keep their defaults
        // Held apart from `changed` because Timeout is an integer and the others are compared as
        // texts.
        LONG timeout;
    };
    // Switches start with a slash or a hyphen and match names without regard to case. A slash
    // inside a value starts no new switch: /DQXPath:/a;/b yields "/a;/b". A Timeout that is no
    // number or does not fit leaves 0, as does the doubled colon in /Timeout::30, while /User:
    // sets an empty text.
    const Row rows[] = {
        {"null", nullptr, {}, 0},
        {"empty", u"", {}, 0},
        {"timeout and user", u"/Timeout:30 /User:abc", {{u"User", u"abc"}}, 30},
        {"unknown switches", u"/Colour:red -Verbose /x", {}, 0},
        {"names without case",
         u"-host:db2 /PASSWORD:s3cret /DQXPath:/a;/b",
         {{u"Host", u"db2"}, {u"Password", u"s3cret"}, {u"DQXPath", u"/a;/b"}},
         0},
        {"timeout no number", u"/Timeout:abc", {}, 0},
        {"timeout too large", u"/Timeout:99999999999", {}, 0},
        {"negative timeout", u"/Timeout:-5", {}, -5},
        {"stray separators", u"/Timeout::30 // -: ::: /User: /", {{u"User", u""}}, 0},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        CapturingAdapter adapter;
        ZTXConnection* connection = adapter.vNewConnection(u"c", row.text);
        ASSERT_NE(connection, nullptr);
        // Unknown switches such as /Colour:red add nothing: the connection gets the declared names
        // in their declared order.
        EXPECT_EQ(Names(adapter.made),
                  (std::vector<ZTXString>{u"Host", u"Timeout", u"User", u"Password", u"DQXPath"}));
        for (const ZTXProperty& property : adapter.made) {
            if (property.Name() == u"Timeout") {
                EXPECT_EQ(property.Value().GetType(), ZTX::kInteger);
                // No row expects -99, so getting the argument back would fail the row.
                EXPECT_EQ(property.Value().AsInteger(-99), row.timeout);
                continue;
            }
            const auto changed = row.changed.find(property.Name());
            const ZTXString expected =
                changed != row.changed.end()
                    ? changed->second
                    : adapter.vGetConnectProperty(property.Name()).Value().AsString();
            EXPECT_EQ(property.Value().AsString(), expected) << KCString(property.Name()).AsUTF8();
            // The declared flags and descriptions stay.
            EXPECT_EQ(property.GetFlags(), adapter.vGetConnectProperty(property.Name()).GetFlags());
        }
        // Drops the last reference, which the count of 1 below confirms; a reference kept by the
        // adapter would leave it at 0.
        connection->Release();
        EXPECT_EQ(adapter.destroyed, 1);
    }
}

TEST_F(D4AdapterStart, UndeclaredPropertiesAreIgnoredAndTheConnectionMade) {
    CapturingAdapter adapter;
    ZTXCollection<ZTXProperty> given;
    given.Add(ZTXProperty(u"Colour", ZTXData(u"red", ZTX::kCopy), 3, u""));
    given.Add(ZTXProperty(u"user", ZTXData(u"abc", ZTX::kCopy), 3, u""));
    ZTXConnection* connection = adapter.vNewConnection(u"c", given);
    ASSERT_NE(connection, nullptr);
    EXPECT_EQ(adapter.made.GetP(u"Colour"), nullptr);
    // Given as "user" and found under the declared name, so a given collection is matched without
    // regard to case, like an option text.
    EXPECT_EQ(adapter.made.GetP(u"User")->Value().AsString(), u"abc");
    EXPECT_TRUE(TakeErrors().IsSuccess());
    connection->Release();
}

// One adapter goes through the outcomes in turn, so `destroyed` adds up: 1 after the invalid
// connection, still 1 while the exception holds the lost one, 2 once that is released.
TEST_F(D4AdapterStart, AnInvalidConnectionIsFreedAndALostOnePassesOn) {
    CapturingAdapter adapter;
    adapter.outcome = CapturingAdapter::kInvalid;
    EXPECT_EQ(adapter.vNewConnection(u"c", u""), nullptr);
    EXPECT_EQ(adapter.destroyed, 1) << "an invalid connection is left behind";

    adapter.outcome = CapturingAdapter::kCommFailure;
    try {
        adapter.vNewConnection(u"c", u"");
        FAIL() << "no exception";
    } catch (const ZTXCommFailureException& lost) {
        // The exception carries the connection, which stays alive for it.
        ASSERT_NE(lost.GetConnection(), nullptr);
        EXPECT_EQ(adapter.destroyed, 1);
        lost.GetConnection()->Release();
    }
    EXPECT_EQ(adapter.destroyed, 2);

    // Memory that runs out ends in no connection and a reason, never in an
    // exception out of the deliverable.
    adapter.outcome = CapturingAdapter::kOutOfMemory;
    // Covers a text that changes nothing and one that changes a property, and the call after the
    // loop covers the overload that takes a collection.
    for (const char16_t* text : {u"", u"/User:abc"}) {
        EXPECT_EQ(adapter.vNewConnection(u"c", text), nullptr);
        EXPECT_TRUE(TakeErrors().IsError());
    }
    EXPECT_EQ(adapter.vNewConnection(u"c", ZTXCollection<ZTXProperty>()), nullptr);
    EXPECT_TRUE(TakeErrors().IsError());
}

// Every message the adapter may fetch has a text of its own, and those
// that take an argument show it.
TEST_F(D4AdapterStart, TheMessageFileHoldsEveryMessage) {
    // Checked first, so that an unreadable message file gives one failure here and not one for
    // each number below.
    ASSERT_TRUE(D4Adapter::messageFileP_ != nullptr && D4Adapter::messageFileP_->IsValid());
    for (LONG number = 12001; number <= 12142; ++number) {
        const ZTXString text = D4Adapter::GetMessage(number, ZTXString(u"ARG"));
        // A text with this beginning is what GetMessage gives for a number without a text of its
        // own.
        EXPECT_FALSE(text.starts_with(u"ZTXATivanoMsgFile message")) << number;
    }
    // The numbers whose text has a place for the argument; a message that gains or loses its
    // argument has to be added or removed here.
    for (LONG number :
         {12001, 12002, 12003, 12007, 12015, 12017, 12019, 12036, 12061, 12070, 12071, 12072,
          12083, 12084, 12085, 12086, 12087, 12088, 12089, 12090, 12091, 12092, 12093, 12095,
          12096, 12099, 12100, 12101, 12102, 12104, 12105, 12106, 12107, 12108, 12109, 12116,
          12117, 12118, 12119, 12120, 12122, 12123, 12124, 12125, 12126, 12127, 12129, 12130,
          12131, 12132, 12133, 12135, 12136, 12137, 12138, 12140, 12141, 12142}) {
        EXPECT_NE(D4Adapter::GetMessage(number, ZTXString(u"ARG")).find(u"ARG"), ZTXString::npos)
            << number;
    }
}

// A number given twice would leave one of its texts unread, whichever the
// file's reader keeps.
TEST(D4MessageFile, NamesEachMessageOnce) {
    // Reads the file itself and not through GetMessage, which gives one text for a number and so
    // cannot show a second.
    std::ifstream file(D4_MESSAGE_FILE);
    ASSERT_TRUE(file) << D4_MESSAGE_FILE;
    std::set<std::string> numbers;
    std::vector<std::string> twice;
    for (std::string line; std::getline(file, line);) {
        // The number is what stands before the first space, so "12001 Some text" gives "12001"; a
        // line without a space counts whole. The first two conditions keep blank lines and
        // comments out of the set, and a failed insert means the number was there already.
        if (!line.empty() && line.front() != '#' &&
            !numbers.insert(line.substr(0, line.find(' '))).second) {
            twice.push_back(line);
        }
    }
    EXPECT_EQ(twice, std::vector<std::string>{});
    // An empty file would repeat nothing and pass the check above, so a fair count of numbers is
    // asked for as well.
    EXPECT_GT(numbers.size(), 100u);
}

TEST(D4Version, ComparesPartByPartAndWritesItsText) {
    struct Row {
        ZTXVersion a;
        ZTXVersion b;
        int sign;
    };
    const Row rows[] = {
        {{5, 0, 3165, 0}, {5, 0, 3165, 0}, 0}, {{5, 0, 3164, 9}, {5, 0, 3165, 0}, -1},
        {{6, 0, 0, 0}, {5, 9, 9999, 9}, 1},    {{5, 1, 0, 0}, {5, 0, 3165, 0}, 1},
        {{5, 0, 3165, 1}, {5, 0, 3165, 0}, 1},
    };
    for (const Row& row : rows) {
        const int result = ZTXVersion::compare(row.a, row.b);
        // Reduces the result to -1, 0 or 1, so the comparison may return any number of the right
        // sign: 7 gives 1 - 0 = 1.
        EXPECT_EQ((result > 0) - (result < 0), row.sign) << KCString(row.a.AsString()).AsUTF8();
    }
    EXPECT_EQ(ZTXVersion(5, 0, 3165, 0).AsString(), u"5.0.3165.0");
    EXPECT_EQ(ZTXVersion(5, 0, 3165, 0).AsData().GetType(), ZTX::kString);
}

}  // namespace
