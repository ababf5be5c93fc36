// The client API's services and signal instances end to end against the
// stand-in serving the sample order book from its object store: the
// schema's services run as scripted there, and signal instances are kept in
// the store's SIGInstance and SIGInstanceParam.
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <future>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "ApiText.h"
#include "NXApi.h"
#include "ObjectStore.h"
#include "SQLCLISession.h"
#include "SchemaFile.h"
#include "StandinErrors.h"
#include "StandinServer.h"
#include "StoreServices.h"

namespace {

using catalogue_example::Api;
using catalogue_example::Text;

// The events a session's callback received, as "type number args...".
class Events {
  public:
    // Runs for each event delivered to the session. The word is the pointer that Word() made, so
    // the Events object must outlive its registration. String arguments are appended as text and
    // all others through intValue, so a raised signal reads like "5 0 7 LowCredit" for an instance
    // with id 7.
    static void Callback(NXEvent* event, UserWord word) {
        auto* self = reinterpret_cast<Events*>(word);
        std::string line = std::to_string(event->type) + " " + std::to_string(event->nativeNumber);
        for (INT i = 0; i < event->argCount; ++i) {
            const RecordField& arg = event->args[i];
            line += " " + (arg.type == NXFT_STRING ? Text(arg.value.text)
                                                   : std::to_string(arg.value.intValue));
        }
        // The line is built before the lock is taken, so the mutex guards just lines_, which a
        // waiting test may be reading from another thread.
        std::lock_guard<std::mutex> lock(self->mutex_);
        self->lines_.push_back(line);
        self->changed_.notify_all();
    }
    UserWord Word() { return reinterpret_cast<UserWord>(this); }
    // Returns a copy taken under the lock, once count lines are there or five seconds have passed.
    // On a timeout it returns what has arrived so far, so the caller's comparison fails and shows
    // the difference instead of hanging.
    std::vector<std::string> WaitFor(std::size_t count) {
        std::unique_lock<std::mutex> lock(mutex_);
        changed_.wait_for(lock, std::chrono::seconds(5), [&] { return lines_.size() >= count; });
        return lines_;
    }

  private:
    std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<std::string> lines_;
};

bool Ended(NXSvcStatus status) {
    return status == NXSS_FINISHED || status == NXSS_FAILED;
}

// Polls every millisecond until the service finishes or fails. After five seconds it gives up and
// returns the last status seen, which the caller's expectation then reports.
NXSvcStatus WaitForEnd(NXSERVICE_HDLS* service) {
    const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    NXSvcStatus status = NXGetServiceStatus(service);
    while (!Ended(status) && std::chrono::steady_clock::now() < limit) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
        status = NXGetServiceStatus(service);
    }
    return status;
}

// The tests pass the result as an NXFT_OBJECT_REF and, for CloseOrder, as a plain NXFT_INT.
FieldValue Id(LONG id) {
    FieldValue value{};
    value.recordId = static_cast<ULONG>(id);
    return value;
}

// Fills just the scalar half. The rest of the argument stays value-initialised, so it is not
// marked as an array; array arguments are built by hand in the test that needs them.
SvcArgVal Scalar(NXFieldType type, FieldValue value) {
    SvcArgVal arg{};
    arg.scalar.type = type;
    arg.scalar.value = value;
    return arg;
}

class ServicesOnStoreTest : public ::testing::Test {
  protected:
    // Each step needs the one before it: schema, store, server, connection, session, transaction.
    // A failed ASSERT leaves SetUp at once with the later handles still null, and TearDown runs
    // all the same.
    void SetUp() override {
        // What a non-blocking call waits for arrives unasked: read it at once.
        SQLCLISession::ConnectPacing pacing;
        pacing.tickMs = 2;
        SQLCLISession::SetConnectPacingForTesting(pacing);
        std::string error;
        const auto schema =
            standin::store::LoadSchema(STANDIN_SAMPLES_DIR "/orderbook.schema", &error);
        ASSERT_NE(schema, nullptr) << error;
        const auto store = standin::store::ObjectStore::Open(schema, "", &error);
        ASSERT_NE(store, nullptr) << error;
        // A copy of the schema's options, so that plugging in the store changes this server alone.
        standin::StandinOptions options = schema->options;
        options.store = std::make_shared<standin::store::StoreEngine>(store);
        options.scripted = false;
        server_ = std::make_unique<standin::StandinServer>(options);
        // The services are declared before the server starts, so they are in place when the first
        // client connects.
        standin::store::DeclareServices(*schema, server_->Services());
        ASSERT_TRUE(server_->Start(&error)) << error;
        // The port is asked of the running server and not fixed in the test, hence the read after
        // Start.
        const std::string host = "127.0.0.1;Port=" + std::to_string(server_->DaemonPort());
        connection_ = NXConnectServer(Api(host), Api("Vantrel"));
        ASSERT_NE(connection_, nullptr) << NXGetLastConnectError();
        session_ =
            NXCreateSession(connection_, Api("Admin"), Api("secret"), Api(""), nullptr, Api(""));
        ASSERT_NE(session_, nullptr) << NXGetLastSessionError();
        // Service instances are created in this transaction, and the kill test waits for a running
        // service by its name, T. Renaming it here means renaming it there.
        transaction_ = NXStartTransaction(NXGetRootTrn(session_), 0, Api("T"));
        ASSERT_NE(transaction_, nullptr);
    }
    // The client disconnects while the server is still there to answer; then the server goes, and
    // the default pacing is put back for tests that run later in the same process.
    void TearDown() override {
        if (connection_ != nullptr) {
            NXDisconnectServer(connection_);
        }
        server_.reset();
        SQLCLISession::SetConnectPacingForTesting({});
    }

