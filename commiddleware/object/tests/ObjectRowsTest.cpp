// Objects of the COM road against the face: which server calls each read and
// write costs, read from the face's journal, and what reaches the store, read
// back through the store's own session after the commit.
#include <gtest/gtest.h>

#include <functional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "NXDispatch.h"
#include "StandinErrors.h"
#include "TransactionTesting.h"
#include "condition/APICondition.h"
#include "object/tests/UnsendableValues.h"
#include "registry/APIManager.h"
#include "registry/Shared.h"

namespace {

using Texts = std::vector<std::string>;

class ObjectRowsTest : public transactiontest::TransactionTest {
  protected:
    ObjectRowsTest() {
        login_ = LogIn(&root_);
        session_->Serve(login_.Get());
        child_ = Begin(root_.Get(), u"T");
        KCSmartPtr<APITransaction_COM> made(
            new APITransaction_COM(*session_, APITransaction_COM::GetNewTrnHdl(), u"T"));
        made->SetPtr(APIManager_COM::Instance(), child_.Get());
        transaction_ = made->GetHandle();
        Hooks().ClearJournal();
    }

    // The journal's object calls ("IKvsObject.GetValue", ...).
    Texts ObjectCalls() {
        Texts calls;
        for (const std::string& call : Hooks().JournalTexts()) {
            if (call.rfind("IKvsObject.", 0) == 0 || call.rfind("IKvsTransaction.", 0) == 0) {
                calls.push_back(call);
            }
        }
        Hooks().ClearJournal();
        return calls;
    }

    void Commit() {
        ComRetVal<VS_ErrorInfoVector> errors;
        ASSERT_EQ(child_->Commit(0, errors.Out()), S_OK);
    }

