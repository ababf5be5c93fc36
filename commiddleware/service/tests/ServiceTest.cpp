// Service instances on the COM road against the face: what a start sends,
// what the queries answer when the server says yes, no or fails, what a
// killed instance answers, and the texts each thread keeps.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <climits>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "FaceTesting.h"
#include "FaceValues.h"
#include "NXApi.h"
#include "ServerTesting.h"
#include "StandinErrors.h"
#include "condition/APICondition.h"
#include "registry/Shared.h"
#include "service/APIService_COM.h"

namespace servertest {
namespace {

using standin::dcom::TaskText;
using CallTexts = std::vector<std::string>;

// What the face received of one argument.
struct Sent {
    bool isArray;
    VS_FieldType type;
    LONG word;            // a scalar's 32-bit value
    ULONG count;          // an array's values, a blob's bytes
    std::u16string text;  // a string scalar or an array's first string

    friend bool operator==(const Sent&, const Sent&) = default;
};

// Lets a failed comparison print both sides readably; the UTF-16 text is turned into UTF-8 for the
// stream.
std::ostream& operator<<(std::ostream& out, const Sent& r) {
    return out << (r.isArray ? "array " : "scalar ") << r.type << " " << r.word << " #" << r.count
               << " '" << KCString(r.text).AsUTF8() << "'";
}

// Copies what a scripted start receives into plain values. The copy is needed because the texts
// live in the call's pool and need not outlast the call, while the tests compare after it has
// returned.
std::vector<Sent> Read(const VS_SvcArgValueVector& arguments) {
    std::vector<Sent> read;
    for (ULONG i = 0; i < arguments.count; ++i) {
        const VS_SvcArgValue& item = arguments.data[i];
        if (item.isArray != 0) {
            const VS_FieldValueArray& array = item.value.array;
            std::u16string first;
            // An empty array has no first element to read, and elements of other types hold no
            // string.
            if (array.count > 0 && array.type == VS_FT_STRING) {
                first = array.values[0].value.strVal;
            }
            read.push_back({true, array.type, 0, array.count, first});
            continue;
        }
        const _VS_FieldValue& value = item.value.scalar;
        Sent one{false, value.type, 0, 0, {}};
        if (value.type == VS_FT_STRING) {
            one.text = value.value.strVal;
        } else if (value.type == VS_FT_BLOB) {
            one.count = value.value.octets.count;
        } else {
            // Types other than text and blob are read as their 32-bit word, so the mark shows -2
            // and a null shows 0.
            one.word = value.value.lVal;
        }
        read.push_back(one);
    }
    return read;
}

// The value initialization leaves isArray at 0, which is what makes this a scalar.
SvcArgVal Scalar(NXFieldType type, INT word) {
    SvcArgVal value{};
    value.scalar.type = type;
    value.scalar.value.intValue = word;
    return value;
}

// Neither the pointer nor the count is checked, so that tests can build malformed arrays, such as
// null values with a count of 2 or a count of -1.
SvcArgVal Texts(const FieldValue* values, INT count) {
    SvcArgVal value{};
    value.isArray = 1;
    value.arrayType = NXFT_STRING;
    value.arrayValues = values;
    value.arrayCount = count;
    return value;
}

// Each test gets a server with the test schema and its services, a logged-in session and that
// session's root transaction. Instances are created through Make and then driven through the
// public entry points; the face's hooks replace single server answers, and its journal tells which
// calls reached the server.
class ServiceTest : public ServerTest {
  protected:
    ServiceTest() : ServerTest(std::string(facetest::kSchema) + facetest::kServices) {}

    void SetUp() override {
        CatchEvents();
        session_ = LogIn(&root_);
        ASSERT_TRUE(root_);
    }

    ~ServiceTest() override {
        // The text mode holds for the whole process, so a test that went narrow must not leave it
        // so for the next one. The registered service handles are cleared for the same reason.
        NXUseWideStrings(1);
        Shared::Instance().Clear({ComHandleKind::Service});
    }

    // The server side is always root_; the handle given here only says which transaction the
    // instance is registered under. That is why made-up handles serve.
    NXSERVICE_HDLS* Make(const char16_t* name, NXTRNHDL_HDLS* transaction = kTransaction) {
        NXSERVICE_HDLS* made = nullptr;
        EXPECT_EQ(APIService_COM::Create(transaction, root_.Get(), KCString(name), &made), 0);
        EXPECT_NE(made, nullptr);
        return made;
    }

