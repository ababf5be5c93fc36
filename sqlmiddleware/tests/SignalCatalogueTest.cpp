// The session's signal catalogue, the listing of signal instances and the
// instantiation of signals: end to end against the stand-in.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "NXErrors.h"
#include "NXSIGNALImpl.h"
#include "NXTRNHDLImpl.h"
#include "SessionFixture.h"
#include "SignalCatalogueFixture.h"
#include "TestDoubles.h"

namespace {

using sqlmwtest::Answering;
using sqlmwtest::Api;
using sqlmwtest::ArrayArg;
using sqlmwtest::BoolValue;
using sqlmwtest::Failing;
using sqlmwtest::IntField;
using sqlmwtest::LongValue;
using sqlmwtest::ScalarArg;
using sqlmwtest::SessionTest;
using sqlmwtest::Text;
using sqlmwtest::TextValue;
using Strings = std::vector<std::string>;

// Must equal the text that the session sends, character for character, for the registered reply
// and the count of executions to apply. The user's name is a parameter, while the transaction name
// is part of the text.
constexpr char16_t kListInstances[] =
    u"SELECT id AS signalID, signalName FROM {'Root'}.SIGInstance WHERE userName=:UserName AND "
    u"trnName='Root'";

// With a count of 0 the array is not touched, so it may be null.
Strings Names(const NXChar** array, UINT count) {
    Strings names;
    for (UINT i = 0; i < count; ++i) {
        names.push_back(Text(array[i]));
    }
    return names;
}

FieldValue String(const char* text) {
    FieldValue field{};
    field.text = Api(text);
    return field;
}

// One row with one SignalID column: the reply to a creation, from which the client takes the
// number of the new instance.
standin::Statement NewInstance(LONG id) {
    return Answering({{u"SignalID", SQLValueI::LONG}}, {{LongValue(id)}});
}

class SignalTest : public SessionTest {
  protected:
    void SetUp() override {
        SessionTest::SetUp();
        sqlmwtest::RegisterSignalTypes(Engine());
        sqlmwtest::RegisterSignalCatalogue(Engine());
        session_ = Create();
        ASSERT_NE(session_, nullptr);
        // Forgets what creating the session sent. The catalogue is read only when first needed, so
        // its statements still show up in the tests' logs.
        Standin().Log().Clear();
    }

    // The executions of `text` since the log was cleared.
    std::vector<standin::Request> Executions(const char16_t* text) {
        std::vector<standin::Request> executions;
        for (const standin::Request& request : Requests(10)) {
            if (request.text == KCString(text)) {
                executions.push_back(request);
            }
        }
        return executions;
    }

    void ListInstances(std::vector<standin::Row> rows) {
        Engine().Register(kListInstances, Answering({{u"signalID", SQLValueI::LONG},
                                                     {u"signalName", SQLValueI::KCSTRING}},
                                                    std::move(rows)));
    }

    // Gives null for a handle that no longer names a signal, which the tests use to see that an
    // instance is gone.
    static NXSIGNALImpl* Signal(NXSIGNAL_HDLS* handle) {
        return NXAbstractImpl::Find<NXSIGNALImpl>(handle);
    }

