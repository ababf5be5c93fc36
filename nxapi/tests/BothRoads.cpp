/*
 * Runs the same API cases over the SQL road and the COM road, each backed by an object store
 * opened from the sample schema. SetUp starts the server side for the road under test, then
 * connects, opens a session and takes its root transaction, which Begin needs; TearDown releases
 * the client handles before the servers. The free functions check tables of cases and put a time
 * limit on calls that might hang.
 */
#include "BothRoads.h"

#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <thread>

#include "FaceTesting.h"
#include "KCString.h"
#include "SchemaFile.h"
#include "StoreServer.h"

namespace roadtest {

namespace {

void IgnoreEvent(NXEvent*, UserWord) {}

}  // namespace

std::string RoadName(const ::testing::TestParamInfo<Road>& road) {
    return road.param == Road::Sql ? "Sql" : "Com";
}

// Reduces a pointer to a fixed word, so that an expected answer does not depend on an address.
std::string Made(const void* handle) {
    return handle != nullptr ? "handle" : "null";
}

std::shared_ptr<const standin::store::Schema> BothRoadsTest::StoreSchema(std::string* error) const {
    return standin::store::LoadSchema(STANDIN_SAMPLES_DIR "/orderbook.schema", error);
}

void BothRoadsTest::SetUp() {
    std::string error;
    const auto schema = StoreSchema(&error);
    ASSERT_NE(schema, nullptr) << error;
    store_ = standin::store::ObjectStore::Open(schema, "", &error);
    ASSERT_NE(store_, nullptr) << error;
    NXUseWideStrings(1);
    // Without a process-wide callback the COM road throws its error events
    // to the caller.
    NXRegisterEventCallback(nullptr, &IgnoreEvent, 0);
    if (GetParam() == Road::Sql) {
        // With the schema's services, as the DCOM face has them.
        sqlServer_ = standin::store::StartStoreServer(store_, &error);
        ASSERT_NE(sqlServer_, nullptr) << error;
    } else {
        face_ = std::make_unique<standin::dcom::DcomFace>(store_);
        inProcess_ = std::make_unique<standin::dcom::InProcessServer>(*face_, u"Vantrel");
    }
    server_ = Connect();
    ASSERT_NE(server_, nullptr) << NXGetLastConnectError();
    session_ = Open(server_);
    ASSERT_NE(session_, nullptr) << NXGetLastSessionError();
    root_ = NXGetRootTrn(session_);
    ASSERT_NE(root_, nullptr);
}

void BothRoadsTest::TearDown() {
    // A fatal assertion in SetUp skips the test body but not TearDown, so these handles may still
    // be null.
    if (session_ != nullptr) {
        NXReleaseSession(session_);
    }
    if (server_ != nullptr) {
        NXDisconnectServer(server_);
    }
    NXRegisterEventCallback(nullptr, nullptr, 0);
    // The in-process server was built on a reference to the face, so it goes first.
    inProcess_.reset();
    face_.reset();
    sqlServer_.reset();
}

NXSERVER_HDLS* BothRoadsTest::Connect() {
    if (GetParam() == Road::Com) {
        return NXConnectServer(u"com:", u"Vantrel");
    }
    const KCString host =
        KCString::FromUTF8("127.0.0.1;Port=" + std::to_string(sqlServer_->DaemonPort()));
    return NXConnectServer(host.c_str(), u"Vantrel");
}

NXSESSION_HDLS* BothRoadsTest::Open(NXSERVER_HDLS* server) {
    const KCString password = GetParam() == Road::Com
                                  ? KCString(u"secret").Encrypt(nullptr, nullptr)
                                  : KCString(u"secret");
    return NXCreateSession(server, u"Admin", password.c_str(), u"Demo", nullptr, u"");
}

NXTRNHDL_HDLS* BothRoadsTest::Begin() {
    // The rising number gives each transaction begun by this fixture a different name.
    const KCString name = KCString(u"Case") + KCString::FromInt(++begun_);
    NXTRNHDL_HDLS* transaction = NXStartTransaction(root_, 0, name.c_str());
    EXPECT_NE(transaction, nullptr);
    return transaction;
}

BothRoadsTest::Own BothRoadsTest::ConnectOwn(const char16_t* name) {
    Own own;
    own.server = Connect();
    // Each step runs only if the one before gave a handle; after a failure the rest stay null.
    // TearDown does not release these handles.
    own.session = own.server != nullptr ? Open(own.server) : nullptr;
    own.transaction =
        own.session != nullptr ? NXStartTransaction(NXGetRootTrn(own.session), 0, name) : nullptr;
    return own;
}

std::vector<std::string> BothRoadsTest::Stored(const std::u16string& query) {
    constexpr DWORD kReader = 0x7FFF0001;
    return facetest::StoredRows(store_, query, kReader);
}

void RunCases(const std::vector<Case>& cases) {
    for (const Case& c : cases) {
        // A failed expectation does not stop the loop, so later cases still run, in order.
        EXPECT_EQ(c.call(), c.answer) << c.what;
    }
}

void EndsInTime(const char* what, std::chrono::seconds guard, const std::function<void()>& call) {
    std::mutex lock;
    std::condition_variable changed;
    bool ended = false;
    std::thread watchdog([&] {
        std::unique_lock hold(lock);
        // The predicate ignores spurious wakeups and also covers a call that ended before the wait
        // began.
        if (!changed.wait_for(hold, guard, [&] { return ended; })) {
            ADD_FAILURE() << what << " did not end";
            // _Exit need not flush stdio, so the failure message could be lost without this. It
            // ends the whole process because the thread stuck in the call cannot be stopped.
            std::fflush(stdout);
            std::_Exit(EXIT_FAILURE);
        }
    });
    call();
    {
        // Setting the flag under the lock keeps the change from falling between the watchdog's
        // check and its sleep, where the notification would be missed.
        std::lock_guard hold(lock);
        ended = true;
    }
    changed.notify_all();
    watchdog.join();
}

}  // namespace roadtest
