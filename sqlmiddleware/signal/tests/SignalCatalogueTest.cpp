// The session's signal catalogue, the listing of signal instances and the
// instantiation of signals: end to end against the stand-in serving the
// sample catalogue (public OrderOverdue and LowCredit, private AuditTrail).
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "condition/NXCONDITIONImpl.h"
#include "errors/NXErrors.h"
#include "session/NXSESSIONImpl.h"
#include "signal/NXSIGNALImpl.h"
#include "testing/CatalogueFixture.h"
#include "testing/TestDoubles.h"
#include "transaction/NXTRNHDLImpl.h"

namespace {

using sqlmwtest::Answering;
using sqlmwtest::Api;
using sqlmwtest::ArrayArg;
using sqlmwtest::BoolValue;
using sqlmwtest::Failing;
using sqlmwtest::IntField;
using sqlmwtest::LongValue;
using sqlmwtest::Names;
using sqlmwtest::ScalarArg;
using sqlmwtest::Text;
using sqlmwtest::TextValue;
using Strings = std::vector<std::string>;

// These texts are compared whole, both when an answer is registered and when executions are
// counted. A changed wording has to be changed here too, or checks that expect no execution would
// pass without testing anything.
constexpr char16_t kListSignals[] = u"CALL ListSignals( PublicOnly: FALSE )";
// The form asked for after the first one has failed. Its answer below has no isPublic column.
constexpr char16_t kListSignalsOfOldServers[] = u"CALL ListSignals()";
constexpr char16_t kListSignalArgs[] = u"CALL ListSignalArgs( SignalName: :SignalName )";
// The statement itself restricts the list to one user and to the transaction named Root. Private
// signals are not filtered here but by the session, which looks the signal name up in its
// catalogue.
constexpr char16_t kListInstances[] =
    u"SELECT id AS signalID, signalName FROM {'Root'}.SIGInstance WHERE userName=:UserName AND "
    u"trnName='Root'";
// Each column comes with a Set_ flag beside its Val_ value.
// InstantiationSendsTheCallAndResumesTheNewInstance expects flag 1 with a value for isSuspended,
// and flag 0 with no value for the other two.
constexpr char16_t kUpdateInstanceSettings[] =
    u"BEGIN TRAN UNDER 'Root'; UPDATE SIGInstance SET isSuspended(:Set_IsSuspended) = "
    u":Val_IsSuspended, sendEventOnRaise(:Set_SendEventOnRaise) = :Val_SendEventOnRaise, "
    u"timeInterval(:Set_TimeInterval) = :Val_TimeInterval WHERE id=:SignalID; COMMIT;";

// LowCredit's arguments: customer 1001, threshold 500.
struct LowCreditArgs {
    // The arguments stand in declared order, customer before threshold, and are what the call
    // texts below write as (1001, 500). Both values start out zeroed, so only the member that the
    // type names is set.
    LowCreditArgs() {
        FieldValue customer{};
        customer.recordId = 1001;
        FieldValue threshold{};
        threshold.doubleValue = 500;
        args[0] = ScalarArg(NXFT_OBJECT_REF, customer);
        args[1] = ScalarArg(NXFT_MONEY, threshold);
    }
    SvcArgVal args[2];
};

// One row with one column, the id that the handle made from this answer then reports through
// InstanceId().
standin::Statement NewInstance(LONG id) {
    return Answering({{u"SignalID", SQLValueI::LONG}}, {{LongValue(id)}});
}

// The tests work on the inherited session_ in three ways: they register an answer for a statement
// text, call the API, then compare what was sent. An answer registered later for the same text
// takes the place of the earlier one, so a test can override the sample catalogue before its first
// call.
class SignalTest : public sqlmwtest::CatalogueTestBase {
  protected:
    // The executions of `text` since the log was cleared.
    std::vector<standin::Request> Executions(const char16_t* text) {
        // Copies the matching requests with their bound parameters, so a test can check the values
        // as well as the number of executions.
        std::vector<standin::Request> executions;
        for (const standin::Request& request : Requests(10)) {
            if (request.text == KCString(text)) {
                executions.push_back(request);
            }
        }
        return executions;
    }

