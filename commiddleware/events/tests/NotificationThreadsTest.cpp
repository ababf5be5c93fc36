// The threads of notification delivery: a dispatcher's thread delivers what
// is queued, past a callback that throws on it, for as long as it runs; a
// poller is joined, its wait in progress ended, before its owner goes.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <future>
#include <initializer_list>
#include <mutex>
#include <sstream>
#include <stdexcept>
#include <thread>
#include <utility>
#include <vector>

#include "ComObjectBase.h"
#include "KCConsole.h"
#include "events/NotificationDispatcher.h"
#include "events/NotificationReceiver.h"
#include "events/NotificationThreads.h"
#include "events/VSNotificationQueue.h"
#include "events/tests/ServerBatch.h"
#include "registry/ComEventCallback.h"
#include "registry/Shared.h"
#include "session/APISession_COM.h"

namespace {

using comtest::ServerBatch;

// Only a guard against a hang: the events come within milliseconds.
constexpr auto kGuard = std::chrono::seconds(10);

// Records the native number and thread of each event; throws for 666.
class ThreadRecorder : public KCCallback {
  public:
    ThreadRecorder() : KCCallback(KCString(u"ThreadRecorder"), nullptr) {}

    void Run(KCCallbackArgs* args) override {
        const NXEvent* event = static_cast<ComEventArgs*>(args)->arg1;
        {
            std::lock_guard hold(lock_);
            seen_.push_back({event->nativeNumber, std::this_thread::get_id()});
        }
        changed_.notify_all();
        if (event->nativeNumber == 666) {
            throw std::runtime_error("callback gave up");
        }
    }

    // True once `count` events arrived.
    bool WaitFor(std::size_t count) {
        std::unique_lock hold(lock_);
        return changed_.wait_for(hold, kGuard, [&] { return seen_.size() >= count; });
    }
    std::vector<std::pair<INT, std::thread::id>> Seen() {
        std::lock_guard hold(lock_);
        return seen_;
    }

  private:
    std::mutex lock_;
    std::condition_variable changed_;
    std::vector<std::pair<INT, std::thread::id>> seen_;
};

class RegisteredServer : public APIBase {};

constexpr LONG kRecordedSession = 4;

class NotificationThreadsTest : public ::testing::Test {
  protected:
    void SetUp() override {
        Shared::Instance().Register(ComHandleKind::Server, server_,
                                    KCSmartPtr<APIBase>(new RegisteredServer));
        KCSmartPtr<APISession_COM> session(new APISession_COM(server_, KCString(u"db"), nullptr));
        Shared::Instance().Register(
            ComHandleKind::Session,
            reinterpret_cast<NXSESSION_HDLS*>(static_cast<std::uintptr_t>(kRecordedSession)),
            KCSmartPtr<APIBase>(session.get()));
        session->RegisterEventCallBack(KCSmartPtr<KCCallback>(recorder_.get()), 0);
        KCSetConsoleSinkForTesting(&console_);
    }
    void TearDown() override {
        KCSetConsoleSinkForTesting(nullptr);
        Shared::Instance().RegisterGlobalEventCallBack(nullptr, 0);
        Shared::Instance().Clear({ComHandleKind::Session, ComHandleKind::Server});
    }

    // One batch of events of the codes given.
    void Queue(std::initializer_list<LONG> codes) {
        ServerBatch built;
        for (LONG code : codes) {
            built.Event(kRecordedSession, code, {u"x"});
        }
        VS_NotificationBatch batch = built.Take();
        dispatcher_->QueueNotification(CopyNotifications(batch, VSNotificationRoad::Pushed));
        ComFree(batch);
    }

