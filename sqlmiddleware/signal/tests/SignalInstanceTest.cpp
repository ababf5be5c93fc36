// Signal instances end to end against the stand-in serving the sample
// catalogue (Ann's instances: 11 of OrderOverdue, 13 of LowCredit): what
// each row sends (the request record's texts and parameters), what it reads
// back, and how a raised signal reaches the event callback.
#include <gtest/gtest.h>

#include <map>
#include <mutex>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "NXApi.h"
#include "SQLCLIProtocol.h"
#include "condition/NXCONDITIONImpl.h"
#include "signal/NXSIGNALImpl.h"
#include "testing/CatalogueFixture.h"
#include "testing/TestDoubles.h"

namespace {

using sqlmwtest::Answering;
using sqlmwtest::Api;
using sqlmwtest::ArrayArg;
using sqlmwtest::BoolValue;
using sqlmwtest::IntField;
using sqlmwtest::LongValue;
using sqlmwtest::ScalarArg;
using sqlmwtest::Text;
using sqlmwtest::TextValue;
using Strings = std::vector<std::string>;

constexpr char16_t kUpdateInstance[] =
    u"BEGIN TRAN UNDER 'Root'; UPDATE SIGInstance SET isSuspended(:Set_IsSuspended) = "
    u":Val_IsSuspended, sendEventOnRaise(:Set_SendEventOnRaise) = :Val_SendEventOnRaise, "
    u"timeInterval(:Set_TimeInterval) = :Val_TimeInterval WHERE id=:SignalID; COMMIT;";
constexpr char16_t kSelectInstance[] =
    u"SELECT isSuspended, sendEventOnRaise, timeInterval, hasBeenRaised FROM "
    u"{'Root'}.SIGInstance WHERE id=:SignalID";
constexpr char16_t kSelectParams[] =
    u"SELECT CASE WHEN valueAsObjP=0 THEN valueAsStr ELSE TO_CHAR(valueAsObjP, 0) END AS "
    u"valueAsStr FROM {'Root'}.SIGInstanceParam WHERE instanceP=:SignalID ORDER BY paramSeq";

// The value of an execution's parameter SignalID.
LONG SignalIdOf(const standin::Call& call) {
    for (const standin::BoundParam& param : call.params) {
        if (param.name == u"SignalID") {
            return param.value.AsString(nullptr).AsLong();
        }
    }
    return 0;
}

// One row of the instance select.
standin::Row InstanceRow(bool suspended, bool sendEvent, LONG interval, bool raised) {
    return {BoolValue(suspended), BoolValue(sendEvent), LongValue(interval), BoolValue(raised)};
}

class SignalInstanceTest : public sqlmwtest::CatalogueTestBase {
  protected:
    // The session prepares its signal statements when it opens: what they
    // answer is what the test sets in the fixture, per instance.
    void BeforeSession() override {
        Engine().Register(kSelectInstance, PerInstance({{u"isSuspended", SQLValueI::BOOL},
                                                        {u"sendEventOnRaise", SQLValueI::BOOL},
                                                        {u"timeInterval", SQLValueI::LONG},
                                                        {u"hasBeenRaised", SQLValueI::BOOL}},
                                                       instanceRows_));
        Engine().Register(kSelectParams,
                          PerInstance({{u"valueAsStr", SQLValueI::KCSTRING}}, paramRows_));
    }

    void SetUp() override {
        CatalogueTestBase::SetUp();
        UINT count = 0;
        NXSIGNAL_HDLS** handles = NXGetInstanciatedSignals(session_, &count, nullptr);
        ASSERT_EQ(count, 2u);
        overdue_ = handles[0];
        lowCredit_ = handles[1];
        Standin().Log().Clear();
    }

