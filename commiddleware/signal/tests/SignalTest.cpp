// Signal instances on the COM road against the face: handles, the
// attributes of instances this client did not make, what the proxy keeps
// when the server refuses, and the arguments read and changed.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "FaceTesting.h"
#include "NXApi.h"
#include "NXMiddlewareRows.h"
#include "ServerTesting.h"
#include "StandinErrors.h"
#include "condition/APICondition.h"
#include "object/tests/UnsendableValues.h"
#include "registry/Shared.h"
#include "signal/APISignal_COM.h"

namespace servertest {
namespace {

using Texts = std::vector<std::string>;

// The word is stored through intValue whatever the type is, and the value initialisation leaves
// isArray at 0, so the result is a scalar.
SvcArgVal Scalar(NXFieldType type, INT word) {
    SvcArgVal value{};
    value.scalar.type = type;
    value.scalar.value.intValue = word;
    return value;
}

NXSIGNAL_HDLS* HandleOf(std::uintptr_t value) {
    return reinterpret_cast<NXSIGNAL_HDLS*>(value);
}

// Makes signals directly through APISignal_COM on a server session of its own, under fixed session
// and transaction handles, and then mostly works on them through the public rows. This leaves the
// handle bookkeeping of a real client session out of the tests.
class SignalTest : public ServerTest {
  protected:
    SignalTest() : ServerTest(std::string(facetest::kSchema) + facetest::kSignals) {}

    void SetUp() override {
        CatchEvents();
        session_ = LogIn();
        ASSERT_TRUE(session_);
    }

    // The registry outlives the fixture and each test uses the same session handle, so signals
    // left behind would turn up in the next test's HandlesOf(kSession).
    ~SignalTest() override { Shared::Instance().Clear({ComHandleKind::Signal}); }

    // Sends the arguments 5 and an object reference of 1. The null transaction leaves the choice
    // to the server, while the proxy is told that kRoot is its root.
    NXSIGNAL_HDLS* Instantiate(LONG interval = 30, const char16_t* name = u"LowStock") {
        const SvcArgVal arguments[] = {Scalar(NXFT_INT, 5), Scalar(NXFT_OBJECT_REF, 1)};
        return APISignal_COM::Instantiate(kSession, session_.Get(), KCString(name), arguments, 2,
                                          interval, kRoot, nullptr);
    }

    // The session's signals after it synchronised with the server; the
    // transactions the server named are answered as kFound.
    std::vector<NXSIGNAL_HDLS*> Synchronised() {
        EXPECT_EQ(APISignal_COM::LoadInstanciatedSignals(
                      kSession, session_.Get(),
                      [this](IKvsTransaction* transaction, const KCString& name) {
                          // Each question is recorded and named_ is not emptied between calls, so
                          // a test can see how often a proxy had its transaction looked up.
                          named_.push_back(transaction != nullptr ? name.AsUTF8() : "<none>");
                          return kFound;
                      }),
                  0);
        return APISignal::HandlesOf(kSession);
    }

    // The two transaction handles differ so that an answer shows its origin: kRoot was given at
    // the instantiation, kFound came from looking up the server's transaction.
    static inline NXSESSION_HDLS* const kSession = reinterpret_cast<NXSESSION_HDLS*>(0x10);
    static inline NXTRNHDL_HDLS* const kRoot = reinterpret_cast<NXTRNHDL_HDLS*>(0x20);
    static inline NXTRNHDL_HDLS* const kFound = reinterpret_cast<NXTRNHDL_HDLS*>(0x30);

