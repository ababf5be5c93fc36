// Services through the framework against the stand-in's scripted service
// runs: their descriptions as parameters, blocking runs and runs the server
// keeps in the background, progress, return values, kills, and what is
// refused before anything reaches the server.
#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include "AdapterStandin.h"
#include "ServiceRuns.h"
#include "VantConnection.h"
#include "VantService.h"
#include "ZTXClass.h"
#include "ZTXService.h"
#include "ZTXVector.h"

namespace {

using vanttest::ContextsOf;
using vanttest::Describe;
using vanttest::Text;

const char kServiceSchema[] = R"(
server Vantrel
database Works
user Admin secret
meta Works 1.0
type 1 RecordID LONG ID
type 2 Text KCSTRING
type 3 Integer INT
type 4 Real DOUBLE
type 5 Ref LONG FK
type 6 Flag BOOL

class 10 Item primary ItemKey
    field code Text required
    index ItemKey primary unique code
end
objects Item code
100 A
101 B
end

service Close blocking returns Flag
    arg number Integer mandatory
    arg reason Text
    step 5 50 "checking"
    step 5 100 "closed"
    result 1
end
service Reprice returns Real
    arg percent Integer mandatory
    arg items Ref array class Item
    step 5 30 "reading"
    step 5 70 "writing"
    result 12.5
end
service Purge
    step 5 10 "purging"
    untilkilled
end
service Jammed blocking
    step 5 20 "starting"
    fails 9100 "the stock is locked"
end
service Stalled
    step 5 20 "starting"
    fails 9101 "nothing to reprice"
end
)";

// The parameters as a test writes them: name, flags, type, value.
struct Parameter {
    ZTXString name;
    // The descriptions give 1 for a mandatory argument, 9 for one that may be left out and 4 for
    // the return value: in Close, number has 1, reason 9 and ReturnValue 4.
    ULONG flags;
    ZTX::DataType type;
    // Left empty in the expected descriptions; a value is given just for a parameter that a test
    // adds beyond the described ones.
    ZTXData value;
};

// Fixture that shares the server between tests but not the connection, so a test may close its
// connection without touching the next one.
class VantServiceTest : public vanttest::AdapterTest {
  protected:
    // Runs once before the first test of the suite, so the items and services of the schema are
    // the same server's for all tests here.
    static void SetUpTestSuite() { standin_ = vanttest::StartStandin(kServiceSchema); }
    static void TearDownTestSuite() { standin_.reset(); }
    void SetUp() override {
        // A fatal failure here ends SetUp before standin_ is dereferenced below, and the test body
        // is then not run.
        ASSERT_TRUE(standin_);
        AdapterTest::SetUp();
        // The interval belongs to the class, not to one service, so it outlasts this fixture
        // object until TearDown sets it to 0.
        VantService::SetPollIntervalForTesting(2);
        connection_ = Open(Properties(*standin_));
        ASSERT_NE(connection_, nullptr) << Describe(TakeErrors());
        // Drops whatever opening left on the error list, so that a later TakeErrors shows the
        // test's own errors alone; one test counts on finding exactly one.
        TakeErrors();
        // The log is the shared server's and still holds the requests of earlier tests and of this
        // opening; Calls has to start from nothing.
        standin_->Log().Clear();
    }
    void TearDown() override {
        VantService::SetPollIntervalForTesting(0);
        AdapterTest::TearDown();
    }

    // standin_ is private and each test is a class derived from this one, so the tests reach the
    // server through here.
    static standin::StandinServer& Standin() { return *standin_; }