    // The parameters of each execution of `text` since the log was cleared,
    // as "Name=value" in the statement's order; a parameter never set reads
    // "-".
    std::vector<std::string> Executions(const char16_t* text) {
        std::vector<std::string> lines;
        for (const standin::Request& request : Requests(MsgExecStmt)) {
            if (request.text != KCString(text)) {
                continue;
            }
            std::string line;
            for (const standin::BoundParam& param : request.params) {
                const bool set = param.value.GetKind() != SQLValueI::UNDEFINED;
                line += (line.empty() ? "" : " ") + param.name.AsUTF8() + "=" +
                        (set ? param.value.AsString(nullptr).AsUTF8() : "-");
            }
            lines.push_back(line);
        }
        return lines;
    }
    std::vector<std::string> Direct() {
        std::vector<std::string> texts;
        for (const standin::Request& request : Requests(MsgExecute)) {
            texts.push_back(request.text.AsUTF8());
        }
        return texts;
    }

    // The rows a select answers for each instance, or its error.
    struct Answers {
        std::mutex mutex;
        std::map<LONG, std::vector<standin::Row>> rows;
        standin::Error error;

        void Set(std::map<LONG, std::vector<standin::Row>> answer, standin::Error failure = {}) {
            std::lock_guard<std::mutex> lock(mutex);
            rows = std::move(answer);
            error = std::move(failure);
        }
    };

    static standin::Statement PerInstance(std::vector<standin::Column> columns, Answers& answers) {
        standin::Statement statement;
        statement.columns = std::move(columns);
        statement.paramKinds = {{u"SignalID", SQLValueI::LONG}};
        statement.handler = [&answers](const standin::Call& call) {
            std::lock_guard<std::mutex> lock(answers.mutex);
            standin::Reply reply;
            reply.error = answers.error;
            auto found = answers.rows.find(SignalIdOf(call));
            if (!reply.error.IsFailure() && found != answers.rows.end()) {
                reply.rows = found->second;
            }
            return reply;
        };
        return statement;
    }