    // Rows must follow the column order given here, the id before the signal name.
    void ListInstances(std::vector<standin::Row> rows) {
        Engine().Register(kListInstances, Answering({{u"signalID", SQLValueI::LONG},
                                                     {u"signalName", SQLValueI::KCSTRING}},
                                                    std::move(rows)));
    }

    // Leaves -2 as the last signal instantiation error.
    void FailAnInstantiation() {
        // Ghost is in no signal list, so the call fails at the name lookup, before its interval of
        // -1 is judged; that interval alone would give NXRC_INVALID_ARGUMENT. A failed ASSERT here
        // leaves only this helper, and the calling test goes on.
        ASSERT_EQ(NXInstanciateSignal(session_, Api("Ghost"), nullptr, 0, -1, nullptr), nullptr);
        ASSERT_EQ(NXGetLastSignalInstanciateError(), -2);
    }

    // Gives null for a handle that no longer names a signal instance, which the tests of released
    // handles rely on. The raw pointer keeps nothing alive, so use it only while the session still
    // holds the instance.
    static NXSIGNALImpl* Signal(NXSIGNAL_HDLS* handle) {
        return NXAbstractImpl::Find<NXSIGNALImpl>(handle).get();
    }
};

TEST_F(SignalTest, AvailableSignalsAreThePublicOnesReadOnce) {
    for (int call = 0; call < 2; ++call) {
        // The count starts at 9 so that a call which forgot to write it would be noticed.
        UINT count = 9;
        const NXChar** names = NXGetAvailableSignals(session_, &count);
        EXPECT_EQ(Names(names, count), (Strings{"LowCredit", "OrderOverdue"}));
    }
    // Two calls leave one pair of texts: the type list is read first, then the signals, and the
    // second call is served from what the session kept.
    EXPECT_EQ(TakeTexts(), (Strings{"CALL ListTypes()", "CALL ListSignals( PublicOnly: FALSE )"}));
}

TEST_F(SignalTest, SignalNamesCompareAndSortExactly) {
    // The answer must be registered before the first catalogue call, because the session keeps the
    // list once it has read it.
    Engine().Register(kListSignals, Answering({{u"signalName", SQLValueI::KCSTRING},
                                               {u"isPublic", SQLValueI::BOOL}},
                                              {{TextValue(u"OrderOverdue"), BoolValue(true)},
                                               {TextValue(u"alarm"), BoolValue(true)},
                                               {TextValue(u"LowCredit"), BoolValue(true)}}));
    UINT count = 0;
    const NXChar** names = NXGetAvailableSignals(session_, &count);
    // Capitals first; the relaxed order would put alarm first.
    EXPECT_EQ(Names(names, count), (Strings{"LowCredit", "OrderOverdue", "alarm"}));

    // The first name differs from a listed one only in case, the second is absent altogether. Both
    // must fail in the same way, which rules out a lookup that ignores case.
    for (const char* name : {"orderoverdue", "Ghost"}) {
        SCOPED_TRACE(name);
        count = 9;
        EXPECT_EQ(NXGetSignalArgsInfo(session_, Api(name), &count), nullptr);
        EXPECT_EQ(count, 0u);
        EXPECT_EQ(NXInstanciateSignal(session_, Api(name), nullptr, 0, -1, nullptr), nullptr);
        EXPECT_EQ(NXGetLastSignalInstanciateError(), -2);
    }
    // A name that the list does not hold asks nothing.
    EXPECT_TRUE(Executions(kListSignalArgs).empty());
}

TEST_F(SignalTest, AServerThatRefusesPublicOnlyIsAskedAgainAndListsEverySignalAsPublic) {
    // The error history is reached through static calls and not through the session, so it is
    // emptied first; an entry left by another test could otherwise decide the last check.
    NXErrorISP::ClearHistoryForTesting();
    Engine().Register(kListSignals, Failing(4100));
    // Without an isPublic column there is nothing to tell private signals by, so AuditTrail,
    // private in the sample catalogue, is listed as well.
    Engine().Register(kListSignalsOfOldServers,
                      Answering({{u"signalName", SQLValueI::KCSTRING}},
                                {{TextValue(u"AuditTrail")}, {TextValue(u"LowCredit")}}));
    UINT count = 0;
    const NXChar** names = NXGetAvailableSignals(session_, &count);
    EXPECT_EQ(Names(names, count), (Strings{"AuditTrail", "LowCredit"}));
    EXPECT_EQ(TakeTexts(), (Strings{"CALL ListTypes()", "CALL ListSignals( PublicOnly: FALSE )",
                                    "CALL ListSignals()"}));
    // The refusal of the first form is no one's business.
    EXPECT_EQ(NXErrorISP::FindInHistory(4100), nullptr);
}

TEST_F(SignalTest, ASignalListThatCannotBeReadListsNothing) {
    NXErrorISP::ClearHistoryForTesting();
    Engine().Register(kListSignals, Failing(4100));
    // With both forms refused there is no list to fall back on: the caller gets null and a count
    // of 0, and the second error, unlike the first one above, must show up in the history.
    Engine().Register(kListSignalsOfOldServers, Failing(4101));
    UINT count = 9;
    EXPECT_EQ(NXGetAvailableSignals(session_, &count), nullptr);
    EXPECT_EQ(count, 0u);
    EXPECT_NE(NXErrorISP::FindInHistory(4101), nullptr);
}

TEST_F(SignalTest, ArgumentsAreDescribedInDeclaredOrderAndReadOncePerSignal) {
    // The second round repeats both questions to show that the answers were kept: four calls in
    // total, but only two executions, one per signal.
    for (int call = 0; call < 2; ++call) {
        UINT count = 0;
        const SvcArgInfo* args = NXGetSignalArgsInfo(session_, Api("OrderOverdue"), &count);
        ASSERT_EQ(count, 2u);
        EXPECT_EQ(Text(args[0].name), "days");
        EXPECT_EQ(args[0].mandatory, 1);
        EXPECT_EQ(args[0].type, NXFT_INT);
        EXPECT_EQ(args[0].isArray, 0);
        // The second argument covers the opposite flags of the first: optional instead of
        // mandatory, and an array instead of a single value.
        EXPECT_EQ(Text(args[1].name), "statuses");
        EXPECT_EQ(args[1].mandatory, 0);
        EXPECT_EQ(args[1].type, NXFT_ENUM);
        EXPECT_EQ(args[1].isArray, 1);

        args = NXGetSignalArgsInfo(session_, Api("LowCredit"), &count);
        ASSERT_EQ(count, 2u);
        EXPECT_EQ(Text(args[0].name), "customer");
        EXPECT_EQ(args[0].type, NXFT_OBJECT_REF);
        EXPECT_EQ(args[1].type, NXFT_MONEY);
    }
    const auto executions = Executions(kListSignalArgs);
    ASSERT_EQ(executions.size(), 2u);
    // The signal name travels as a bound parameter, so the two executions share one text and
    // differ only in this value.
    EXPECT_EQ(executions[0].params[0].value.AsString(nullptr), u"OrderOverdue");
    EXPECT_EQ(executions[1].params[0].value.AsString(nullptr), u"LowCredit");
}

TEST_F(SignalTest, InstantiationSendsTheCallAndResumesTheNewInstance) {
    const FieldValue statuses[] = {IntField(1), IntField(3)};
    const SvcArgVal args[] = {ScalarArg(NXFT_INT, IntField(30))};
    // The error of an earlier failure does not outlive a success.
    FailAnInstantiation();

    // An argument of a type without a value of its own, and an array, which
    // the server's signal interface over COM has no place for: refused,
    // nothing sent.
    const SvcArgVal link[] = {ScalarArg(NXFT_LINK, IntField(30))};
    EXPECT_EQ(NXInstanciateSignal(session_, Api("OrderOverdue"), link, 1, 60, nullptr), nullptr);
    EXPECT_EQ(NXGetLastSignalInstanciateError(), NXRC_INVALID_ARGUMENT);
    const SvcArgVal array[] = {ScalarArg(NXFT_INT, IntField(30)), ArrayArg(NXFT_ENUM, statuses, 2)};
    EXPECT_EQ(NXInstanciateSignal(session_, Api("OrderOverdue"), array, 2, 60, nullptr), nullptr);
    EXPECT_EQ(NXGetLastSignalInstanciateError(), NXRC_INVALID_ARGUMENT);
    // The settings update needs the id of a new instance, so it can only follow a creation. Its
    // absence shows that neither refused call got that far.
    EXPECT_TRUE(Executions(kUpdateInstanceSettings).empty());
    // A condition in a number argument, which cannot carry its text:
    // refused, nothing sent, and the condition released all the same.
    FieldValue held{};
    // The call takes the condition over even when it refuses the arguments. The lookup after it
    // must find nothing, so a caller must not release or reuse the condition afterwards.
    held.condition = NXMakeNewConditionFromString(Api("a = 5"));
    const SvcArgVal condition[] = {ScalarArg(NXFT_CONDITION, held)};
    EXPECT_EQ(NXInstanciateSignal(session_, Api("OrderOverdue"), condition, 1, 60, nullptr),
              nullptr);
    EXPECT_EQ(NXGetLastSignalInstanciateError(), NXRC_INVALID_ARGUMENT);
    EXPECT_TRUE(Executions(kUpdateInstanceSettings).empty());
    EXPECT_EQ(NXAbstractImpl::Find<NXCONDITIONImpl>(held.condition), nullptr);

    // Only days is passed; statuses is optional and may be left out.
    NXSIGNAL_HDLS* handle =
        NXInstanciateSignal(session_, Api("OrderOverdue"), args, 1, 60, nullptr);
    ASSERT_NE(handle, nullptr);
    EXPECT_EQ(NXGetLastSignalInstanciateError(), 0);
    NXSIGNALImpl* signal = Signal(handle);
    ASSERT_NE(signal, nullptr);
    EXPECT_EQ(signal->InstanceId(), 31);
    EXPECT_EQ(signal->Signal().name, u"OrderOverdue");
    // Being a child of the session ties the instance's life to it: releasing the session also ends
    // the handle.
    EXPECT_EQ(signal->GetParent(), &Session());

    const auto updates = Executions(kUpdateInstanceSettings);
    ASSERT_EQ(updates.size(), 1u);
    std::vector<std::pair<std::string, std::string>> params;
    for (const standin::BoundParam& param : updates[0].params) {
        // Parameters without a value are dropped from the comparison. The statement names seven;
        // Val_SendEventOnRaise and Val_TimeInterval carry nothing because their flags are 0, which
        // leaves the five expected.
        if (!param.value.IsNull() && param.value.GetKind() != SQLValueI::UNDEFINED) {
            params.emplace_back(param.name.AsUTF8(), param.value.AsString(nullptr).AsUTF8());
        }
    }
    // Sorting by name makes the comparison independent of the order in which the parameters were
    // bound.
    std::sort(params.begin(), params.end());
    EXPECT_EQ(params,
              (std::vector<std::pair<std::string, std::string>>{{"Set_IsSuspended", "1"},
                                                                {"Set_SendEventOnRaise", "0"},
                                                                {"Set_TimeInterval", "0"},
                                                                {"SignalID", "31"},
                                                                {"Val_IsSuspended", "0"}}));
}

// Each instance keeps the caller's word whole; a handle that is not an
// instance's keeps none.
TEST_F(SignalTest, EachInstanceKeepsTheCallersWord) {
    UINT count = 0;
    NXSIGNAL_HDLS** handles = NXGetInstanciatedSignals(session_, &count, nullptr);
    ASSERT_EQ(count, 2u);
    NXSIGNAL_HDLS* first = handles[0];
    NXSIGNAL_HDLS* second = handles[1];
    EXPECT_EQ(NXSignalGetUserData(first), 0u);
    // Both halves of the constant are non-zero, so a store that kept only 32 bits of a 64-bit word
    // would give back 0x89ABCDEF and fail.
    const auto word = static_cast<UserWord>(0x0123456789ABCDEFull);
    NXSignalSetUserData(first, word);
    EXPECT_EQ(NXSignalGetUserData(first), word);
    EXPECT_EQ(NXSignalGetUserData(second), 0u);
    // No instance stands behind any of these: null, a number that names nothing, and the handle of
    // a live session. Setting must have no effect and reading must give 0.
    for (NXSIGNAL_HDLS* other :
         {static_cast<NXSIGNAL_HDLS*>(nullptr), sqlmwtest::Unknown<NXSIGNAL_HDLS>(),
          reinterpret_cast<NXSIGNAL_HDLS*>(session_)}) {
        NXSignalSetUserData(other, 5);
        EXPECT_EQ(NXSignalGetUserData(other), 0u);
    }
    // The session also has a user word. Writing through its handle as if it were a signal's must
    // not have reached it.
    EXPECT_EQ(NXSessionGetUserData(session_), 0u);
}

// An interval below 0 is no number of seconds: refused, nothing sent, and
// kept as the last error.
TEST_F(SignalTest, TheCheckIntervalIsSentAndANegativeOneRefused) {
    struct Case {
        LONG interval;
        const char16_t* call;
    };
    // An interval of 0 is a real value and must be written out, not treated as an absent option.
    const Case cases[] = {
        {0, u"CALL [LowCredit](1001, 500) OPTIONS SignalCheckInterval:0"},
        {90, u"CALL [LowCredit](1001, 500) OPTIONS SignalCheckInterval:90"},
    };
    const LowCreditArgs lowCredit;
    LONG id = 40;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.interval);
        // The id goes up before each use, giving 41 and then 42. A handle bearing that number
        // proves that exactly this call text was sent, since the answer is registered under it.
        Engine().Register(c.call, NewInstance(++id));
        NXSIGNAL_HDLS* handle =
            NXInstanciateSignal(session_, Api("LowCredit"), lowCredit.args, 2, c.interval, nullptr);
        ASSERT_NE(handle, nullptr);
        EXPECT_EQ(Signal(handle)->InstanceId(), id);
    }
    // The two successful calls filled the log; clearing it lets the check below speak for the
    // refused call alone.
    Standin().Log().Clear();
    EXPECT_EQ(NXInstanciateSignal(session_, Api("LowCredit"), lowCredit.args, 2, -1, nullptr),
              nullptr);
    EXPECT_EQ(NXGetLastSignalInstanciateError(), NXRC_INVALID_ARGUMENT);
    EXPECT_TRUE(Texts().empty());
}