    com::Ptr<IKvsSession> login_;
    com::Ptr<IKvsTransaction> root_;
    com::Ptr<IKvsTransaction> child_;
    NXTRNHDL_HDLS* transaction_ = nullptr;
};

TEST_F(ObjectRowsTest, ANewObjectIsCreatedOnceWithAllItsValuesOrWhenItsIdIsRead) {
    // With values: one creation that carries them all.
    NXOBJHDL_HDLS* fay = NXGetNewObject_COM(transaction_, u"Person");
    ASSERT_NE(fay, nullptr);
    RecordFieldEx values[] = {{u"name", NXFT_STRING, {}, 0}, {u"age", NXFT_INT, {}, 0}};
    values[0].value.text = u"Fay";
    values[1].value.intValue = 19;
    EXPECT_EQ(ObjectCalls(), Texts{});
    ASSERT_EQ(NXSetValues_COM(fay, values, 2), 0);
    EXPECT_EQ(ObjectCalls(), Texts{"IKvsTransaction.CreateObject"});
    EXPECT_GT(NXGetRecordID_COM(fay), 10);

    // Without values: reading the record id creates the object empty.
    NXOBJHDL_HDLS* project = NXGetNewObject_COM(transaction_, u"Project");
    ObjectCalls();
    const LONG id = NXGetRecordID_COM(project);
    EXPECT_GT(id, 10);
    EXPECT_EQ(ObjectCalls(), (Texts{"IKvsTransaction.CreateObject", "IKvsObject.GetRecordId"}));
    EXPECT_EQ(NXGetRecordID_COM(project), id);
    EXPECT_EQ(ObjectCalls(), Texts{});

    // A creation the server refuses answers -1, and the next read tries again.
    NXOBJHDL_HDLS* second = NXGetNewObject_COM(transaction_, u"Project");
    Hooks().Inject<&IKvsTransaction::CreateObject>(facetest::ServerCode(5), 1);
    ObjectCalls();
    EXPECT_EQ(NXGetRecordID_COM(second), -1);
    EXPECT_GT(NXGetRecordID_COM(second), id);
    EXPECT_EQ(ObjectCalls(), (Texts{"IKvsTransaction.CreateObject", "IKvsTransaction.CreateObject",
                                    "IKvsObject.GetRecordId"}));

    Commit();
    EXPECT_EQ(Committed(u"SELECT name, age FROM Person WHERE age = 19"), Texts{"Fay|19"});
    EXPECT_EQ(Committed(u"SELECT COUNT(*) FROM Project"), Texts{"3"});
}

TEST_F(ObjectRowsTest, ANewObjectOfAClassWithNoNameIsRefusedAtOnce) {
    EXPECT_EQ(NXGetNewObject_COM(transaction_, u""), nullptr);
    EXPECT_EQ(ObjectCalls(), Texts{});
}

// A value that cannot be sent is refused before any server call, alone or
// among others, on an object the store holds and on a new one, so that the
// store never holds a value the caller did not give; the conditions given
// beside it are used up all the same.
// A new object of no class is refused at once, as over SQL, and nothing
// reaches the server: the calls after it meet no object whose class they
// would have to ask the server for before the server could make it.
TEST_F(ObjectRowsTest, ANewObjectOfNoClassIsRefused) {
    RecordField value{};
    value.type = NXFT_INT;
    RecordFieldEx values[] = {{u"age", NXFT_INT, {}, 0}};
    const NXChar* const names[] = {u"age"};
    for (const NXChar* className : {u"", static_cast<const NXChar*>(nullptr)}) {
        SCOPED_TRACE(className == nullptr ? "null" : "empty");
        NXOBJHDL_HDLS* object = NXGetNewObject_COM(transaction_, className);
        EXPECT_EQ(object, nullptr);
        EXPECT_EQ(std::u16string(NXGetObjectTable_COM(object)), u"");
        EXPECT_EQ(NXGetRecordID_COM(object), -1);
        RecordField read{};
        EXPECT_EQ(NXGetValue_COM(object, u"age", &read), -3);
        const RecordField* many = nullptr;
        EXPECT_EQ(NXGetValues_COM(object, names, 1, &many), -3);
        EXPECT_EQ(NXSetValue_COM(object, u"age", &value), -3);
        EXPECT_EQ(NXSetValues_COM(object, values, 1), -3);
        EXPECT_EQ(NXDestroyObject_COM(object), -3);
    }
    EXPECT_EQ(ObjectCalls(), Texts{});
}

TEST_F(ObjectRowsTest, AValueThatCannotBeSentIsRefusedAndNothingReachesTheStore) {
    const Texts people = Committed(u"SELECT name, age FROM Person ORDER BY id");
    NXOBJHDL_HDLS* ada = NXGetObject_COM(transaction_, 1);
    ASSERT_NE(ada, nullptr);
    for (const comtest::UnsendableValue& c : comtest::kUnsendableValues) {
        SCOPED_TRACE(c.what);
        RecordField value{};
        value.type = c.type;
        value.value.intValue = c.word;
        ObjectCalls();
        EXPECT_EQ(NXSetValue_COM(ada, u"age", &value), NXRC_INVALID_ARGUMENT);
        EXPECT_EQ(ObjectCalls(), Texts{});

        RecordFieldEx changes[] = {{u"name", NXFT_STRING, {}, 0}, {u"age", c.type, {}, 0}};
        changes[0].value.text = u"Zed";
        changes[1].value.intValue = c.word;
        EXPECT_EQ(NXSetValues_COM(ada, changes, 2), NXRC_INVALID_ARGUMENT);
        EXPECT_EQ(ObjectCalls(), Texts{});

        NXOBJHDL_HDLS* task = NXGetNewObject_COM(transaction_, u"Task");
        ASSERT_NE(task, nullptr);
        NXCONDITION_HDLS* owner = NXMakeNewConditionFromString_COM(u"name = \"Bob\"");
        ASSERT_NE(owner, nullptr);
        RecordFieldEx made[] = {{u"title", NXFT_STRING, {}, 0},
                                {u"owner", NXFT_CONDITION, {}, 0},
                                {u"title", c.type, {}, 0}};
        made[0].value.text = u"Zed";
        made[1].value.condition = owner;
        made[2].value.intValue = c.word;
        ObjectCalls();
        EXPECT_EQ(NXSetValues_COM(task, made, 3), NXRC_INVALID_ARGUMENT);
        EXPECT_EQ(ObjectCalls(), Texts{});
        EXPECT_EQ(APICondition::GetAPIObject(owner), nullptr);
    }
    // Type 17 asks for a value back in the type the field has: it has none
    // to write, and is refused as over the SQL road.
    const RecordField any{NXFT_ANY, {.intValue = 7}, 0};
    ObjectCalls();
    EXPECT_EQ(NXSetValue_COM(ada, u"age", &any), NXRC_INVALID_ARGUMENT);
    const RecordFieldEx anyNamed[] = {{u"age", NXFT_ANY, {.intValue = 7}, 0}};
    EXPECT_EQ(NXSetValues_COM(ada, anyNamed, 1), NXRC_INVALID_ARGUMENT);
    EXPECT_EQ(ObjectCalls(), Texts{});
    Commit();
    EXPECT_EQ(Committed(u"SELECT name, age FROM Person ORDER BY id"), people);
    EXPECT_EQ(Committed(u"SELECT COUNT(*) FROM Task"), Texts{"0"});
}

// The readers of an object's record id and class name get no code: a
// broken connection must reach the error callback, or a commit that needed
// the id, or a walk that needed the class, could not tell it from a value
// the server never had.
TEST_F(ObjectRowsTest, AReadOfTheIdOrTheClassThatFailsIsToldToTheErrorCallback) {
    struct Case {
        const char* name;
        std::function<void()> fail;
        // Reads the id or the name: true when it gave a value.
        std::function<bool(NXOBJHDL_HDLS*)> read;
        std::function<NXOBJHDL_HDLS*()> object;
    };
    const auto newObject = [this] { return NXGetNewObject_COM(transaction_, u"Project"); };
    const auto opened = [this] { return NXGetObject_COM(transaction_, 1); };
    const auto id = [](NXOBJHDL_HDLS* object) { return NXGetRecordID_COM(object) != -1; };
    const auto className = [](NXOBJHDL_HDLS* object) {
        return !std::u16string(NXGetObjectTable_COM(object)).empty();
    };
    const Case cases[] = {
        {"record id", [this] { Hooks().Inject<&IKvsObject::GetRecordId>(RPC_E_SERVERFAULT, 1); },
         id, newObject},
        {"class name", [this] { Hooks().Inject<&IKvsObject::GetClassName>(RPC_E_SERVERFAULT, 1); },
         className, opened},
    };
    static std::vector<INT> heard;
    NXRegisterEventCallback(
        nullptr, [](NXEvent* event, UserWord) { heard.push_back(event->nativeNumber); }, 0);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        heard.clear();
        NXOBJHDL_HDLS* object = c.object();
        ASSERT_NE(object, nullptr);
        c.fail();
        EXPECT_FALSE(c.read(object));
        EXPECT_EQ(heard, std::vector<INT>{RPC_E_SERVERFAULT});
        // Nothing of the failure is kept: the next read asks again.
        EXPECT_TRUE(c.read(object));
        EXPECT_EQ(heard.size(), 1u);
        NXReleaseObject_COM(object);
    }
    NXRegisterEventCallback(nullptr, nullptr, 0);
}

