// Server notifications from their copy out of the server's batch to the
// user's callbacks: event building, the choice of callback, the locks held
// while it runs, what is dropped, and the call log.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <future>
#include <initializer_list>
#include <memory>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <variant>
#include <vector>

#include "KCConsole.h"
#include "NXCallLogTesting.h"
#include "events/GlobalEvents.h"
#include "events/NotificationDispatcher.h"
#include "events/VSNotificationQueue.h"
#include "events/tests/ServerBatch.h"
#include "registry/ComEventCallback.h"
#include "registry/Shared.h"
#include "session/APISession_COM.h"

namespace {

using comtest::EventArgs;
using comtest::ServerBatch;
using Value = std::variant<INT, std::u16string>;

// Holds values copied out of the event, with text as owned strings, so a test can compare them
// after the batch and its copy are gone.
struct Delivered {
    NXEventType type;
    INT nativeNumber;
    INT ownerId;
    std::vector<Value> args;
    UserWord userData;
    bool sessionCallback;
};

// A callback that records what reaches it, straight from the argument block.
class Recorder : public KCCallback {
  public:
    // Keeps a reference to the caller's vector, which must outlive the recorder's use. The session
    // flag is set by the test, not derived from the dispatch.
    Recorder(std::vector<Delivered>& into, bool session)
        : KCCallback(KCString(u"Recorder"), nullptr), into_(into), session_(session) {}

    std::function<void()> during;

    void Run(KCCallbackArgs* args) override {
        auto* block = static_cast<ComEventArgs*>(args);
        const NXEvent* event = block->arg1;
        Delivered delivered{event->type, event->nativeNumber, event->ownerId,
                            {},          block->arg2,         session_};
        for (INT i = 0; i < event->argCount; ++i) {
            const RecordField& field = event->args[i];
            if (field.type == NXFT_INT) {
                delivered.args.emplace_back(field.value.intValue);
            } else {
                delivered.args.emplace_back(std::u16string(field.value.text));
            }
        }
        into_.push_back(delivered);
        // Runs after the record is stored, so the hook can read the current event at the back of
        // the vector, and a hook that throws still leaves its delivery recorded.
        if (during) {
            during();
        }
    }