    NXSESSION_HDLS* session_ = nullptr;
};

TEST_F(SignalTest, AvailableSignalsAreThePublicOnesInExactNameOrderReadOnce) {
    for (int call = 0; call < 2; ++call) {
        // The count starts at a wrong value, so the check proves that the call has written it.
        UINT count = 9;
        const NXChar** names = NXGetAvailableSignals(session_, &count);
        // Exact order puts capitals first; a relaxed one would put alarm first.
        EXPECT_EQ(Names(names, count), (Strings{"LowStock", "Overdue", "alarm"}));
    }
    // Two calls but one statement of each kind: the second call is answered from what the session
    // keeps. Audit is missing from the names because its isPublic is false.
    EXPECT_EQ(Texts(), (Strings{"CALL ListTypes()", "CALL ListSignals( PublicOnly: FALSE )"}));
}

TEST_F(SignalTest, AServerThatRefusesPublicOnlyIsAskedAgainAndListsEverySignalAsPublic) {
    // The history is not tied to a session, so an entry for 4100 from an earlier test would spoil
    // the last check.
    NXErrorISP::ClearHistoryForTesting();
    Engine().Register(sqlmwtest::kListSignals, Failing(4100));
    // This older form has no isPublic column. Audit, private in the usual catalogue, is therefore
    // listed here.
    Engine().Register(sqlmwtest::kListSignalsOfOldServers,
                      Answering({{u"signalName", SQLValueI::KCSTRING}},
                                {{TextValue(u"Audit")}, {TextValue(u"LowStock")}}));
    UINT count = 0;
    const NXChar** names = NXGetAvailableSignals(session_, &count);
    EXPECT_EQ(Names(names, count), (Strings{"Audit", "LowStock"}));
    EXPECT_EQ(Texts(), (Strings{"CALL ListTypes()", "CALL ListSignals( PublicOnly: FALSE )",
                                "CALL ListSignals()"}));
    // The refusal of the first form is no one's business.
    EXPECT_EQ(NXErrorISP::FindInHistory(4100), nullptr);
}

// When both forms fail, the caller gets null and a count of 0. The second refusal is final and so,
// unlike the first, it goes into the error history.
TEST_F(SignalTest, ASignalListThatCannotBeReadListsNothing) {
    Engine().Register(sqlmwtest::kListSignals, Failing(4100));
    Engine().Register(sqlmwtest::kListSignalsOfOldServers, Failing(4101));
    UINT count = 9;
    EXPECT_EQ(NXGetAvailableSignals(session_, &count), nullptr);
    EXPECT_EQ(count, 0u);
    EXPECT_NE(NXErrorISP::FindInHistory(4101), nullptr);
}

TEST_F(SignalTest, ArgumentsAreDescribedInDeclaredOrderAndReadOncePerSignal) {
    for (int call = 0; call < 2; ++call) {
        UINT count = 0;
        const SvcArgInfo* args = NXGetSignalArgsInfo(session_, Api("LowStock"), &count);
        ASSERT_EQ(count, 3u);
        EXPECT_EQ(Text(args[0].name), "item");
        EXPECT_EQ(args[0].mandatory, 1);
        EXPECT_EQ(args[0].type, NXFT_STRING);
        EXPECT_EQ(args[0].isArray, 0);
        EXPECT_EQ(Text(args[1].name), "threshold");
        EXPECT_EQ(args[1].type, NXFT_INT);
        EXPECT_EQ(Text(args[2].name), "levels");
        EXPECT_EQ(args[2].mandatory, 0);
        EXPECT_EQ(args[2].type, NXFT_INT);
        EXPECT_EQ(args[2].isArray, 1);

        // Overdue exists but declares no arguments, which reads the same as a failure: null and a
        // count of 0.
        count = 9;
        EXPECT_EQ(NXGetSignalArgsInfo(session_, Api("Overdue"), &count), nullptr);
        EXPECT_EQ(count, 0u);
    }
    const auto executions = Executions(sqlmwtest::kListSignalArgs);
    // Four requests for arguments in two rounds led to two executions, one for each signal. The
    // empty list of Overdue is remembered as well, not asked for again.
    ASSERT_EQ(executions.size(), 2u);
    EXPECT_EQ(executions[0].params[0].value.AsString(nullptr), u"LowStock");
    EXPECT_EQ(executions[1].params[0].value.AsString(nullptr), u"Overdue");
}

// "lowstock" differs from a listed signal only in case, "Ghost" in every way; both are turned down
// from the signal list alone, with -2 as the instantiation error, before any arguments are asked
// for.
TEST_F(SignalTest, SignalNamesCompareExactlyAndAnUnknownNameAsksNothing) {
    for (const char* name : {"lowstock", "Ghost"}) {
        SCOPED_TRACE(name);
        UINT count = 9;
        EXPECT_EQ(NXGetSignalArgsInfo(session_, Api(name), &count), nullptr);
        EXPECT_EQ(count, 0u);
        EXPECT_EQ(NXInstanciateSignal(session_, Api(name), nullptr, 0, -1, nullptr), nullptr);
        EXPECT_EQ(NXGetLastSignalInstanciateError(), -2);
    }
    EXPECT_TRUE(Executions(sqlmwtest::kListSignalArgs).empty());
}

TEST_F(SignalTest, InstantiationSendsTheCallAndResumesTheNewInstance) {
    const FieldValue levels[] = {IntField(1), IntField(2)};
    const SvcArgVal args[] = {ScalarArg(NXFT_STRING, String("bo\"lt")),
                              ScalarArg(NXFT_INT, IntField(5)), ArrayArg(NXFT_INT, levels, 2)};
    // The reply is tied to this exact text, so a handle with number 77 shows how the arguments
    // were written: the quote inside bo"lt is doubled, the array becomes (1, 2), and the interval
    // of 60 follows as an option.
    Engine().Register(u"CALL [LowStock](\"bo\"\"lt\", 5, (1, 2)) OPTIONS SignalCheckInterval:60",
                      NewInstance(77));
    // The error of an earlier failure does not outlive a success.
    ASSERT_EQ(NXInstanciateSignal(session_, Api("Ghost"), nullptr, 0, -1, nullptr), nullptr);

    NXSIGNAL_HDLS* handle = NXInstanciateSignal(session_, Api("LowStock"), args, 3, 60, nullptr);
    ASSERT_NE(handle, nullptr);
    EXPECT_EQ(NXGetLastSignalInstanciateError(), 0);
    NXSIGNALImpl* signal = Signal(handle);
    ASSERT_NE(signal, nullptr);
    EXPECT_EQ(signal->InstanceId(), 77);
    EXPECT_EQ(signal->Signal().name, u"LowStock");
    EXPECT_EQ(signal->GetParent(), &Impl(session_));

    const auto updates = Executions(
        u"BEGIN TRAN UNDER 'Root'; UPDATE SIGInstance SET isSuspended(:Set_IsSuspended) = "
        u":Val_IsSuspended, sendEventOnRaise(:Set_SendEventOnRaise) = :Val_SendEventOnRaise, "
        u"timeInterval(:Set_TimeInterval) = :Val_TimeInterval WHERE id=:SignalID; COMMIT;");
    // Creating the instance is followed by exactly one update, which resumes it.
    ASSERT_EQ(updates.size(), 1u);
    std::vector<std::pair<std::string, std::string>> params;
    for (const standin::BoundParam& param : updates[0].params) {
        // Parameters without a value are skipped. Val_SendEventOnRaise and Val_TimeInterval drop
        // out this way, as their Set_ flags are 0 and nothing is to be written for them.
        if (!param.value.IsNull() && param.value.GetKind() != SQLValueI::UNDEFINED) {
            params.emplace_back(param.name.AsUTF8(), param.value.AsString(nullptr).AsUTF8());
        }
    }
    // Sorted by name, so the check does not depend on the order in which the parameters were sent.
    std::sort(params.begin(), params.end());
    // Only Set_IsSuspended is 1, and its value is 0: the update clears the suspension of instance
    // 77 and leaves the other two settings alone.
    EXPECT_EQ(params,
              (std::vector<std::pair<std::string, std::string>>{{"Set_IsSuspended", "1"},
                                                                {"Set_SendEventOnRaise", "0"},
                                                                {"Set_TimeInterval", "0"},
                                                                {"SignalID", "77"},
                                                                {"Val_IsSuspended", "0"}}));
}

// Zero is a real interval and is sent; a negative one leaves out the whole OPTIONS part.
TEST_F(SignalTest, TheCheckIntervalIsSentOnlyWhenItIsNotNegative) {
    struct Case {
        LONG interval;
        const char16_t* call;
    };
    const Case cases[] = {
        {-1, u"CALL [Overdue]()"},
        {0, u"CALL [Overdue]() OPTIONS SignalCheckInterval:0"},
        {90, u"CALL [Overdue]() OPTIONS SignalCheckInterval:90"},
    };
    LONG id = 10;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.interval);
        // Each case gets a number of its own, 11, 12 and 13, so the instance number shows that the
        // reply belongs to this very call text.
        Engine().Register(c.call, NewInstance(++id));
        NXSIGNAL_HDLS* handle =
            NXInstanciateSignal(session_, Api("Overdue"), nullptr, 0, c.interval, nullptr);
        ASSERT_NE(handle, nullptr);
        EXPECT_EQ(Signal(handle)->InstanceId(), id);
    }
}