    com::Ptr<IKvsSession> session_;
    std::vector<std::string> named_;
};

// Signals draw their handles from the counter of every kind, in turn; a
// failed instantiation draws none.
TEST_F(SignalTest, HandlesFollowTheCounterAndAFailedInstantiationUsesNone) {
    // Drawing a number here fixes the starting point. With n drawn, the two failures below must
    // use none, so the first signal gets n + 1 and the next n + 2.
    const std::uintptr_t drawn = NewComHandleNumber();
    EXPECT_EQ(Instantiate(30, u"HighStock"), nullptr);
    EXPECT_EQ(NXGetLastSignalInstanciateError(), standin::kErrorUnknownName);
    // An interval below 0 is no number of seconds: refused unsent.
    face_.Hooks().ClearJournal();
    EXPECT_EQ(Instantiate(-5), nullptr);
    EXPECT_EQ(NXGetLastSignalInstanciateError(), NXRC_INVALID_ARGUMENT);
    EXPECT_EQ(facetest::CallsMade(face_.Hooks()), Texts{});
    NXSIGNAL_HDLS* first = Instantiate();
    // A success sets the last instantiation error back to 0, so the refusal before it no longer
    // shows.
    EXPECT_EQ(NXGetLastSignalInstanciateError(), 0);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first, HandleOf(drawn + 1));
    EXPECT_EQ(Instantiate(), HandleOf(reinterpret_cast<std::uintptr_t>(first) + 1));

    const SvcArgVal* missing = nullptr;
    face_.Hooks().ClearJournal();
    // Two arguments are announced but no array is given. This answers -2, not the code for an
    // invalid argument, and again nothing is sent.
    EXPECT_EQ(APISignal_COM::Instantiate(kSession, session_.Get(), KCString(u"LowStock"), missing,
                                         2, 30, kRoot, nullptr),
              nullptr);
    EXPECT_EQ(NXGetLastSignalInstanciateError(), -2);
    EXPECT_EQ(facetest::CallsMade(face_.Hooks()), Texts{});
}

TEST_F(SignalTest, ThreadsInstantiatingAtOnceGetDistinctHandles) {
    constexpr int kThreads = 4;
    constexpr int kEach = 10;
    // The outer vector has its full size before the threads start, so each thread appends only to
    // its own element and needs no lock.
    std::vector<std::vector<NXSIGNAL_HDLS*>> made(kThreads);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            // COM is initialised per thread, so each one does it before its first call and undoes
            // it after its last.
            CoInitialize(nullptr);
            for (int i = 0; i < kEach; ++i) {
                made[t].push_back(Instantiate());
            }
            CoUninitialize();
        });
    }
    for (std::thread& thread : threads) {
        thread.join();
    }
    std::set<NXSIGNAL_HDLS*> distinct;
    for (const auto& handles : made) {
        distinct.insert(handles.begin(), handles.end());
    }
    // A failed instantiation would put a null into the set, and a handle given twice would shrink
    // it: only 4 * 10 = 40 different handles pass.
    EXPECT_EQ(distinct.count(nullptr), 0u);
    EXPECT_EQ(distinct.size(), static_cast<std::size_t>(kThreads * kEach));
    // The registry must hold all 40 as well, so no registration was lost between the threads.
    EXPECT_EQ(APISignal::HandlesOf(kSession).size(), distinct.size());
}