    Answers instanceRows_;
    Answers paramRows_;
    NXSIGNAL_HDLS* overdue_ = nullptr;
    NXSIGNAL_HDLS* lowCredit_ = nullptr;
};

// Each setter changes its own column; the other columns' values stay as the
// statement held them and are not written.  An interval below 0 is no number
// of seconds and is not sent.
TEST_F(SignalInstanceTest, EachSetterWritesOnlyItsOwnColumn) {
    EXPECT_EQ(NXSuspendSignal(overdue_), 0);
    EXPECT_EQ(NXResumeSignal(overdue_), 0);
    EXPECT_EQ(NXSetSignalCheckInterval(lowCredit_, -5), NXRC_INVALID_ARGUMENT);
    EXPECT_EQ(NXSetSignalCheckInterval(lowCredit_, 90), 0);
    EXPECT_EQ(NXSetSignalSendEvent(lowCredit_, 7), 0);
    EXPECT_EQ(NXSetSignalSendEvent(lowCredit_, 0), 0);
    const std::string head =
        "Set_IsSuspended=%1 Val_IsSuspended=%2 Set_SendEventOnRaise=%3 Val_SendEventOnRaise=%4 "
        "Set_TimeInterval=%5 Val_TimeInterval=%6 SignalID=%7";
    auto line = [&head](std::vector<std::string> values) {
        std::string text = head;
        for (std::size_t i = 0; i < values.size(); ++i) {
            const std::string mark = "%" + std::to_string(i + 1);
            text.replace(text.find(mark), mark.size(), values[i]);
        }
        return text;
    };
    EXPECT_EQ(Executions(kUpdateInstance), (Strings{line({"1", "1", "0", "-", "0", "-", "11"}),
                                                    line({"1", "0", "0", "-", "0", "-", "11"}),
                                                    line({"0", "0", "0", "-", "1", "90", "13"}),
                                                    line({"0", "0", "1", "1", "0", "90", "13"}),
                                                    line({"0", "0", "1", "0", "0", "90", "13"})}));
}

TEST_F(SignalInstanceTest, ReadersAnswerFromTheInstancesRowAndMinusTwoWhenItIsGone) {
    instanceRows_.Set({{11, {InstanceRow(true, false, 60, true)}}});
    struct Case {
        NXSIGNAL_HDLS* signal;
        int suspended;
        int sendsEvent;
        int raised;
        LONG interval;
    };
    const Case cases[] = {
        {overdue_, 1, 0, 1, 60},
        // Instance 13 has no row any more.
        {lowCredit_, -2, -2, -2, -2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(NXGetSignalID(c.signal));
        EXPECT_EQ(NXIsSignalSuspended(c.signal), c.suspended);
        EXPECT_EQ(NXDoesSignalSendEvent(c.signal), c.sendsEvent);
        EXPECT_EQ(NXIsSignalRaised(c.signal), c.raised);
        EXPECT_EQ(NXGetSignalCheckInterval(c.signal), c.interval);
    }

    // A server that refuses the read gives 0.
    instanceRows_.Set({{11, {InstanceRow(true, false, 60, true)}}},
                      {4711, 0, KCString(u"refused"), {}});
    EXPECT_EQ(NXIsSignalSuspended(overdue_), 0);
    EXPECT_EQ(NXGetSignalCheckInterval(overdue_), 0);
}

TEST_F(SignalInstanceTest, ArgumentsAreReadBackInTheirDeclaredTypes) {
    paramRows_.Set({{11, {{TextValue(u"30")}, {TextValue(u"3")}}},
                    {13, {{TextValue(u"1001")}, {TextValue(u"500.5")}}}});
    UINT count = 9;
    const RecordField* overdue = NXGetSignalArguments(overdue_, &count);
    ASSERT_EQ(count, 2u);
    EXPECT_EQ(overdue[0].type, NXFT_INT);
    EXPECT_EQ(overdue[0].value.intValue, 30);
    EXPECT_EQ(overdue[1].value.intValue, 3);
    const RecordField* lowCredit = NXGetSignalArguments(lowCredit_, &count);
    ASSERT_EQ(count, 2u);
    EXPECT_EQ(lowCredit[0].type, NXFT_OBJECT_REF);
    EXPECT_EQ(lowCredit[0].value.intValue, 1001);
    EXPECT_EQ(lowCredit[1].type, NXFT_MONEY);
    EXPECT_EQ(lowCredit[1].value.doubleValue, 500.5);
    EXPECT_EQ(Executions(kSelectParams), (Strings{"SignalID=11", "SignalID=13"}));
}

// A date-time argument travels as its number of seconds.
TEST_F(SignalInstanceTest, ADateTimeArgumentIsReadAsItsSeconds) {
    standin::Statement args;
    args.columns = {{u"signalName", SQLValueI::KCSTRING},
                    {u"argName", SQLValueI::KCSTRING},
                    {u"typeUniqueNo", SQLValueI::LONG},
                    {u"isMandatory", SQLValueI::BOOL},
                    {u"isArray", SQLValueI::BOOL}};
    args.reply.rows = {{TextValue(u"LowCredit"), TextValue(u"since"), LongValue(5), BoolValue(true),
                        BoolValue(false)}};
    Engine().Register(u"CALL ListSignalArgs( SignalName: :SignalName )", args);
    // The session read the arguments of the signals it listed already: a
    // second session reads them now.
    NXSESSION_HDLS* other = Create();
    UINT count = 0;
    NXSIGNAL_HDLS** handles = NXGetInstanciatedSignals(other, &count, nullptr);
    ASSERT_EQ(count, 2u);
    paramRows_.Set({{13, {{TextValue(u"1700000000")}}}});
    const RecordField* since = NXGetSignalArguments(handles[1], &count);
    ASSERT_EQ(count, 1u);
    EXPECT_EQ(since[0].type, NXFT_DATETIME);
    EXPECT_EQ(since[0].value.dateTime, 1700000000u);
}

// The server holds more values than the signal declares: the values are
// not this signal's, and none are given.  Fewer are the first arguments of
// an instance made without the last ones.
TEST_F(SignalInstanceTest, ArgumentsBeyondTheDeclaredOnesAreNotGiven) {
    paramRows_.Set({{11, std::vector<standin::Row>(3, {TextValue(u"1")})}});
    UINT count = 9;
    EXPECT_EQ(NXGetSignalArguments(overdue_, &count), nullptr);
    EXPECT_EQ(count, 0u);

    paramRows_.Set({{11, {{TextValue(u"30")}}}});
    const RecordField* days = NXGetSignalArguments(overdue_, &count);
    ASSERT_EQ(count, 1u);
    ASSERT_NE(days, nullptr);
    EXPECT_EQ(days[0].type, NXFT_INT);
    EXPECT_EQ(days[0].value.intValue, 30);
}

TEST_F(SignalInstanceTest, ChangedArgumentsNameTheInstanceButNoInterval) {
    const FieldValue statuses[] = {IntField(1), IntField(3)};
    const SvcArgVal args[] = {ScalarArg(NXFT_INT, IntField(30)), ScalarArg(NXFT_ENUM, IntField(3)),
                              ScalarArg(NXFT_INT, IntField(9))};
    Engine().Register(u"CALL [OrderOverdue](30, 3) OPTIONS SignalID:11", standin::Statement{});
    EXPECT_EQ(NXChangeSignalArguments(overdue_, args, 2), 0);
    // One more than declared, and values promised without them: refused,
    // nothing sent.
    EXPECT_EQ(NXChangeSignalArguments(overdue_, args, 3), -2);
    EXPECT_EQ(NXChangeSignalArguments(overdue_, nullptr, 2), -2);
    // A value of a type without a value of its own, and an array, of any
    // type: refused, nothing sent.
    const SvcArgVal link[] = {ScalarArg(NXFT_LINK, IntField(30))};
    EXPECT_EQ(NXChangeSignalArguments(overdue_, link, 1), NXRC_INVALID_ARGUMENT);
    for (NXFieldType type : {NXFT_NONE, NXFT_ENUM}) {
        const SvcArgVal array[] = {ScalarArg(NXFT_INT, IntField(30)), ArrayArg(type, statuses, 2)};
        EXPECT_EQ(NXChangeSignalArguments(overdue_, array, 2), NXRC_INVALID_ARGUMENT);
    }
    // A condition in a number argument, which cannot carry its text:
    // refused, nothing sent, and the condition released all the same.
    FieldValue held{};
    held.condition = NXMakeNewConditionFromString(Api("a = 5"));
    const SvcArgVal condition[] = {ScalarArg(NXFT_CONDITION, held)};
    EXPECT_EQ(NXChangeSignalArguments(overdue_, condition, 1), NXRC_INVALID_ARGUMENT);
    EXPECT_EQ(NXAbstractImpl::Find<NXCONDITIONImpl>(held.condition), nullptr);
    EXPECT_EQ(Direct(), Strings{"CALL [OrderOverdue](30, 3) OPTIONS SignalID:11"});
    // The server's refusal is answered.
    EXPECT_EQ(NXChangeSignalArguments(overdue_, args, 1), 9003);
}

TEST_F(SignalInstanceTest, ADeletionThatTheServerRefusesKeepsTheHandle) {
    Engine().Register(u"CALL DeleteSignalInstance( SignalName: \"OrderOverdue\", SignalID: 11 )",
                      sqlmwtest::Failing(4711));
    Engine().Register(u"CALL DeleteSignalInstance( SignalName: \"LowCredit\", SignalID: 13 )",
                      standin::Statement{});
    EXPECT_EQ(NXDeleteSignal(overdue_), 4711);
    EXPECT_EQ(NXGetSignalID(overdue_), 11);
    EXPECT_EQ(NXDeleteSignal(lowCredit_), 0);
    EXPECT_EQ(NXGetSignalID(lowCredit_), -1);
    EXPECT_EQ(NXReleaseSignal(lowCredit_), -3);
    EXPECT_EQ(NXReleaseSignal(overdue_), 0);
    EXPECT_EQ(NXGetSignalID(overdue_), -1);
    EXPECT_EQ(Direct(),
              (Strings{"CALL DeleteSignalInstance( SignalName: \"OrderOverdue\", SignalID: 11 )",
                       "CALL DeleteSignalInstance( SignalName: \"LowCredit\", SignalID: 13 )"}));
}

// The server evaluates the instance and raises it: the session's callback
// gets the event of its kind.
TEST_F(SignalInstanceTest, ARaisedSignalReachesTheEventCallback) {
    standin::Statement evaluate;
    evaluate.reply.notifications = {{110, {LongValue(13), TextValue(u"LowCredit")}}};
    Engine().Register(u"CALL EvaluateSignalInstanceNow( SignalName: \"LowCredit\", SignalID: 13 )",
                      evaluate);
    sqlmwtest::EventRecorder events;
    NXRegisterEventCallback(session_, &sqlmwtest::EventRecorder::Callback, events.Word());
    NXEvaluateSignalNow(lowCredit_);
    ASSERT_TRUE(events.WaitFor(1));
    const sqlmwtest::EventRecorder::Seen seen = events.Events()[0];
    EXPECT_EQ(seen.type, NXEV_NOTIFICATION_110);
    EXPECT_EQ(seen.nativeNumber, 0);
    EXPECT_EQ(seen.args, (Strings{"{3, 13}", "{9, LowCredit}"}));
    NXRegisterEventCallback(session_, nullptr, 0);
}

// An evaluation's failure reaches the event callback only, and what the
// callback throws reaches the caller; a reader catches it.
TEST_F(SignalInstanceTest, WhatTheCallbackThrowsLeavesAnEvaluation) {
    Engine().Register(u"CALL EvaluateSignalInstanceNow( SignalName: \"LowCredit\", SignalID: 13 )",
                      sqlmwtest::Failing(6205));
    instanceRows_.Set({}, {6205, 0, KCString(u"lost"), {}});
    sqlmwtest::EventRecorder events;
    events.OnEach([](NXEvent&) { throw std::runtime_error("from the callback"); });
    NXRegisterEventCallback(nullptr, &sqlmwtest::EventRecorder::Callback, events.Word());
    EXPECT_THROW(NXEvaluateSignalNow(lowCredit_), std::runtime_error);
    EXPECT_EQ(NXIsSignalSuspended(lowCredit_), 0);
    NXRegisterEventCallback(nullptr, nullptr, 0);
    // An unknown handle does nothing.
    NXEvaluateSignalNow(sqlmwtest::Unknown<NXSIGNAL_HDLS>());
}

// Its root transaction is the session's, which is named Root.
TEST_F(SignalInstanceTest, AHandleAnswersItsNameIdAndRootWithoutTheServer) {
    EXPECT_EQ(Text(NXGetSignalName(overdue_)), "OrderOverdue");
    EXPECT_EQ(NXGetSignalID(lowCredit_), 13);
    EXPECT_EQ(NXGetSignalRootTransaction(overdue_), NXGetRootTrn(session_));
    EXPECT_TRUE(Standin().Log().Requests().empty());
}

TEST_F(SignalInstanceTest, UnknownHandlesGetTheRowsFailureValues) {
    for (NXSIGNAL_HDLS* signal :
         {sqlmwtest::Unknown<NXSIGNAL_HDLS>(), static_cast<NXSIGNAL_HDLS*>(nullptr),
          reinterpret_cast<NXSIGNAL_HDLS*>(session_)}) {
        EXPECT_EQ(NXDeleteSignal(signal), -3);
        EXPECT_EQ(NXReleaseSignal(signal), -3);
        EXPECT_EQ(NXSuspendSignal(signal), -3);
        EXPECT_EQ(NXResumeSignal(signal), -3);
        EXPECT_EQ(NXIsSignalSuspended(signal), 0);
        EXPECT_EQ(NXDoesSignalSendEvent(signal), 0);
        EXPECT_EQ(NXIsSignalRaised(signal), 0);
        EXPECT_EQ(Text(NXGetSignalName(signal)), "");
        EXPECT_EQ(NXGetSignalID(signal), -1);
        EXPECT_EQ(NXGetSignalCheckInterval(signal), -1);
        EXPECT_EQ(NXSetSignalCheckInterval(signal, 5), -3);
        EXPECT_EQ(NXSetSignalSendEvent(signal, 1), -3);
        UINT count = 9;
        EXPECT_EQ(NXGetSignalArguments(signal, &count), nullptr);
        EXPECT_EQ(count, 0u);
        EXPECT_EQ(NXChangeSignalArguments(signal, nullptr, 0), -3);
    }
    EXPECT_TRUE(Standin().Log().Requests().empty());
    EXPECT_NE(NXSESSIONImpl::FromHandle(session_), nullptr);
}

}  // namespace
