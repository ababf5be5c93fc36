// The services the stand-in runs, driven through the SQL client: what a
// call answers, the notifications that tell how it goes, kills over another
// connection, and a server that stops while a call waits for its kill.
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <future>
#include <mutex>
#include <stdexcept>
#include <string>
#include <vector>

#include "KCFormatContext.h"
#include "SQLCLISession.h"
#include "SQLClient.h"
#include "StandinErrors.h"
#include "StandinServer.h"

namespace {

using Strings = std::vector<std::string>;

// The notifications a connection received, each as "id value value...".
class Heard : public SQLCounted<SQLNotifCallBackI> {
  public:
    void OnCall(NotifID id, const KCPointerVector<SQLValueI*>& values) override {
        std::string line = std::to_string(id);
        for (const SQLValueI* value : values) {
            line += " " + value->AsString(nullptr).AsUTF8();
        }
        std::lock_guard<std::mutex> lock(mutex_);
        lines_.push_back(line);
        changed_.notify_all();
    }
    // Waits until a notification reads `line`; the lines so far.
    Strings WaitFor(const std::string& line) {
        std::unique_lock<std::mutex> lock(mutex_);
        changed_.wait_for(lock, std::chrono::seconds(5), [&] {
            return std::find(lines_.begin(), lines_.end(), line) != lines_.end();
        });
        return lines_;
    }
    // Waits until `count` notifications have come; the lines so far.
    Strings WaitForCount(std::size_t count) {
        std::unique_lock<std::mutex> lock(mutex_);
        changed_.wait_for(lock, std::chrono::seconds(5), [&] { return lines_.size() >= count; });
        return lines_;
    }

  private:
    std::mutex mutex_;
    std::condition_variable changed_;
    Strings lines_;
};

class ServiceRunsTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // Notifications that arrive unasked are read at once.
        SQLCLISession::ConnectPacing pacing;
        pacing.retryPauseMs = 1;
        pacing.tickMs = 2;
        SQLCLISession::SetConnectPacingForTesting(pacing);
        ASSERT_TRUE(server_.Start());
    }
    void TearDown() override {
        server_.Stop();
        SQLCLISession::SetConnectPacingForTesting({});
    }

    KCSmartPtr<SQLSessionI> Open(const char16_t* database = u"Main") {
        SQLErrorPtr error;
        const KCString options =
            u"Port=" + KCString::FromInt(server_.DaemonPort()) + u";Timeout=5000;NoReconnect";
        KCSmartPtr<SQLSessionI> connection =
            SQLSessionI::Create(u"127.0.0.1", u"Vantrel", database, u"Ann", u"secret", options,
                                nullptr, KCFormatContext(), error);
        EXPECT_NE(connection, nullptr);
        return connection;
    }

    // Prepares a call of the service in transaction T.
    KCSmartPtr<SQLStatementI> Prepare(SQLSessionI& connection, const char16_t* text) {
        SQLErrorPtr error;
        KCSmartPtr<SQLStatementI> statement = connection.Prepare(text, error);
        EXPECT_NE(statement, nullptr);
        statement->FindParam(u"TrnName")->SetValue(SQLValue(KCString(u"T")), error);
        return statement;
    }

    // The code of the error that a direct execution leaves; 0 for none.
    static LONG Run(SQLSessionI& connection, const char16_t* text,
                    KCSmartPtr<SQLCursorI>* cursor = nullptr) {
        SQLErrorPtr error;
        KCSmartPtr<SQLCursorI> result = connection.Execute(text, nullptr, error);
        if (cursor != nullptr) {
            *cursor = result;
        }
        return error != nullptr ? error->GetCode() : 0;
    }

    standin::StandinServer server_;
};

TEST_F(ServiceRunsTest, ANonBlockingCallAnswersItsNumberAndReportsHowItGoes) {
    standin::ServiceScript script;
    script.steps = {{1, 50, u"half", 4, u"locked"}};
    script.returnValue = SQLValue(2.5);
    server_.Services().Declare(u"Tally", script);
    const KCSmartPtr<SQLSessionI> connection = Open();
    const KCSmartPtr<Heard> heard(new Heard);
    SQLErrorPtr error;
    ASSERT_TRUE(connection->SetNotifCallBack(KCSmartPtr<SQLNotifCallBackI>(heard.get()), error));

    const KCSmartPtr<SQLStatementI> call =
        Prepare(*connection, u"CALL NONBLOCKING {:TrnName}.[Tally](\"a\": 1) OPTIONS PROGRESSION");
    ASSERT_TRUE(call->Execute(nullptr, error));
    const KCSmartPtr<SQLCursorI> number = call->GetCursor();
    ASSERT_NE(number, nullptr);
    ASSERT_FALSE(number->End());
    EXPECT_EQ(number->GetColumns()[0]->GetValue().AsString(nullptr), u"1");
    EXPECT_EQ(heard->WaitFor("122 T 2"),
              (Strings{"122 T 1", "108 T 50 half", "119 T 4 locked", "122 T 2"}));

    KCSmartPtr<SQLCursorI> value;
    EXPECT_EQ(Run(*connection, u"CALL GetServiceReturnValue( ServiceNo: 1 )", &value), 0);
    ASSERT_NE(value, nullptr);
    EXPECT_EQ(value->GetColumns()[0]->GetValue().AsString(nullptr), u"2.5");
    EXPECT_EQ(Run(*connection, u"CALL GetServiceReturnValue( ServiceNo: 2 )"),
              standin::kErrorUnknownServiceCall);
}