    NXSERVER_HDLS* server_ = reinterpret_cast<NXSERVER_HDLS*>(std::uintptr_t{0x5E0});
    KCSmartPtr<ThreadRecorder> recorder_{new ThreadRecorder};
    KCSmartPtr<NotificationDispatcher> dispatcher_{new NotificationDispatcher};
    std::ostringstream console_;
};

// What a callback throws on the thread is written to the console stream;
// the rest of its batch follows, and so does every later batch, on the
// thread, with nobody flushing.
TEST_F(NotificationThreadsTest, AThrowingCallbackLosesNothingAndTheThreadGoesOn) {
    KCSmartPtr<DispatchThread> thread = DispatchThread::Run(dispatcher_);
    ASSERT_TRUE(thread);
    Queue({105, 666, 107});
    ASSERT_TRUE(recorder_->WaitFor(3));
    Queue({108});
    ASSERT_TRUE(recorder_->WaitFor(4));
    EXPECT_TRUE(thread->IsRunning());
    thread->Shutdown();
    const auto seen = recorder_->Seen();
    std::vector<INT> codes;
    for (const auto& [code, on] : seen) {
        codes.push_back(code);
        EXPECT_NE(on, std::this_thread::get_id());
    }
    EXPECT_EQ(codes, (std::vector<INT>{105, 666, 107, 108}));
    EXPECT_NE(console_.str().find("std::exception: callback gave up"), std::string::npos)
        << console_.str();
}

// A test's hold keeps the thread from delivering: what is queued meanwhile
// waits for a caller's flush, and once the hold ends the thread delivers
// again.
TEST_F(NotificationThreadsTest, UnderATestsHoldOnlyAFlushDelivers) {
    KCSmartPtr<DispatchThread> thread = DispatchThread::Run(dispatcher_);
    ASSERT_TRUE(thread);
    {
        const NotificationDispatcher::ThreadHold hold;
        EXPECT_FALSE(hold.AwaitQueued(std::chrono::milliseconds(0)));
        Queue({105});
        EXPECT_TRUE(hold.AwaitQueued(std::chrono::milliseconds(0)));
        EXPECT_EQ(dispatcher_->QueuedBatches(), 1u);
        dispatcher_->FlushQueue();
        ASSERT_EQ(recorder_->Seen().size(), 1u);
        EXPECT_EQ(recorder_->Seen()[0], std::make_pair(INT{105}, std::this_thread::get_id()));
    }
    Queue({106});
    ASSERT_TRUE(recorder_->WaitFor(2));
    EXPECT_NE(recorder_->Seen()[1].second, std::this_thread::get_id());
    thread->Shutdown();
}

// Global callbacks run under the registry lock on whichever thread
// dispatches: the dispatcher's and a caller's that flushes deliver every
// event once, in queue order.
TEST_F(NotificationThreadsTest, TheThreadAndAFlushingCallerDeliverEachEventOnceInOrder) {
    KCSmartPtr<APISession_COM> session = GetAPIObject<APISession_COM>(
        reinterpret_cast<NXSESSION_HDLS*>(std::uintptr_t{kRecordedSession}));
    session->RegisterEventCallBack(nullptr, 0);
    KCSmartPtr<ThreadRecorder> global(new ThreadRecorder);
    Shared::Instance().RegisterGlobalEventCallBack(KCSmartPtr<KCCallback>(global.get()), 0);
    KCSmartPtr<DispatchThread> thread = DispatchThread::Run(dispatcher_);
    ASSERT_TRUE(thread);
    constexpr int kEvents = 200;
    // Codes clear of 110, which arrives with native number 0.
    constexpr int kFirst = 1000;
    for (int code = kFirst; code < kFirst + kEvents; ++code) {
        Queue({code});
        if (code % 3 == 0) {
            dispatcher_->FlushQueue();
        }
    }
    ASSERT_TRUE(global->WaitFor(kEvents));
    thread->Shutdown();
    const auto seen = global->Seen();
    ASSERT_EQ(seen.size(), std::size_t{kEvents});
    for (int i = 0; i < kEvents; ++i) {
        EXPECT_EQ(seen[i].first, kFirst + i);
    }
    EXPECT_TRUE(recorder_->Seen().empty());
}

// Its first wait blocks until the test lets it return a batch; later waits
// answer an empty batch, which ends the polling.
class HeldWait final : public com::Implements<IKvsWaitForNotifications> {
  public:
    HRESULT WaitForNotifications(VS_NotificationBatch* batch) override {
        *batch = VS_NotificationBatch{0, nullptr};
        if (waits++ == 0) {
            entered.set_value();
            release.get_future().wait();
            ServerBatch built;
            built.Event(kRecordedSession, 105, {u"late"});
            *batch = built.Take();
            returned = true;
        }
        return S_OK;
    }