TEST_F(SignalTest, MoreArgumentsThanDeclaredSendNothingAndKeepTheLastError) {
    ASSERT_EQ(NXInstanciateSignal(session_, Api("Ghost"), nullptr, 0, -1, nullptr), nullptr);
    // Overdue declares no argument, so a single one is already too many.
    const SvcArgVal extra[] = {ScalarArg(NXFT_INT, IntField(1))};
    EXPECT_EQ(NXInstanciateSignal(session_, Api("Overdue"), extra, 1, -1, nullptr), nullptr);
    EXPECT_EQ(NXGetLastSignalInstanciateError(), -2);
    // The log may hold the statements that read the catalogue; what must not appear is the
    // creation itself.
    for (const std::string& text : Texts()) {
        EXPECT_EQ(text.find("CALL [Overdue]"), std::string::npos) << text;
    }
}

TEST_F(SignalTest, AFailedCreationIsKeptAsTheLastErrorAndMakesNoHandle) {
    const SvcArgVal level[] = {ScalarArg(NXFT_INT, IntField(3))};
    // The server's error number, 4711, is passed on unchanged as the last instantiation error.
    Engine().Register(u"CALL [alarm](3)", Failing(4711));
    EXPECT_EQ(NXInstanciateSignal(session_, Api("alarm"), level, 1, -1, nullptr), nullptr);
    EXPECT_EQ(NXGetLastSignalInstanciateError(), 4711);

    // A creation that names no instance cannot be reached either.
    Engine().Register(u"CALL [alarm](3)", Answering({{u"SignalID", SQLValueI::LONG}}));
    // The same text now succeeds, but with a column and no row. Without an instance number there
    // is nothing to make a handle for, and the last error changes from 4711 to -2.
    EXPECT_EQ(NXInstanciateSignal(session_, Api("alarm"), level, 1, -1, nullptr), nullptr);
    EXPECT_EQ(NXGetLastSignalInstanciateError(), -2);
}