  private:
    std::vector<Delivered>& into_;
    bool session_;
};

// Stands for a registered server; only its handle matters here.
class TestServer : public APIBase {};

class TestTransaction : public APIBase, public VSReportTarget {
  public:
    void OnReport(const VS_TransactionReport& report) override {
        reports.push_back({report.percent, report.text != nullptr ? report.text : u"(null)"});
    }
    std::vector<std::pair<SHORT, std::u16string>> reports;
};

// Turns a number into a handle of the wanted type. No object lies at such an address: the pointer
// serves as a registry key and must not be dereferenced.
template <class Handle>
Handle* HandleOf(std::uintptr_t value) {
    return reinterpret_cast<Handle*>(value);
}

// A batch names its target by these numbers and the registry by a handle made from the same
// number, so 4 in an event finds the session registered under HandleOf(4). The other session is
// registered by no test here, the transaction by one.
constexpr LONG kSession = 4;
constexpr LONG kOtherSession = 8;
constexpr LONG kTransaction = 0x70;

class NotificationDispatchTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // The server is registered as well as the session because a session passes events to the
        // process-wide callback only while its server is registered.
        Shared::Instance().Register(ComHandleKind::Server, server_,
                                    KCSmartPtr<APIBase>(new TestServer));
        session_ =
            KCSmartPtr<APISession_COM>(new APISession_COM(server_, KCString(u"db"), nullptr));
        Shared::Instance().Register(ComHandleKind::Session, HandleOf<NXSESSION_HDLS>(kSession),
                                    KCSmartPtr<APIBase>(session_.get()));
        dispatcher_ = KCSmartPtr<NotificationDispatcher>(new NotificationDispatcher);
    }
    // The registry outlives the fixture. A callback left in it would write into delivered_ of a
    // destroyed test, and handles left in it would be found by the next one, as the tests share
    // their numbers.
    void TearDown() override {
        Shared::Instance().RegisterGlobalEventCallBack(nullptr, 0);
        Shared::Instance().Clear(
            {ComHandleKind::Session, ComHandleKind::Transaction, ComHandleKind::Server});
    }

    // Gives the session a callback of its own and leaves no process-wide one, not even one the
    // test had set earlier. The registration keeps the recorder alive, so the result may be
    // ignored.
    KCSmartPtr<Recorder> OwnCallback(UserWord userData = 0x5E55) {
        KCSmartPtr<Recorder> recorder(new Recorder(delivered_, true));
        // Taken as the process-wide one too: drop that again.
        session_->RegisterEventCallBack(KCSmartPtr<KCCallback>(recorder.get()), userData);
        Shared::Instance().RegisterGlobalEventCallBack(nullptr, 0);
        return recorder;
    }
    KCSmartPtr<Recorder> GlobalCallback(UserWord userData = 0x61) {
        KCSmartPtr<Recorder> recorder(new Recorder(delivered_, false));
        Shared::Instance().RegisterGlobalEventCallBack(KCSmartPtr<KCCallback>(recorder.get()),
                                                       userData);
        return recorder;
    }

    // Copies the server's batch, frees it as the receiver does, and
    // delivers the copy on this thread.
    void Deliver(ServerBatch& built, VSNotificationRoad road = VSNotificationRoad::Pushed) {
        VS_NotificationBatch batch = built.Take();
        KCSmartPtr<VSNotificationQueue> copy = CopyNotifications(batch, road);
        // The batch is freed before anything is delivered, so the copy must own its arrays and
        // strings; one that still pointed into the batch would be read after the free.
        ComFree(batch);
        dispatcher_->QueueNotification(copy);
        dispatcher_->FlushQueue();
    }

    NXSERVER_HDLS* server_ = HandleOf<NXSERVER_HDLS>(0x5E0);
    KCSmartPtr<APISession_COM> session_;
    KCSmartPtr<NotificationDispatcher> dispatcher_;
    std::vector<Delivered> delivered_;
};

struct EventCase {
    const char* name;
    LONG code;
    EventArgs args;
    std::optional<LONG> countWord;
    NXEventType type;
    INT nativeNumber;
    std::vector<Value> expected;
};

// Event 110 gets a type of its own, native number 0 and one integer taken from its first argument;
// the other codes here keep their code as native number and their arguments as strings.
TEST_F(NotificationDispatchTest, SessionEventsBecomeApiEvents) {
    // The number is read after blanks and a sign up to the first character that is no digit, so "
    // -17x" gives -17; 99999999999 is held at the INT maximum, and a missing or null argument
    // gives 0. For the others the smaller of count word and vector size wins: with two strings, 7
    // gives two and 1 gives one. A negative count word gives none, and a null string becomes an
    // empty one.
    const std::vector<EventCase> cases = {
        {"signal evaluated", 110, {u"42"}, {}, NXEV_NOTIFICATION_110, 0, {INT{42}}},
        {"signal with blanks, sign, tail",
         110,
         {u"  -17x", u"9"},
         {},
         NXEV_NOTIFICATION_110,
         0,
         {INT{-17}}},
        {"signal beyond 32 bits",
         110,
         {u"99999999999"},
         {},
         NXEV_NOTIFICATION_110,
         0,
         {INT{2147483647}}},
        {"signal without arguments", 110, {}, 1, NXEV_NOTIFICATION_110, 0, {INT{0}}},
        {"signal with a null argument",
         110,
         {std::nullopt},
         {},
         NXEV_NOTIFICATION_110,
         0,
         {INT{0}}},
        {"class change", 105, {u"Pump", u"17"}, {}, NXEV_NOTIFICATION, 105, {u"Pump", u"17"}},
        {"count word beyond the vector",
         105,
         {u"a", u"b"},
         7,
         NXEV_NOTIFICATION,
         105,
         {u"a", u"b"}},
        {"count word below the vector", 105, {u"a", u"b"}, 1, NXEV_NOTIFICATION, 105, {u"a"}},
        {"negative count word", 105, {u"a"}, -3, NXEV_NOTIFICATION, 105, {}},
        {"null argument string",
         107,
         {u"x", std::nullopt, u"z"},
         {},
         NXEV_NOTIFICATION,
         107,
         {u"x", u"", u"z"}},
        {"server event 119", 119, {}, {}, NXEV_NOTIFICATION, 119, {}},
    };
    OwnCallback();
    for (const EventCase& c : cases) {
        SCOPED_TRACE(c.name);
        delivered_.clear();
        ServerBatch batch;
        batch.Event(kSession, c.code, c.args, c.countWord, /*ownerId=*/31);
        Deliver(batch);
        ASSERT_EQ(delivered_.size(), 1u);
        EXPECT_EQ(delivered_[0].type, c.type);
        EXPECT_EQ(delivered_[0].nativeNumber, c.nativeNumber);
        EXPECT_EQ(delivered_[0].ownerId, 31);
        EXPECT_EQ(delivered_[0].args, c.expected);
        EXPECT_EQ(delivered_[0].userData, UserWord{0x5E55});
    }
}