    // Uses EXPECT because ASSERT cannot be used in a function that returns a value. The handle
    // starts as null, so a creation that sets nothing returns null.
    NXSERVICE_HDLS* Service(const char* name) {
        NXSERVICE_HDLS* service = nullptr;
        EXPECT_EQ(NXCreateServiceInstance(transaction_, Api(name), &service), 0);
        return service;
    }

    std::unique_ptr<standin::StandinServer> server_;
    NXSERVER_HDLS* connection_ = nullptr;
    NXSESSION_HDLS* session_ = nullptr;
    NXTRNHDL_HDLS* transaction_ = nullptr;
};

// RecalcTotals runs in the background and reports its progress and a lock;
// two starts run one after the other.
TEST_F(ServicesOnStoreTest, ANonBlockingServiceReportsItsProgressToItsEnd) {
    // The argument holds a pointer to this array, not the ids themselves. Both starts share it,
    // and it lives until the end of the test, past both background runs.
    const FieldValue orders[] = {Id(3001), Id(3002)};
    SvcArgVal arg{};
    arg.isArray = 1;
    arg.arrayType = NXFT_OBJECT_REF;
    arg.arrayValues = orders;
    arg.arrayCount = 2;
    NXSERVICE_HDLS* first = Service("RecalcTotals");
    NXSERVICE_HDLS* second = Service("RecalcTotals");
    ASSERT_EQ(NXIsServiceBlockingMode(first), 0);
    ASSERT_EQ(NXStartService(first, &arg, 1), 0);
    ASSERT_EQ(NXStartService(second, &arg, 1), 0);
    // Only the second is waited for. The two run in turn, so once it has finished the first must
    // have finished too, and the next line reads that status without waiting.
    EXPECT_EQ(WaitForEnd(second), NXSS_FINISHED);
    EXPECT_EQ(NXGetServiceStatus(first), NXSS_FINISHED);
    for (NXSERVICE_HDLS* service : {first, second}) {
        EXPECT_EQ(NXGetCompletionPercentage(service), 100);
        EXPECT_EQ(Text(NXGetLastCompletionText(service)), "totals written");
        NXSvcLockStatus lock{};
        EXPECT_EQ(Text(NXGetLockStatusInfo(service, &lock)), "waiting for Order");
        EXPECT_EQ(lock, 1);
        // A service that returns nothing yields a null pointer, not an empty value.
        EXPECT_EQ(NXGetServiceReturnValue(service), nullptr);
    }
}

TEST_F(ServicesOnStoreTest, ABlockingServiceReturnsItsValue) {
    NXSERVICE_HDLS* service = Service("CloseOrder");
    const SvcArgVal number = Scalar(NXFT_INT, Id(3001));
    EXPECT_EQ(NXStartService(service, &number, 1), 0);
    // No WaitForEnd is needed: a blocking start comes back when the service has ended.
    EXPECT_EQ(NXGetServiceStatus(service), NXSS_FINISHED);
    const SvcArgVal* returned = NXGetServiceReturnValue(service);
    ASSERT_NE(returned, nullptr);
    EXPECT_EQ(returned->scalar.type, NXFT_BOOL);
    EXPECT_EQ(returned->scalar.value.boolValue, 1);
    EXPECT_EQ(Text(NXGetLastCompletionText(service)), "order closed");
}

TEST_F(ServicesOnStoreTest, AKilledServiceTellsItsCaller) {
    NXSERVICE_HDLS* service = Service("PurgeAudit");
    // The start blocks until the service ends, so it runs on a thread of its own and leaves this
    // one free to kill the service.
    auto started =
        std::async(std::launch::async, [&] { return NXStartService(service, nullptr, 0); });
    // Without this wait the kill could arrive before the service has begun.
    ASSERT_TRUE(server_->Services().WaitUntilRunning(u"T", 5000));
    EXPECT_EQ(NXKillService(service), 0);
    // The kill itself succeeds with 0; the blocked start is the call that reports the error.
    EXPECT_EQ(started.get(), standin::kErrorServiceKilled);
    EXPECT_EQ(NXGetServiceStatus(service), NXSS_FAILED);
}