TEST_F(ObjectRowsTest, DestroyAllWithAnUnknownConditionDeletesNothing) {
    UINT count = 99;
    NXCONDITION_HDLS* unknown = reinterpret_cast<NXCONDITION_HDLS*>(0xC0DE);
    EXPECT_EQ(NXDestroyAll_COM(transaction_, u"Person", unknown, &count), -3);
    EXPECT_EQ(count, 0u);
    EXPECT_EQ(ObjectCalls(), Texts{});

    const RecordField age{NXFT_INT, {.intValue = 41}, 0};
    NXCONDITION_HDLS* bob = NXMakeNewCondition_COM(u"age", CD_EQUAL, &age, CMPA_VALUE);
    EXPECT_EQ(NXDestroyAll_COM(transaction_, u"Person", bob, &count), 0);
    EXPECT_EQ(count, 1u);
    // The condition was consumed.
    EXPECT_EQ(NXDestroyAll_COM(transaction_, u"Person", bob, &count), -3);
    Commit();
    EXPECT_EQ(Committed(u"SELECT name FROM Person ORDER BY id"), Texts{"Ada"});
}

// An object made after another was released may take its memory: a handle
// that were its address would then reach the new object through the old
// one's handle.  A released handle stays unknown, whatever comes after it.
TEST_F(ObjectRowsTest, AReleasedHandleStaysUnknownWhateverIsMadeAfterIt) {
    std::set<NXOBJHDL_HDLS*> given;
    for (int round = 0; round < 16; ++round) {
        SCOPED_TRACE(round);
        NXOBJHDL_HDLS* ada = NXGetObject_COM(transaction_, 1);
        ASSERT_NE(ada, nullptr);
        EXPECT_TRUE(given.insert(ada).second) << "a handle given twice";
        ASSERT_EQ(NXReleaseObject_COM(ada), 0);
        NXOBJHDL_HDLS* bob = NXGetObject_COM(transaction_, 2);
        ASSERT_NE(bob, nullptr);
        EXPECT_TRUE(given.insert(bob).second) << "a handle given twice";
        EXPECT_EQ(NXGetRecordID_COM(ada), -1);
        EXPECT_EQ(NXReleaseObject_COM(ada), NXRC_INVALID_HANDLE);
        EXPECT_EQ(NXGetRecordID_COM(bob), 2);
        ASSERT_EQ(NXReleaseObject_COM(bob), 0);
    }
}