TEST_F(NotificationDispatchTest, PollingDropsEvent119AndPushingDeliversIt) {
    OwnCallback();
    for (VSNotificationRoad road : {VSNotificationRoad::Pushed, VSNotificationRoad::Polled}) {
        delivered_.clear();
        ServerBatch batch;
        // Event 119 comes first, so a drop that ended the whole batch would lose 105 as well:
        // pushed gives 119 and 105, polled gives 105 alone.
        batch.Event(kSession, 119, {u"gone"}).Event(kSession, 105, {u"kept"});
        Deliver(batch, road);
        std::vector<INT> codes;
        for (const Delivered& d : delivered_) {
            codes.push_back(d.nativeNumber);
        }
        const std::vector<INT> expected =
            road == VSNotificationRoad::Pushed ? std::vector<INT>{119, 105} : std::vector<INT>{105};
        EXPECT_EQ(codes, expected);
    }
}

// Of eight items three arrive: the reports of 60 and 100 percent and event 106, which stands last,
// behind every drop. Lookup goes by kind as well as number, so an event for 0x70 finds no session
// although a transaction is registered there.
TEST_F(NotificationDispatchTest, ItemsForNothingRegisteredAreDroppedAndTheRestStillArrive) {
    OwnCallback();
    KCSmartPtr<TestTransaction> transaction(new TestTransaction);
    Shared::Instance().Register(ComHandleKind::Transaction, HandleOf<NXTRNHDL_HDLS>(kTransaction),
                                KCSmartPtr<APIBase>(transaction.get()));
    ServerBatch batch;
    batch.Event(kOtherSession, 105, {u"no such session"})
        .Event(kTransaction, 105, {u"a transaction's handle"})
        .UnknownKind(7)
        .Report(kSession, 50, u"a session's handle")
        .Report(kTransaction + 4, 50, u"no such transaction")
        .Report(kTransaction, 60, std::nullopt)
        .Report(kTransaction, 100, u"done", true)
        .Event(kSession, 106, {u"last"});
    Deliver(batch);
    ASSERT_EQ(delivered_.size(), 1u);
    EXPECT_EQ(delivered_[0].nativeNumber, 106);
    EXPECT_EQ(transaction->reports,
              (std::vector<std::pair<SHORT, std::u16string>>{{60, u"(null)"}, {100, u"done"}}));
}