// An instance lives in the store from its creation to its deletion: its
// state and arguments read back as they were written, and a raised one
// reaches the session's callback.
TEST_F(ServicesOnStoreTest, ASignalInstanceKeepsItsStateInTheStore) {
    FieldValue threshold{};
    threshold.doubleValue = 500;
    const SvcArgVal args[] = {Scalar(NXFT_OBJECT_REF, Id(1001)), Scalar(NXFT_MONEY, threshold)};
    NXSIGNAL_HDLS* signal = NXInstanciateSignal(session_, Api("LowCredit"), args, 2, 60, nullptr);
    ASSERT_NE(signal, nullptr) << NXGetLastSignalInstanciateError();
    // A new instance is resumed at once.
    EXPECT_EQ(NXIsSignalSuspended(signal), 0);
    EXPECT_EQ(NXGetSignalCheckInterval(signal), 60);
    EXPECT_EQ(NXDoesSignalSendEvent(signal), 1);
    EXPECT_EQ(NXIsSignalRaised(signal), 0);
    UINT count = 0;
    const RecordField* values = NXGetSignalArguments(signal, &count);
    // Checked with ASSERT because the lines below index the array. The arguments come back in the
    // order they were passed.
    ASSERT_EQ(count, 2u);
    EXPECT_EQ(values[0].type, NXFT_OBJECT_REF);
    EXPECT_EQ(values[0].value.intValue, 1001);
    EXPECT_EQ(values[1].type, NXFT_MONEY);
    EXPECT_EQ(values[1].value.doubleValue, 500);

    // A suspended instance is not raised; a resumed one is, and says so.
    Events events;
    // Registered before the first evaluation, so an event from the suspended instance would be
    // recorded as well. The exact comparison with a single line below thus also shows that the
    // suspended evaluation sent none.
    NXRegisterEventCallback(session_, &Events::Callback, events.Word());
    EXPECT_EQ(NXSuspendSignal(signal), 0);
    NXEvaluateSignalNow(signal);
    EXPECT_EQ(NXIsSignalRaised(signal), 0);
    EXPECT_EQ(NXResumeSignal(signal), 0);
    NXEvaluateSignalNow(signal);
    EXPECT_EQ(NXIsSignalRaised(signal), 1);
    const LONG id = NXGetSignalID(signal);
    EXPECT_EQ(events.WaitFor(1),
              std::vector<std::string>{"5 0 " + std::to_string(id) + " LowCredit"});

    // Changed arguments keep the interval; the send-event flag changes alone.
    FieldValue higher{};
    higher.doubleValue = 750;
    const SvcArgVal changed[] = {Scalar(NXFT_OBJECT_REF, Id(1100)), Scalar(NXFT_MONEY, higher)};
    EXPECT_EQ(NXChangeSignalArguments(signal, changed, 2), 0);
    EXPECT_EQ(NXSetSignalSendEvent(signal, 0), 0);
    EXPECT_EQ(NXDoesSignalSendEvent(signal), 0);
    EXPECT_EQ(NXGetSignalCheckInterval(signal), 60);
    EXPECT_EQ(NXSetSignalCheckInterval(signal, 90), 0);
    EXPECT_EQ(NXGetSignalCheckInterval(signal), 90);
    values = NXGetSignalArguments(signal, &count);
    ASSERT_EQ(count, 2u);
    EXPECT_EQ(values[0].value.intValue, 1100);
    EXPECT_EQ(values[1].value.doubleValue, 750);

    // The user's instances list it; a second handle of it finds it gone
    // once the first has deleted it.
    NXSIGNAL_HDLS** listed = NXGetInstanciatedSignals(session_, &count, nullptr);
    // This is a separate handle to the same instance, which is what lets the test look at it after
    // the first handle has deleted it.
    ASSERT_EQ(count, 1u);
    EXPECT_EQ(NXGetSignalID(listed[0]), id);
    EXPECT_EQ(NXDeleteSignal(signal), 0);
    // Queries on a deleted instance answer -2, distinct from the 0 and 1 of a live one, while a
    // second delete gives an error code.
    EXPECT_EQ(NXIsSignalSuspended(listed[0]), -2);
    EXPECT_EQ(NXGetSignalCheckInterval(listed[0]), -2);
    EXPECT_EQ(NXDeleteSignal(listed[0]), standin::kErrorNoSuchObject);
    // With no instances left the list is a null pointer and the count is set to 0, so callers must
    // check the count before indexing.
    EXPECT_EQ(NXGetInstanciatedSignals(session_, &count, nullptr), nullptr);
    EXPECT_EQ(count, 0u);
    // The callback holds the address of the local events object, so it is removed before that
    // object goes out of scope.
    NXRegisterEventCallback(session_, nullptr, 0);
}

}  // namespace