TEST_F(SignalTest, AnInstanceOfTheServerIsSynchronisedAndItsAttributesReadOnce) {
    NXSIGNAL_HDLS* mine = Instantiate(45);
    ASSERT_NE(mine, nullptr);
    std::vector<_VS_FieldValue> values(1);
    values[0].type = VS_FT_INT;
    values[0].value.lVal = 9;
    const VS_FieldValueVector arguments{1, values.data()};
    com::Ptr<IKvsSignalInstance> theirs;
    // Made directly on the server's interface, past the client, so the client has no record of its
    // name, of the interval 70 or of its transaction, and the proxy must ask for them.
    ASSERT_EQ(session_->CreateSignalInstance(u"LowStock", &arguments, nullptr, 70, theirs.Out()),
              S_OK);
    LONG theirId = -1;
    ASSERT_EQ(theirs->GetId(&theirId), S_OK);

    std::vector<NXSIGNAL_HDLS*> handles = Synchronised();
    ASSERT_EQ(handles.size(), 2u);
    EXPECT_EQ(handles[0], mine);
    NXSIGNAL_HDLS* found = handles[1];
    EXPECT_EQ(NXGetSignalID(found), theirId);
    // A second synchronisation recognises the instance and keeps the handle it has.
    EXPECT_EQ(Synchronised(), handles);

    // Emptied after the synchronisation, so that the counts below cover the attribute reads alone.
    face_.Hooks().ClearJournal();
    for (int round = 0; round < 2; ++round) {
        EXPECT_EQ(std::u16string(NXGetSignalName(found)), u"LowStock");
        EXPECT_EQ(NXGetSignalCheckInterval(found), 70);
        EXPECT_EQ(NXGetSignalRootTransaction(found), kFound);
        EXPECT_EQ(NXGetSignalCheckInterval(mine), 45);
        EXPECT_EQ(NXGetSignalRootTransaction(mine), kRoot);
    }
    // One entry after two synchronisations and two rounds of questions: the root was looked up a
    // single time and then kept.
    EXPECT_EQ(named_, std::vector<std::string>{"Root"});
    EXPECT_EQ(Calls("IKvsSignalInstance.GetName"), 1);
    EXPECT_EQ(Calls("IKvsSignalInstance.GetCheckInterval"), 1);
    EXPECT_EQ(Calls("IKvsSignalInstance.GetTransaction"), 1);
    // Ten questions in two rounds cost three calls, all for the found instance. The client's own
    // signal answers its interval and root from what it was instantiated with.
    EXPECT_EQ(facetest::CallsMade(face_.Hooks()).size(), 3u);

    // An instance the server no longer has loses its proxy.
    ASSERT_EQ(theirs->Delete(), S_OK);
    EXPECT_EQ(Synchronised(), std::vector<NXSIGNAL_HDLS*>{mine});
    EXPECT_EQ(NXGetSignalID(found), -1);
}

// A change the server refuses answers the refusal, and the client tells
// what the server holds: the interval and the flag as they were.
TEST_F(SignalTest, ARefusedChangeAnswersTheRefusalAndTheServersValueStays) {
    struct Refusal {
        HRESULT server;
        int answer;
        // Whether the error callback hears of it.
        bool told;
    };
    // A code of the server's own comes back as it is and stays quiet; a plain COM failure such as
    // E_FAIL becomes -2 and is also reported to the callback.
    const Refusal refusals[] = {{facetest::ServerCode(4711), 4711, false}, {E_FAIL, -2, true}};
    NXSIGNAL_HDLS* signal = Instantiate(30);
    ASSERT_EQ(NXSetSignalSendEvent(signal, 1), 0);
    for (const Refusal& r : refusals) {
        SCOPED_TRACE(r.server);
        Received().clear();
        // Injected for one call, so that only the change fails and the questions after it are
        // answered normally.
        face_.Hooks().Inject<&IKvsSignalInstance::SetCheckInterval>(r.server, 1);
        EXPECT_EQ(NXSetSignalCheckInterval(signal, 77), r.answer);
        // The proxy must not take over 77 before the server accepts it, so it still tells the 30
        // of the instantiation.
        EXPECT_EQ(NXGetSignalCheckInterval(signal), 30);
        face_.Hooks().Inject<&IKvsSignalInstance::SetSendEvent>(r.server, 1);
        EXPECT_EQ(NXSetSignalSendEvent(signal, 0), r.answer);
        EXPECT_EQ(NXDoesSignalSendEvent(signal), 1);
        // Each round makes two refused changes, hence two reports for E_FAIL and none for 4711.
        EXPECT_EQ(Received().size(), r.told ? 2u : 0u);
    }
    // A change the server takes is what the client tells from then on,
    // without asking the server again.
    face_.Hooks().ClearJournal();
    EXPECT_EQ(NXSetSignalCheckInterval(signal, 77), 0);
    EXPECT_EQ(NXGetSignalCheckInterval(signal), 77);
    EXPECT_EQ(Calls("IKvsSignalInstance.GetCheckInterval"), 0);
}