TEST_F(SignalTest, MoreArgumentsThanDeclaredSendNothingAndKeepTheLastError) {
    FailAnInstantiation();
    // OrderOverdue declares two arguments and three are passed. The interval of -1 would by itself
    // give NXRC_INVALID_ARGUMENT, so a last error still at -2 shows that the number of arguments
    // is judged first.
    const SvcArgVal extra[] = {ScalarArg(NXFT_INT, IntField(30)), ScalarArg(NXFT_INT, IntField(1)),
                               ScalarArg(NXFT_INT, IntField(2))};
    EXPECT_EQ(NXInstanciateSignal(session_, Api("OrderOverdue"), extra, 3, -1, nullptr), nullptr);
    EXPECT_EQ(NXGetLastSignalInstanciateError(), -2);
    // Only the creating call is ruled out; catalogue statements may be in the log, since reading
    // the declared arguments can need them.
    for (const std::string& text : Texts()) {
        EXPECT_EQ(text.find("CALL [OrderOverdue]"), std::string::npos) << text;
    }
}

TEST_F(SignalTest, AFailedCreationIsKeptAsTheLastErrorAndMakesNoHandle) {
    const LowCreditArgs lowCredit;
    const char16_t call[] = u"CALL [LowCredit](1001, 500) OPTIONS SignalCheckInterval:90";
    // The error number of the failed statement reaches the caller unchanged as the last
    // instantiation error.
    Engine().Register(call, Failing(4711));
    EXPECT_EQ(NXInstanciateSignal(session_, Api("LowCredit"), lowCredit.args, 2, 90, nullptr),
              nullptr);
    EXPECT_EQ(NXGetLastSignalInstanciateError(), 4711);

    // A creation that names no instance cannot be reached either.
    Engine().Register(call, Answering({{u"SignalID", SQLValueI::LONG}}));
    EXPECT_EQ(NXInstanciateSignal(session_, Api("LowCredit"), lowCredit.args, 2, 90, nullptr),
              nullptr);
    EXPECT_EQ(NXGetLastSignalInstanciateError(), -2);
}

