/*
 * Drives the COM layer through its public calls: creating objects by class or program identifier,
 * calling them by dispatch identifier, reading type information, binding monikers and passing
 * error information. The fixture initialises COM on the test thread and registers one class, so a
 * call travels from the class table to a FakeDispatch object and into a lambda that returns a
 * MethodOutcome. The class table, the display name prefixes and the security settings outlive a
 * single test, so a test that adds to them clears up at its end. The tests outside the fixture
 * work with bare threads or stack objects, because initialisation is counted per thread.
 */
#include <gtest/gtest.h>

#include <string>
#include <thread>

#include "ComClasses.h"
#include "ComSupport.h"
#include "FakeDispatch.h"

namespace {

using com::testing::FakeDispatch;
using com::testing::FakeMethod;
using com::testing::MethodOutcome;

constexpr CLSID kOrderManagerClass{0x6F726400, 0x0001, 0x0002, {1, 2, 3, 4, 5, 6, 7, 8}};
// Differs from the class above in its last byte alone, so a lookup that compared less than the
// whole identifier would mix the two up.
constexpr CLSID kPlainClass{0x6F726400, 0x0001, 0x0002, {1, 2, 3, 4, 5, 6, 7, 9}};

// Builds the description from which both calls and type information are answered. Parameters are
// named by position with one character, u'0' + i, so {VT_BSTR, VT_I4} gives p0 and p1; the scheme
// yields digits for the first ten parameters.
com::FunctionDescription Function(std::u16string name, MEMBERID id, VARTYPE result,
                                  std::vector<VARTYPE> parameters) {
    com::FunctionDescription function;
    function.name = std::move(name);
    function.memberId = id;
    function.returnType = result;
    for (std::size_t i = 0; i < parameters.size(); ++i) {
        function.parameters.push_back({u"p" + std::u16string(1, u'0' + i), parameters[i]});
    }
    return function;
}

// An order manager: "describe" joins its text and number arguments in the
// order the caller gave them, "fail" raises a Java-like exception.
FakeDispatch* NewOrderManager() {
    // The order of the entries matters to the type information test: index 0 must be "describe",
    // and with three entries index 3 is the first one out of range. The member identifiers 7, 8
    // and 9 are also written as plain numbers in the tests.
    std::vector<FakeMethod> methods;
    methods.push_back({Function(u"describe", 7, VT_BSTR, {VT_BSTR, VT_I4}),
                       [](const std::vector<const VARIANT*>& arguments) {
                           MethodOutcome outcome;
                           std::u16string text(arguments[0]->bstrVal);
                           // Adds a single character, so the number has to lie between 0 and 9:
                           // "order" and 4 give "order#4".
                           text += u"#" + std::u16string(1, u'0' + arguments[1]->lVal);
                           outcome.result = com::Variant(std::u16string_view(text));
                           return outcome;
                       }});
    // Leaves wCode alone, so the code a caller sees comes from scode, here E_FAIL.
    methods.push_back({Function(u"fail", 8, VT_VOID, {}), [](const std::vector<const VARIANT*>&) {
                           MethodOutcome outcome;
                           outcome.raise = true;
                           outcome.description = u"DirectoryException: no directory";
                           outcome.source = u"java.lang.Exception";
                           outcome.scode = E_FAIL;
                           return outcome;
                       }});
    // Sets wCode as well as scode and gives no text, which lets a test tell which of the two codes
    // wins and what a missing description turns into.
    methods.push_back(
        {Function(u"failWithCode", 9, VT_VOID, {}), [](const std::vector<const VARIANT*>&) {
             MethodOutcome outcome;
             outcome.raise = true;
             outcome.wCode = 1001;
             outcome.scode = E_FAIL;
             return outcome;
         }});
    return new FakeDispatch(u"OrderManager", std::move(methods));
}

// Every test runs on a thread with COM initialised, and leaves the class
// table as it found it.
class ComRuntime : public ::testing::Test {
  protected:
    void SetUp() override {
        // S_OK, not merely success: CoInitialize answers S_FALSE on a thread that is already
        // initialised, so an initialisation left over by an earlier test shows up here.
        ASSERT_EQ(CoInitialize(nullptr), S_OK);
        com::RegisterClass({kOrderManagerClass, u"Tivano.OrderManager", CLSCTX_INPROC_SERVER,
                            [](IUnknown* outer, REFIID iid, void** object) -> HRESULT {
                                // Refusing an outer object is left to the creator itself; the
                                // aggregation test depends on this answer reaching the caller
                                // unchanged.
                                if (outer != nullptr) {
                                    return CLASS_E_NOAGGREGATION;
                                }
                                return com::testing::HandOver(NewOrderManager(), iid, object);
                            }});
    }
    // Runs after a failed assertion too, which keeps the class table and the initialisation count
    // balanced for the next test. The smart pointers of the test body are gone by then, so their
    // objects are released while COM is still initialised.
    void TearDown() override {
        com::UnregisterClass(kOrderManagerClass);
        CoUninitialize();
    }
};

TEST_F(ComRuntime, FakeObjectIsCreatedByProgIdLookedUpAndCalledWithReversedArguments) {
    com::Ptr<IDispatch> manager;
    ASSERT_EQ(manager.CreateInstance(u"Tivano.OrderManager"), S_OK);
    ASSERT_TRUE(manager);

    DISPID describe = 0;
    // The method is registered as "describe"; finding it in capitals shows that names are matched
    // without regard to case.
    ASSERT_EQ(com::LookUpName(manager.Get(), u"DESCRIBE", &describe), S_OK);
    EXPECT_EQ(describe, 7);
    DISPID missing = 0;
    EXPECT_EQ(com::LookUpName(manager.Get(), u"noSuchMethod", &missing), DISP_E_UNKNOWNNAME);
    // A failed lookup overwrites the 0 put in before, so a caller that ignores the result does not
    // go on with a usable-looking identifier.
    EXPECT_EQ(missing, DISPID_UNKNOWN);
    // The cast needs the pointer to be the very object the creator made, with no proxy in between.
    auto* fake = static_cast<FakeDispatch*>(manager.Get());
    // The failed lookup is recorded too, hence two entries for one name that exists and one that
    // does not.
    ASSERT_EQ(fake->Lookups().size(), 2u);
    EXPECT_EQ(fake->Lookups()[0], LOCALE_SYSTEM_DEFAULT);

    // CallMethod takes the arguments in the order a reader expects and does the reversal that
    // Invoke requires, so the lambda receives "order" first and 4 second.
    com::Variant result =
        com::CallMethod(manager.Get(), describe,
                        {com::Variant(std::u16string_view(u"order")), com::Variant(LONG{4})});
    ASSERT_EQ(result.Type(), VT_BSTR);
    EXPECT_EQ(std::u16string(result.Get().bstrVal), u"order#4");

    // Called directly, the first argument of the array is the last one.
    VARIANT arguments[2];
    VariantInit(&arguments[0]);
    arguments[0].vt = VT_I4;
    arguments[0].lVal = 2;
    VariantInit(&arguments[1]);
    arguments[1].vt = VT_BSTR;
    arguments[1].bstrVal = SysAllocString(u"line");
    // Two arguments and no named ones. Index 1 holds "line", the first parameter, and index 0
    // holds 2, the second, so the lambda sees them in caller's order and returns "line#2".
    DISPPARAMS parameters{arguments, nullptr, 2, 0};
    com::Variant direct;
    ASSERT_EQ(manager->Invoke(describe, IID_NULL, LOCALE_SYSTEM_DEFAULT, DISPATCH_METHOD,
                              &parameters, direct.Out(), nullptr, nullptr),
              S_OK);
    EXPECT_EQ(std::u16string(direct.Get().bstrVal), u"line#2");
    // Invoke leaves the arguments with the caller, so the string allocated above is freed here.
    // The other element holds a plain number and owns nothing.
    VariantClear(&arguments[1]);
}

// The same failure is looked at twice: raw, through the EXCEPINFO that Invoke fills, and wrapped,
// through the com::Error that CallMethod throws.
TEST_F(ComRuntime, ExceptionOfAMethodReachesTheCallerWithItsErrorInformation) {
    com::Ptr<IDispatch> manager;
    ASSERT_EQ(manager.CreateInstance(kOrderManagerClass, nullptr, CLSCTX_ALL), S_OK);
    DISPID fail = 0;
    ASSERT_EQ(com::LookUpName(manager.Get(), u"fail", &fail), S_OK);

    EXCEPINFO exception{};
    DISPPARAMS none{nullptr, nullptr, 0, 0};
    // Invoke reports a raised exception with one fixed code; the method's own E_FAIL is found only
    // in the structure.
    EXPECT_EQ(manager->Invoke(fail, IID_NULL, LOCALE_SYSTEM_DEFAULT, DISPATCH_METHOD, &none,
                              nullptr, &exception, nullptr),
              DISP_E_EXCEPTION);
    EXPECT_EQ(std::u16string(exception.bstrDescription), u"DirectoryException: no directory");
    EXPECT_EQ(std::u16string(exception.bstrSource), u"java.lang.Exception");
    EXPECT_EQ(exception.scode, E_FAIL);
    // The strings in a filled EXCEPINFO belong to the caller, who has to free them once they have
    // been compared.
    SysFreeString(exception.bstrDescription);
    SysFreeString(exception.bstrSource);

    try {
        com::CallMethod(manager.Get(), fail);
        // Reached only if nothing was thrown. FAIL records the failure and returns from the test,
        // so it cannot be caught by the handler below.
        FAIL() << "the call raised nothing";
    } catch (const com::Error& error) {
        EXPECT_EQ(error.Code(), E_FAIL);
        EXPECT_EQ(error.Description(), u"DirectoryException: no directory");
        EXPECT_EQ(error.Source(), u"java.lang.Exception");
        // This is the general text for the code E_FAIL, kept apart from the description that the
        // method supplied.
        EXPECT_EQ(error.ErrorMessage(), u"Unspecified error");
        ASSERT_NE(error.ErrorInfo(), nullptr);
    }
    // The exception's own code, when it has one, is the error's code.
    try {
        // Calls "failWithCode" by its member identifier, without a lookup.
        com::CallMethod(manager.Get(), 9);
        FAIL() << "the call raised nothing";
    } catch (const com::Error& error) {
        // 1001 is positive, so as an HRESULT it would pass a SUCCEEDED check. That an error
        // happened is told by the throw, not by the sign of the code.
        EXPECT_EQ(error.Code(), 1001);
        EXPECT_EQ(error.Description(), u"");
    }
    try {
        // No method has this identifier, so Invoke fails before any lambda runs. With no exception
        // raised there is no error object either, unlike in the first case, where ErrorInfo is
        // set.
        com::CallMethod(manager.Get(), 99);
        FAIL() << "the call raised nothing";
    } catch (const com::Error& error) {
        EXPECT_EQ(error.Code(), DISP_E_MEMBERNOTFOUND);
        EXPECT_EQ(error.ErrorInfo(), nullptr);
    }
}

TEST_F(ComRuntime, SyntheticTypeInformationDescribesTheMethods) {
    com::Ptr<IDispatch> manager;
    // The class was registered as "Tivano.OrderManager", so this also shows that program
    // identifiers ignore case.
    ASSERT_EQ(manager.CreateInstance(u"tivano.ordermanager"), S_OK);
    UINT count = 0;
    ASSERT_EQ(manager->GetTypeInfoCount(&count), S_OK);
    ASSERT_EQ(count, 1u);
    com::Ptr<ITypeInfo> info;
    ASSERT_EQ(manager->GetTypeInfo(0, LOCALE_USER_DEFAULT, info.Out()), S_OK);
    TYPEATTR* attributes = nullptr;
    ASSERT_EQ(info->GetTypeAttr(&attributes), S_OK);
    EXPECT_EQ(attributes->typekind, TKIND_DISPATCH);
    ASSERT_EQ(attributes->cFuncs, 3);
    info->ReleaseTypeAttr(attributes);
    info->ReleaseTypeAttr(attributes);  // a second release does nothing

    FUNCDESC* function = nullptr;
    // GetFuncDesc takes an index from 0 to cFuncs - 1, while the memid it returns is the
    // identifier used for calls: index 0 gives member 7.
    ASSERT_EQ(info->GetFuncDesc(0, &function), S_OK);
    EXPECT_EQ(function->memid, 7);
    EXPECT_EQ(function->invkind, INVOKE_FUNC);
    EXPECT_EQ(function->elemdescFunc.tdesc.vt, VT_BSTR);
    ASSERT_EQ(function->cParams, 2);
    EXPECT_EQ(function->lprgelemdescParam[0].tdesc.vt, VT_BSTR);
    EXPECT_EQ(function->lprgelemdescParam[1].tdesc.vt, VT_I4);
    info->ReleaseFuncDesc(function);
    // One past the last valid index, 2.
    EXPECT_EQ(info->GetFuncDesc(3, &function), TYPE_E_ELEMENTNOTFOUND);

    com::BStr name;
    // Here the key is the member identifier, not the index used above.
    ASSERT_EQ(info->GetDocumentation(7, name.Out(), nullptr, nullptr, nullptr), S_OK);
    EXPECT_EQ(name.Text(), u"describe");
    ASSERT_EQ(info->GetDocumentation(MEMBERID_NIL, name.Out(), nullptr, nullptr, nullptr), S_OK);
    EXPECT_EQ(name.Text(), u"IOrderManager");
    EXPECT_EQ(info->GetDocumentation(3, name.Out(), nullptr, nullptr, nullptr),
              TYPE_E_ELEMENTNOTFOUND);

    BSTR names[4] = {};
    count = 0;
    // The method's name comes first and its parameters follow, so "describe", "p0" and "p1" fill
    // three of the four places.
    ASSERT_EQ(info->GetNames(7, names, 4, &count), S_OK);
    ASSERT_EQ(count, 3u);
    EXPECT_EQ(std::u16string(names[0]), u"describe");
    EXPECT_EQ(std::u16string(names[2]), u"p1");
    for (UINT i = 0; i < count; ++i) {
        // Each returned name is a separate string owned by the caller. They are freed before the
        // next call writes into the same array.
        SysFreeString(names[i]);
    }
    // With room for one name the call still succeeds, and count tells how many were written, not
    // how many exist.
    ASSERT_EQ(info->GetNames(7, names, 1, &count), S_OK);
    EXPECT_EQ(count, 1u);
    SysFreeString(names[0]);
    EXPECT_EQ(info->GetNames(3, names, 4, &count), TYPE_E_ELEMENTNOTFOUND);
    // Count still held 1 from the call before, so the 0 shows that a failure resets it.
    EXPECT_EQ(count, 0u);
}

TEST_F(ComRuntime, CreationHonoursContextsProgIdsAndAggregation) {
    // The creator returns a code that a failed lookup does not give, so seeing E_UNEXPECTED proves
    // that the class was found and its creator called.
    com::RegisterClass({kPlainClass, u"", CLSCTX_LOCAL_SERVER,
                        [](IUnknown*, REFIID, void**) -> HRESULT { return E_UNEXPECTED; }});
    // Starts as a non-null value so that the null seen after the failure must have been written by
    // the call.
    IUnknown* object = reinterpret_cast<IUnknown*>(1);
    // A class is found only if the requested contexts overlap the registered ones. In-process
    // alone misses this local server class; CLSCTX_ALL below includes it.
    EXPECT_EQ(CoCreateInstance(kPlainClass, nullptr, CLSCTX_INPROC_SERVER, IID_IUnknown,
                               reinterpret_cast<void**>(&object)),
              REGDB_E_CLASSNOTREG);
    EXPECT_EQ(object, nullptr);
    EXPECT_EQ(CoCreateInstance(kPlainClass, nullptr, CLSCTX_ALL, IID_IUnknown,
                               reinterpret_cast<void**>(&object)),
              E_UNEXPECTED);
    // The fixture removes only its own class, so this one goes here. The program identifier check
    // at the end also counts on its absence.
    com::UnregisterClass(kPlainClass);

    com::Ptr<IDispatch> outer;
    ASSERT_EQ(outer.CreateInstance(kOrderManagerClass), S_OK);
    EXPECT_EQ(CoCreateInstance(kOrderManagerClass, outer.Get(), CLSCTX_ALL, IID_IDispatch,
                               reinterpret_cast<void**>(&object)),
              CLASS_E_NOAGGREGATION);
    // An object that offers no such interface.
    EXPECT_EQ(CoCreateInstance(kOrderManagerClass, nullptr, CLSCTX_ALL, IID_ITypeLib,
                               reinterpret_cast<void**>(&object)),
              E_NOINTERFACE);

    CLSID clsid{};
    // Both functions accept a program identifier, but they report an unknown one differently:
    // CLSIDFromProgID says the class is not registered, CLSIDFromString says the text is no class
    // string.
    EXPECT_EQ(CLSIDFromProgID(u"Tivano.OrderManager", &clsid), S_OK);
    EXPECT_EQ(clsid, kOrderManagerClass);
    EXPECT_EQ(CLSIDFromString(u"Tivano.OrderManager", &clsid), S_OK);
    EXPECT_EQ(CLSIDFromProgID(u"Tivano.Nothing", &clsid), REGDB_E_CLASSNOTREG);
    EXPECT_EQ(CLSIDFromString(u"Tivano.Nothing", &clsid), CO_E_CLASSSTRING);
    LPOLESTR progId = nullptr;
    ASSERT_EQ(ProgIDFromCLSID(kOrderManagerClass, &progId), S_OK);
    EXPECT_EQ(std::u16string(progId), u"Tivano.OrderManager");
    // The returned text comes from the COM task allocator and is the caller's to free.
    CoTaskMemFree(progId);
    EXPECT_EQ(ProgIDFromCLSID(kPlainClass, &progId), REGDB_E_CLASSNOTREG);
    // The variable still held the freed address, so null here shows that the failed call cleared
    // it.
    EXPECT_EQ(progId, nullptr);
}

TEST_F(ComRuntime, CreationOnANamedMachineUsesThatMachinesTable) {
    // The last argument puts the class in the table of one named machine instead of the local one.
    com::RegisterClass({kPlainClass, u"", CLSCTX_REMOTE_SERVER,
                        [](IUnknown*, REFIID iid, void** object) -> HRESULT {
                            return com::testing::HandOver(NewOrderManager(), iid, object);
                        }},
                       u"ServerOne");
    // The name is written in capitals although the class was registered under "ServerOne": machine
    // names ignore case.
    COSERVERINFO server{0, const_cast<char16_t*>(u"SERVERONE"), nullptr, 0};
    MULTI_QI results[2] = {{&IID_IDispatch, nullptr, S_OK}, {&IID_ITypeLib, nullptr, S_OK}};
    // This is a success code, although one of the two interfaces is missing. A caller therefore
    // has to look at each hr before using its pItf.
    EXPECT_EQ(CoCreateInstanceEx(kPlainClass, nullptr, CLSCTX_SERVER, &server, 2, results),
              CO_S_NOTALLINTERFACES);
    ASSERT_NE(results[0].pItf, nullptr);
    EXPECT_EQ(results[1].hr, E_NOINTERFACE);
    // Every interface that was delivered carries a reference of its own; the second entry
    // delivered none.
    results[0].pItf->Release();
    // The local machine does not know the class.
    EXPECT_EQ(CoCreateInstanceEx(kPlainClass, nullptr, CLSCTX_SERVER, nullptr, 1, results),
              REGDB_E_CLASSNOTREG);
    COSERVERINFO unknown{0, const_cast<char16_t*>(u"nowhere"), nullptr, 0};
    EXPECT_TRUE(
        FAILED(CoCreateInstanceEx(kPlainClass, nullptr, CLSCTX_SERVER, &unknown, 1, results)));
    // The machine has to be named again, since the entry is in that machine's table.
    com::UnregisterClass(kPlainClass, u"ServerOne");
}

TEST_F(ComRuntime, MonikerBindsThroughItsRegisteredPrefix) {
    std::u16string asked;
    // The creator writes to a local variable by reference, so the prefix is unregistered before
    // the test returns.
    com::RegisterDisplayNamePrefix(
        u"java", [&](std::u16string_view rest, REFIID iid, void** object) -> HRESULT {
            asked = std::u16string(rest);
            return com::testing::HandOver(NewOrderManager(), iid, object);
        });
    com::Ptr<IBindCtx> context;
    ASSERT_EQ(CreateBindCtx(0, context.Out()), S_OK);
    ULONG eaten = 0;
    com::Ptr<IMoniker> moniker;
    ASSERT_EQ(MkParseDisplayName(context.Get(), u"JAVA:com.vorlan.d4.AccessForCom", &eaten,
                                 moniker.Out()),
              S_OK);
    // The whole text was consumed: 5 characters for "JAVA:" and 26 for the name after it.
    EXPECT_EQ(eaten, 31u);
    com::Ptr<IDispatch> object;
    ASSERT_EQ(moniker->BindToObject(context.Get(), nullptr, IID_IDispatch, object.OutVoid()), S_OK);
    EXPECT_TRUE(object);
    // The creator gets what follows the colon with its case kept, although the prefix itself
    // matched "java" in capitals.
    EXPECT_EQ(asked, u"com.vorlan.d4.AccessForCom");

    // In turn: a prefix nobody registered, no colon at all, an empty prefix, and empty text.
    for (const char16_t* wrong : {u"corba:thing", u"javacom.Thing", u":x", u""}) {
        EXPECT_EQ(MkParseDisplayName(context.Get(), wrong, &eaten, moniker.Out()), MK_E_SYNTAX)
            << std::string(wrong, wrong + std::char_traits<char16_t>::length(wrong));
        // The pointer held a moniker from the successful parse, so being empty shows that a failed
        // parse leaves no old object behind.
        EXPECT_FALSE(moniker);
    }
    com::UnregisterDisplayNamePrefix(u"java");
    EXPECT_EQ(MkParseDisplayName(context.Get(), u"java:x", &eaten, moniker.Out()), MK_E_SYNTAX);
}

TEST_F(ComRuntime, ErrorInformationIsHandedOverOnceAndStaysOnItsThread) {
    com::Ptr<ICreateErrorInfo> created;
    ASSERT_EQ(CreateErrorInfo(created.Out()), S_OK);
    created->SetDescription(const_cast<char16_t*>(u"broken"));
    // A null source is accepted and is read back as empty text further down.
    created->SetSource(nullptr);
    // Setting and reading are two interfaces of one object; SetErrorInfo takes the reading one.
    com::Ptr<IErrorInfo> info(created);
    ASSERT_TRUE(info);
    ASSERT_EQ(SetErrorInfo(0, info.Get()), S_OK);

    // Starts as S_OK so that S_FALSE can only come from the other thread's call.
    HRESULT otherThread = S_OK;
    std::thread other([&] {
        IErrorInfo* none = nullptr;
        otherThread = GetErrorInfo(0, &none);
    });
    other.join();
    EXPECT_EQ(otherThread, S_FALSE);

    com::Ptr<IErrorInfo> taken;
    // Taking the information also empties the thread's slot, which is why the same call further
    // down answers S_FALSE.
    ASSERT_EQ(GetErrorInfo(0, taken.Out()), S_OK);
    com::BStr description;
    taken->GetDescription(description.Out());
    EXPECT_EQ(description.Text(), u"broken");
    com::BStr source;
    taken->GetSource(source.Out());
    EXPECT_EQ(source.Text(), u"");
    EXPECT_EQ(GetErrorInfo(0, taken.Out()), S_FALSE);
    // The unsuccessful call replaced the pointer with null, so the texts had to be read before it.
    EXPECT_FALSE(taken);
}

TEST(ComThreads, CallsWithoutComFailAndModelsAreKeptPerThread) {
    HRESULT created = S_OK, bindContext = S_OK, first = S_OK, again = S_OK, changed = S_OK;
    ULONG initializations = 0;
    // A new thread is certain to start without COM. The results go into variables of the test and
    // are checked after the join, when nothing writes to them any more.
    std::thread thread([&] {
        IUnknown* object = nullptr;
        // This call and the next must come before CoInitializeEx, since they are to fail for want
        // of it.
        created = CoCreateInstance(kOrderManagerClass, nullptr, CLSCTX_ALL, IID_IUnknown,
                                   reinterpret_cast<void**>(&object));
        IBindCtx* context = nullptr;
        bindContext = CreateBindCtx(0, &context);
        first = CoInitializeEx(nullptr, COINIT_MULTITHREADED);
        again = CoInitializeEx(nullptr, COINIT_MULTITHREADED);
        // Asks for a single-threaded apartment on a thread that is already multithreaded. The
        // refusal does not count as an initialisation.
        changed = CoInitialize(nullptr);
        initializations = com::CurrentThreadState().initializations;
        // One call for each initialisation that succeeded, S_FALSE included; the refused one needs
        // none.
        CoUninitialize();
        CoUninitialize();
    });
    thread.join();
    EXPECT_EQ(created, CO_E_NOTINITIALIZED);
    EXPECT_EQ(bindContext, CO_E_NOTINITIALIZED);
    EXPECT_EQ(first, S_OK);
    EXPECT_EQ(again, S_FALSE);
    EXPECT_EQ(changed, RPC_E_CHANGED_MODE);
    EXPECT_EQ(initializations, 2u);
    // The test's own thread kept its count of 0 while the other one reached 2.
    EXPECT_EQ(com::CurrentThreadState().initializations, 0u);
}

TEST(ComThreads, SecurityIsRecordedOnceForTheProcess) {
    // The settings belong to the process, so anything recorded earlier would make the first call
    // below fail as too late.
    com::ResetProcessSecurity();
    ASSERT_EQ(CoInitialize(nullptr), S_OK);
    EXPECT_EQ(CoInitializeSecurity(nullptr, -1, nullptr, nullptr, RPC_C_AUTHN_LEVEL_NONE,
                                   RPC_C_IMP_LEVEL_IDENTIFY, nullptr, EOAC_NONE, nullptr),
              S_OK);
    EXPECT_EQ(CoInitializeSecurity(nullptr, -1, nullptr, nullptr, RPC_C_AUTHN_LEVEL_DEFAULT,
                                   RPC_C_IMP_LEVEL_IMPERSONATE, nullptr, EOAC_NONE, nullptr),
              RPC_E_TOO_LATE);
    com::SecuritySettings settings = com::ProcessSecurity();
    EXPECT_TRUE(settings.set);
    EXPECT_EQ(settings.authServices, -1);
    // Still the values of the first call: the refused one asked for DEFAULT and IMPERSONATE and
    // changed nothing.
    EXPECT_EQ(settings.authenticationLevel, RPC_C_AUTHN_LEVEL_NONE);
    EXPECT_EQ(settings.impersonationLevel, RPC_C_IMP_LEVEL_IDENTIFY);
    CoUninitialize();
    com::ResetProcessSecurity();
}

TEST(ComObjects, ReleasePastZeroOfAKeptObjectIsIgnored) {
    class Kept final : public com::Implements<IErrorInfo> {
      public:
        // The object lives on the stack, so a count of zero must not delete it; the base is told
        // so with false.
        Kept() : Implements(false) {}
        HRESULT GetGUID(GUID*) override { return S_OK; }
        HRESULT GetSource(BSTR*) override { return S_OK; }
        HRESULT GetDescription(BSTR*) override { return S_OK; }
        HRESULT GetHelpFile(BSTR*) override { return S_OK; }
        HRESULT GetHelpContext(DWORD*) override { return S_OK; }
    };
    Kept kept;
    // The count begins at 1. It goes to 2, back to 1, to 0, stays at 0 on the extra release
    // instead of wrapping round, and rises to 1 again.
    EXPECT_EQ(kept.AddRef(), 2u);
    EXPECT_EQ(kept.Release(), 1u);
    EXPECT_EQ(kept.Release(), 0u);
    EXPECT_EQ(kept.Release(), 0u);
    EXPECT_EQ(kept.AddRef(), 1u);
    void* object = nullptr;
    EXPECT_EQ(kept.QueryInterface(IID_IDispatch, &object), E_NOINTERFACE);
    EXPECT_EQ(object, nullptr);
    // Without a place for the result the call is refused, even though the interface is one the
    // object has.
    EXPECT_EQ(kept.QueryInterface(IID_IErrorInfo, nullptr), E_POINTER);
}

}  // namespace
