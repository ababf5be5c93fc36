// Late-bound calls into the integration layer: binding, creation, name
// lookup, the DispatchCall family with its result conversions, method
// signatures and type names, and the access objects' helpers.
#include <gtest/gtest.h>

#include <climits>
#include <functional>
#include <string>

#include "ComClasses.h"
#include "D4Adapter.h"
#include "D4LayerFixture.h"
#include "D4Util.h"
#include "FakeDispatch.h"
#include "JavaObjects.h"
#include "Layer.h"

namespace {

// An object whose methods give the values the tests need.
class Sample final : public tivano::FakeDispatch {
  public:
    Sample() : FakeDispatch(u"Sample") {}

    // Declares a method without arguments that gives `value`.
    void Gives(std::u16string name, VARTYPE type, std::function<void(VARIANT&)> fill) {
        // The handler keeps its own copies of type and fill, so it stays usable after Gives
        // returns. It builds a new value on each call, which means a fill that allocates a BSTR
        // allocates one per call and two results don't share a string.
        Declare(std::move(name), type, {}, [type, fill](std::span<const VARIANT>) {
            com::Variant value;
            // The kind is stored before fill runs, so fill only sets the union member that matches
            // it; nothing here checks that the two agree. Writing it directly also lets a test
            // give a kind such as 0x77.
            value.Out()->vt = type;
            fill(*value.GetAddress());
            return value;
        });
    }
};

com::Ptr<Sample> NewSample() {
    return com::Ptr<Sample>::Attach(new Sample());
}

class D4LateBound : public D4LayerTest {};

// Runs the call and hands back the ZTXStatus it throws, or a default one if it returns normally.
// Callers therefore check IsSuccess() before they read any context from the result. Exceptions of
// other types are not caught here and fail the test.
template <class Call>
ZTXStatus StatusOf(Call call) {
    try {
        call();
    } catch (const ZTXStatus& status) {
        return status;
    }
    return ZTXStatus();
}

TEST_F(D4LateBound, NamesAreFoundOptionalOrRequired) {
    auto sample = NewSample();
    sample->Gives(u"getName", VT_BSTR, [](VARIANT& v) { v.bstrVal = SysAllocString(u"n"); });
    // The lookup ignores case, so both GETNAME and getname find getName. The last argument makes
    // the name optional: an unknown one then gives -1, where a required one throws a status.
    EXPECT_EQ(GetIDsOfNames(sample.Get(), "GETNAME", false), 1);
    EXPECT_EQ(GetIDsOfNames(sample.Get(), ZTXString(u"getname"), true), 1);
    EXPECT_EQ(GetIDsOfNames(sample.Get(), "missing", true), -1);

    const ZTXStatus status = StatusOf([&] { GetIDsOfNames(sample.Get(), "missing", false); });
    ASSERT_FALSE(status.IsSuccess());
    EXPECT_EQ(status.GetCode(), 3016);
    EXPECT_EQ(ContextText(status, 0, D4Adapter::GetMessage(12068)), u"missing");
    // The result code appears as hexadecimal and as a signed 32-bit number: 0x80020006 is
    // 2147614726 unsigned, and less 4294967296 that is -2147352570.
    EXPECT_EQ(ContextText(status, 0, D4Adapter::GetMessage(12040)), u"0x80020006 (-2147352570)");

    // Optional covers an unknown name only; a null object fails even when the name is optional.
    EXPECT_EQ(FailureOf([] { GetIDsOfNames(nullptr, "getName", true); }), E_POINTER);
}

TEST_F(D4LateBound, CreationGivesAnObjectNullWithoutIDispatchOrAStatus) {
    const CLSID noDispatch = {0xD47E0FF1, 0, 0, {1, 2, 3, 4, 5, 6, 7, 8}};
    // This factory refuses with E_NOINTERFACE, which stands for a class that exists but has no
    // IDispatch. Creation must then give an empty pointer, by ProgID and by CLSID text alike,
    // without throwing or leaving a recorded error.
    com::RegisterClass({noDispatch, u"Test.NoDispatch", CLSCTX_INPROC_SERVER,
                        [](IUnknown*, REFIID, void** object) {
                            *object = nullptr;
                            return E_NOINTERFACE;
                        }});
    EXPECT_FALSE(ZTXCreateInstance(u"Test.NoDispatch"));
    EXPECT_FALSE(ZTXCreateInstance(CLSIDAsString(noDispatch)));
    EXPECT_TRUE(TakeErrors().IsSuccess());
    EXPECT_TRUE(ZTXCreateInstance(u"Tivano.DateConverter"));
    EXPECT_TRUE(ZTXCreateInstance(CLSIDAsString(dateConverterClsid)));
    // The checks above are EXPECTs, which carry on after a failure, so a failed one does not skip
    // this removal.
    com::UnregisterClass(noDispatch);

    // An unregistered name, braced text that is no identifier, a truncated identifier and an empty
    // text all take the same path: a fatal status that carries the text exactly as it was passed.
    for (const char16_t* text : {u"No.Such.Class", u"{not-a-clsid}", u"{D47E0D01-7A1E}", u""}) {
        const ZTXStatus status = StatusOf([&] { ZTXCreateInstance(text); });
        ASSERT_FALSE(status.IsSuccess()) << KCString(text).AsUTF8();
        EXPECT_EQ(status.GetVal(0).type, ZTX::kFatal);
        EXPECT_EQ(ContextText(status, 0, D4Adapter::GetMessage(12067)), text);
    }
}

TEST_F(D4LateBound, BindingNamesTheDisplayNameThatFailed) {
    // Prefix and class name both differ in case from the registered com.vorlan.d4.AccessForCom, so
    // binding must ignore case in each.
    EXPECT_TRUE(BindToObject(u"JAVA:com.vorlan.d4.accessforcom"));
    // The three names fail for different reasons: an unknown prefix, the right prefix with a class
    // that does not exist, and no prefix at all.
    for (const char16_t* name : {u"nojava:x", u"java:no.such.Class", u"no colon"}) {
        const ZTXStatus status = StatusOf([&] { BindToObject(name); });
        ASSERT_FALSE(status.IsSuccess()) << KCString(name).AsUTF8();
        EXPECT_EQ(ContextText(status, 0, D4Adapter::GetMessage(12066)), name);
        EXPECT_EQ(ContextText(status, 0, u"Stack"), name);
    }
}

TEST_F(D4LateBound, ResultsAreConvertedToTheKindAsked) {
    auto sample = NewSample();
    sample->Gives(u"nullText", VT_BSTR, [](VARIANT& v) { v.bstrVal = nullptr; });
    sample->Gives(u"text", VT_BSTR, [](VARIANT& v) { v.bstrVal = SysAllocString(u"abc"); });
    // VARIANT_TRUE is -1, so 1 is neither of the two standard values. The conversion has to take
    // any nonzero value as true rather than compare with VARIANT_TRUE.
    sample->Gives(u"boolOne", VT_BOOL, [](VARIANT& v) { v.boolVal = 1; });
    sample->Gives(u"boolTrue", VT_BOOL, [](VARIANT& v) { v.boolVal = VARIANT_TRUE; });
    sample->Gives(u"boolFalse", VT_BOOL, [](VARIANT& v) { v.boolVal = VARIANT_FALSE; });
    sample->Gives(u"short", VT_I2, [](VARIANT& v) { v.iVal = -7; });
    sample->Gives(u"long", VT_I4, [](VARIANT& v) { v.lVal = INT32_MIN; });
    // 2 to the power of 40 is 1099511627776, too large for a 32-bit LONG, so asking for long_tag
    // must fail instead of cutting the value down to 0.
    sample->Gives(u"huge", VT_I8, [](VARIANT& v) { v.llVal = std::int64_t{1} << 40; });
    sample->Gives(u"empty", VT_EMPTY, [](VARIANT&) {});
    sample->Gives(u"oddKind", static_cast<VARTYPE>(0x77), [](VARIANT&) {});
    IDispatch* self = sample.Get();

    auto id = [&](const char* name) { return GetIDsOfNames(self, name, false); };
    // A null BSTR becomes an empty text under string_tag but stays null under bstr_tag, so only
    // the latter lets a caller tell null from empty.
    EXPECT_EQ(DispatchCall(self, id("nullText"), string_tag), u"");
    EXPECT_TRUE(DispatchCall(self, id("nullText"), bstr_tag).IsNull());
    EXPECT_EQ(DispatchCall(self, id("text"), string_tag), u"abc");
    EXPECT_EQ(DispatchCall(self, id("text"), bstr_tag).Text(), u"abc");
    EXPECT_EQ(DispatchCall(self, id("empty"), string_tag), u"");
    EXPECT_TRUE(DispatchCall(self, id("boolOne"), bool_tag));
    EXPECT_TRUE(DispatchCall(self, id("boolTrue"), bool_tag));
    EXPECT_FALSE(DispatchCall(self, id("boolFalse"), bool_tag));
    EXPECT_EQ(DispatchCall(self, id("short"), long_tag), -7);
    EXPECT_EQ(DispatchCall(self, id("long"), long_tag), INT32_MIN);
    // An empty result counts as no object and gives a null pointer, whereas a text asked for as an
    // object is a type mismatch, as checked below.
    EXPECT_FALSE(DispatchCall(self, id("empty"), IDispatchPtr_tag));
    com::Variant copied = DispatchCall(self, id("text"), variant_tag);
    ASSERT_EQ(copied.Type(), VT_BSTR);
    EXPECT_EQ(std::u16string(copied.Get().bstrVal), u"abc");

    // The identifier is looked up outside FailureOf, so a failing lookup cannot pass for the
    // failure expected from the call itself. The same holds for text and odd.
    const DISPID huge = id("huge");
    EXPECT_EQ(FailureOf([&] { DispatchCall(self, huge, long_tag); }),
              static_cast<HRESULT>(0x8002000AU));
    const DISPID text = id("text");
    EXPECT_EQ(FailureOf([&] { DispatchCall(self, text, long_tag); }), DISP_E_TYPEMISMATCH);
    EXPECT_EQ(FailureOf([&] { DispatchCall(self, text, IDispatchPtr_tag); }), DISP_E_TYPEMISMATCH);
    const DISPID odd = id("oddKind");
    // Even variant_tag, which asks for no particular kind, rejects a result whose kind is not a
    // valid VARTYPE.
    EXPECT_EQ(FailureOf([&] { DispatchCall(self, odd, variant_tag); }), DISP_E_BADVARTYPE);
    EXPECT_EQ(FailureOf([&] { DispatchCall(self, 99, void_tag); }), DISP_E_MEMBERNOTFOUND);
    EXPECT_EQ(FailureOf([&] { DispatchCall(nullptr, 1, void_tag); }), E_POINTER);
}

TEST_F(D4LateBound, ArgumentsArriveInOrderWithTheirKinds) {
    auto sample = NewSample();
    std::vector<VARTYPE> seen;
    // Replaces the kinds noted by the previous call and returns the argument count, which is why
    // the calls below expect 1 whatever value they pass.
    auto record = [&seen](std::span<const VARIANT> arguments) {
        seen.clear();
        for (const VARIANT& argument : arguments) {
            seen.push_back(argument.vt);
        }
        return com::Variant(LONG{static_cast<LONG>(arguments.size())});
    };
    sample->Declare(u"echo", VT_BSTR, {VT_BSTR}, [](std::span<const VARIANT> arguments) {
        return com::Variant(std::u16string_view(arguments[0].bstrVal));
    });
    sample->Declare(u"three", VT_VOID, {VT_DISPATCH, VT_DISPATCH, VT_DISPATCH}, record);
    sample->Declare(u"one", VT_I4, {VT_I4}, record);
    sample->Declare(u"object", VT_I4, {VT_DISPATCH}, record);
    sample->Declare(u"anything", VT_I4, {VT_VARIANT}, record);
    IDispatch* self = sample.Get();
    auto id = [&](const char* name) { return GetIDsOfNames(self, name, false); };

    EXPECT_EQ(DispatchCall(self, id("echo"), string_tag, ZTXString(u"h\u00e9")), u"h\u00e9");
    EXPECT_EQ(DispatchCall(self, id("echo"), bstr_tag, com::BStr(u"b")).Text(), u"b");
    // The null in the middle must still arrive as VT_DISPATCH, not as an empty variant, to match
    // the declared parameter.
    DispatchCall(self, id("three"), void_tag, self, nullptr, self);
    EXPECT_EQ(seen, (std::vector<VARTYPE>{VT_DISPATCH, VT_DISPATCH, VT_DISPATCH}));
    EXPECT_EQ(DispatchCall(self, id("one"), long_tag, LONG{5}), 1);
    EXPECT_EQ(seen, std::vector<VARTYPE>{VT_I4});
    EXPECT_EQ(DispatchCall(self, id("object"), long_tag, self), 1);
    EXPECT_EQ(seen, std::vector<VARTYPE>{VT_DISPATCH});
    // For a VT_VARIANT parameter the handler sees the kind of the value inside, here VT_R8 for
    // 2.5, and not VT_VARIANT.
    EXPECT_EQ(DispatchCall(self, id("anything"), long_tag, com::Variant(2.5)), 1);
    EXPECT_EQ(seen, std::vector<VARTYPE>{VT_R8});
}

TEST_F(D4LateBound, AJavaExceptionBecomesAnExceptionWithItsTexts) {
    auto sample = NewSample();
    // The return type is spelled out because a body that only throws would be deduced as void,
    // which does not convert to a handler giving a com::Variant.
    sample->Declare(u"fail", VT_I4, {VT_BSTR}, [](std::span<const VARIANT>) -> com::Variant {
        throw tivano::JavaException{u"com.vorlan.DirectoryException: gone"};
    });
    IDispatch* self = sample.Get();
    try {
        DispatchCall(self, GetIDsOfNames(self, "fail", false), void_tag, ZTXString(u"x"));
        FAIL() << "no exception";
    } catch (const ZTXCOMExceptionWithStack& error) {
        EXPECT_EQ(error.GetResult(), DISP_E_EXCEPTION);
        EXPECT_EQ(error.GetDescription(), u"com.vorlan.DirectoryException: gone");
        EXPECT_EQ(error.GetSource(), u"Java");
        // The stack names the called method in the same form that MethodSignature gives.
        EXPECT_NE(error.GetStack().find(u"VT_I4 fail(VT_BSTR p0)"), ZTXString::npos)
            << KCString(error.GetStack()).AsUTF8();
    }
}

TEST_F(D4LateBound, MethodSignaturesAndTypeNames) {
    auto sample = NewSample();
    // The handlers are null because only the declarations are read here. Identifiers follow the
    // order of declaration, from 1 to 3, so 4 is the first one without a method and gives a text
    // rather than an error.
    sample->Declare(u"count", VT_I4, {VT_BSTR}, nullptr);
    sample->Declare(u"info", VT_BSTR, {}, nullptr);
    sample->Declare(u"pair", VT_VOID, {VT_ARRAY | VT_I4, VT_BYREF | VT_DISPATCH}, nullptr);
    EXPECT_EQ(MethodSignature(sample.Get(), 1), u"VT_I4 count(VT_BSTR p0)");
    EXPECT_EQ(MethodSignature(sample.Get(), 2), u"VT_BSTR info()");
    EXPECT_EQ(MethodSignature(sample.Get(), 3), u"VT_VOID pair(VT_I4 p0, VT_DISPATCH p1)");
    EXPECT_EQ(MethodSignature(sample.Get(), 4), u"<not found>");
    EXPECT_EQ(FailureOf([] { MethodSignature(nullptr, 1); }), E_POINTER);

    // Array and by-reference flags are dropped before the lookup, so VT_ARRAY | VT_I4 reads as
    // VT_I4. Kinds without an entry, VT_INT_PTR among them, give an empty text.
    const std::pair<VARTYPE, ZTXString> names[] = {
        {VT_EMPTY, u"VT_EMPTY"},
        {VT_ARRAY | VT_I4, u"VT_I4"},
        {VT_BYREF | VT_BSTR, u"VT_BSTR"},
        {VT_DECIMAL, u"VT_DECIMAL"},
        {15, u""},
        {VT_INT_PTR, u""},
        {VT_RECORD, u"VT_RECORD"},
        {VT_CLSID, u"VT_CLSID"},
        {VT_BSTR_BLOB, u"VT_BSTR_BLOB"},
        {73, u""},
    };
    for (const auto& [type, name] : names) {
        EXPECT_EQ(getTypeName(type), name) << type;
    }
    // The table is found whole by the binary search: 42 kinds have names.
    int named = 0;
    // The upper bound is included because VT_BSTR_BLOB is 0xFFF, the same value as VT_TYPEMASK;
    // stopping one short would miss it and count 41.
    for (int type = 0; type <= VT_TYPEMASK; ++type) {
        const ZTXString name = getTypeName(static_cast<VARTYPE>(type));
        if (!name.empty()) {
            ++named;
            EXPECT_EQ(name.substr(0, 3), u"VT_");
        }
    }
    EXPECT_EQ(named, 42);
}

TEST_F(D4LateBound, ClassIdentifiersAsTextAndProgID) {
    EXPECT_EQ(CLSIDAsString(dateConverterClsid), u"{D47E0D01-7A1E-4C0A-9B31-5E0DA7E00001}");
    EXPECT_EQ(CLSIDAsProgID(dateConverterClsid), u"Tivano.DateConverter");
    // A class that is not registered gives an empty ProgID, not an error.
    EXPECT_EQ(CLSIDAsProgID(CLSID{0x1234, 0, 0, {}}), u"");
    // The adapter and the simulated layer each have their own constant for this class, and the two
    // must stay equal.
    EXPECT_TRUE(dateConverterClsid == tivano::kDateConverterClsid);
}

TEST_F(D4LateBound, AccessObjectsAnswerThroughTheHelpers) {
    // The layer's answer wins over the name passed in.
    EXPECT_EQ(getDefaultBusComponentName(u"built-in"), u"TivanoBackEnd");
    EXPECT_EQ(getDirectoryURL(), u"ldap://directory.tivano.test:389");

    // Each object is obtained from the one before: directory, then toolkit, then component.
    const IDispatchPtr legacy = getLegacyDirectory_AccessForCom();
    const IDispatchPtr toolkit = getDirectoryToolkit(legacy.Get());
    const IDispatchPtr component = getBusComponent(toolkit.Get(), u"Sales");
    EXPECT_EQ(getCompanyNumberForBC(component.Get()), 1);
    EXPECT_EQ(getName(component.Get()), u"Sales");
    EXPECT_EQ(getClassName(component.Get()), u"com.vorlan.d4.legacydirectory.BusComponent");
    EXPECT_EQ(getClassName(nullptr), u"");
    // Only the part up to the @ is compared; what follows it is left open.
    EXPECT_TRUE(
        toString(component.Get()).starts_with(u"com.vorlan.d4.legacydirectory.BusComponent@"));

    // A helper whose method the object lacks raises the lookup's status.
    const ZTXStatus status = StatusOf([&] { getOriginal(component.Get()); });
    EXPECT_EQ(ContextText(status, 0, D4Adapter::GetMessage(12068)), u"getOriginal");

    // An unreachable layer gives empty texts; the built-in name stands
    // only for an empty answer.
    tivano::LayerAnswers answers;
    // This step needs the layer still reachable, so it comes before the class is removed.
    // Afterwards the same call gives an empty text instead of the built-in name, and no error is
    // recorded.
    answers.defaultBackEnd.clear();
    tivano::Layer::Instance().SetAnswers(answers);
    EXPECT_EQ(getDefaultBusComponentName(u"built-in"), u"built-in");
    tivano::Layer::Instance().RemoveJavaClass(u"com.vorlan.d4.AccessForCom");
    EXPECT_EQ(getDefaultBusComponentName(u"built-in"), u"");
    EXPECT_EQ(getDirectoryURL(), u"");
    EXPECT_TRUE(TakeErrors().IsSuccess());
}

}  // namespace