TEST_F(ObjectRowsTest, GetValuesHoldsOneRecordPerNameGivenAndRefusesAnEmptyName) {
    for (bool wide : {true, false}) {
        SCOPED_TRACE(wide);
        NXUseWideStrings(wide ? 1 : 0);
        NXOBJHDL_HDLS* ada = NXGetObject_COM(transaction_, 1);
        ASSERT_NE(ada, nullptr);
        const char16_t* wideNames[] = {u"name", u"age", u""};
        const char* narrowNames[] = {"name", "age", ""};
        const NXChar* const* names =
            wide ? wideNames : reinterpret_cast<const NXChar* const*>(narrowNames);
        const RecordField* values = nullptr;
        ASSERT_EQ(NXGetValues_COM(ada, names, 2, &values), 0);
        ASSERT_NE(values, nullptr);
        ASSERT_EQ(values[0].type, NXFT_STRING);
        const std::string name =
            wide ? KCString(values[0].value.text).AsUTF8()
                 : std::string(reinterpret_cast<const char*>(values[0].value.text));
        EXPECT_EQ(name, "Ada");
        EXPECT_EQ(values[1].type, NXFT_INT);
        EXPECT_EQ(values[1].value.intValue, 36);
        // A name that names nothing is no field to read: the read is
        // refused rather than answered with fewer values than were asked.
        EXPECT_EQ(NXGetValues_COM(ada, names, 3, &values), -2);
        NXReleaseObject_COM(ada);
    }
    NXUseWideStrings(1);
}