TEST_F(SignalTest, TheYesOrNoQueriesAreTrueOnlyWhenTheServerSaysSo) {
    NXSIGNAL_HDLS* signal = Instantiate();
    using FaceHooks = standin::dcom::FaceHooks;
    struct Query {
        const char* what;
        int (*row)(NXSIGNAL_HDLS*);
        void (*inject)(FaceHooks&, HRESULT);
    };
    // Both rows must give 1 for S_OK alone. A query that merely tested for success would also take
    // S_FALSE for a yes.
    const Query queries[] = {
        {"suspended", &NXIsSignalSuspended,
         [](FaceHooks& h, HRESULT r) { h.Inject<&IKvsSignalInstance::IsSuspended>(r); }},
        {"raised", &NXIsSignalRaised,
         [](FaceHooks& h, HRESULT r) { h.Inject<&IKvsSignalInstance::HasRaised>(r); }},
    };
    for (const Query& q : queries) {
        for (const YesOrNo& a : kYesOrNoAnswers) {
            q.inject(face_.Hooks(), a.server);
            EXPECT_EQ(q.row(signal), a.answer) << q.what << " " << a.server;
        }
    }

    // The flag is the byte the server wrote; none written answers false.
    const struct {
        HRESULT server;
        BYTE written;
        bool writes;
        int answer;
    } flags[] = {{S_OK, 1, true, 1}, {S_OK, 0, true, 0}, {S_OK, 2, true, 1}, {E_FAIL, 1, false, 0}};
    // A byte of 2 still counts as set. In the last case nothing is written, so the answer rests on
    // the proxy's own starting value, which has to be false.
    for (const auto& f : flags) {
        face_.Hooks().Script<&IKvsSignalInstance::GetSendEvent>([&](BYTE* sendEvent) {
            if (f.writes) {
                *sendEvent = f.written;
            }
            return f.server;
        });
        EXPECT_EQ(NXDoesSignalSendEvent(signal), f.answer) << int(f.written);
    }
}

TEST_F(SignalTest, StatesChangeOnTheServerAndARefusedDeleteKeepsTheHandle) {
    // The store makes instances suspended; a new one is resumed at once.
    NXSIGNAL_HDLS* signal = Instantiate();
    EXPECT_EQ(NXIsSignalSuspended(signal), 0);
    EXPECT_EQ(NXSuspendSignal(signal), 0);
    EXPECT_EQ(NXIsSignalSuspended(signal), 1);
    EXPECT_EQ(NXResumeSignal(signal), 0);
    EXPECT_EQ(NXIsSignalSuspended(signal), 0);
    EXPECT_EQ(NXSuspendSignal(signal), 0);
    EXPECT_EQ(NXIsSignalSuspended(signal), 1);
    EXPECT_EQ(NXResumeSignal(signal), 0);
    EXPECT_EQ(NXSetSignalSendEvent(signal, 0), 0);
    EXPECT_EQ(NXDoesSignalSendEvent(signal), 0);
    // This row returns nothing, so its effect is checked through the raised state that follows.
    NXEvaluateSignalNow(signal);
    EXPECT_EQ(NXIsSignalRaised(signal), 1);
    // An unknown handle has no way to be reported here; the call just has to come back.
    NXEvaluateSignalNow(HandleOf(0x7FFF));

    // One refusal: the handle keeps answering, so the deletion can be tried again. The second try
    // succeeds and releases the handle, after which a third gets -3 for an unknown handle.
    face_.Hooks().Inject<&IKvsSignalInstance::Delete>(facetest::ServerCode(4711), 1);
    EXPECT_EQ(NXDeleteSignal(signal), 4711);
    EXPECT_NE(NXGetSignalID(signal), -1);
    EXPECT_EQ(NXDeleteSignal(signal), 0);
    EXPECT_EQ(NXGetSignalID(signal), -1);
    EXPECT_EQ(NXDeleteSignal(signal), -3);
}