TEST_F(SignalTest, InstancesOfTheUsersPublicSignalsGetNewHandlesAtEachCall) {
    // Three rows give two handles: Audit is known to the catalogue but private, so its row is
    // skipped without failing the call.
    ListInstances({{LongValue(101), TextValue(u"LowStock")},
                   {LongValue(102), TextValue(u"Audit")},
                   {LongValue(103), TextValue(u"Overdue")}});
    std::vector<NXSIGNAL_HDLS*> seen;
    for (int call = 0; call < 2; ++call) {
        UINT count = 0;
        NXSIGNAL_HDLS** handles = NXGetInstanciatedSignals(session_, &count, nullptr);
        ASSERT_EQ(count, 2u);
        EXPECT_EQ(Signal(handles[0])->InstanceId(), 101);
        EXPECT_EQ(Signal(handles[0])->Signal().name, u"LowStock");
        EXPECT_EQ(Signal(handles[1])->InstanceId(), 103);
        seen.insert(seen.end(), handles, handles + count);
    }
    std::sort(seen.begin(), seen.end());
    // After sorting, equal handles would be neighbours, and std::unique would return an earlier
    // position than the end. All four handles of the two calls are thus different.
    EXPECT_EQ(std::unique(seen.begin(), seen.end()), seen.end());

    const auto selects = Executions(kListInstances);
    // Unlike the catalogue, the instances are selected afresh at each call.
    ASSERT_EQ(selects.size(), 2u);
    EXPECT_EQ(selects[0].params[0].value.AsString(nullptr), u"Ann");

    // They are the session's children.
    ASSERT_EQ(NXReleaseSession(session_), 0);
    for (NXSIGNAL_HDLS* handle : seen) {
        EXPECT_EQ(Signal(handle), nullptr);
    }
}