// A read the server refuses gives no value: the caller's record of a single
// read stays as the caller left it, its text included, and the records of a
// read of several names stay empty, whatever the server answered beside
// its refusal.  The store refuses a value its field cannot hold (one
// written before its checks, or edited by hand).
TEST_F(ObjectRowsTest, AReadTheServerRefusesGivesNoValue) {
    struct Case {
        const char* name;
        std::function<void()> refuse;
        LONG code;
    };
    const Case cases[] = {
        {"the store holds a text in a number field",
         [this] { store_->PlantUnchecked(u"Person", u"age", 1, "'old'"); }, standin::kErrorStorage},
        {"the server answers a value beside its refusal",
         [this] {
             Hooks().Script<&IKvsObject::GetValue>([](LPCOLESTR, _VS_FieldValue* value) {
                 value->type = VS_FT_INT;
                 value->value.lVal = 36;
                 return facetest::ServerCode(9999);
             });
             Hooks().Script<&IKvsObject::GetValues>(
                 [](const VS_StringVector* names, VS_FieldValueVector* values) {
                     values->count = names->count;
                     values->data = static_cast<_VS_FieldValue*>(
                         CoTaskMemAlloc(sizeof(_VS_FieldValue) * names->count));
                     for (ULONG i = 0; i < names->count; ++i) {
                         values->data[i] = _VS_FieldValue{};
                         values->data[i].type = VS_FT_INT;
                         values->data[i].value.lVal = 36;
                     }
                     return facetest::ServerCode(9999);
                 });
         },
         9999},
    };
    char mine[] = "mine";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        c.refuse();
        NXUseWideStrings(0);
        NXOBJHDL_HDLS* ada = NXGetObject_COM(transaction_, 1);
        ASSERT_NE(ada, nullptr);
        RecordField read{};
        read.type = NXFT_STRING;
        read.value.text = reinterpret_cast<const NXChar*>(mine);
        EXPECT_EQ(NXGetValue_COM(ada, reinterpret_cast<const NXChar*>("age"), &read), c.code);
        EXPECT_EQ(read.type, NXFT_STRING);
        EXPECT_EQ(read.value.text, reinterpret_cast<const NXChar*>(mine));
        const char* names[] = {"age", "age"};
        const RecordField* values = nullptr;
        EXPECT_EQ(NXGetValues_COM(ada, reinterpret_cast<const NXChar* const*>(names), 2, &values),
                  c.code);
        for (std::size_t i = 0; values != nullptr && i < 2; ++i) {
            EXPECT_EQ(values[i].type, NXFT_NONE) << i;
        }
        NXReleaseObject_COM(ada);
        NXUseWideStrings(1);
    }
}

struct Outcome {
    long answer;
    // The error callback hears that the server's object could not be reached.
    bool told;
};

struct UnreachableCase {
    const char* row;
    std::function<long(NXOBJHDL_HDLS*)> call;
    // On an opened object (its id known, its class not), called from a
    // thread that never entered COM.
    Outcome outsideCom;
    // On a new object, the server answering its creation without one.
    Outcome withoutObject;
};