TEST_F(NotificationDispatchTest, BatchesThatCountMoreThanTheyHoldAreReadAsEmpty) {
    OwnCallback();
    VS_NotificationBatch noItems{5, nullptr};
    EXPECT_EQ(CopyNotifications(noItems, VSNotificationRoad::Pushed)->Size(), 0u);

    // An argument vector that counts strings but has no array.
    ServerBatch batch;
    batch.Event(kSession, 105, {});
    VS_NotificationBatch taken = batch.Take();
    // Both the vector's count and the event's count word say 3, so taking the smaller of the two
    // would still read a missing array; the array itself has to be checked.
    taken.data[0].payload.session.event.args.count = 3;
    taken.data[0].payload.session.event.argCount = 3;
    KCSmartPtr<VSNotificationQueue> copy = CopyNotifications(taken, VSNotificationRoad::Pushed);
    // The copy was made while the count said 3; the vector is made consistent again before it is
    // freed.
    taken.data[0].payload.session.event.args.count = 0;
    ComFree(taken);
    dispatcher_->QueueNotification(copy);
    dispatcher_->FlushQueue();
    ASSERT_EQ(delivered_.size(), 1u);
    EXPECT_TRUE(delivered_[0].args.empty());
}

TEST_F(NotificationDispatchTest, BatchesAreDeliveredInQueueOrder) {
    OwnCallback();
    for (LONG code : {101, 102, 103}) {
        ServerBatch batch;
        // The second code is the first plus 100, so a swap inside a batch shows as well as one
        // between batches.
        batch.Event(kSession, code, {}).Event(kSession, code + 100, {});
        VS_NotificationBatch taken = batch.Take();
        dispatcher_->QueueNotification(CopyNotifications(taken, VSNotificationRoad::Pushed));
        ComFree(taken);
    }
    EXPECT_EQ(dispatcher_->QueuedBatches(), 3u);
    dispatcher_->FlushQueue();
    std::vector<INT> codes;
    for (const Delivered& d : delivered_) {
        codes.push_back(d.nativeNumber);
    }
    EXPECT_EQ(codes, (std::vector<INT>{101, 201, 102, 202, 103, 203}));
    EXPECT_EQ(dispatcher_->QueuedBatches(), 0u);
}

// Asks, from inside a callback, whether another thread can take the registry
// lock within `wait`.  The probing threads are joined once the callback has
// returned (a probe that waits for the lock finishes then).  A lock that is
// free is seen at once however loaded the machine, so a probe that expects
// it free may wait long; one that expects it held waits only briefly.
class RegistryLockProbe {
  public:
    // Must run on a thread that does not hold the registry lock, or a probe still waiting for it
    // could never be joined. The test therefore declares the probe outside the callback.
    ~RegistryLockProbe() {
        for (std::thread& probe : probes_) {
            probe.join();
        }
    }
    bool LockIsFreeWithin(std::chrono::milliseconds wait) {
        // The promise is shared with the thread because a wait that times out returns while the
        // thread still needs it. A future from a promise does not block when destroyed, unlike one
        // from std::async, so the callback can return and release the lock.
        auto done = std::make_shared<std::promise<void>>();
        std::future<void> finished = done->get_future();
        probes_.emplace_back([done] {
            Shared::Instance().GetGlobalEventCallBack();
            done->set_value();
        });
        return finished.wait_for(wait) == std::future_status::ready;
    }

  private:
    std::vector<std::thread> probes_;
};