// A kill reaches the call of its transaction from another connection; the
// blocking call answers that it was killed, after its status says so.
TEST_F(ServiceRunsTest, AKillFromAnotherConnectionEndsTheCallOfItsTransaction) {
    standin::ServiceScript script;
    script.untilKilled = true;
    server_.Services().Declare(u"Wait", script);
    const KCSmartPtr<SQLSessionI> connection = Open();
    const KCSmartPtr<SQLSessionI> killer = Open(u"*");
    const char16_t kKill[] = u"CALL KillService( DatabaseName: \"Main\", TrnName: \"T\" )";
    EXPECT_EQ(Run(*killer, kKill), standin::kErrorNoServiceRun);

    const KCSmartPtr<Heard> heard(new Heard);
    SQLErrorPtr error;
    ASSERT_TRUE(connection->SetNotifCallBack(KCSmartPtr<SQLNotifCallBackI>(heard.get()), error));
    const KCSmartPtr<SQLStatementI> call =
        Prepare(*connection, u"CALL {:TrnName}.[Wait]() OPTIONS PROGRESSION");
    auto answered = std::async(std::launch::async, [&] {
        SQLErrorPtr callError;
        call->Execute(nullptr, callError);
        return callError != nullptr ? callError->GetCode() : 0;
    });
    ASSERT_TRUE(server_.Services().WaitUntilRunning(u"t", 5000));
    // Another database's transaction of that name is not this one.
    EXPECT_EQ(Run(*killer, u"CALL KillService( DatabaseName: \"Other\", TrnName: \"T\" )"),
              standin::kErrorNoServiceRun);
    EXPECT_EQ(Run(*killer, kKill), 0);
    EXPECT_EQ(answered.get(), standin::kErrorServiceKilled);
    EXPECT_EQ(heard->WaitFor("122 T 3"), (Strings{"122 T 1", "122 T 3"}));
}

TEST_F(ServiceRunsTest, AServerThatStopsEndsTheCallsThatWait) {
    standin::ServiceScript script;
    script.untilKilled = true;
    server_.Services().Declare(u"Wait", script);
    const KCSmartPtr<SQLSessionI> connection = Open();
    const KCSmartPtr<SQLStatementI> call =
        Prepare(*connection, u"CALL {:TrnName}.[Wait]() OPTIONS PROGRESSION");
    auto answered = std::async(std::launch::async, [&] {
        SQLErrorPtr callError;
        return call->Execute(nullptr, callError);
    });
    ASSERT_TRUE(server_.Services().WaitUntilRunning(u"T", 5000));
    server_.Stop();
    EXPECT_EQ(answered.wait_for(std::chrono::seconds(5)), std::future_status::ready);
}

// A call runs only when its argument list names every argument that the
// service holds mandatory, in any letter case: a name that stands inside a
// value, quoted or in a list, names no argument.  One that leaves one out
// is refused with the argument's name, and nothing of it runs.
TEST_F(ServiceRunsTest, ACallWithoutAMandatoryArgumentIsRefusedAndDoesNotRun) {
    standin::ServiceScript script;
    script.mandatory = {u"order", u"reason"};
    server_.Services().Declare(u"Close", script);
    const KCSmartPtr<SQLSessionI> connection = Open();
    const KCSmartPtr<Heard> heard(new Heard);
    SQLErrorPtr error;
    ASSERT_TRUE(connection->SetNotifCallBack(KCSmartPtr<SQLNotifCallBackI>(heard.get()), error));
    struct CallCase {
        const char16_t* arguments;
        // The error's text; empty for a call that runs.
        std::string refusal;
    };
    const std::string noReason = "The argument reason of Close is mandatory";
    const CallCase cases[] = {
        {u"", "The argument order of Close is mandatory"},
        {u"\"order\": 1", noReason},
        {u"\"order\": 1, \"note\": \"\"\"reason\"\": 2\"", noReason},
        {u"\"order\": 1, \"notes\": (\"a\", \"reason\"), \"at\": TO_DATE(\"2024-05-01\")",
         noReason},
        {u"\"order\": 1, \"reason\": \"late, \"\"very\"\"\"", ""},
        {u"\"ORDER\": (1, 2), \"Reason\": NULL", ""},
    };
    int runs = 0;
    for (const CallCase& c : cases) {
        const KCString text = KCString(u"CALL {:TrnName}.[Close](") + KCString(c.arguments) +
                              KCString(u") OPTIONS PROGRESSION");
        SCOPED_TRACE(text.AsUTF8());
        const KCSmartPtr<SQLStatementI> call = Prepare(*connection, text.c_str());
        SQLErrorPtr callError;
        call->Execute(nullptr, callError);
        EXPECT_EQ(callError != nullptr ? callError->AsString().AsUTF8() : "", c.refusal);
        if (callError != nullptr) {
            EXPECT_EQ(callError->GetCode(), standin::kErrorBadParameter);
        } else {
            ++runs;
        }
    }
    // Only the calls that ran told of their start and end.
    Strings told;
    for (int i = 0; i < runs; ++i) {
        told.insert(told.end(), {"122 T 1", "122 T 2"});
    }
    EXPECT_EQ(heard->WaitForCount(told.size()), told);
}

TEST_F(ServiceRunsTest, AServiceKeepsTheKindOfItsReturnValue) {
    standin::ServiceScript script;
    script.returnValue = SQLValue(1.5);
    server_.Services().Declare(u"Tally", script);
    script.returnValue = SQLValue(2.5);
    server_.Services().Declare(u"Tally", script);
    script.returnValue = SQLValue::Of<SQLValueI::LONG>(2);
    EXPECT_THROW(server_.Services().Declare(u"Tally", script), std::invalid_argument);
}

}  // namespace