// An object whose server object the proxy cannot reach answers each row as
// every proxy does, with the failure's code and the error callback told;
// only what it knows already needs no server.
TEST_F(ObjectRowsTest, EveryRowAnswersAnObjectItCannotReachWithoutTouchingIt) {
    static std::vector<INT> heard;
    NXRegisterEventCallback(
        nullptr, [](NXEvent* event, UserWord) { heard.push_back(event->nativeNumber); }, 0);
    RecordField value{};
    value.type = NXFT_INT;
    value.value.intValue = 7;
    RecordFieldEx values[] = {{u"age", NXFT_INT, {}, 0}};
    values[0].value.intValue = 7;
    const NXChar* const names[] = {u"age"};
    const UnreachableCase cases[] = {
        {"NXGetRecordID",
         [](NXOBJHDL_HDLS* o) { return static_cast<long>(NXGetRecordID_COM(o)); },
         {1, false},
         {-1, true}},
        {"NXGetObjectTable names a class",
         [](NXOBJHDL_HDLS* o) { return std::u16string(NXGetObjectTable_COM(o)).empty() ? 0L : 1L; },
         {0, true},
         {1, false}},
        {"NXGetValue",
         [](NXOBJHDL_HDLS* o) {
             RecordField read{};
             return static_cast<long>(NXGetValue_COM(o, u"age", &read));
         },
         {-2, true},
         {-2, true}},
        {"NXSetValue",
         [&](NXOBJHDL_HDLS* o) { return static_cast<long>(NXSetValue_COM(o, u"age", &value)); },
         {-2, true},
         {-2, true}},
        {"NXGetValues",
         [&](NXOBJHDL_HDLS* o) {
             const RecordField* read = nullptr;
             return static_cast<long>(NXGetValues_COM(o, names, 1, &read));
         },
         {-2, true},
         {-2, true}},
        {"NXSetValues",
         [&](NXOBJHDL_HDLS* o) { return static_cast<long>(NXSetValues_COM(o, values, 1)); },
         {-2, true},
         {-2, true}},
        {"NXDestroyObject",
         [](NXOBJHDL_HDLS* o) { return static_cast<long>(NXDestroyObject_COM(o)); },
         {-2, true},
         {-2, true}},
    };
    const auto run = [&](NXOBJHDL_HDLS* object, Outcome UnreachableCase::*outcome) {
        for (const UnreachableCase& c : cases) {
            SCOPED_TRACE(c.row);
            heard.clear();
            EXPECT_EQ(c.call(object), (c.*outcome).answer);
            EXPECT_EQ(heard, (c.*outcome).told ? std::vector<INT>{CO_E_OBJNOTCONNECTED}
                                               : std::vector<INT>{});
        }
    };

    NXOBJHDL_HDLS* ada = NXGetObject_COM(transaction_, 1);
    ASSERT_NE(ada, nullptr);
    {
        SCOPED_TRACE("from a thread outside COM");
        std::thread([&] { run(ada, &UnreachableCase::outsideCom); }).join();
    }

    const auto noObject = [](IKvsObject** object) {
        *object = nullptr;
        return S_OK;
    };
    Hooks().Script<&IKvsTransaction::CreateObject>(
        [noObject](LPCOLESTR, const VS_StringVector*, const VS_FieldValueVector*, LONG,
                   IKvsObject** object) { return noObject(object); });
    Hooks().Script<&IKvsTransaction::OpenObject>(
        [noObject](LONG, IKvsObject** object) { return noObject(object); });
    Hooks().Script<&IKvsTransaction::FindObject>([noObject](LPCOLESTR, LPCOLESTR,
                                                            IKvsObject** object, OLECHAR**,
                                                            LONG*) { return noObject(object); });
    NXOBJHDL_HDLS* fresh = NXGetNewObject_COM(transaction_, u"Person");
    ASSERT_NE(fresh, nullptr);
    {
        SCOPED_TRACE("answered without an object");
        run(fresh, &UnreachableCase::withoutObject);
    }
    // Neither an open nor a find that came back without an object gives one.
    EXPECT_EQ(NXGetObject_COM(transaction_, 2), nullptr);
    EXPECT_EQ(NXFindObject_COM(transaction_, u"Person",
                               NXMakeNewConditionFromString_COM(u"name = \"Bob\"")),
              nullptr);
    NXRegisterEventCallback(nullptr, nullptr, 0);
}

// Without an error callback the server's refusal of a find is thrown as
// its error event; the find took the condition over all the same.
TEST_F(ObjectRowsTest, AFindWhoseFailureIsThrownStillReleasesTheCondition) {
    Shared::Instance().RegisterGlobalEventCallBack(nullptr, 0);
    NXCONDITION_HDLS* condition = NXMakeNewConditionFromString_COM(u"name = \"Ada\"");
    ASSERT_NE(condition, nullptr);
    Hooks().Inject<&IKvsTransaction::FindObject>(RPC_E_SERVERFAULT, 1);
    EXPECT_THROW(NXFindObject_COM(transaction_, u"Person", condition), NXEvent);
    EXPECT_FALSE(Shared::Instance().Find(ComHandleKind::Condition, condition));
}

// The library's unload lets every transaction go without ending it: the
// objects still open in one must not keep it, and themselves, alive.
TEST_F(ObjectRowsTest, ATransactionTheRegistryLetsGoTakesItsOpenObjectsWithIt) {
    NXOBJHDL_HDLS* ada = NXGetObject_COM(transaction_, 1);
    ASSERT_NE(ada, nullptr);
    Shared::Instance().Clear({ComHandleKind::Transaction});
    EXPECT_EQ(NXReleaseObject_COM(ada), -3);
}

}  // namespace
