// Operations called through their manager's COM object, against the fake
// managers of the integration layer's stand-in.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "D4ConnectionFixture.h"
#include "JavaObjects.h"
#include "ZTXCollection.h"
#include "ZTXTextHelpers.h"

namespace {

// The scope is kept as text: an empty scope makes an In operand, while "Out" and "InOut" are
// spelled out. Only the datatype of the value is filled in, and the third field stays empty.
tivano::OperandDescription Operand(const std::u16string& name, const std::u16string& scope,
                                   const std::u16string& datatype) {
    tivano::OperandDescription operand{name, scope, u"", {}};
    operand.value.datatype = datatype;
    return operand;
}

// The member is typed by a class id instead of a datatype, so it stands for an object. Chaining
// such members is what makes the path from Outer through Middle to Inner.
tivano::MemberDescription ObjectMember(const std::u16string& name, const std::u16string& classId) {
    tivano::MemberDescription member;
    member.name = name;
    member.classId = classId;
    return member;
}

// A name longer than a 128-character buffer holds with "add" in front.
const std::u16string kLongName = u"list" + std::u16string(126, u'x');

// An order manager: a list operation of operands In A, Out X, In B; a
// service whose result holds its Out and InOut values; a
// library call whose result holds an object that holds the object sought;
// a library call of a plain class; and an operation of a long name, beside
// one named like its "add" variant cut to 127 characters.
tivano::LibraryDescription OrderLibrary() {
    // Order and Inner come with the small manager. Middle and Outer are added on top and refer to
    // their members' classes by name, so the class ids below must match these names.
    tivano::ManagerDescription manager = SmallManager(u"OrderManager", {u"Order", u"Inner"});
    manager.classes.push_back(
        {u"Middle", u"", u"com.vorlan.dqx.test", {ObjectMember(u"Inner", u"Inner")}});
    manager.classes.push_back(
        {u"Outer", u"", u"com.vorlan.dqx.test", {ObjectMember(u"Middle", u"Middle")}});
    tivano::ClassDescription outcome{u"Outcome", u"", u"com.vorlan.dqx.test", {}};
    for (const auto& [name, datatype] :
         {std::pair{u"Count", u"i4"}, std::pair{u"Note", u"string"}}) {
        // Count and Note carry the same names and datatypes as the Out and InOut operands of
        // runService. The values of the result reach the output parameters under these names.
        tivano::MemberDescription member;
        member.name = name;
        member.value.datatype = datatype;
        outcome.members.push_back(member);
    }
    manager.classes.push_back(outcome);
    // Id goes in only, Count comes out only and Note does both, so one call of this operation
    // covers the three scopes.
    manager.operations.push_back({u"runService",
                                  u"",
                                  {Operand(u"Id", u"", u"i4"), Operand(u"Count", u"Out", u"i4"),
                                   Operand(u"Note", u"InOut", u"string")},
                                  u"Outcome",
                                  u""});
    // The Out operand stands between two In operands on purpose: a call that gave X an argument,
    // or that swapped A and B, would show in the journal.
    const std::vector<tivano::OperandDescription> operands = {
        Operand(u"A", u"", u"i4"), Operand(u"X", u"Out", u"i4"), Operand(u"B", u"", u"string")};
    // The cardinality "ZeroOrMore" makes this a list. The two operations after it return one
    // object and carry "DLLX", which makes them library calls; they differ only in the returned
    // class, and so in their kind.
    manager.operations.push_back({u"listOrders", u"", operands, u"Order", u"ZeroOrMore"});
    manager.operations.push_back({u"showOuter", u"DLLX", operands, u"Outer", u""});
    manager.operations.push_back({u"callOther", u"DLLX", operands, u"Order", u""});
    // The name has 4 + 126 = 130 characters, and its "add" variant 133.
    manager.operations.push_back({kLongName, u"", operands, u"Order", u"ZeroOrMore"});
    // This name is "add", "list" and 120 times "x", 127 characters in all. It is what would be
    // left of the long add variant in a 128-character buffer with its closing null.
    manager.operations.push_back(
        {(u"add" + kLongName).substr(0, 127), u"", operands, u"Order", u""});
    return tivano::LibraryDescription{u"", {manager}};
}

// The pointer returned keeps the object alive after the local one is gone, so a test can hold it
// and later compare identities with what a call gives back.
com::Ptr<IDispatch> NewObject(const char16_t* javaClass) {
    auto object = com::Ptr<tivano::PlainJavaObject>::Attach(new tivano::PlainJavaObject(javaClass));
    return com::Ptr<IDispatch>(static_cast<IDispatch*>(object.Get()));
}

// An object whose one method answers what `answer` gives.
com::Ptr<IDispatch> Holding(const char16_t* method, VARTYPE type,
                            tivano::FakeDispatch::Body answer) {
    auto object = com::Ptr<tivano::PlainJavaObject>::Attach(
        new tivano::PlainJavaObject(u"com.vorlan.dqx.test.Holder"));
    // The method takes no arguments, as a getter does. The body runs at the time of the call, so
    // it may also throw instead of answering.
    object->Declare(method, type, {}, std::move(answer));
    return com::Ptr<IDispatch>(static_cast<IDispatch*>(object.Get()));
}

// Opens a connection to the order library and hands out one of its operations. Tests fill
// behaviour_ before they call OpenOperation, and read the journal after the call.
class D4OperationCallTest : public D4ConnectionTest {
  protected:
    // The returned reference comes from an unchecked pointer, so the name has to be one that
    // OrderLibrary describes.
    D4Operation& OpenOperation(const ZTXString& name) {
        // The library has to be in place before the connection opens, since the managers are
        // looked up right after it.
        AddLibrary(At("DQX/orders.dll"), OrderLibrary());
        // The timeout given here comes back in the journal as setTimeOut(5).
        connection_ = Open(u"/Host:Sales /Timeout:5");
        EXPECT_TRUE(connection_->vIsValid());
        // Taking the errors here also empties the list, so what a test finds later stems from its
        // own call.
        EXPECT_EQ(Codes(TakeErrors()), std::vector<LONG>{});
        // The manager described as OrderManager is asked for by the shorter name Order.
        manager_ = connection_->GetManager(u"Order");
        return *manager_->GetOperation(name);
    }