    // A bare value and not the address of an object: it must not be dereferenced, only compared.
    static inline NXTRNHDL_HDLS* const kTransaction = reinterpret_cast<NXTRNHDL_HDLS*>(0x40);

    com::Ptr<IKvsSession> session_;
    com::Ptr<IKvsTransaction> root_;
};

// Runs a table of argument lists through the entry point and compares the answer, the number of
// server calls and what arrived. A negative count sends as many arguments as its magnitude, with
// one extra record in front: -2 gives three records from two arguments.
TEST_F(ServiceTest, AStartSendsTheGivenArgumentsAfterTheMarkOfANegatedCount) {
    const FieldValue names[] = {{.text = u"a"}, {.text = u"b"}};
    const char blobBytes[] = "12345";
    SvcArgVal blob{};
    blob.scalar.type = NXFT_BLOB;
    blob.scalar.value.blob = blobBytes;
    // The length is set to 5 on purpose: the case below expects 0 bytes to arrive all the same.
    blob.scalar.length = 5;
    const SvcArgVal both[] = {Scalar(NXFT_INT, 3), Texts(names, 2)};
    const SvcArgVal withoutValues[] = {Scalar(NXFT_INT, 3), Texts(nullptr, 2)};
    const SvcArgVal negativeArray[] = {Texts(names, -1)};
    // Values that cannot be sent: a type without a value of its own, a
    // condition no one registered, a null condition, such elements.
    const SvcArgVal link[] = {Scalar(NXFT_INT, 3), Scalar(NXFT_LINK, 7)};
    const SvcArgVal unknownType[] = {Scalar(static_cast<NXFieldType>(99), 7)};
    const SvcArgVal unregistered[] = {Scalar(NXFT_CONDITION, 7)};
    const SvcArgVal nullCondition[] = {Scalar(NXFT_CONDITION, 0)};
    SvcArgVal noneElements = Texts(names, 2);
    noneElements.arrayType = NXFT_NONE;
    // The mark is the same record for every negative count: its value is -2 even when the count is
    // -1.
    const Sent mark{false, VS_FT_RECORD_ID, -2, 0, {}};
    const Sent three{false, VS_FT_INT, 3, 0, {}};
    const Sent array{true, VS_FT_STRING, 0, 2, u"a"};
    struct Case {
        const char* what;
        const SvcArgVal* arguments;
        UINT count;
        int result;
        bool sent;
        std::vector<Sent> received;
    };
    // The results fall into two groups: -2 for a count or an array whose shape is wrong, -6 for a
    // well-formed argument whose value cannot be sent. In neither group may a call reach the
    // server. INT_MIN belongs to the first, since its magnitude, 2147483648, does not fit an INT.
    const Case cases[] = {
        {"two arguments", both, 2, 0, true, {three, array}},
        {"a count of -2: a record id -2 in front",
         both,
         static_cast<UINT>(-2),
         0,
         true,
         {mark, three, array}},
        {"a count of -1", both, static_cast<UINT>(-1), 0, true, {mark, three}},
        {"none", nullptr, 0, 0, true, {}},
        {"a blob goes without its bytes", &blob, 1, 0, true, {{false, VS_FT_BLOB, 0, 0, {}}}},
        {"INT_MIN has no magnitude", both, static_cast<UINT>(INT_MIN), -2, false, {}},
        {"a count without an array", nullptr, 2, -2, false, {}},
        {"a negative count without an array", nullptr, static_cast<UINT>(-2), -2, false, {}},
        {"an array argument without its values", withoutValues, 2, -2, false, {}},
        {"an array argument with a negative count", negativeArray, 1, -2, false, {}},
        {"a link value", link, 2, -6, false, {}},
        {"a type this client does not know", unknownType, 1, -6, false, {}},
        {"a condition no one registered", unregistered, 1, -6, false, {}},
        {"a null condition", nullCondition, 1, -6, false, {}},
        {"an array of a type without values", &noneElements, 1, -6, false, {}},
        {"a count of -2 in front of a link value", link, static_cast<UINT>(-2), -6, false, {}},
    };
    // A new instance for each case keeps the outcome of one start from colouring the next.
    for (const Case& c : cases) {
        NXSERVICE_HDLS* service = Make(u"Count");
        std::vector<Sent> received;
        bool nullVector = false;
        face_.Hooks().Script<&IKvsService::Start>([&](const VS_SvcArgValueVector* arguments) {
            // An empty argument list must still arrive as a vector with a count of 0, not as a
            // null pointer, so the pointer is noted apart from the contents.
            nullVector = arguments == nullptr;
            if (arguments != nullptr) {
                received = Read(*arguments);
            }
            return S_OK;
        });
        // Cleared after the instance is made, so that the count below covers this start alone.
        // When no call is made the script does not run, and received stays empty as the refused
        // cases expect.
        face_.Hooks().ClearJournal();
        EXPECT_EQ(NXStartService(service, c.arguments, c.count), c.result) << c.what;
        EXPECT_EQ(Calls("IKvsService.Start"), c.sent ? 1 : 0) << c.what;
        EXPECT_FALSE(nullVector) << c.what;
        EXPECT_EQ(received, c.received) << c.what;
    }
}

// Sends the same text once as a scalar and once as an array element, because the two are decoded
// on different paths: one value for the scalar, a decoded copy of all elements for the array.
TEST_F(ServiceTest, NarrowTextsAreSentDecoded) {
    NXUseWideStrings(0);
    // UTF-8 for three characters in five bytes: each accented letter takes two. Sent undecoded,
    // the bytes would not compare equal to the three UTF-16 units expected below.
    const char* text = "\xC3\xA9t\xC3\xA9";
    // The field keeps its wide pointer type in narrow mode too, so the caller has to cast its
    // bytes.
    const FieldValue names[] = {{.text = reinterpret_cast<const NXChar*>(text)}};
    SvcArgVal scalar{};
    scalar.scalar.type = NXFT_STRING;
    scalar.scalar.value.text = reinterpret_cast<const NXChar*>(text);
    const SvcArgVal arguments[] = {scalar, Texts(names, 1)};
    std::vector<Sent> received;
    face_.Hooks().Script<&IKvsService::Start>([&](const VS_SvcArgValueVector* sent) {
        received = Read(*sent);
        return S_OK;
    });
    EXPECT_EQ(NXStartService(Make(u"Count"), arguments, 2), 0);
    const std::vector<Sent> expected = {{false, VS_FT_STRING, 0, 0, u"\u00e9t\u00e9"},
                                        {true, VS_FT_STRING, 0, 1, u"\u00e9t\u00e9"}};
    EXPECT_EQ(received, expected);
}

// A condition given twice, as two arguments or two elements, is sent twice
// and released once, after the start.
TEST_F(ServiceTest, ANullIsTheServersNullAndAConditionItsTextWhichTheStartReleases) {
    SvcArgVal condition{};
    condition.scalar.type = NXFT_CONDITION;
    condition.scalar.value.condition = NXMakeNewConditionFromString(u"code = \"NORTH\"");
    ASSERT_NE(condition.scalar.value.condition, nullptr);
    // A second condition, used only inside the array, so that the release of elements is seen
    // apart from that of scalars.
    NXCONDITION_HDLS* element = NXMakeNewConditionFromString(u"code = \"A\"");
    const FieldValue elements[] = {{.condition = element}, {.condition = element}};
    SvcArgVal conditions{};
    conditions.isArray = 1;
    conditions.arrayType = NXFT_CONDITION;
    conditions.arrayValues = elements;
    conditions.arrayCount = 2;
    // The scalar condition stands at positions 1 and 3. Were it released as soon as it had been
    // converted the first time, the second conversion would no longer find it.
    const SvcArgVal arguments[] = {Scalar(NXFT_NULL, 7), condition, conditions, condition};
    std::vector<Sent> received;
    std::vector<std::u16string> elementTexts;
    bool heldDuringTheCall = false;
    face_.Hooks().Script<&IKvsService::Start>([&](const VS_SvcArgValueVector* sent) {
        received = Read(*sent);
        // Position 2 is the array of conditions. Read keeps just the first string of an array and
        // expects string elements to be typed so, therefore every element is looked at here.
        const VS_FieldValueArray& array = sent->data[2].value.array;
        for (ULONG i = 0; i < array.count; ++i) {
            elementTexts.push_back(array.values[i].type == VS_FT_STRING
                                       ? std::u16string(array.values[i].value.strVal)
                                       : u"(not a text)");
        }
        // Looked up from within the server call: the handles must still be registered at this
        // point and be gone after the start, which the last two checks confirm.
        heldDuringTheCall = APICondition::GetAPIObject(condition.scalar.value.condition) &&
                            APICondition::GetAPIObject(element);
        return S_OK;
    });
    EXPECT_EQ(NXStartService(Make(u"Count"), arguments, 4), 0);
    ASSERT_EQ(received.size(), 4u);
    // The 7 the caller left in the value does not travel: a null arrives with a word of 0.
    EXPECT_EQ(received[0], (Sent{false, VS_FT_NULL, 0, 0, {}}));
    EXPECT_EQ(received[1], (Sent{false, VS_FT_STRING, 0, 0, u"@@4@code@3@1@5@NORTH@0@"}));
    EXPECT_EQ(received[3], received[1]);
    EXPECT_EQ(elementTexts,
              (std::vector<std::u16string>{u"@@4@code@3@1@1@A@0@", u"@@4@code@3@1@1@A@0@"}));
    EXPECT_TRUE(heldDuringTheCall);
    EXPECT_EQ(APICondition::GetAPIObject(condition.scalar.value.condition), nullptr);
    EXPECT_EQ(APICondition::GetAPIObject(element), nullptr);
}

// Follows one instance through a whole run against the store, with no scripted answers: its
// description, its start, then the status, texts and return value.
TEST_F(ServiceTest, ABlockingRunAgainstTheStoreEndsWithinItsStart) {
    NXSERVICE_HDLS* service = Make(u"Count");
    EXPECT_EQ(NXIsServiceBlockingMode(service), 1);
    EXPECT_EQ(NXIsServiceHasReturns(service), 1);
    EXPECT_EQ(NXGetServiceReturnType(service), NXFT_INT);
    EXPECT_EQ(NXGetServiceStatus(service), NXSS_PREPARED);
    const SvcArgVal from = Scalar(NXFT_INT, 3);
    // One argument with a count of -1: the server receives the mark and then the 3.
    ASSERT_EQ(NXStartService(service, &from, static_cast<UINT>(-1)), 0);
    // Read straight after the start with no polling, which holds because a blocking run is over
    // when its start returns.
    EXPECT_EQ(NXGetServiceStatus(service), NXSS_FINISHED);
    // The run stays at the progress it last told: a finished status does not raise the 50 to 100.
    EXPECT_EQ(NXGetCompletionPercentage(service), 50);
    EXPECT_EQ(std::u16string(NXGetLastCompletionText(service)), u"half");
    NXSvcLockStatus lock{};
    EXPECT_EQ(std::u16string(NXGetLockStatusInfo(service, &lock)), u"waiting");
    EXPECT_EQ(lock, 2);
    const SvcArgVal* value = NXGetServiceReturnValue(service);
    ASSERT_NE(value, nullptr);
    EXPECT_EQ(value->isArray, 0);
    EXPECT_EQ(value->scalar.type, NXFT_INT);
    EXPECT_EQ(value->scalar.value.intValue, 7);

    NXSERVICE_HDLS* broken = Make(u"Broken");
    // The service's own error code comes back as the result of the start.
    EXPECT_EQ(NXStartService(broken, nullptr, 0), 4711);
    EXPECT_EQ(NXGetServiceStatus(broken), NXSS_FAILED);
    // The first instance keeps the news of its own run.
    EXPECT_EQ(NXGetServiceStatus(service), NXSS_FINISHED);

    // Begins as a non-null value, so that the null below proves that Create cleared it. Create is
    // called directly, so the code is the one it answers before the entry point maps an unknown
    // name.
    NXSERVICE_HDLS* unknown = reinterpret_cast<NXSERVICE_HDLS*>(1);
    EXPECT_EQ(APIService_COM::Create(kTransaction, root_.Get(), KCString(u"Nowhere"), &unknown),
              standin::kErrorUnknownName);
    EXPECT_EQ(unknown, nullptr);
}

// Crosses the four yes-or-no entry points with each server answer in the shared table, so that a
// failure code is not mistaken for a yes.
TEST_F(ServiceTest, TheYesOrNoQueriesAreTrueOnlyWhenTheServerSaysSo) {
    NXSERVICE_HDLS* service = Make(u"Count");
    using Row = int (*)(NXSERVICE_HDLS*);
    // The method to script is a template argument and cannot be stored as plain data, so each row
    // carries a small function that injects the answer for its own method.
    struct Query {
        const char* what;
        Row row;
        void (*inject)(standin::dcom::FaceHooks&, HRESULT);
    };
    const Query queries[] = {
        {"blocking", &NXIsServiceBlockingMode,
         [](standin::dcom::FaceHooks& h, HRESULT r) { h.Inject<&IKvsService::IsBlocking>(r); }},
        {"returns", &NXIsServiceHasReturns,
         [](standin::dcom::FaceHooks& h, HRESULT r) { h.Inject<&IKvsService::HasReturnValue>(r); }},
        {"private", &NXIsServicePrivate,
         [](standin::dcom::FaceHooks& h, HRESULT r) { h.Inject<&IKvsService::IsPrivate>(r); }},
        {"executable", &NXCanExecuteService,
         [](standin::dcom::FaceHooks& h, HRESULT r) { h.Inject<&IKvsService::IsExecutable>(r); }},
    };
    for (const Query& q : queries) {
        for (const YesOrNo& a : kYesOrNoAnswers) {
            q.inject(face_.Hooks(), a.server);
            EXPECT_EQ(q.row(service), a.answer) << q.what << " " << a.server;
        }
    }
    // A null handle names no instance and answers no.
    EXPECT_EQ(NXIsServiceBlockingMode(nullptr), 0);
}

// After a kill the instance stays registered but holds no server interface. Each query must then
// give its default, and the journal must stay empty through all of them.
TEST_F(ServiceTest, AKilledInstanceAnswersItsDefaultsWithoutAsking) {
    NXSERVICE_HDLS* service = Make(u"Slow");
    ASSERT_EQ(NXStartService(service, nullptr, 0), 0);
    ASSERT_EQ(NXKillService(service), 0);
    // The start and the kill did call the server; clearing here leaves room for nothing but calls
    // made afterwards.
    face_.Hooks().ClearJournal();

    // Set to 99 to tell an untouched count from one that was written: a killed instance returns
    // null and leaves the count alone.
    UINT count = 99;
    EXPECT_EQ(NXGetServiceArgsDesc(service, &count), nullptr);
    EXPECT_EQ(count, 99u);
    EXPECT_EQ(NXStartService(service, nullptr, 0), -3);
    EXPECT_EQ(NXGetServiceStatus(service), NXSS_PREPARED);
    EXPECT_EQ(NXGetCompletionPercentage(service), 0);
    EXPECT_EQ(NXIsServiceBlockingMode(service), 0);
    EXPECT_EQ(NXIsServiceHasReturns(service), 0);
    EXPECT_EQ(NXGetServiceReturnType(service), NXFT_NONE);
    EXPECT_EQ(NXGetServiceReturnValue(service), nullptr);
    // Starts at 5 because the status, unlike the argument count, is written: it must come back as
    // 0.
    NXSvcLockStatus lock = static_cast<NXSvcLockStatus>(5);
    EXPECT_NE(NXGetLockStatusInfo(service, &lock), nullptr);
    EXPECT_EQ(lock, 0);
    // Killing again succeeds, since there is nothing left to stop. After the release below the
    // handle itself is unknown, and the same call answers -3.
    EXPECT_EQ(NXKillService(service), 0);
    EXPECT_EQ(facetest::CallsMade(face_.Hooks()), CallTexts{});

    EXPECT_EQ(NXReleaseService(service), 0);
    EXPECT_EQ(NXKillService(service), -3);
}

// The entry point answers 0 however the server's kill ends. What differs is the event: a plain
// refusal such as E_FAIL raises none, while the two codes for a server fault and a lost connection
// raise one each.
TEST_F(ServiceTest, AKillTellsALostServerAndLetsGoOfTheInstanceAllTheSame) {
    const struct {
        HRESULT server;
        bool told;
    } cases[] = {{E_FAIL, false}, {RPC_E_SERVERFAULT, true}, {RPC_E_DISCONNECTED, true}};
    for (const auto& c : cases) {
        NXSERVICE_HDLS* service = Make(u"Slow");
        ASSERT_EQ(NXStartService(service, nullptr, 0), 0) << c.server;
        // The failure is limited to one call, the kill under test.
        face_.Hooks().Inject<&IKvsService::Kill>(c.server, 1);
        // Drops events from the steps before, so that the size checked below counts those of the
        // kill alone.
        Received().clear();
        EXPECT_EQ(NXKillService(service), 0) << c.server;
        ASSERT_EQ(Received().size(), c.told ? 1u : 0u) << c.server;
        if (c.told) {
            EXPECT_EQ(Received()[0].number, c.server);
        }
        face_.Hooks().ClearJournal();
        // The prepared status with an empty journal shows that the interface was let go even
        // though the server had failed the kill; an instance still holding it would have asked.
        EXPECT_EQ(NXGetServiceStatus(service), NXSS_PREPARED) << c.server;
        EXPECT_EQ(facetest::CallsMade(face_.Hooks()), CallTexts{}) << c.server;
        face_.Hooks().Clear<&IKvsService::Kill>();
        EXPECT_EQ(NXReleaseService(service), 0);
    }
}

// The first call reads the descriptions and the second answers from the instance, so two rounds
// make one server call.
TEST_F(ServiceTest, ArgumentDescriptionsAreReadOnce) {
    NXSERVICE_HDLS* service = Make(u"Count");
    face_.Hooks().ClearJournal();
    for (int round = 0; round < 2; ++round) {
        UINT count = 0;
        const SvcArgInfo* infos = NXGetServiceArgsDesc(service, &count);
        ASSERT_EQ(count, 2u);
        EXPECT_EQ(std::u16string(infos[0].name), u"from");
        EXPECT_EQ(infos[0].type, NXFT_INT);
        EXPECT_EQ(infos[0].mandatory, 1);
        EXPECT_EQ(infos[0].isArray, 0);
        EXPECT_EQ(std::u16string(infos[1].name), u"names");
        EXPECT_EQ(infos[1].type, NXFT_STRING);
        EXPECT_EQ(infos[1].isArray, 1);
    }
    EXPECT_EQ(Calls("IKvsService.GetArgumentInfos"), 1);

    // An unknown handle returns null and does not write the count, so the 7 stays.
    UINT untouched = 7;
    EXPECT_EQ(NXGetServiceArgsDesc(reinterpret_cast<NXSERVICE_HDLS*>(3), &untouched), nullptr);
    EXPECT_EQ(untouched, 7u);
}

// A read that failed, whether the server refused it or could not be reached,
// says nothing of the arguments: the next call asks again.
TEST_F(ServiceTest, ADescriptionReadThatFailedIsAskedAgain) {
    for (const HRESULT failure : {E_FAIL, RPC_E_SERVERFAULT, RPC_E_DISCONNECTED}) {
        NXSERVICE_HDLS* service = Make(u"Count");
        // Fails a single read; the reads after it reach the server's real answer.
        face_.Hooks().Inject<&IKvsService::GetArgumentInfos>(failure, 1);
        face_.Hooks().ClearJournal();
        UINT count = 99;
        EXPECT_EQ(NXGetServiceArgsDesc(service, &count), nullptr) << failure;
        // A failed read sets the count to 0, whereas a killed instance leaves it as it was.
        EXPECT_EQ(count, 0u) << failure;
        for (int round = 0; round < 2; ++round) {
            const SvcArgInfo* infos = NXGetServiceArgsDesc(service, &count);
            ASSERT_EQ(count, 2u) << failure;
            EXPECT_EQ(std::u16string(infos[1].name), u"names") << failure;
        }
        // Two calls for three requests: the failed read, then the first round, which asks again.
        // The second round is answered from what that one kept.
        EXPECT_EQ(Calls("IKvsService.GetArgumentInfos"), 2) << failure;
    }
}

// The return type and value answer "none" on any failure; one that says the
// server cannot be reached is told as every other call's is, so that "none"
// is not taken for the service's answer.
TEST_F(ServiceTest, TheReturnTypeAndValueTellALostServerButNotARefusal) {
    NXSERVICE_HDLS* service = Make(u"Count");
    const SvcArgVal from = Scalar(NXFT_INT, 3);
    // The run has to finish first, so that there is a real return value of 7 to find once the
    // failures are used up.
    ASSERT_EQ(NXStartService(service, &from, static_cast<UINT>(-1)), 0);
    const struct {
        HRESULT server;
        bool told;
    } cases[] = {{E_FAIL, false}, {RPC_E_SERVERFAULT, true}, {RPC_E_DISCONNECTED, true}};
    for (const auto& c : cases) {
        face_.Hooks().Inject<&IKvsService::GetReturnType>(c.server, 1);
        face_.Hooks().Inject<&IKvsService::GetReturnValue>(c.server, 1);
        Received().clear();
        EXPECT_EQ(NXGetServiceReturnType(service), NXFT_NONE) << c.server;
        const SvcArgVal* value = NXGetServiceReturnValue(service);
        // A failed read still hands out a record, of type none; a null pointer is the answer of a
        // killed instance.
        ASSERT_NE(value, nullptr) << c.server;
        EXPECT_EQ(value->scalar.type, NXFT_NONE) << c.server;
        // Two events because the type and the value are separate server calls, each of which
        // failed once.
        ASSERT_EQ(Received().size(), c.told ? 2u : 0u) << c.server;
        for (const ReceivedEvent& event : Received()) {
            EXPECT_EQ(event.number, c.server);
        }
    }
    // Each injected failure is used up by now, so the type and the value are the server's own and
    // no further event may come.
    Received().clear();
    EXPECT_EQ(NXGetServiceReturnType(service), NXFT_INT);
    EXPECT_EQ(NXGetServiceReturnValue(service)->scalar.value.intValue, 7);
    EXPECT_TRUE(Received().empty());
}

// Scripts description replies that are odd in form. A null name and an empty one both reach the
// caller as null, and a count that has no data behind it counts as no arguments.
TEST_F(ServiceTest, ServerRepliesWithoutNamesOrBeyondTheirDataAreReadSafely) {
    struct Case {
        const char* what;
        HRESULT result;
        ULONG count;
        bool withData;
        std::vector<const char16_t*> names;  // as the client answers them
    };
    const Case cases[] = {
        {"null and empty names", S_OK, 2, true, {nullptr, nullptr}},
        {"a count without data", S_OK, 3, false, {}},
        {"a failed read", E_FAIL, 0, false, {}},
    };
    for (const Case& c : cases) {
        NXSERVICE_HDLS* service = Make(u"Count");
        face_.Hooks().Script<&IKvsService::GetArgumentInfos>([&](VS_SvcArgInfoVector* out) {
            out->count = c.count;
            out->data = nullptr;
            if (c.withData) {
                // By COM's rules the receiver frees what an out parameter hands it, so the array
                // and the text are made with the task helpers and do not point at locals.
                out->data = standin::dcom::TaskArray<VS_SvcArgInfo>(c.count);
                out->data[0] = {nullptr, VS_FT_INT, 1, 0};
                out->data[1] = {TaskText(KCString(u"")), VS_FT_STRING, 0, 1};
            }
            return c.result;
        });
        UINT count = 99;
        const SvcArgInfo* infos = NXGetServiceArgsDesc(service, &count);
        // For the reply that claims 3 descriptions but brings no data this expects 0. The count
        // starts at 99, so a value left unwritten would fail too.
        ASSERT_EQ(count, c.names.size()) << c.what;
        for (std::size_t i = 0; i < c.names.size(); ++i) {
            EXPECT_EQ(infos[i].name, c.names[i]) << c.what;
        }
        if (c.names.empty()) {
            EXPECT_EQ(infos, nullptr) << c.what;
        }
    }
}

TEST_F(ServiceTest, ALockStatusOutsideTheKnownOnesAnswersZero) {
    NXSERVICE_HDLS* service = Make(u"Count");
    const struct {
        LONG server;
        int answer;
    } cases[] = {{0, 0}, {1, 1}, {3, 3}, {4, 0}, {-1, 0}, {INT_MAX, 0}, {INT_MIN, 0}};
    // The values 0, 1 and 3 pass through unchanged, while 4, -1 and both ends of the range turn
    // into 0. The text is handed on in each case.
    for (const auto& c : cases) {
        face_.Hooks().Script<&IKvsService::GetLockStatus>([&](OLECHAR** text, LONG* status) {
            *text = TaskText(KCString(u"lock"));
            *status = c.server;
            return S_OK;
        });
        // The preset of -7 is neither a server value nor an expected answer, so a status that was
        // not written shows up.
        NXSvcLockStatus lock = static_cast<NXSvcLockStatus>(-7);
        EXPECT_EQ(std::u16string(NXGetLockStatusInfo(service, &lock)), u"lock");
        EXPECT_EQ(lock, c.answer) << c.server;
    }

    // With an unknown handle the answer depends on the status pointer: with one, the text is empty
    // and the status 0; without one, the text is null.
    NXSERVICE_HDLS* unknown = reinterpret_cast<NXSERVICE_HDLS*>(3);
    NXSvcLockStatus lock = static_cast<NXSvcLockStatus>(-7);
    const NXChar* text = NXGetLockStatusInfo(unknown, &lock);
    ASSERT_NE(text, nullptr);
    EXPECT_EQ(std::u16string(text), u"");
    EXPECT_EQ(lock, 0);
    EXPECT_EQ(NXGetLockStatusInfo(unknown, nullptr), nullptr);
}

// A server that tells no text leaves the text the calling thread had, never
// another thread's.
TEST_F(ServiceTest, TheKeptTextsBelongToTheCallingThread) {
    NXSERVICE_HDLS* service = Make(u"Count");
    // Both scripts read this by reference, so changing it changes the server's next text; null
    // makes the server tell none.
    const char16_t* next = u"mine";
    face_.Hooks().Script<&IKvsService::GetProgress>([&](OLECHAR** text, SHORT* percent) {
        *text = next != nullptr ? TaskText(KCString(next)) : nullptr;
        *percent = 1;
        return S_OK;
    });
    face_.Hooks().Script<&IKvsService::GetLockStatus>([&](OLECHAR** text, LONG* status) {
        *text = next != nullptr ? TaskText(KCString(next)) : nullptr;
        *status = 1;
        return S_OK;
    });
    EXPECT_EQ(std::u16string(NXGetLastCompletionText(service)), u"mine");
    EXPECT_EQ(std::u16string(NXGetLockStatusInfo(service, nullptr)), u"mine");
    std::thread other([&] {
        // COM has to be initialized on each thread that uses it, and uninitialized by the same
        // thread.
        CoInitialize(nullptr);
        next = u"theirs";
        NXGetLastCompletionText(service);
        NXGetLockStatusInfo(service, nullptr);
        CoUninitialize();
    });
    // Joined before next is changed again, so the two threads do not touch it at the same time.
    // The other thread has by then replaced its own kept texts with its own.
    other.join();
    next = nullptr;
    // The server now tells no text, so each call falls back to what this thread kept. A text
    // shared by all threads would read "theirs" here.
    EXPECT_EQ(std::u16string(NXGetLastCompletionText(service)), u"mine");
    EXPECT_EQ(std::u16string(NXGetLockStatusInfo(service, nullptr)), u"mine");
}

// Polls a run that goes on after its start has returned and compares the number of polls with the
// server calls made.
TEST_F(ServiceTest, PollingARunThatDoesNotBlockCostsOneCallAPoll) {
    NXSERVICE_HDLS* service = Make(u"Slow");
    EXPECT_EQ(NXIsServiceBlockingMode(service), 0);
    ASSERT_EQ(NXStartService(service, nullptr, 0), 0);
    face_.Hooks().ClearJournal();
    // The run's thread may be slow to start on a loaded machine: the polls
    // go on until it tells that it runs, however many that takes, and give
    // it the processor between them.  The limit only ends a run that never
    // would.
    const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    int polls = 0;
    NXSvcStatus status = NXSS_PREPARED;
    while (status != NXSS_RUNNING && std::chrono::steady_clock::now() < limit) {
        status = NXGetServiceStatus(service);
        ++polls;
        std::this_thread::yield();
    }
    EXPECT_EQ(status, NXSS_RUNNING);
    // As many status calls as polls, and below as many calls in all, so a poll brings no hidden
    // second call with it.
    EXPECT_EQ(Calls("IKvsService.GetStatus"), polls);
    EXPECT_EQ(facetest::CallsMade(face_.Hooks()).size(), static_cast<std::size_t>(polls));
    // The run is still going at this point; the kill ends it before the fixture goes away.
    EXPECT_EQ(NXKillService(service), 0);
}

// Makes three instances on the same server transaction but under two handles, then frees by one
// handle. Only the handle decides which instances go.
TEST_F(ServiceTest, ATransactionsReleaseFreesItsServicesOnly) {
    NXTRNHDL_HDLS* other = reinterpret_cast<NXTRNHDL_HDLS*>(0x80);
    NXSERVICE_HDLS* mine[] = {Make(u"Count"), Make(u"Slow")};
    NXSERVICE_HDLS* theirs = Make(u"Count", other);
    // The number marks the surviving instance: reading 42 back later shows that it is still
    // registered with its data.
    NXServiceSetUserData(theirs, 42);
    APIService::FreeServicesOf(kTransaction);
    for (NXSERVICE_HDLS* service : mine) {
        // Already freed with their transaction, so a release of their handles finds nothing and
        // answers -3.
        EXPECT_EQ(NXReleaseService(service), -3);
    }
    EXPECT_EQ(NXServiceGetUserData(theirs), 42u);
    EXPECT_EQ(NXReleaseService(theirs), 0);
}

}  // namespace
}  // namespace servertest