    std::atomic<int> waits{0};
    std::atomic<bool> returned{false};
    std::promise<void> entered;
    std::promise<void> release;
};

TEST_F(NotificationThreadsTest, APollerIsJoinedWithItsWaitBeforeItsOwnerGoes) {
    com::Ptr<HeldWait> wait = com::Ptr<HeldWait>::Attach(new HeldWait);
    std::future<void> entered = wait->entered.get_future();
    KCSmartPtr<NotificationAsker> asker(
        new NotificationAsker(com::Ptr<IKvsWaitForNotifications>(wait.Get()), dispatcher_));
    KCSmartPtr<PollerThread> poller = PollerThread::Run(asker);
    ASSERT_TRUE(poller);
    ASSERT_EQ(entered.wait_for(kGuard), std::future_status::ready);

    std::atomic<bool> shutDown{false};
    std::thread owner([&] {
        poller->Shutdown();
        shutDown = true;
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_FALSE(shutDown);
    wait->release.set_value();
    owner.join();
    // Shutting down waited for the wait in progress, and no other wait began.
    EXPECT_TRUE(wait->returned);
    EXPECT_FALSE(poller->IsRunning());
    EXPECT_EQ(wait->waits, 1);
    EXPECT_EQ(dispatcher_->QueuedBatches(), 1u);
}

// Lets go of a receiver at the first event it hears, on the thread that
// delivers it, as a session whose last reference goes there lets go of its
// server connection's receiver; records every event.
class ReceiverRelease : public KCCallback {
  public:
    explicit ReceiverRelease(IKvsNotification* receiver)
        : KCCallback(KCString(u"ReceiverRelease"), nullptr), receiver_(receiver) {}

    void Run(KCCallbackArgs* args) override {
        std::lock_guard hold(lock_);
        seen_.push_back(static_cast<ComEventArgs*>(args)->arg1->nativeNumber);
        if (receiver_ != nullptr) {
            std::exchange(receiver_, nullptr)->Release();
        }
    }
    std::vector<INT> Seen() {
        std::lock_guard hold(lock_);
        return seen_;
    }

  private:
    std::mutex lock_;
    IKvsNotification* receiver_;
    std::vector<INT> seen_;
};

// The last reference to a server connection's receiver goes on the
// receiver's own thread while it delivers: the run delivers the rest of its
// batch through the dispatcher it still holds, and the thread then ends.
TEST_F(NotificationThreadsTest, AReceiverLetGoOnItsOwnThreadEndsItsRunThenTheThread) {
    const long apartments = KCComApartment::LiveApartments();
    IKvsNotification* receiver = nullptr;
    ASSERT_EQ(CreateNotificationReceiver(nullptr, IKvsNotification::Iid,
                                         reinterpret_cast<void**>(&receiver)),
              S_OK);
    KCSmartPtr<ReceiverRelease> releasing(new ReceiverRelease(receiver));
    GetAPIObject<APISession>(
        reinterpret_cast<NXSESSION_HDLS*>(static_cast<std::uintptr_t>(kRecordedSession)))
        ->RegisterEventCallBack(KCSmartPtr<KCCallback>(releasing.get()), 0);
    ServerBatch built;
    built.Event(kRecordedSession, 105, {u"x"}).Event(kRecordedSession, 106, {u"y"});
    VS_NotificationBatch batch = built.Take();
    ASSERT_EQ(receiver->OnNotifications(&batch), S_OK);
    ComFree(batch);

    KCComApartment::WaitForEndedThreads(
        static_cast<DWORD>(std::chrono::duration_cast<std::chrono::milliseconds>(kGuard).count()));
    EXPECT_EQ(KCComApartment::LiveApartments(), apartments);
    EXPECT_EQ(releasing->Seen(), (std::vector<INT>{105, 106}));
}

}  // namespace