TEST_F(NotificationDispatchTest,
       TheSessionsOwnCallbackRunsWithoutTheRegistryLockTheGlobalOneUnderIt) {
    RegistryLockProbe probe;
    KCSmartPtr<Recorder> global = GlobalCallback();
    std::vector<bool> lockFree;
    // The lock is expected to be held, so this probe uses up its 150 milliseconds and answers
    // false; the ten seconds of the one below are an upper limit.
    global->during = [&] {
        lockFree.push_back(probe.LockIsFreeWithin(std::chrono::milliseconds(150)));
    };
    ServerBatch first;
    first.Event(kSession, 105, {});
    Deliver(first);

    KCSmartPtr<Recorder> own(new Recorder(delivered_, true));
    own->during = [&] { lockFree.push_back(probe.LockIsFreeWithin(std::chrono::seconds(10))); };
    // With its own callback the session no longer falls back to the process-wide one, though that
    // one stays registered: the second event arrives with user data 9, not 0x61.
    session_->RegisterEventCallBack(KCSmartPtr<KCCallback>(own.get()), 9);
    ServerBatch second;
    second.Event(kSession, 106, {});
    Deliver(second);

    ASSERT_EQ(delivered_.size(), 2u);
    EXPECT_FALSE(delivered_[0].sessionCallback);
    EXPECT_EQ(delivered_[0].userData, UserWord{0x61});
    EXPECT_TRUE(delivered_[1].sessionCallback);
    EXPECT_EQ(delivered_[1].userData, UserWord{9});
    EXPECT_EQ(lockFree, (std::vector<bool>{false, true}));
}

TEST_F(NotificationDispatchTest, ASessionWhoseServerIsGoneGetsNoGlobalDelivery) {
    GlobalCallback();
    Shared::Instance().Unregister(ComHandleKind::Server, server_);
    NXEvent event{NXEV_NOTIFICATION, 105, 0, 0, nullptr, 0};
    EXPECT_FALSE(session_->DispatchEvent(&event));
    EXPECT_TRUE(delivered_.empty());
    // The process-wide callback itself is still there.
    EXPECT_TRUE(DispatchGlobalEvent(&event));
    EXPECT_EQ(delivered_.size(), 1u);
}

TEST_F(NotificationDispatchTest, ASessionCallbackBecomesTheGlobalOneOnlyWhileThereIsNone) {
    KCSmartPtr<KCCallback> first(new Recorder(delivered_, true));
    session_->RegisterEventCallBack(first, 1);
    EXPECT_EQ(Shared::Instance().GetGlobalEventCallBack().callback, first);
    EXPECT_EQ(Shared::Instance().GetGlobalEventCallBack().userData, UserWord{1});

    KCSmartPtr<KCCallback> second(new Recorder(delivered_, true));
    session_->RegisterEventCallBack(second, 2);
    EXPECT_EQ(Shared::Instance().GetGlobalEventCallBack().callback, first);
    EXPECT_EQ(Shared::Instance().GetGlobalEventCallBack().userData, UserWord{1});
}

// A callback that throws while a caller flushes holds nothing up: every
// item queued behind it is delivered, then the first exception reaches the
// caller, a later one the console stream, and the locks are free again.
TEST_F(NotificationDispatchTest, AFlushDeliversPastACallbackThatThrowsThenPassesTheFirstOn) {
    std::ostringstream console;
    KCSetConsoleSinkForTesting(&console);
    KCSmartPtr<Recorder> own = OwnCallback();
    own->during = [&] {
        const INT code = delivered_.back().nativeNumber;
        // Both codes sit in the middle of their batch, which shows that delivery goes on to the
        // next event and also to the next batch. Being recorded before they throw, they appear in
        // the final list too.
        if (code == 102 || code == 105) {
            throw std::runtime_error("connection lost at " + std::to_string(code));
        }
    };
    auto queue = [this](std::initializer_list<LONG> codes) {
        ServerBatch batch;
        for (LONG code : codes) {
            batch.Event(kSession, code, {});
        }
        VS_NotificationBatch taken = batch.Take();
        dispatcher_->QueueNotification(CopyNotifications(taken, VSNotificationRoad::Pushed));
        ComFree(taken);
    };
    queue({101, 102, 103});
    queue({104, 105, 106});
    std::string passedOn;
    try {
        dispatcher_->FlushQueue();
    } catch (const std::runtime_error& thrown) {
        passedOn = thrown.what();
    }
    EXPECT_EQ(passedOn, "connection lost at 102");
    EXPECT_NE(console.str().find("connection lost at 105"), std::string::npos) << console.str();
    EXPECT_EQ(dispatcher_->QueuedBatches(), 0u);

    // Another thread can dispatch: the locks were left.
    queue({107});
    // The get() waits for the other thread and passes on what it throws, so the reads of
    // delivered_ below come after its writes. A lock still held by this thread would hang here.
    std::async(std::launch::async, [this] { dispatcher_->FlushQueue(); }).get();
    KCSetConsoleSinkForTesting(nullptr);
    std::vector<INT> codes;
    for (const Delivered& d : delivered_) {
        codes.push_back(d.nativeNumber);
    }
    EXPECT_EQ(codes, (std::vector<INT>{101, 102, 103, 104, 105, 106, 107}));
}