    ConnectionPtr connection_;
    // A plain pointer obtained from connection_, which is held beside it for as long as the test
    // uses the manager.
    D4Manager* manager_ = nullptr;
};

TEST_F(D4OperationCallTest, ACallPassesTheInValuesInOperandOrder) {
    const auto result = NewObject(u"com.vorlan.dqx.test.Orders");
    behaviour_.answers[u"listOrders"] = Answer(result);
    D4Operation& operation = OpenOperation(u"listOrders");
    ASSERT_EQ(operation.GetOpType(), D4Operation::kList);

    // Two values are given for three operands: 7 for A and "x" for B. The Out operand X takes
    // none.
    const IDispatchPtr got = operation.Call({ZTXData(7), ZTXData(u"x")});
    EXPECT_EQ(got.Get(), result.Get());
    // The journal is narrowed to the two named methods but keeps their order, so this also checks
    // that the timeout is set before the operation runs.
    EXPECT_EQ(
        journal_->CallsOf({u"setTimeOut", u"listOrders"}),
        (std::vector<std::u16string>{u"setTimeOut(5)", u"setTimeOut(5)", u"listOrders(7, x)"}));
}

// The call answers an Outer, but the caller gets the Inner: the operation asks the answer for
// getMiddle and that object for getInner.
TEST_F(D4OperationCallTest, ALibraryShowGivesTheObjectTwoLevelsDown) {
    const auto inner = NewObject(u"com.vorlan.dqx.test.Inner");
    const auto middle = Holding(u"getInner", VT_DISPATCH, Answer(inner));
    behaviour_.answers[u"showOuter"] = Answer(Holding(u"getMiddle", VT_DISPATCH, Answer(middle)));
    D4Operation& operation = OpenOperation(u"showOuter");
    ASSERT_EQ(operation.GetOpType(), D4Operation::kLibraryShow);
    // The target class is that of the object finally handed out, not the Outer class the operation
    // was described with.
    EXPECT_EQ(operation.GetTargetClass()->GetName(),
              manager_->GetAllClasses().at(u"Inner")->GetName());

    EXPECT_EQ(operation.Call({ZTXData(1), ZTXData(u"k")}).Get(), inner.Get());
}

// What a business object on the way down answers, and the HRESULT of the
// status raised (S_OK: a null result, no status).
struct BusinessObjectCase {
    const char* what;
    // The body of the outer object's getMiddle, the first step down. It is left empty where
    // lacksGetter is set, because then no such method is declared.
    tivano::FakeDispatch::Body middle;
    bool lacksGetter;
    HRESULT raised;
};

// The call of showOuter itself succeeds in each case; what goes amiss is the step from the outer
// object to the middle one.
TEST_F(D4OperationCallTest, BusinessObjectsAnsweringAmissRaiseStatuses) {
    const BusinessObjectCase cases[] = {
        {"no object", [](std::span<const VARIANT>) { return com::Variant(); }, false, S_OK},
        {"a text",
         [](std::span<const VARIANT>) { return com::Variant(std::u16string_view(u"no")); }, false,
         DISP_E_TYPEMISMATCH},
        {"a member it does not find",
         [](std::span<const VARIANT>) -> com::Variant {
             // The exception carries its own HRESULT, and the status has to show that same code.
             throw tivano::JavaException{u"gone", DISP_E_MEMBERNOTFOUND};
         },
         false, DISP_E_MEMBERNOTFOUND},
        {"no getter", {}, true, DISP_E_UNKNOWNNAME},
    };
    for (const BusinessObjectCase& c : cases) {
        SCOPED_TRACE(c.what);
        // The fixture is torn down and set up by hand for each case, because one test runs through
        // several connections.
        TearDown();
        SetUp();
        const auto outer = c.lacksGetter ? NewObject(u"com.vorlan.dqx.test.Outer")
                                         : Holding(u"getMiddle", VT_DISPATCH, c.middle);
        behaviour_.answers[u"showOuter"] = Answer(outer);
        D4Operation& operation = OpenOperation(u"showOuter");
        try {
            EXPECT_EQ(operation.Call({ZTXData(1), ZTXData(u"k")}).Get(), nullptr);
            // Reached only when nothing was thrown. A case that should have raised a status fails
            // here instead of passing unnoticed.
            EXPECT_EQ(c.raised, S_OK);
        } catch (const ZTXStatus& status) {
            EXPECT_GE(status.GetVal(0).type, ZTX::kError);
            // The status keeps the HRESULT as formatted text in its context, under a name that is
            // itself read from the message file.
            EXPECT_EQ(ContextText(status, 0, D4Adapter::GetMessage(12040)),
                      ZTXFmtErrorCode(static_cast<ULONG>(c.raised)));
        }
        // A failure is told by the exception alone; nothing may be added to the global error list
        // besides.
        EXPECT_EQ(Codes(TakeErrors()), std::vector<LONG>{});
    }
}

TEST_F(D4OperationCallTest, FailedCallsRaiseTheirStatus) {
    // The operation itself, or the manager's start before it.
    for (const char16_t* failing : {u"listOrders", u"initialize"}) {
        SCOPED_TRACE(KCString(failing).AsUTF8());
        TearDown();
        SetUp();
        // The failure is filed under the method's name. For "initialize" it strikes before the
        // operation is reached, yet the caller has to see the same kind of status.
        behaviour_.failures[failing] =
            tivano::JavaException{u"java.lang.IllegalStateException: no"};
        // Opening has to succeed even when "initialize" is set to fail, as OpenOperation expects a
        // valid connection. The failure therefore shows only at the call.
        D4Operation& operation = OpenOperation(u"listOrders");
        try {
            operation.Call({ZTXData(1), ZTXData(u"x")});
            // Without this line a call that returned normally would leave the loop with no check
            // made.
            ADD_FAILURE() << "the call succeeded";
        } catch (const ZTXStatus& status) {
            EXPECT_GE(status.GetVal(0).type, ZTX::kError);
            EXPECT_EQ(ContextText(status, 0, D4Adapter::GetMessage(12042)),
                      u"java.lang.IllegalStateException: no");
        }
    }
}

// The returned class holds no object two levels down, so there is nothing to descend to: the
// answer is handed back as it came.
TEST_F(D4OperationCallTest, ALibraryCallOfAnotherKindIsCalledAsAService) {
    const auto result = NewObject(u"com.vorlan.dqx.test.Order");
    behaviour_.answers[u"callOther"] = Answer(result);
    D4Operation& other = OpenOperation(u"callOther");
    ASSERT_EQ(other.GetOpType(), D4Operation::kOtherLibrary);
    EXPECT_EQ(other.Call({ZTXData(1), ZTXData(u"x")}).Get(), result.Get());
    EXPECT_EQ(journal_->CallsOf({u"callOther"}), std::vector<std::u16string>{u"callOther(1, x)"});
}

// Each inner vector is one set of arguments. The add variant is called once per set, in the order
// given, and a single getIterator then fetches the common result; listOrders itself is not called.
TEST_F(D4OperationCallTest, SeveralCallsGoThroughTheAddVariantOnce) {
    const auto iterator = NewObject(u"com.vorlan.dqx.test.Iterator");
    behaviour_.answers[u"getIterator"] = Answer(iterator);
    D4Operation& operation = OpenOperation(u"listOrders");
    ASSERT_TRUE(operation.MultipleCallImplemented());

    const IDispatchPtr got = operation.Call(std::vector<std::vector<ZTXData>>{
        {ZTXData(1), ZTXData(u"a")}, {ZTXData(2), ZTXData(u"b")}});
    EXPECT_EQ(got.Get(), iterator.Get());
    EXPECT_EQ(journal_->CallsOf({u"listOrders", u"addlistOrders", u"getIterator"}),
              (std::vector<std::u16string>{u"addlistOrders(1, a)", u"addlistOrders(2, b)",
                                           u"getIterator()"}));
}

TEST_F(D4OperationCallTest, SeveralCallsNeedBothMethods) {
    // The first entry lacks nothing and is the only one for which the several calls are expected
    // to be available.
    const std::vector<std::u16string> lacking[] = {{}, {u"getIterator"}, {u"addlistOrders"}};
    for (const std::vector<std::u16string>& missing : lacking) {
        TearDown();
        SetUp();
        // Has to be set before the operation is opened below, so that the manager lacks the
        // methods from the start.
        behaviour_.missing = missing;
        EXPECT_EQ(OpenOperation(u"listOrders").MultipleCallImplemented(), missing.empty());
    }
}

TEST_F(D4OperationCallTest, LongNamesFindTheirOwnAddVariant) {
    D4Operation& operation = OpenOperation(kLongName);
    // One set of arguments is enough to go through the add variant, because the overload taking a
    // vector of vectors is chosen.
    operation.Call(std::vector<std::vector<ZTXData>>{{ZTXData(1), ZTXData(u"a")}});
    EXPECT_EQ(journal_->CallCount(u"add" + kLongName), 1);
    // The cut name belongs to a real operation of the same manager, so a lookup with a shortened
    // name would find a method and call the wrong one without any error.
    EXPECT_EQ(journal_->CallCount((u"add" + kLongName).substr(0, 127)), 0);
}

// A service's result: its Count and Note, with the setters a class of
// writable attributes looks up.
com::Ptr<IDispatch> Outcome() {
    auto object = com::Ptr<tivano::PlainJavaObject>::Attach(
        new tivano::PlainJavaObject(u"com.vorlan.dqx.test.Outcome"));
    // The 7 here and the "done" below differ from what the caller puts into the parameters, so the
    // test can tell a filled value from one left alone.
    object->Declare(u"getCount", VT_I4, {},
                    [](std::span<const VARIANT>) { return com::Variant(LONG{7}); });
    object->Declare(u"getNote", VT_BSTR, {}, [](std::span<const VARIANT>) {
        return com::Variant(std::u16string_view(u"done"));
    });
    for (const char16_t* setter : {u"setCount", u"setNote"}) {
        // The setters take one value and drop it. They only have to be there to be found.
        object->Declare(setter, VT_EMPTY, {VT_VARIANT},
                        [](std::span<const VARIANT>) { return com::Variant(); });
    }
    return com::Ptr<IDispatch>(static_cast<IDispatch*>(object.Get()));
}

// Runs the same service with and without a result object, to show which parameters the call writes
// and which it leaves to the caller.
TEST_F(D4OperationCallTest, AServiceCallFillsItsOutputParameters) {
    for (bool answers : {true, false}) {
        SCOPED_TRACE(answers ? "a result" : "no result");
        TearDown();
        SetUp();
        if (answers) {
            // In the other round no answer is set, and the call is expected to give a null result
            // without any error.
            behaviour_.answers[u"runService"] = Answer(Outcome());
        }
        D4Operation& operation = OpenOperation(u"runService");
        ZTXCollection<ZTXParameter> parameters;
        operation.AsParameters(parameters);
        // Only the parameters that go in are set. Count and ReturnValue are left for the call to
        // fill.
        parameters.GetP(u"Id")->Set(ZTXData(4));
        parameters.GetP(u"Note")->Set(ZTXData(u"hello"));

        const IDispatchPtr result = operation.Call(parameters);
        EXPECT_EQ(result.Get() != nullptr, answers);
        // Count is Out and so is missing from the arguments: Id gives 4 and Note gives "hello".
        EXPECT_EQ(journal_->CallsOf({u"runService"}),
                  std::vector<std::u16string>{u"runService(4, hello)"});
        EXPECT_EQ(parameters.GetP(u"Id")->Value(), ZTXData(4));
        if (answers) {
            EXPECT_EQ(parameters.GetP(u"Count")->Value(), ZTXData(7));
            EXPECT_EQ(parameters.GetP(u"Note")->Value(), ZTXData(u"done"));
            // The return value wraps the whole result object, so Count can be read a second time
            // through it and has to agree with the output parameter.
            const ZTXData returned = parameters.GetP(u"ReturnValue")->Value();
            ASSERT_EQ(returned.GetType(), ZTX::kObject);
            EXPECT_EQ(returned.AsObject().GetData(u"Count"), ZTXData(7));
        } else {
            EXPECT_TRUE(parameters.GetP(u"Count")->Value().IsNull());
            EXPECT_TRUE(parameters.GetP(u"ReturnValue")->Value().IsNull());
            // An InOut parameter keeps the caller's value when there is no result to read from,
            // whereas the pure outputs above become null.
            EXPECT_EQ(parameters.GetP(u"Note")->Value(), ZTXData(u"hello"));
        }
        EXPECT_EQ(Codes(TakeErrors()), std::vector<LONG>{});
    }
}

}  // namespace
