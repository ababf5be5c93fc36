// The fake objects' base: names without case, type information from the
// declared signatures, and Java exceptions as DISP_E_EXCEPTION.
#include <gtest/gtest.h>

#include "ComTypeLib.h"
#include "FakeDispatch.h"

namespace {

// The tests depend on the order of the two declarations: they call greet by id 1 and fail by id 2,
// and expect greet at index 0 of the type information.
class Greeter : public tivano::FakeDispatch {
  public:
    Greeter() : FakeDispatch(u"Greeter") {
        Declare(u"greet", VT_BSTR, {VT_BSTR}, [](std::span<const VARIANT> arguments) {
            // Reading arguments[0] relies on the argument count having been checked before the
            // handler runs. SysStringLen gives the length that the BSTR carries, so embedded null
            // characters are kept and a null BSTR counts as 0.
            const std::u16string name(arguments[0].bstrVal, SysStringLen(arguments[0].bstrVal));
            return com::Variant(std::u16string_view(u"hello " + name));
        });
        Declare(u"fail", VT_VOID, {}, [](std::span<const VARIANT>) -> com::Variant {
            throw tivano::JavaException{u"java.lang.IllegalStateException: no greeting"};
        });
    }
};

class FakeDispatchTest : public ::testing::Test {
  protected:
    // SUCCEEDED also accepts S_FALSE, which CoInitialize returns on a thread that is already
    // initialised; that call needs its CoUninitialize too.
    void SetUp() override { ASSERT_TRUE(SUCCEEDED(CoInitialize(nullptr))); }
    void TearDown() override { CoUninitialize(); }
};

TEST_F(FakeDispatchTest, FindsNamesWithoutCaseAndCallsThem) {
    com::Ptr<Greeter> greeter = com::Ptr<Greeter>::Attach(new Greeter());
    DISPID id = 0;
    ASSERT_EQ(com::LookUpName(greeter.Get(), u"GREET", &id), S_OK);
    EXPECT_EQ(id, 1);
    EXPECT_EQ(com::LookUpName(greeter.Get(), u"wave", &id), DISP_E_UNKNOWNNAME);

    com::Variant result =
        com::CallMethod(greeter.Get(), 1, {com::Variant(std::u16string_view(u"you"))});
    ASSERT_EQ(result.Type(), VT_BSTR);
    EXPECT_EQ(std::u16string(result.Get().bstrVal), u"hello you");
    // The count is found without regard to case as well: the method was declared as "greet".
    EXPECT_EQ(greeter->CallCount(u"Greet"), 1);
}

TEST_F(FakeDispatchTest, ACallWithTheWrongNumberOfArgumentsIsRefused) {
    com::Ptr<Greeter> greeter = com::Ptr<Greeter>::Attach(new Greeter());
    try {
        // A failed call surfaces as a thrown com::Error, so reaching the next line means the call
        // was accepted.
        com::CallMethod(greeter.Get(), 1);
        FAIL() << "no error";
    } catch (const com::Error& error) {
        EXPECT_EQ(error.Code(), DISP_E_BADPARAMCOUNT);
    }
    // The refusal comes before the call is counted.
    EXPECT_EQ(greeter->CallCount(u"greet"), 0);
}

TEST_F(FakeDispatchTest, AJavaExceptionCarriesItsTextAsTheDescription) {
    com::Ptr<Greeter> greeter = com::Ptr<Greeter>::Attach(new Greeter());
    try {
        com::CallMethod(greeter.Get(), 2);
        FAIL() << "no error";
    } catch (const com::Error& error) {
        EXPECT_EQ(error.Code(), DISP_E_EXCEPTION);
        EXPECT_EQ(error.Description(), u"java.lang.IllegalStateException: no greeting");
    }
}

TEST_F(FakeDispatchTest, TypeInformationListsTheDeclaredSignatures) {
    com::Ptr<Greeter> greeter = com::Ptr<Greeter>::Attach(new Greeter());
    UINT count = 0;
    ASSERT_EQ(greeter->GetTypeInfoCount(&count), S_OK);
    EXPECT_EQ(count, 1u);
    com::Ptr<ITypeInfo> info;
    ASSERT_EQ(greeter->GetTypeInfo(0, LOCALE_USER_DEFAULT, info.Out()), S_OK);
    TYPEATTR* attributes = nullptr;
    ASSERT_EQ(info->GetTypeAttr(&attributes), S_OK);
    // Only greet and fail are counted, not the methods of IDispatch itself.
    ASSERT_EQ(attributes->cFuncs, 2);
    info->ReleaseTypeAttr(attributes);

    FUNCDESC* function = nullptr;
    // GetFuncDesc takes an index from 0, while memid is the dispatch id, so index 0 gives memid 1.
    // The descriptor belongs to the type information and goes back through ReleaseFuncDesc.
    ASSERT_EQ(info->GetFuncDesc(0, &function), S_OK);
    EXPECT_EQ(function->memid, 1);
    EXPECT_EQ(function->invkind, INVOKE_FUNC);
    EXPECT_EQ(function->elemdescFunc.tdesc.vt, VT_BSTR);
    ASSERT_EQ(function->cParams, 1);
    EXPECT_EQ(function->lprgelemdescParam[0].tdesc.vt, VT_BSTR);
    info->ReleaseFuncDesc(function);
    com::BStr name;
    // GetDocumentation takes the member id, not the index, hence 1 for greet.
    ASSERT_EQ(info->GetDocumentation(1, name.Out(), nullptr, nullptr, nullptr), S_OK);
    EXPECT_EQ(name.Text(), u"greet");
}

}  // namespace