TEST_F(SignalTest, InstancesOfTheUsersPublicSignalsGetNewHandlesAtEachCall) {
    std::vector<NXSIGNAL_HDLS*> seen;
    for (int call = 0; call < 2; ++call) {
        UINT count = 0;
        NXSIGNAL_HDLS** handles = NXGetInstanciatedSignals(session_, &count, nullptr);
        // AuditTrail's instance 12 is left out.
        ASSERT_EQ(count, 2u);
        // The handles come in the order of the rows, 11 before 13, and not sorted by signal name.
        EXPECT_EQ(Signal(handles[0])->InstanceId(), 11);
        EXPECT_EQ(Signal(handles[0])->Signal().name, u"OrderOverdue");
        EXPECT_EQ(Signal(handles[1])->InstanceId(), 13);
        seen.insert(seen.end(), handles, handles + count);
    }
    // std::unique compares neighbours only, hence the sort. It returns the end exactly when the
    // four collected handles are all different.
    std::sort(seen.begin(), seen.end());
    EXPECT_EQ(std::unique(seen.begin(), seen.end()), seen.end());
    const auto selects = Executions(kListInstances);
    // Unlike the catalogue, the instance list is not kept: two calls mean two selects.
    ASSERT_EQ(selects.size(), 2u);
    EXPECT_EQ(selects[0].params[0].value.AsString(nullptr), u"Ann");

    // They are the session's children.
    ASSERT_EQ(NXReleaseSession(session_), 0);
    for (NXSIGNAL_HDLS* handle : seen) {
        EXPECT_EQ(Signal(handle), nullptr);
    }
}