    // Reports a missing service with the adapter's errors but still returns null, since a fatal
    // assertion cannot be used in a function that returns a value. The caller has to stop the test
    // itself before using the result.
    KCSmartPtr<ZTXService> Make(const ZTXString& name) {
        KCSmartPtr<ZTXService> service = connection_->vCreateServiceInstance(name);
        EXPECT_NE(service, nullptr) << Describe(TakeErrors());
        return service;
    }
    // The service's parameters, as the framework describes them.
    ZTXCollection<ZTXParameter> ParametersOf(const ZTXString& name, bool* asynchronous = nullptr) {
        ZTXCollection<ZTXParameter> parameters;
        bool background = false;
        const ZTXStatus status = connection_->vGetServiceInfo(name, background, parameters);
        EXPECT_TRUE(status.IsSuccess()) << Describe(status);
        // The flag is optional: callers that only want the parameters pass nothing.
        if (asynchronous != nullptr) {
            *asynchronous = background;
        }
        return parameters;
    }
    // The service's parameters with `values` set by name.
    ZTXCollection<ZTXParameter> With(const ZTXString& name,
                                     const std::vector<std::pair<ZTXString, ZTXData>>& values) {
        // Starts from a fresh description, so the order is the server's and a parameter not named
        // in `values` stays null, which is how a test leaves an argument out.
        ZTXCollection<ZTXParameter> parameters = ParametersOf(name);
        for (const auto& [parameter, value] : values) {
            // A name the service does not have fails the test here and is then skipped, so the
            // null pointer is not followed.
            EXPECT_NE(parameters.GetP(parameter), nullptr);
            if (ZTXParameter* found = parameters.GetP(parameter)) {
                found->Set(value);
            }
        }
        return parameters;
    }
    // The service calls the server received since the log was cleared.
    std::vector<std::string> Calls() const {
        std::vector<std::string> calls;
        // A blocking run is sent as "CALL {:TrnName}" and a background run as "CALL NONBLOCKING";
        // any other statement in the log is passed over, so the tests can compare the list as a
        // whole.
        for (const KCString& text : standin_->Log().StatementTexts()) {
            if (text.AsUTF8().starts_with("CALL {:TrnName}") ||
                text.AsUTF8().starts_with("CALL NONBLOCKING")) {
                calls.push_back(text.AsUTF8());
            }
        }
        return calls;
    }
    // Finds an item by its record id as listed in the schema's objects block: 101 gives the item
    // with code B.
    ZTXObject Item(int id) {
        ZTXClass* items = connection_->GetClassP(u"Item", true);
        return items->GetObject(0, {ZTXData(id)}, ZTX::SearchScope(3));
    }

    // Null until SetUp opens it. The pointer stays usable after vClose: tests go on calling it and
    // expect code 3018.
    VantConnection* connection_ = nullptr;

  private:
    // Static because the test framework builds a new fixture object for each test, while the
    // server has to last for the whole suite.
    static inline std::unique_ptr<standin::StandinServer> standin_;
};

