#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "ComClasses.h"
#include "ComObjectBase.h"
#include "D4ConnectionFixture.h"
#include "JavaObjects.h"
#include "Layer.h"
#include "ZTXKey.h"
#include "ZTXTransaction.h"

namespace {

// A manager with an operation of operands In, Out and InOut.
tivano::LibraryDescription ConfirmLibrary() {
    tivano::ManagerDescription manager = SmallManager(u"ConfirmManager", {u"Confirmation"});
    // An empty second field makes A an In operand. B is Out and takes no value from the caller, so
    // invoke gets two values for the three operands: {7, "x"} fills A and C.
    tivano::OperandDescription a{u"A", u"", u"", {}};
    a.value.datatype = u"i4";
    tivano::OperandDescription b{u"B", u"Out", u"", {}};
    b.value.datatype = u"i4";
    tivano::OperandDescription c{u"C", u"InOut", u"", {}};
    c.value.datatype = u"string";
    manager.operations.push_back({u"confirm", u"", {a, b, c}, u"Confirmation", u""});
    return tivano::LibraryDescription{u"", {manager}};
}

// Extends the connection fixture so that calls on the layer's own objects land in the same journal
// as the manager's calls, which lets a test compare their order in one list.
class D4ManagerTest : public D4ConnectionTest {
  protected:
    void SetUp() override {
        D4ConnectionTest::SetUp();
        // This has to follow the base SetUp, because the fixture resets the layer there and a
        // recorder set earlier would not be sure to survive.
        Record();
    }

    // The layer's user information and session write to the journal too.
    void Record() {
        // The answers are copied, changed in one field and put back, so the others keep their
        // values. The lambda holds its own copy of the journal pointer and does not reach through
        // the fixture.
        tivano::LayerAnswers answers = tivano::Layer::Instance().Answers();
        answers.record = [journal = journal_](const std::u16string& call) {
            journal->calls.push_back(call);
        };
        tivano::Layer::Instance().SetAnswers(answers);
    }

    // The library must be added before Open, which reads it. The checks are EXPECT because gtest
    // allows ASSERT only in functions returning void, so a failed open is recorded and the code
    // goes on. The manager described as "ConfirmManager" is found under "Confirm", without the
    // suffix.
    D4Manager& OpenConfirm(const char16_t* options) {
        AddLibrary(At("DQX/confirm.dll"), ConfirmLibrary());
        connection_ = Open(options);
        EXPECT_TRUE(connection_->vIsValid());
        EXPECT_EQ(Codes(TakeErrors()), std::vector<LONG>{});
        return *connection_->GetManager(u"Confirm");
    }