// Whatever the first read gave, the arguments or a failure (none), stands
// until a change.
TEST_F(SignalTest, ArgumentsAreReadOnceAndAgainAfterAChange) {
    const struct {
        const char* what;
        HRESULT server;
        UINT count;
    } cases[] = {
        {"read", S_OK, 2},
        {"refused", facetest::ServerCode(4711), 0},
        {"lost", RPC_E_DISCONNECTED, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        NXSIGNAL_HDLS* signal = Instantiate();
        if (c.server != S_OK) {
            // Injected without a limit, so the failure would meet each read of the arguments; the
            // single call counted below therefore means that the second round did not ask again.
            face_.Hooks().Inject<&IKvsSignalInstance::GetArguments>(c.server);
        }
        face_.Hooks().ClearJournal();
        for (int round = 0; round < 2; ++round) {
            // Starting at 99 shows that the row writes the count even when there are no arguments,
            // where it must become 0.
            UINT count = 99;
            const RecordField* arguments = NXGetSignalArguments(signal, &count);
            ASSERT_EQ(count, c.count);
            if (count == 0) {
                EXPECT_EQ(arguments, nullptr);
                continue;
            }
            EXPECT_EQ(arguments[0].type, NXFT_INT);
            EXPECT_EQ(arguments[0].value.intValue, 5);
            EXPECT_EQ(arguments[1].type, NXFT_OBJECT_REF);
        }
        EXPECT_EQ(Calls("IKvsSignalInstance.GetArguments"), 1);
        // Lifted before the change, so that the read after it can succeed in the failing cases
        // too.
        face_.Hooks().Clear<&IKvsSignalInstance::GetArguments>();

        const SvcArgVal changed = Scalar(NXFT_INT, 8);
        EXPECT_EQ(NXChangeSignalArguments(signal, &changed, 1), 0);
        UINT count = 0;
        const RecordField* arguments = NXGetSignalArguments(signal, &count);
        ASSERT_EQ(count, 1u);
        EXPECT_EQ(arguments[0].value.intValue, 8);
        // The journal still runs from before the two rounds: one read there and one after the
        // change make 2.
        EXPECT_EQ(Calls("IKvsSignalInstance.GetArguments"), 2);

        // A count without an array, negative to a caller who counts signed.
        face_.Hooks().ClearJournal();
        // As a UINT, -1 is 4294967295. Taken at its word it would have the client read far past a
        // null array, so the missing array must be noticed before anything is converted.
        for (UINT without : {3u, static_cast<UINT>(-1)}) {
            EXPECT_EQ(NXChangeSignalArguments(signal, nullptr, without), -2);
        }
        EXPECT_EQ(facetest::CallsMade(face_.Hooks()), Texts{});
    }
}

// Arguments travel as scalars; a blob has no length there, a null is the
// server's null and a condition its native text, the condition then
// released.
TEST_F(SignalTest, ScalarArgumentsAreSentAndABlobGoesEmpty) {
    const char bytes[] = "abc";
    SvcArgVal blob{};
    blob.scalar.type = NXFT_BLOB;
    blob.scalar.value.blob = bytes;
    // The length is set to 3 on purpose: the blob must still arrive with a count of 0.
    blob.scalar.length = 3;
    SvcArgVal condition{};
    condition.scalar.type = NXFT_CONDITION;
    condition.scalar.value.condition = NXMakeNewConditionFromString_COM(u"code = \"NORTH\"");
    ASSERT_NE(condition.scalar.value.condition, nullptr);
    // The same condition twice: sent twice, released once after the call.
    const SvcArgVal arguments[] = {Scalar(NXFT_INT, 5), blob, Scalar(NXFT_NULL, 7), condition,
                                   condition};
    std::vector<std::string> sent;
    face_.Hooks().Script<&IKvsSession::CreateSignalInstance>(
        [&](LPCOLESTR, const VS_FieldValueVector* values, IKvsTransaction*, LONG,
            IKvsSignalInstance**) {
            // Each value is noted as its type number, a colon and its content: the count for a
            // blob, the text for a string, the integer for the rest. The integer argument 5
            // becomes 2:5, and the null, which was given the word 7, arrives as 15:0.
            for (ULONG i = 0; i < values->count; ++i) {
                const _VS_FieldValue& value = values->data[i];
                sent.push_back(std::to_string(value.type) + ":" +
                               (value.type == VS_FT_BLOB ? std::to_string(value.value.octets.count)
                                : value.type == VS_FT_STRING ? KCString(value.value.strVal).AsUTF8()
                                                             : std::to_string(value.value.lVal)));
            }
            // Refusing keeps the script from having to supply an instance; the values have been
            // recorded by then.
            return facetest::ServerCode(standin::kErrorBadParameter);
        });
    EXPECT_EQ(APISignal_COM::Instantiate(kSession, session_.Get(), KCString(u"LowStock"), arguments,
                                         5, 30, kRoot, nullptr),
              nullptr);
    EXPECT_EQ(sent, (std::vector<std::string>{"2:5", "13:0", "15:0", "8:@@4@code@3@1@5@NORTH@0@",
                                              "8:@@4@code@3@1@5@NORTH@0@"}));
    // The condition is gone although the server refused the call, so a caller must not use or
    // release it again after an instantiation.
    EXPECT_EQ(APICondition::GetAPIObject(condition.scalar.value.condition), nullptr);
}

// An argument that cannot be sent refuses the instantiation or the change
// before any server call; a changed signal keeps the arguments it had.  An
// array has no place in the server's call: sending its record's scalar part
// would keep a value the caller never gave.
TEST_F(SignalTest, AnArgumentThatCannotBeSentIsRefusedBeforeTheServer) {
    NXSIGNAL_HDLS* signal = Instantiate();
    ASSERT_NE(signal, nullptr);
    const FieldValue elements[2] = {};
    // The scalar part holds a sendable 4, so only the array flag can be the reason for the
    // refusal.
    SvcArgVal array = Scalar(NXFT_INT, 4);
    array.isArray = 1;
    array.arrayType = NXFT_INT;
    array.arrayValues = elements;
    array.arrayCount = 2;
    std::vector<std::pair<std::string, SvcArgVal>> unsendable{{"an array", array}};
    for (const comtest::UnsendableValue& c : comtest::kUnsendableValues) {
        unsendable.emplace_back(c.what, Scalar(c.type, c.word));
    }
    for (const auto& [what, value] : unsendable) {
        SCOPED_TRACE(what);
        // The bad value stands behind a good 8, so a check that stopped at the first argument
        // would let the pair through.
        const SvcArgVal arguments[] = {Scalar(NXFT_INT, 8), value};
        face_.Hooks().ClearJournal();
        EXPECT_EQ(APISignal_COM::Instantiate(kSession, session_.Get(), KCString(u"LowStock"),
                                             arguments, 2, 30, kRoot, nullptr),
                  nullptr);
        EXPECT_EQ(NXGetLastSignalInstanciateError(), NXRC_INVALID_ARGUMENT);
        EXPECT_EQ(NXChangeSignalArguments(signal, arguments, 2), NXRC_INVALID_ARGUMENT);
        EXPECT_EQ(facetest::CallsMade(face_.Hooks()), Texts{});
        UINT count = 0;
        // Comes after the journal check because the first round's read may itself call the server.
        // A first argument of 5, not 8, shows that the refused change left nothing behind.
        const RecordField* kept = NXGetSignalArguments(signal, &count);
        ASSERT_GT(count, 0u);
        EXPECT_EQ(kept[0].value.intValue, 5);
    }
}

TEST_F(SignalTest, ASessionsReleaseFreesItsSignalsOnly) {
    NXSIGNAL_HDLS* mine = Instantiate();
    NXSESSION_HDLS* otherSession = reinterpret_cast<NXSESSION_HDLS*>(0x11);
    // Both signals use the same server session and differ only in the session handle they were
    // registered under, which is what decides whose signals are freed.
    NXSIGNAL_HDLS* theirs = APISignal_COM::Instantiate(
        otherSession, session_.Get(), KCString(u"LowStock"), nullptr, 0, 30, kRoot, nullptr);
    ASSERT_NE(theirs, nullptr);
    NXSignalSetUserData(theirs, 42);
    APISignal::FreeSignalsOf(kSession);
    EXPECT_EQ(NXReleaseSignal(mine), -3);
    // Reading back 42 shows that the other signal's proxy is still the same registered one.
    EXPECT_EQ(NXSignalGetUserData(theirs), 42u);
    EXPECT_EQ(NXReleaseSignal(theirs), 0);
}

}  // namespace
}  // namespace servertest