TEST_F(SignalTest, AnUnknownSignalMidwayLeavesNoHandleBehind) {
    // Ghost is in no list, so its row fails the whole call, in contrast to a private signal, which
    // is merely skipped. It stands second so that one handle has been made by then.
    ListInstances({{LongValue(101), TextValue(u"LowStock")},
                   {LongValue(104), TextValue(u"Ghost")},
                   {LongValue(103), TextValue(u"Overdue")}});
    const sqlmwtest::TestTransaction before(nullptr);
    UINT count = 9;
    EXPECT_EQ(NXGetInstanciatedSignals(session_, &count, nullptr), nullptr);
    EXPECT_EQ(count, 0u);
    // The handle made for the first row got the number after `before`.
    const sqlmwtest::TestTransaction after(nullptr);
    // Numbers are given out in sequence. If `before` has 20, the first row's signal got 21 and
    // `after` has 22, so no handle was made for the third row.
    ASSERT_EQ(after.GetHandle(), before.GetHandle() + 2);
    // The number was used, but its object is gone again.
    EXPECT_EQ(NXAbstractImpl::GetPtrFromHdl(before.GetHandle() + 1), nullptr);
}

TEST_F(SignalTest, OnlyNoTransactionOrOneNamedRootListsAndInstantiates) {
    ListInstances({{LongValue(101), TextValue(u"LowStock")}});
    Engine().Register(u"CALL [Overdue]()", NewInstance(5));
    NXSESSION_HDLS* planned = Create("Plan");
    ASSERT_NE(planned, nullptr);
    ASSERT_EQ(NXInstanciateSignal(session_, Api("Ghost"), nullptr, 0, -1, nullptr), nullptr);
    // Clears the log after the second session and the failed call, so the emptiness checked below
    // speaks for the calls with planRoot alone.
    Standin().Log().Clear();

    // A scenario session's root transaction bears the scenario's name.
    NXTRNHDL_HDLS* planRoot = NXGetRootTrn(planned);
    UINT count = 9;
    // The instances exist, yet a transaction named otherwise than Root gives none of them, and the
    // statement is not even sent.
    EXPECT_EQ(NXGetInstanciatedSignals(planned, &count, planRoot), nullptr);
    EXPECT_EQ(count, 0u);
    EXPECT_EQ(NXInstanciateSignal(planned, Api("Overdue"), nullptr, 0, -1, planRoot), nullptr);
    EXPECT_EQ(NXGetLastSignalInstanciateError(), -2);
    EXPECT_TRUE(Texts().empty());

    // The root transaction of a session without scenario is named Root; a
    // handle that names no transaction counts as no restriction.
    for (NXTRNHDL_HDLS* trn : {NXGetRootTrn(session_), sqlmwtest::Unknown<NXTRNHDL_HDLS>()}) {
        EXPECT_NE(NXGetInstanciatedSignals(session_, &count, trn), nullptr);
        EXPECT_EQ(count, 1u);
        EXPECT_NE(NXInstanciateSignal(session_, Api("Overdue"), nullptr, 0, -1, trn), nullptr);
    }
}

TEST_F(SignalTest, AnUnknownSessionGivesEachRowsFailureValue) {
    // From here on session_ is a handle that names no session.
    ASSERT_EQ(NXReleaseSession(session_), 0);
    Standin().Log().Clear();
    UINT count = 9;
    EXPECT_EQ(NXGetAvailableSignals(session_, &count), nullptr);
    EXPECT_EQ(count, 0u);
    // Set to 9 again before each call, so that every 0 is the work of the call just made.
    count = 9;
    EXPECT_EQ(NXGetSignalArgsInfo(session_, Api("LowStock"), &count), nullptr);
    EXPECT_EQ(count, 0u);
    count = 9;
    EXPECT_EQ(NXGetInstanciatedSignals(session_, &count, nullptr), nullptr);
    EXPECT_EQ(count, 0u);
    EXPECT_EQ(NXInstanciateSignal(session_, Api("LowStock"), nullptr, 0, -1, nullptr), nullptr);
    // None of the four calls reached the server.
    EXPECT_TRUE(Texts().empty());
}

}  // namespace