    // Holds the connection after OpenConfirm returns, since the manager reference it hands out was
    // obtained from this connection.
    ConnectionPtr connection_;
};

// Each operation goes to the class it yields, by its kind: the sample order
// book's lists make their classes iterable, its shows give keys, its net
// change and its library call (a service) reach their classes too.
TEST_F(D4ManagerTest, RegistrationHandsEachOperationToTheClassItYields) {
    // The loop takes each library by value, so the move below empties only this copy. The path is
    // worked out first, because library.path can't be relied on once the library has been moved
    // from.
    for (tivano::LibraryDescription library : tivano::OrderBookLibraries()) {
        const std::string path = At("DQX/" + KCString(library.path).AsUTF8());
        AddLibrary(path, std::move(library));
    }
    connection_ = Open(u"/Host:Sales");
    ASSERT_TRUE(connection_->vIsValid());
    // A null operation name means that the class should have no such operation. Each inner list of
    // keys holds one key's attribute names in order, so sales.OrderLine has a single key of two
    // attributes, not two keys.
    struct Case {
        const char16_t* formalName;
        const char16_t* list;
        const char16_t* show;
        const char16_t* netChange;
        std::vector<std::vector<ZTXString>> keys;
        unsigned level;
    };
    const Case cases[] = {
        {u"sales.Customer", u"listCustomers", u"showCustomer", nullptr, {{u"CustomerId"}}, 0},
        {u"sales.Order", u"listOrders", u"showOrder", u"getOrderChanges", {{u"OrderId"}}, 0},
        {u"sales.OrderLine", nullptr, u"showOrderLine", nullptr, {{u"OrderId", u"LineNo"}}, 0},
        {u"sales.Confirmation", nullptr, nullptr, nullptr, {}, 1},
    };
    const auto name = [](const D4Operation* operation) -> std::u16string {
        return operation == nullptr ? u"none" : operation->GetName();
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(KCString(c.formalName).AsUTF8());
        // The cast gives null both for a class that was not registered and for one that is not a
        // D4Class. The assertion after it ends the test before the pointer is used.
        auto* registered = dynamic_cast<D4Class*>(connection_->GetClassP(c.formalName, false));
        ASSERT_NE(registered, nullptr);
        EXPECT_EQ(name(registered->GetListOperation()), c.list ? c.list : u"none");
        EXPECT_EQ(name(registered->GetShowOperation()), c.show ? c.show : u"none");
        EXPECT_EQ(name(registered->GetNetChangeOperation()), c.netChange ? c.netChange : u"none");
        EXPECT_EQ(registered->vHasIteratorSupport(), c.list != nullptr);
        EXPECT_EQ(registered->vGetLevel(), c.level);
        // The loop indexes c.keys and the registered keys together, so the counts must agree
        // before it starts.
        ASSERT_EQ(registered->GetNbKey(), c.keys.size());
        for (unsigned k = 0; k < c.keys.size(); ++k) {
            std::vector<ZTXString> attributes;
            const ZTXKey& key = *registered->GetKeyP(k);
            for (unsigned i = 0; i < key.GetNbAttribute(); ++i) {
                attributes.push_back(key.GetAttributeP(i)->GetName());
            }
            EXPECT_EQ(attributes, c.keys[k]);
            // Unlike above, c.show needs no guard against null: the classes with a key all have a
            // show operation, and sales.Confirmation, which has none, has no key and never gets
            // here.
            EXPECT_EQ(name(registered->GetKeyOperation(k)), c.show);
        }
    }
    // The selection class stays with its manager, away from the framework.
    EXPECT_EQ(connection_->GetClassP(u"sales.SelectionCriteria", false), nullptr);
    EXPECT_EQ(connection_->GetManager(u"Order")->GetAllClasses().count(u"SelectionCriteria"), 1u);
}

// Opening the connection must not initialise the manager; the first GetInterface does. The second
// GetInterface must add nothing, which the comparison of the whole call list proves.
TEST_F(D4ManagerTest, InitialisesOnFirstUseInOrder) {
    struct Case {
        const char16_t* options;
        std::vector<std::u16string> calls;
    };
    // A user name or a password alone is enough to bring in the user information and the session.
    // With only a password the name is still set, as an empty one. The quoted " alice " arrives
    // without its outer blanks. In each case the timeout comes before initialize, which is last.
    const Case cases[] = {
        {u"/Host:Sales /Timeout:30", {u"setTimeOut(30)", u"initialize(Sales)"}},
        {u"/Host:Sales /Timeout:30 /User:\" alice \" /Password:secret",
         {u"setUserName(alice)", u"setPassword(secret)", u"setTimeOut(30)", u"setUserInfo(object)",
          u"AddManager(object)", u"initialize(Sales)"}},
        {u"/Host:Sales /Timeout:30 /Password:secret",
         {u"setUserName()", u"setPassword(secret)", u"setTimeOut(30)", u"setUserInfo(object)",
          u"AddManager(object)", u"initialize(Sales)"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(KCString(c.options).AsUTF8());
        // gtest has already run SetUp for the first case and will run TearDown after the last one.
        // Taking down first and then setting up keeps the pairs balanced, CoInitialize and
        // CoUninitialize among them.
        TearDown();
        SetUp();
        D4Manager& manager = OpenConfirm(c.options);
        EXPECT_EQ(journal_->CallCount(u"initialize"), 0);
        ASSERT_NE(manager.GetInterface(), nullptr);
        manager.GetInterface();
        EXPECT_EQ(journal_->calls, c.calls);
    }
}

// The manager's methods, each operation and, when the object has the
// operation, its "add" variant are looked up when the object is made, and
// never again however often they are called.
TEST_F(D4ManagerTest, EveryNameIsLookedUpOncePerManager) {
    struct Case {
        std::vector<std::u16string> missing;
        std::vector<std::u16string> operationLookups;
    };
    // With nothing missing, both operations and both "add" variants are looked up. In the second
    // case confirm exists, so addconfirm is tried and not found, whereas listConfirmation itself
    // is not found, so addlistConfirmation is never asked for.
    const Case cases[] = {
        {{}, {u"confirm", u"addconfirm", u"listConfirmation", u"addlistConfirmation"}},
        {{u"listConfirmation", u"addconfirm"}, {u"confirm", u"addconfirm", u"listConfirmation"}},
    };
    for (const Case& c : cases) {
        TearDown();
        SetUp();
        // The missing names are set after SetUp, so that they belong to this case, and before
        // GetInterface, which makes the object and looks the names up.
        behaviour_.missing = c.missing;
        D4Manager& manager = OpenConfirm(u"/Host:Sales /Timeout:5 /User:alice");
        manager.GetInterface();
        const D4Operation& operation = *manager.GetOperation(u"confirm");
        // Two calls with different values, followed by a commit, a rollback and another
        // GetInterface, give a repeated lookup every chance to show in the journal.
        manager.invoke(operation.GetDispatchId(), operation, {ZTXData(1), ZTXData(u"x")});
        manager.invoke(operation.GetDispatchId(), operation, {ZTXData(2), ZTXData(u"y")});
        ZTXObjectsStatus objects;
        EXPECT_TRUE(connection_->Commit(objects).IsSuccess());
        EXPECT_TRUE(connection_->Rollback().IsSuccess());
        manager.GetInterface();

        // The whole map is compared, so a name looked up twice fails with a count of 2, and a name
        // that should not have been asked for fails as an extra entry.
        std::map<std::u16string, int> expected;
        for (const char* name : D4Manager::methodNames) {
            expected[KCString::FromUTF8(name).str()] = 1;
        }
        for (const std::u16string& name : c.operationLookups) {
            expected[name] = 1;
        }
        EXPECT_EQ(journal_->lookups, expected);
        EXPECT_EQ(journal_->CallsOf({u"confirm"}),
                  (std::vector<std::u16string>{u"confirm(1, x)", u"confirm(2, y)"}));
        // One flag serves both checks, because the second case lacks both addconfirm and
        // listConfirmation. An id of -1 marks a name that the object does not have; it does not
        // stop the manager from being initialised.
        const bool hasAdd = c.missing.empty();
        EXPECT_EQ(operation.GetAddDispatchId() != -1, hasAdd);
        EXPECT_EQ(manager.GetOperation(u"listConfirmation")->GetDispatchId() != -1, hasAdd);
    }
}

TEST_F(D4ManagerTest, InvokePassesTheInAndInOutValuesLastFirst) {
    D4Manager& manager = OpenConfirm(u"/Host:Sales /Timeout:5");
    const DISPID confirm = GetIDsOfNames(manager.GetInterface(), "confirm", false);
    const IDispatchPtr result =
        manager.invoke(confirm, *manager.GetOperation(u"confirm"), {ZTXData(7), ZTXData(u"x")});
    EXPECT_FALSE(result);
    // The fake reads the array back into call order: the InOut value was
    // first in the array, the In value last.
    EXPECT_EQ(journal_->CallsOf({u"confirm"}), std::vector<std::u16string>{u"confirm(7, x)"});
}

// An object operand given no value is passed as a new object of its
// class, made from the CLSID that the type library gave the class.
TEST_F(D4ManagerTest, AnObjectOperandWithoutAValueIsANewObjectOfItsClass) {
    // What creating the operand's class leads to. kMade gives a usable object. With
    // kWithoutDispatch creation fails for want of the interface, and the operation is still
    // called, with null in the object's place. With kNotRegistered creation fails with
    // REGDB_E_CLASSNOTREG, which reaches the caller, and the operation is not called at all.
    enum Served { kMade, kWithoutDispatch, kNotRegistered };
    struct Case {
        const char* name;
        Served served;
        std::vector<std::u16string> calls;
    };
    const Case cases[] = {
        {"made", kMade, {u"find(object, 5)"}},
        {"an object without IDispatch", kWithoutDispatch, {u"find(null, 5)"}},
        {"a class nobody serves", kNotRegistered, {}},
    };
    const CLSID criteriaClass = tivano::ClassClsid(u"SelectionCriteria");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TearDown();
        SetUp();
        tivano::ManagerDescription manager =
            SmallManager(u"FindManager", {u"Order", u"SelectionCriteria"});
        tivano::OperandDescription limit{u"Limit", u"", u"", {}};
        limit.value.datatype = u"i4";
        manager.operations.push_back(
            {u"find",
             u"",
             {{u"SelectionCriteria", u"", u"SelectionCriteria", {}}, limit},
             u"Order",
             u"ZeroOrMore"});
        AddLibrary(At("DQX/find.dll"), tivano::LibraryDescription{u"", {manager}});
        if (c.served != kNotRegistered) {
            const bool dispatch = c.served == kMade;
            com::RegisterClass({criteriaClass, u"", CLSCTX_INPROC_SERVER,
                                [dispatch](IUnknown*, REFIID iid, void** object) -> HRESULT {
                                    if (!dispatch) {
                                        *object = nullptr;
                                        // COM requires the out pointer to be null when a request
                                        // for an interface fails, hence the assignment before this
                                        // return.
                                        return E_NOINTERFACE;
                                    }
                                    // Attach takes over the reference that the new object starts
                                    // with. QueryInterface adds one for the caller, and made gives
                                    // up its own on return, so the caller ends up with the only
                                    // reference.
                                    auto made = com::Ptr<tivano::PlainJavaObject>::Attach(
                                        new tivano::PlainJavaObject(u"SelectionCriteria"));
                                    return made->QueryInterface(iid, object);
                                }});
        }
        connection_ = Open(u"/Host:Sales");
        ASSERT_TRUE(connection_->vIsValid());
        D4Manager& find = *connection_->GetManager(u"Find");
        // The object must exist before GetDispatchId is read below, since the operation's name is
        // looked up when the object is made.
        find.GetInterface();
        const D4Operation& operation = *find.GetOperation(u"find");
        try {
            // The empty ZTXData stands for the criteria operand and 5 for the limit, which gives
            // "find(object, 5)" when the object can be made. Going on past the call is right for
            // the first two cases only; the third has to end in the handler.
            find.invoke(operation.GetDispatchId(), operation, {ZTXData(), ZTXData(5)});
            EXPECT_NE(c.served, kNotRegistered) << "called without its object";
        } catch (const ZTXCOMExceptionWithStack& error) {
            EXPECT_EQ(c.served, kNotRegistered);
            EXPECT_EQ(error.GetResult(), REGDB_E_CLASSNOTREG);
        }
        EXPECT_EQ(journal_->CallsOf({u"find"}), c.calls);
        // Each case decides for itself whether the class is served. The last one expects
        // REGDB_E_CLASSNOTREG, so a registration from the cases before it must be gone by then.
        com::UnregisterClass(criteriaClass);
    }
}

TEST_F(D4ManagerTest, AFailedCallKeepsTheExceptionsTexts) {
    struct Case {
        HRESULT scode;
        WORD wCode;
    };
    // The error number may stand in scode, in wCode or in both, and the texts must come through
    // each time. The case {S_OK, 1001} makes sure that a successful scode does not hide the
    // failure.
    const Case cases[] = {{DISP_E_EXCEPTION, 0}, {DISP_E_EXCEPTION, 1001}, {S_OK, 1001}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.wCode);
        TearDown();
        SetUp();
        behaviour_.failures[u"confirm"] = tivano::JavaException{u"bad order", c.scode, c.wCode};
        D4Manager& manager = OpenConfirm(u"/Host:Sales /Timeout:5");
        const DISPID confirm = GetIDsOfNames(manager.GetInterface(), "confirm", false);
        try {
            manager.invoke(confirm, *manager.GetOperation(u"confirm"), {ZTXData(7), ZTXData(u"x")});
            ADD_FAILURE() << "the call did not fail";
        } catch (const ZTXStatus& status) {
            // A failure inside the Java method arrives as a ZTXStatus. Names of contexts that come
            // from the message file are fetched with GetMessage here too, so the test does not
            // depend on their wording. The call is given with the manager's short name and its
            // values, texts in quotes.
            EXPECT_EQ(status.GetCode(), 3016);
            EXPECT_EQ(ContextText(status, 0, D4Adapter::GetMessage(12042)), u"bad order");
            EXPECT_EQ(ContextText(status, 0, D4Adapter::GetMessage(12043)), u"Java");
            EXPECT_EQ(ContextText(status, 0, u"Call"), u"Confirm::confirm(7, \"x\")");
            EXPECT_EQ(ContextText(status, 0, u"Path"),
                      KCString::FromUTF8(At("DQX/confirm.dll")).str());
            EXPECT_NE(ContextText(status, 0, u"Signature"), u"<none>");
        }
    }
}

TEST_F(D4ManagerTest, RequiredMethodsAreChecked) {
    struct Case {
        const char16_t* missing;
        bool initialises;
    };
    // The first three methods may be missing and the manager still initialises. Without any of the
    // last three, GetInterface throws.
    const Case cases[] = {
        {u"getWarnings", true}, {u"getIterator", true}, {u"setTransactionScope", true},
        {u"close", false},      {u"getTimeOut", false}, {u"releaseAll", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(KCString(c.missing).AsUTF8());
        TearDown();
        SetUp();
        behaviour_.missing = {c.missing};
        D4Manager& manager = OpenConfirm(u"/Host:Sales /Timeout:5");
        if (c.initialises) {
            EXPECT_NE(manager.GetInterface(), nullptr);
            continue;
        }
        try {
            manager.GetInterface();
            ADD_FAILURE() << "initialised";
        } catch (const ZTXStatus& status) {
            EXPECT_TRUE(status.IsError());
            // The check comes before initialize is called, so a manager that lacks a required
            // method is never left half started.
            EXPECT_EQ(journal_->CallCount(u"initialize"), 0);
        }
    }
}

TEST_F(D4ManagerTest, WithoutAnObjectCommitAndRollbackDoNothing) {
    OpenConfirm(u"/Host:Sales /Timeout:5");
    ZTXObjectsStatus objects;
    EXPECT_TRUE(connection_->Commit(objects).IsSuccess());
    EXPECT_TRUE(connection_->Rollback().IsSuccess());
    // Nothing here calls GetInterface, so no object exists. An empty journal shows that Commit and
    // Rollback did not make one just to have something to call: not even setTimeOut(5) appears.
    EXPECT_TRUE(journal_->calls.empty());
}

// A descriptor of the layer's last exception.
com::Ptr<IDispatch> Descriptor(bool error, const char* actionType, bool withBusinessObject) {
    auto descriptor = com::Ptr<tivano::PlainJavaObject>::Attach(
        new tivano::PlainJavaObject(u"com.vorlan.d4.dqx1.Descriptor"));
    descriptor->Declare(u"isError", VT_BOOL, {},
                        [error](std::span<const VARIANT>) { return com::Variant(error); });
    // The action type is an object, not a text. It is fetched by the constant's name from the
    // layer's accessor class, and only when the method is called, so that class must be available
    // at that time.
    descriptor->Declare(u"getActionType", VT_DISPATCH, {}, [actionType](std::span<const VARIANT>) {
        const IDispatchPtr types = BindToObject(u"java:com.vorlan.d4.dqx1.dt.AccessForCom");
        return com::Variant(DispatchCall(types.Get(), GetIDsOfNames(types.Get(), actionType, false),
                                         IDispatchPtr_tag)
                                .Get());
    });
    descriptor->Declare(u"getMessage", VT_ARRAY | VT_BSTR, {}, [](std::span<const VARIANT>) {
        com::Variant texts;
        // The variant's type is set to match the array that is put into it below. The array then
        // leaves with the variant, so it is not destroyed here.
        texts.Out()->vt = VT_ARRAY | VT_BSTR;
        SAFEARRAY* array = SafeArrayCreateVector(VT_BSTR, 0, 2);
        LONG index = 0;
        for (const char16_t* text : {u"Customer", u"missing"}) {
            com::BStr value{std::u16string_view(text)};
            // SafeArrayPutElement stores a copy of the string, so value can free its own at the
            // end of each pass.
            SafeArrayPutElement(array, &index, value.Get());
            ++index;
        }
        texts.GetAddress()->parray = array;
        return texts;
    });
    descriptor->Declare(u"getFieldName", VT_BSTR, {}, [](std::span<const VARIANT>) {
        return com::Variant(std::u16string_view(u"Customer"));
    });
    descriptor->Declare(u"getMessageCode", VT_BSTR, {}, [](std::span<const VARIANT>) {
        return com::Variant(std::u16string_view(u"E17"));
    });
    // Without a business object the method is not declared at all, so the caller fails to find the
    // name; it does not get a null object.
    if (withBusinessObject) {
        descriptor->Declare(u"getBusinessObject", VT_DISPATCH, {}, [](std::span<const VARIANT>) {
            auto order = com::Ptr<tivano::PlainJavaObject>::Attach(
                new tivano::PlainJavaObject(u"com.vorlan.dqx.sales.Order"));
            return com::Variant(static_cast<IDispatch*>(order.Get()));
        });
    }
    return com::Ptr<IDispatch>(static_cast<IDispatch*>(descriptor.Get()));
}

// The shape of one descriptor. error chooses between an error and a warning in the report, and
// actionType names the constant that getActionType looks up, for instance
// synchronizationActionType_CHANGE, reported as "update".
struct DescriptorShape {
    bool error;
    const char* actionType;
    bool withBusinessObject;
};

// Makes the layer's last exception, with descriptors of these shapes.
std::function<com::Ptr<IDispatch>()> LastException(std::vector<DescriptorShape> shapes) {
    // The shapes are captured by value here and again in the method below, because the layer calls
    // the function after the argument is gone, and the exception can outlive that call.
    return [shapes] {
        auto exception = com::Ptr<tivano::PlainJavaObject>::Attach(
            new tivano::PlainJavaObject(u"com.vorlan.d4.dqx1.DQXException"));
        exception->Declare(
            u"getDescriptors", VT_ARRAY | VT_DISPATCH, {}, [shapes](std::span<const VARIANT>) {
                com::Variant list;
                list.Out()->vt = VT_ARRAY | VT_DISPATCH;
                SAFEARRAY* array =
                    SafeArrayCreateVector(VT_DISPATCH, 0, static_cast<ULONG>(shapes.size()));
                LONG index = 0;
                for (const DescriptorShape& shape : shapes) {
                    const com::Ptr<IDispatch> descriptor =
                        Descriptor(shape.error, shape.actionType, shape.withBusinessObject);
                    // The array adds its own reference to the descriptor, so the local pointer can
                    // let go of its one after each pass.
                    SafeArrayPutElement(array, &index, descriptor.Get());
                    ++index;
                }
                list.GetAddress()->parray = array;
                return list;
            });
        return com::Ptr<IDispatch>(static_cast<IDispatch*>(exception.Get()));
    };
}

TEST_F(D4ManagerTest, ACommitReportsTheLastExceptionsDescriptors) {
    behaviour_.failures[u"synchronize"] = tivano::JavaException{u"synchronisation failed"};
    tivano::LayerAnswers answers = tivano::Layer::Instance().Answers();
    // The commit's own failure, 3016, becomes condition 0, and the descriptors follow in their
    // order. The code follows the action and not the severity: INSERT gives 3038 and CHANGE 3064,
    // while the first flag makes condition 1 an error and condition 2 a warning.
    answers.lastException = LastException({{true, "synchronizationActionType_INSERT", true},
                                           {false, "synchronizationActionType_CHANGE", true}});
    tivano::Layer::Instance().SetAnswers(answers);
    D4Manager& manager = OpenConfirm(u"/Host:Sales /Timeout:5");
    manager.GetInterface();
    ZTXObjectsStatus objects;
    const ZTXStatus status = connection_->Commit(objects);
    ASSERT_EQ(Codes(status), (std::vector<LONG>{3016, 3038, 3064}));
    EXPECT_EQ(ContextText(status, 0, D4Adapter::GetMessage(12042)), u"synchronisation failed");
    EXPECT_EQ(status.GetVal(1).type, ZTX::kError);
    EXPECT_EQ(ContextText(status, 1, u"Operation"), u"insert");
    EXPECT_EQ(ContextText(status, 1, u"MessageDescription"), u"Customer missing");
    EXPECT_EQ(ContextText(status, 1, u"FieldName"), u"Customer");
    EXPECT_EQ(ContextText(status, 1, u"MessageCode"), u"E17");
    EXPECT_EQ(ContextText(status, 1, u"VorlanClassName"), u"com.vorlan.dqx.sales.Order");
    EXPECT_EQ(status.GetVal(2).type, ZTX::kWarning);
    EXPECT_EQ(ContextText(status, 2, u"Operation"), u"update");
    // The failed commit's work is dropped, so that no later commit writes
    // what this one was told it did not.
    EXPECT_EQ(journal_->CallCount(u"releaseAll"), 1);
}

// The layer's metadata of business objects, whose members are an order's
// id, 7, and its note, which holds no value.
com::Ptr<IDispatch> MetadataWithMembers() {
    auto access = com::Ptr<tivano::PlainJavaObject>::Attach(
        new tivano::PlainJavaObject(u"com.vorlan.d4.dqx1.metadata.AccessForCom"));
    access->Declare(
        u"metadataUtil_getBusinessObjectMetadata", VT_DISPATCH, {VT_DISPATCH},
        [](std::span<const VARIANT>) {
            auto metadata = com::Ptr<tivano::PlainJavaObject>::Attach(
                new tivano::PlainJavaObject(u"com.vorlan.d4.dqx1.metadata.BusinessObjectMetadata"));
            metadata->Declare(
                u"getMembers", VT_ARRAY | VT_DISPATCH, {}, [](std::span<const VARIANT>) {
                    com::Variant members;
                    members.Out()->vt = VT_ARRAY | VT_DISPATCH;
                    SAFEARRAY* array = SafeArrayCreateVector(VT_DISPATCH, 0, 2);
                    LONG index = 0;
                    for (const char16_t* name : {u"OrderId", u"Note"}) {
                        auto member = com::Ptr<tivano::PlainJavaObject>::Attach(
                            new tivano::PlainJavaObject(u"com.vorlan.d4.dqx1.metadata.Member"));
                        // Capturing the bare pointer is enough, since name points to a string
                        // literal, which lasts as long as the program.
                        member->Declare(u"getName", VT_BSTR, {}, [name](std::span<const VARIANT>) {
                            return com::Variant(std::u16string_view(name));
                        });
                        const bool holdsValue = std::u16string_view(name) == u"OrderId";
                        member->Declare(
                            u"getValue", VT_DISPATCH, {VT_DISPATCH},
                            [holdsValue](std::span<const VARIANT>) {
                                if (!holdsValue) {
                                    // The cast makes this an object variant holding null, so the
                                    // call succeeds and the member simply has no value.
                                    return com::Variant(static_cast<IDispatch*>(nullptr));
                                }
                                auto value = com::Ptr<tivano::PlainJavaObject>::Attach(
                                    new tivano::PlainJavaObject(u"java.lang.Integer"));
                                // The value is an object whose text is had through toString, so
                                // the report shows OrderId as the text "7".
                                value->Declare(u"toString", VT_BSTR, {},
                                               [](std::span<const VARIANT>) {
                                                   return com::Variant(std::u16string_view(u"7"));
                                               });
                                return com::Variant(static_cast<IDispatch*>(value.Get()));
                            });
                        SafeArrayPutElement(array, &index, static_cast<IDispatch*>(member.Get()));
                        ++index;
                    }
                    members.GetAddress()->parray = array;
                    return members;
                });
            return com::Variant(static_cast<IDispatch*>(metadata.Get()));
        });
    return com::Ptr<IDispatch>(static_cast<IDispatch*>(access.Get()));
}

// What else the layer may say after a failed commit: a descriptor without
// a business object, only a Throwable, a business object whose metadata
// cannot be had, or one whose members hold values.
TEST_F(D4ManagerTest, ACommitReportsWhatTheLayerLastSaid) {
    constexpr char16_t kMetadataAccess[] = u"com.vorlan.d4.dqx1.metadata.AccessForCom";
    // How the metadata class behaves: as the layer installs it, absent, present with a method that
    // throws, or returning an order's members.
    enum Metadata { kInstalled, kMissing, kFailing, kWithMembers };
    struct Context {
        unsigned condition;
        ZTXString name;
        ZTXString value;
    };
    struct Case {
        const char* name;
        std::vector<DescriptorShape> descriptors;
        std::optional<std::u16string> throwable;
        Metadata metadata;
        std::vector<LONG> codes;
        std::vector<Context> contexts;
    };
    // A descriptor without a business object gets no condition of its own; its text goes to
    // condition 0. "not asked" must not show up there, since a Throwable counts only when there is
    // no exception. Metadata that fails or is absent costs a condition its member values, but not
    // its operation or class name, and the reason stands in its description. With members, OrderId
    // appears as "{OrderId}" with 7, and Note, having no value, is left out.
    const Case cases[] = {
        {"a descriptor without its business object",
         {{true, "synchronizationActionType_INSERT", false}},
         u"not asked",
         kInstalled,
         {3016},
         {{0, u"MessageDescription", u"Customer missing"}}},
        {"no exception, a Throwable",
         {},
         u"java.lang.IllegalStateException: store closed",
         kInstalled,
         {3016},
         {{0, u"MessageDescription", u"java.lang.IllegalStateException: store closed"}}},
        {"metadata that fails",
         {{true, "synchronizationActionType_DELETE", true},
          {false, "synchronizationActionType_CHANGE", true}},
         std::nullopt,
         kFailing,
         {3016, 3037, 3064},
         {{1, u"Operation", u"delete"},
          {1, D4Adapter::GetMessage(12042), D4Adapter::GetMessage(12077)},
          {1, u"VorlanClassName", u"com.vorlan.dqx.sales.Order"},
          {2, D4Adapter::GetMessage(12042), D4Adapter::GetMessage(12077)}}},
        {"no metadata access",
         {{true, "synchronizationActionType_DELETE", true},
          {false, "synchronizationActionType_CHANGE", true}},
         std::nullopt,
         kMissing,
         {3016, 3037, 3064},
         {{1, u"Operation", u"delete"},
          {1, D4Adapter::GetMessage(12042), D4Adapter::GetMessage(12077)},
          {1, u"VorlanClassName", u"com.vorlan.dqx.sales.Order"},
          {2, u"Operation", u"update"}}},
        {"members with and without a value",
         {{false, "synchronizationActionType_INSERT", true}},
         std::nullopt,
         kWithMembers,
         {3016, 3038},
         {{1, u"{OrderId}", u"7"},
          {1, u"{Note}", u"<none>"},
          {1, D4Adapter::GetMessage(12042), u"<none>"}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TearDown();
        SetUp();
        behaviour_.failures[u"synchronize"] = tivano::JavaException{u"synchronisation failed"};
        tivano::LayerAnswers answers = tivano::Layer::Instance().Answers();
        // With no descriptors the installed answer stays, so the layer reports no last exception
        // and the Throwable is used.
        if (!c.descriptors.empty()) {
            answers.lastException = LastException(c.descriptors);
        }
        answers.lastThrowable = c.throwable;
        tivano::Layer::Instance().SetAnswers(answers);
        // The class is removed or replaced only after SetUp, which resets the layer, and before
        // the commit that needs it.
        if (c.metadata == kMissing) {
            tivano::Layer::Instance().RemoveJavaClass(kMetadataAccess);
        } else if (c.metadata == kFailing) {
            tivano::Layer::Instance().DefineJavaClass(kMetadataAccess, [] {
                auto access = com::Ptr<tivano::PlainJavaObject>::Attach(
                    new tivano::PlainJavaObject(u"com.vorlan.d4.dqx1.metadata.AccessForCom"));
                access->Declare(u"metadataUtil_getBusinessObjectMetadata", VT_DISPATCH,
                                {VT_DISPATCH}, [](std::span<const VARIANT>) -> com::Variant {
                                    throw tivano::JavaException{u"no metadata for this object"};
                                });
                return com::Ptr<IDispatch>(static_cast<IDispatch*>(access.Get()));
            });
        } else if (c.metadata == kWithMembers) {
            tivano::Layer::Instance().DefineJavaClass(kMetadataAccess, MetadataWithMembers);
        }
        D4Manager& manager = OpenConfirm(u"/Host:Sales /Timeout:5");
        manager.GetInterface();
        ZTXObjectsStatus objects;
        const ZTXStatus status = connection_->Commit(objects);
        ASSERT_EQ(Codes(status), c.codes);
        // This holds even in the last case, whose only descriptor is a warning, because the failed
        // commit in condition 0 is itself an error.
        EXPECT_TRUE(status.IsError());
        for (const Context& context : c.contexts) {
            EXPECT_EQ(ContextText(status, context.condition, context.name), context.value)
                << KCString(context.name).AsUTF8();
        }
        // The commit's own failure keeps its COM description.
        EXPECT_EQ(ContextText(status, 0, D4Adapter::GetMessage(12042)), u"synchronisation failed");
    }
}

TEST_F(D4ManagerTest, AUserSessionThatCannotBeOpenedKeepsTheConnectionShut) {
    tivano::Layer::Instance().RemoveJavaClass(u"com.vorlan.d4.dqx1.AccessForCom");
    AddLibrary(At("DQX/confirm.dll"), ConfirmLibrary());
    // Open is called directly, because OpenConfirm expects a valid connection. Naming a user makes
    // the session necessary, and with its class removed the connection stays shut. A single error
    // must say which host and which directory were meant.
    auto connection = Open(u"/Host:Sales /User:alice");
    EXPECT_FALSE(connection->vIsValid());
    const ZTXStatus errors = TakeErrors();
    ASSERT_EQ(errors.GetNbStatus(), 1u);
    EXPECT_TRUE(errors.IsError());
    EXPECT_EQ(ContextText(errors, 0, D4Adapter::GetMessage(12054)), u"Sales");
    EXPECT_EQ(ContextText(errors, 0, D4Adapter::GetMessage(12060)),
              tivano::Layer::Instance().Answers().directoryAddress);
}

TEST_F(D4ManagerTest, TheCompanyIsSettled) {
    tivano::LayerAnswers answers = tivano::Layer::Instance().Answers();
    answers.companyNumber = 42;
    tivano::Layer::Instance().SetAnswers(answers);
    // The number is put into the answers before the connection opens. No GetInterface call
    // follows, so the company must be known from the connection alone, without any manager's
    // object, and must arrive as an integer.
    OpenConfirm(u"/Host:Sales");
    const ZTXData* company = connection_->GetCompanyNumber();
    ASSERT_NE(company, nullptr);
    EXPECT_EQ(company->AsInteger(0), 42);
    EXPECT_EQ(company->GetType(), ZTX::kInteger);
}

}  // namespace