// The call log on, in a file of its own, while the test runs.
class NotificationLogTest : public NotificationDispatchTest {
  protected:
    NXCallLogFileForTesting log_{"commiddleware-events"};
};

// Each delivery writes two lines, the call and a single blank. The event is logged after
// conversion: 110 shows native number 0 and the integer 42, while 105 keeps its code and quoted
// strings.
TEST_F(NotificationLogTest, EachDeliveryIsLoggedAsACallNamingItsCallback) {
    GlobalCallback();
    ServerBatch first;
    first.Event(kSession, 110, {u"42"});
    Deliver(first);
    OwnCallback();
    ServerBatch second;
    second.Event(kSession, 105, {u"Pump", u"7"});
    Deliver(second);
    EXPECT_EQ(log_.Lines(),
              (std::vector<std::string>{
                  "__DispatchEvent__(\"(global)\"=(global), *eventP={5, 0, 0, [{3, 42}]})",
                  " ",
                  "__DispatchEvent__(\"(session)\"=(session), *eventP={3, 105, 0, "
                  "[{9, \"Pump\"}, {9, \"7\"}]})",
                  " ",
              }));
}

}  // namespace

namespace {

// A queueing thread and two flushing threads on one dispatcher, with the
// process-wide callback (under the registry lock) taking every event: each
// event arrives once, and the batches of the one queue in their order.
TEST_F(NotificationDispatchTest, ConcurrentFlushesDeliverEveryBatchOnceInOrder) {
    // The recorder appends without a lock of its own and relies on the registry lock held around
    // the process-wide callback. A session's own callback runs without that lock, so do not swap
    // it in here.
    KCSmartPtr<Recorder> global = GlobalCallback();
    constexpr LONG kBatchCount = 200;
    // Codes above the numbered events, so that every one arrives as it is.
    constexpr LONG kFirstCode = 1000;
    std::atomic<bool> queued{false};
    std::thread queueing([&] {
        for (LONG code = kFirstCode; code < kFirstCode + kBatchCount; ++code) {
            ServerBatch batch;
            batch.Event(kSession, code, {u"a"}).Event(kSession, code, {u"b"});
            VS_NotificationBatch taken = batch.Take();
            dispatcher_->QueueNotification(CopyNotifications(taken, VSNotificationRoad::Pushed));
            ComFree(taken);
        }
        queued = true;
    });
    auto flushing = [&] {
        while (!queued) {
            dispatcher_->FlushQueue();
        }
        // A batch can be queued between the last flush in the loop and the flag being set. The
        // flag is set after the last batch, so this one more flush finds whatever is left.
        dispatcher_->FlushQueue();
    };
    std::thread first(flushing);
    std::thread second(flushing);
    queueing.join();
    first.join();
    second.join();

    ASSERT_EQ(delivered_.size(), static_cast<std::size_t>(2 * kBatchCount));
    for (std::size_t i = 0; i < delivered_.size(); ++i) {
        // Each batch holds two events of one code, so entries 6 and 7 both carry 1003, first with
        // a, then with b.
        EXPECT_EQ(delivered_[i].nativeNumber, static_cast<INT>(kFirstCode + i / 2));
        EXPECT_EQ(delivered_[i].args, (std::vector<Value>{i % 2 == 0 ? u"a" : u"b"}));
    }
}

}  // namespace