TEST_F(SignalTest, AnUnknownSignalMidwayLeavesNoHandleBehind) {
    ListInstances({{LongValue(11), TextValue(u"OrderOverdue")},
                   {LongValue(14), TextValue(u"Ghost")},
                   {LongValue(13), TextValue(u"LowCredit")}});
    // Handle numbers are given out in sequence, so two transactions made around the call measure
    // how many it used. If `before` is n, the instance of row 11 got n + 1 and `after` gets n + 2;
    // n + 1 must then name nothing.
    const sqlmwtest::TestTransaction before(nullptr);
    UINT count = 9;
    EXPECT_EQ(NXGetInstanciatedSignals(session_, &count, nullptr), nullptr);
    EXPECT_EQ(count, 0u);
    // The handle made for the first row got the number after `before`.
    const sqlmwtest::TestTransaction after(nullptr);
    ASSERT_EQ(after.GetHandle(), before.GetHandle() + 2);
    EXPECT_EQ(NXAbstractImpl::GetPtrFromHdl(before.GetHandle() + 1), nullptr);
}

TEST_F(SignalTest, OnlyNoTransactionOrOneNamedRootListsAndInstantiates) {
    const LowCreditArgs lowCredit;
    NXSESSION_HDLS* planned = Create("Plan");
    ASSERT_NE(planned, nullptr);
    FailAnInstantiation();
    // Opening the scenario session and the failed call may have sent statements, so the log is
    // cleared only after both.
    Standin().Log().Clear();

    // A scenario session's root transaction bears the scenario's name.
    NXTRNHDL_HDLS* planRoot = NXGetRootTrn(planned);
    UINT count = 9;
    EXPECT_EQ(NXGetInstanciatedSignals(planned, &count, planRoot), nullptr);
    EXPECT_EQ(count, 0u);
    // The expected error is -2 although the interval is -1, so the transaction is judged before
    // the interval.
    EXPECT_EQ(NXInstanciateSignal(planned, Api("LowCredit"), lowCredit.args, 2, -1, planRoot),
              nullptr);
    EXPECT_EQ(NXGetLastSignalInstanciateError(), -2);
    EXPECT_TRUE(Texts().empty());

    // The root transaction of a session without scenario is named Root.
    NXTRNHDL_HDLS* root = NXGetRootTrn(session_);
    EXPECT_NE(NXGetInstanciatedSignals(session_, &count, root), nullptr);
    EXPECT_EQ(count, 2u);
    EXPECT_NE(NXInstanciateSignal(session_, Api("LowCredit"), lowCredit.args, 2, 3600, root),
              nullptr);

    // Only no handle means no restriction: one that names no transaction
    // (released, of another kind, never made) lists and makes nothing, or
    // the signal would be made outside the transaction the caller named.
    NXTRNHDL_HDLS* released = NXStartTransaction(root, 0, Api("Gone"));
    // Started and released at once, this leaves a handle that was valid a moment ago, the
    // likeliest stale one in a caller's hands.
    ASSERT_NE(released, nullptr);
    ASSERT_EQ(NXReleaseTransaction(released), 0);
    for (NXTRNHDL_HDLS* unheld :
         {released, sqlmwtest::Unknown<NXTRNHDL_HDLS>(),
          sqlmwtest::AsOtherKind<NXTRNHDL_HDLS>(*NXAbstractImpl::Find<NXSESSIONImpl>(session_))}) {
        Standin().Log().Clear();
        count = 9;
        EXPECT_EQ(NXGetInstanciatedSignals(session_, &count, unheld), nullptr);
        EXPECT_EQ(count, 0u);
        // The refusal must come before the statement is sent, as the empty log shows; the session
        // itself is valid and would have listed its instances with a null transaction.
        EXPECT_EQ(NXInstanciateSignal(session_, Api("LowCredit"), lowCredit.args, 2, -1, unheld),
                  nullptr);
        EXPECT_TRUE(Texts().empty());
    }
}

TEST_F(SignalTest, AnUnknownSessionGivesEachRowsFailureValue) {
    // From here on session_ is a number that names nothing. Each function must give null, set its
    // count to 0 where it has one, and send no statement.
    ASSERT_EQ(NXReleaseSession(session_), 0);
    Standin().Log().Clear();
    UINT count = 9;
    EXPECT_EQ(NXGetAvailableSignals(session_, &count), nullptr);
    EXPECT_EQ(count, 0u);
    count = 9;
    EXPECT_EQ(NXGetSignalArgsInfo(session_, Api("LowCredit"), &count), nullptr);
    EXPECT_EQ(count, 0u);
    count = 9;
    EXPECT_EQ(NXGetInstanciatedSignals(session_, &count, nullptr), nullptr);
    EXPECT_EQ(count, 0u);
    EXPECT_EQ(NXInstanciateSignal(session_, Api("LowCredit"), nullptr, 0, -1, nullptr), nullptr);
    EXPECT_TRUE(Texts().empty());
}

}  // namespace