TEST_F(VantServiceTest, DescribesArgumentsAndReturnValueAsParameters) {
    struct Case {
        const char16_t* service;
        bool asynchronous;
        std::vector<Parameter> parameters;
    };
    // The arguments come first, in schema order, and the return value last. Close and Reprice have
    // three parameters each; Purge declares no arguments and no return value, so its list is
    // empty. The flag is false for Close, which the schema marks as blocking.
    const Case cases[] = {
        {u"Close",
         false,
         {{u"number", 1, ZTX::kInteger, {}},
          {u"reason", 9, ZTX::kString, {}},
          {u"ReturnValue", 4, ZTX::kBoolean, {}}}},
        {u"Reprice",
         true,
         {{u"percent", 1, ZTX::kInteger, {}},
          {u"items", 9, ZTX::kVector, {}},
          {u"ReturnValue", 4, ZTX::kFloat, {}}}},
        {u"Purge", true, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(Text(c.service));
        // Starts as the opposite of what is expected, so the check below passes only if the
        // description really set it.
        bool asynchronous = !c.asynchronous;
        const ZTXCollection<ZTXParameter> parameters = ParametersOf(c.service, &asynchronous);
        EXPECT_EQ(asynchronous, c.asynchronous);
        // Fatal, because the loop uses one index for both lists.
        ASSERT_EQ(parameters.GetNbElement(), c.parameters.size());
        for (unsigned i = 0; i < parameters.GetNbElement(); ++i) {
            const ZTXParameter& parameter = parameters.GetAt(i);
            EXPECT_EQ(parameter.Name(), c.parameters[i].name);
            EXPECT_EQ(parameter.GetFlags(), c.parameters[i].flags);
            EXPECT_EQ(parameter.GetType(), c.parameters[i].type);
            // A description carries no values; they are the caller's to set.
            EXPECT_TRUE(parameter.Value().IsNull());
        }
    }
    // Appended to what the collection holds.
    ZTXCollection<ZTXParameter> parameters;
    parameters.Add(ZTXParameter(u"earlier", 1, ZTX::kInteger, ZTXData(1)));
    bool asynchronous = false;
    EXPECT_TRUE(connection_->vGetServiceInfo(u"Close", asynchronous, parameters).IsSuccess());
    // The one parameter already there, then number, reason and ReturnValue.
    EXPECT_EQ(parameters.GetNbElement(), 4u);
}

TEST_F(VantServiceTest, AnUnknownServiceOrAClosedConnectionIsSaidSo) {
    EXPECT_EQ(connection_->vCreateServiceInstance(u"Nothing"), nullptr);
    // Creating a service can only return null, so its reason goes to the error list;
    // vGetServiceInfo below returns the same text in its own status.
    ZTXStatus errors = TakeErrors();
    ASSERT_EQ(errors.GetNbStatus(), 1u);
    EXPECT_EQ(Text(errors.GetVal(0).text), "The server has no service named \"Nothing\".");
    ZTXCollection<ZTXParameter> parameters;
    bool asynchronous = false;
    const ZTXStatus info = connection_->vGetServiceInfo(u"Nothing", asynchronous, parameters);
    EXPECT_EQ(Text(info.GetVal(0).text), "The server has no service named \"Nothing\".");
    // A failed description adds nothing to the caller's collection.
    EXPECT_EQ(parameters.GetNbElement(), 0u);

    // From here on the same two calls are refused with 3018, even though the server does have a
    // service Close.
    ASSERT_TRUE(connection_->vClose().IsSuccess());
    EXPECT_EQ(connection_->vCreateServiceInstance(u"Close"), nullptr);
    EXPECT_EQ(TakeErrors().GetCode(), 3018);
    EXPECT_EQ(connection_->vGetServiceInfo(u"Close", asynchronous, parameters).GetCode(), 3018);
}

TEST_F(VantServiceTest, RunsToTheEndReportingProgressAndReturnValue) {
    struct Case {
        const char* name;
        const char16_t* service;
        std::vector<std::pair<ZTXString, ZTXData>> values;
        // The whole statement as sent. Arguments without a value are left out of it, and so is the
        // return value.
        std::string call;
        ZTXData returned;
        // Progress stays at the last step reported: a finished Reprice remains at 70 with
        // "writing" and is not raised to 100, while Close ends at 100 because its own last step
        // says so.
        int percent;
        const char16_t* text;
    };
    // The argument's type decides how a value is written, not the type of the value given: the
    // text "7" for the Integer argument number goes out as a bare 7, while the Text argument
    // reason is quoted.
    const Case cases[] = {
        {"blocking, an optional argument left out",
         u"Close",
         {{u"number", ZTXData(5)}},
         "CALL {:TrnName}.[Close](\"number\": 5) OPTIONS PROGRESSION",
         ZTXData(true),
         100,
         u"closed"},
        {"blocking, a text read as the argument's number",
         u"Close",
         {{u"number", ZTXData(u"7")}, {u"reason", ZTXData(u"done")}},
         "CALL {:TrnName}.[Close](\"number\": 7, \"reason\": \"done\") OPTIONS PROGRESSION",
         ZTXData(true),
         100,
         u"closed"},
        {"in the background, one object for an array",
         u"Reprice",
         {{u"percent", ZTXData(3)}, {u"items", ZTXData(Item(101))}},
         "CALL NONBLOCKING {:TrnName}.[Reprice](\"percent\": 3, \"items\": (101)) OPTIONS "
         "PROGRESSION",
         ZTXData(12.5),
         70,
         u"writing"},
        {"in the background, an empty array left out",
         u"Reprice",
         {{u"percent", ZTXData(3)}},
         "CALL NONBLOCKING {:TrnName}.[Reprice](\"percent\": 3) OPTIONS PROGRESSION",
         ZTXData(12.5),
         70,
         u"writing"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The cases share one log, and each expects to find exactly its own call in it.
        Standin().Log().Clear();
        KCSmartPtr<ZTXService> service = Make(c.service);
        ASSERT_NE(service, nullptr);
        ZTXCollection<ZTXParameter> parameters = With(c.service, c.values);
        // With false, vStart comes back only when the run has ended, also for Reprice, which the
        // server runs in the background. That is why the state and the return value can be checked
        // at once.
        const ZTXStatus status = service->vStart(false, parameters);
        EXPECT_TRUE(status.IsSuccess()) << Describe(status);
        EXPECT_EQ(service->GetState(), ZTX::kServiceFinished);
        EXPECT_EQ(Calls(), std::vector<std::string>{c.call});
        // vStart writes the result into the caller's own collection, in the last parameter: index
        // 2 of the three that Close has.
        const ZTXParameter& returned = parameters.GetAt(parameters.GetNbElement() - 1);
        EXPECT_EQ(returned.Name(), u"ReturnValue");
        EXPECT_EQ(returned.Value(), c.returned) << Text(returned.Value().AsString());
        EXPECT_EQ(service->GetProgress().percent, c.percent);
        EXPECT_EQ(service->GetProgress().text, c.text);
    }
}

// The ids keep the order in which the objects were appended: A and B give (100, 101), where a
// single object gives a list of one, such as (101).
TEST_F(VantServiceTest, AnArrayOfSeveralObjectsGoesAsTheirRecordIds) {
    KCSmartPtr<ZTXService> service = Make(u"Reprice");
    ASSERT_NE(service, nullptr);
    ZTXVector items;
    items.Append(Item(100));
    items.Append(Item(101));
    ZTXCollection<ZTXParameter> parameters =
        With(u"Reprice", {{u"percent", ZTXData(1)}, {u"items", ZTXData(&items, ZTX::kCopy)}});
    EXPECT_TRUE(service->vStart(false, parameters).IsSuccess());
    EXPECT_EQ(Calls(),
              std::vector<std::string>{"CALL NONBLOCKING {:TrnName}.[Reprice](\"percent\": "
                                       "1, \"items\": (100, 101)) OPTIONS PROGRESSION"});
}

TEST_F(VantServiceTest, ARunThatFailsSaysSo) {
    struct Case {
        const char16_t* service;
        // A refusal by the server has the adapter's code 3033, with the server's own 9100 in the
        // contexts; a background run that did not finish has -1 and a text made by the adapter.
        LONG code;
        std::string text;
        // The two failures leave different states: the refused blocking call counts as finished,
        // the background run that broke off as stopped.
        ZTX::ServiceState state;
    };
    const Case cases[] = {
        // The server refuses the blocking call: its code and text go into
        // the contexts (below).
        {u"Jammed", 3033, "", ZTX::kServiceFinished},
        // The background run ends without finishing.
        {u"Stalled", -1,
         "The run of service Stalled ended without finishing: it failed or was killed (last "
         "reported: \"starting\").",
         ZTX::kServiceStopped},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(Text(c.service));
        KCSmartPtr<ZTXService> service = Make(c.service);
        ASSERT_NE(service, nullptr);
        ZTXCollection<ZTXParameter> parameters = ParametersOf(c.service);
        const ZTXStatus status = service->vStart(false, parameters);
        EXPECT_TRUE(status.IsError());
        EXPECT_EQ(status.GetCode(), c.code);
        EXPECT_EQ(Text(status.GetVal(0).text), c.text);
        EXPECT_EQ(service->GetState(), c.state);
    }
    KCSmartPtr<ZTXService> jammed = Make(u"Jammed");
    // Jammed declares no arguments and returns nothing, so an empty collection fits it.
    ZTXCollection<ZTXParameter> none;
    const auto contexts = ContextsOf(jammed->vStart(false, none));
    EXPECT_EQ(contexts.at(u"ErrorCode"), u"9100");
    EXPECT_EQ(contexts.at(u"ErrorMessage"), u"the stock is locked");
}

TEST_F(VantServiceTest, BadArgumentsAreRefusedBeforeAnythingIsSent) {
    // Made but not saved, so it has no record id that could be sent.
    ZTXObject unsaved = connection_->GetClassP(u"Item", true)->NewObject();
    struct Case {
        const char* name;
        const char16_t* service;
        bool asynchronous;
        // These follow the return value in the collection, since the described parameters come
        // first.
        std::vector<Parameter> extra;  // after the described parameters' values
        std::vector<std::pair<ZTXString, ZTXData>> values;
        LONG code;
        std::string text;
    };
    const Case cases[] = {
        {"asked to run in the background",
         u"Close",
         true,
         {},
         {{u"number", ZTXData(1)}},
         3067,
         "The service runs only to its end, not in the background."},
        {"an argument too many",
         u"Close",
         false,
         {{u"more", 9, ZTX::kInteger, ZTXData(1)}},
         {{u"number", ZTXData(1)}},
         -1,
         "Service Close takes at most 2 argument(s); 3 were given."},
        {"a mandatory argument without value",
         u"Close",
         false,
         {},
         {{u"reason", ZTXData(u"why")}},
         -1,
         "Argument number of service Close is mandatory and has no value."},
        {"a text that is no number",
         u"Close",
         false,
         {},
         {{u"number", ZTXData(u"five")}},
         -1,
         "The value given for argument number of service Close has the wrong type."},
        {"an object for a number",
         u"Close",
         false,
         {},
         {{u"number", ZTXData(Item(100))}},
         -1,
         "The value given for argument number of service Close has the wrong type."},
        {"a number for an array",
         u"Reprice",
         false,
         {},
         {{u"percent", ZTXData(1)}, {u"items", ZTXData(100)}},
         3053,
         "The value of an array parameter is neither an object nor a vector of objects."},
        {"an object the server has not made, in an array",
         u"Reprice",
         false,
         {},
         {{u"percent", ZTXData(1)}, {u"items", ZTXData(unsaved)}},
         -1,
         "An object without record id cannot be passed in argument items of service Reprice: "
         "the server has not made it yet."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        KCSmartPtr<ZTXService> service = Make(c.service);
        ASSERT_NE(service, nullptr);
        ZTXCollection<ZTXParameter> parameters = With(c.service, c.values);
        for (const Parameter& extra : c.extra) {
            // For Close this makes four parameters: number, reason, ReturnValue and more. The
            // message speaks of 3 arguments given, because the return value is not counted.
            parameters.Add(ZTXParameter(extra.name, extra.flags, extra.type, extra.value));
        }
        const ZTXStatus status = service->vStart(c.asynchronous, parameters);
        EXPECT_EQ(status.GetCode(), c.code) << Describe(status);
        EXPECT_EQ(Text(status.GetVal(0).text), c.text);
        // A refused start leaves the service as it was before, neither finished nor stopped.
        EXPECT_EQ(service->GetState(), ZTX::kServiceIdle);
        // The log is not cleared between these cases, so a call sent by an earlier one would show
        // here too.
        EXPECT_EQ(Calls(), std::vector<std::string>{});
    }
}

// An argument that does not fit is refused by its status alone: the check
// asks whether the value reads as the argument's type and reports no failed
// conversion on the global error list.
TEST_F(VantServiceTest, CheckingArgumentsLeavesTheGlobalErrorListAlone) {
    KCSmartPtr<ZTXService> service = Make(u"Close");
    ASSERT_NE(service, nullptr);
    ZTXCollection<ZTXParameter> parameters = With(u"Close", {{u"number", ZTXData(u"five")}});
    // Empties the list after the parameters are set up, so that the count below speaks for vStart
    // alone.
    ZTXAdapter::gGetError(true);
    EXPECT_TRUE(service->vStart(false, parameters).IsError());
    EXPECT_EQ(ZTXAdapter::gGetErrorCount(), 0u);
    EXPECT_EQ(Calls(), std::vector<std::string>{});
}

TEST_F(VantServiceTest, OnlyARunningBackgroundRunCanBeStopped) {
    KCSmartPtr<ZTXService> blocking = Make(u"Close");
    KCSmartPtr<ZTXService> idle = Make(u"Reprice");
    ASSERT_NE(blocking, nullptr);
    ASSERT_NE(idle, nullptr);
    // Neither service has been started yet, so both stops are refused with 3066, whether the
    // service is a blocking one or not.
    EXPECT_EQ(blocking->vStop().GetCode(), 3066);
    EXPECT_EQ(idle->vStop().GetCode(), 3066);
    EXPECT_EQ(idle->GetState(), ZTX::kServiceIdle);

    ZTXCollection<ZTXParameter> parameters = With(u"Reprice", {{u"percent", ZTXData(1)}});
    ASSERT_TRUE(idle->vStart(false, parameters).IsSuccess());
    // A run that has ended is no longer running.
    EXPECT_EQ(idle->vStop().GetCode(), 3066);
    EXPECT_EQ(idle->GetState(), ZTX::kServiceFinished);
}

// Starts the run of Purge on a thread of its own and waits until it runs on
// the server; the run's outcome.
std::future<ZTXStatus> StartPurge(ZTXService& service, ZTXCollection<ZTXParameter>& parameters) {
    // The thread works on the caller's service and parameters by reference, so both have to
    // outlive the run. The tests declare the future after them: it is destroyed first, and the
    // destructor of a future from std::async waits for the thread to end.
    auto run = std::async(std::launch::async, [&] { return service.vStart(false, parameters); });
    // Waits for the step's text as well as the state, so that the run is known to have reported
    // "purging" before a test kills it; the message expected after a kill quotes that text.
    while (service.GetState() != ZTX::kServiceRunning || service.GetProgress().text != u"purging") {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return run;
}

TEST_F(VantServiceTest, AKilledRunEndsStopped) {
    KCSmartPtr<ZTXService> service = Make(u"Purge");
    ASSERT_NE(service, nullptr);
    ZTXCollection<ZTXParameter> parameters;
    std::future<ZTXStatus> run = StartPurge(*service, parameters);
    // Called from the test's thread while vStart is still waiting on the other one; the kill is
    // what lets that call return.
    const ZTXStatus stopped = service->vStop();
    EXPECT_TRUE(stopped.IsSuccess()) << Describe(stopped);
    // Bounds the wait, since get alone would block for as long as the run lasts, and Purge has no
    // end of its own.
    ASSERT_EQ(run.wait_for(std::chrono::seconds(10)), std::future_status::ready);
    const ZTXStatus ended = run.get();
    // A kill reads the same as a run that failed by itself; only the last reported step tells
    // more.
    EXPECT_EQ(Text(ended.GetVal(0).text),
              "The run of service Purge ended without finishing: it failed or was killed (last "
              "reported: \"purging\").");
    EXPECT_EQ(service->GetState(), ZTX::kServiceStopped);
}

TEST_F(VantServiceTest, ARunKilledWhileTheConnectionClosesEndsAndLetsGo) {
    KCSmartPtr<ZTXService> service = Make(u"Purge");
    ASSERT_NE(service, nullptr);
    ZTXCollection<ZTXParameter> parameters;
    std::future<ZTXStatus> run = StartPurge(*service, parameters);
    // The kill and the close start on threads of their own and may reach the server in either
    // order, so the checks below accept each order.
    auto stop = std::async(std::launch::async, [&] { return service->vStop(); });
    auto close = std::async(std::launch::async, [&] { return connection_->vClose(); });
    ASSERT_EQ(stop.wait_for(std::chrono::seconds(10)), std::future_status::ready);
    ASSERT_EQ(close.wait_for(std::chrono::seconds(10)), std::future_status::ready);
    ASSERT_EQ(run.wait_for(std::chrono::seconds(10)), std::future_status::ready);
    EXPECT_TRUE(close.get().IsSuccess());
    // Whichever came first, the run did not finish: the kill stopped it,
    // or the close did and the kill found the connection closed (or the
    // run ended).
    EXPECT_TRUE(run.get().IsError());
    // A future gives its result only once, so it is kept for the checks that follow.
    const ZTXStatus stopped = stop.get();
    // Success means the kill was in time, 3018 that the connection was closed already, and 3066
    // that the run was no longer running.
    EXPECT_TRUE(stopped.IsSuccess() || stopped.GetCode() == 3018 || stopped.GetCode() == 3066)
        << Describe(stopped);
    EXPECT_EQ(service->GetState(), ZTX::kServiceStopped);
    // The instance went with the session; letting the service go is quiet.
    service = nullptr;
    EXPECT_FALSE(TakeErrors().IsError());
}

// The close does not wait for a kill: it kills the run itself, and a run
// asked for afterwards is refused.
TEST_F(VantServiceTest, ClosingTheConnectionEndsARunAndRefusesNewOnes) {
    KCSmartPtr<ZTXService> service = Make(u"Purge");
    ASSERT_NE(service, nullptr);
    ZTXCollection<ZTXParameter> parameters;
    std::future<ZTXStatus> run = StartPurge(*service, parameters);
    // Closes while vStart is still waiting on the other thread, with no vStop called; the close
    // alone has to bring that call back.
    EXPECT_TRUE(connection_->vClose().IsSuccess());
    ASSERT_EQ(run.wait_for(std::chrono::seconds(10)), std::future_status::ready);
    EXPECT_TRUE(run.get().IsError());
    EXPECT_EQ(service->GetState(), ZTX::kServiceStopped);
    // The service object is still held after the close, but starting it again is refused with the
    // same code as any call on a closed connection.
    EXPECT_EQ(service->vStart(false, parameters).GetCode(), 3018);
    // The refused start does not touch the state, which still tells how the earlier run ended.
    EXPECT_EQ(service->GetState(), ZTX::kServiceStopped);
}

}  // namespace
