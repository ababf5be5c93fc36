// The two roads by which batches reach a dispatcher: pushed by the server
// into the receiver, or fetched by a session's poller.
#include <gtest/gtest.h>

#include <deque>
#include <functional>
#include <utility>

#include "ComObjectBase.h"
#include "events/NotificationAsker.h"
#include "events/NotificationReceiver.h"
#include "events/tests/ServerBatch.h"

namespace {

using comtest::ServerBatch;

TEST(NotificationReceiverTest, AnswersItsOwnInterfacesOnly) {
    auto* receiver =
        new NotificationReceiver(KCSmartPtr<NotificationDispatcher>(new NotificationDispatcher));
    // Starts as a non-null value so that the refused query can be seen to clear it.
    void* object = reinterpret_cast<void*>(1);
    EXPECT_EQ(receiver->QueryInterface(IKvsNotification::Iid, nullptr), E_INVALIDARG);
    EXPECT_EQ(receiver->QueryInterface(IKvsWaitForNotifications::Iid, &object), E_NOINTERFACE);
    EXPECT_EQ(object, nullptr);
    for (const IID& iid : {IKvsNotification::Iid, IID_IUnknown}) {
        ASSERT_EQ(receiver->QueryInterface(iid, &object), S_OK);
        EXPECT_EQ(object, static_cast<IKvsNotification*>(receiver));
        // Each successful query adds a reference, given back here; without that the final Release
        // would not return 0.
        receiver->Release();
    }
    // The creator's reference is the last: the sanitizer build sees the
    // receiver and its dispatcher go.
    EXPECT_EQ(receiver->Release(), 0u);
}

TEST(NotificationReceiverTest, QueuesCopiesOfBatchesWithItemsAndFlushesOnTheCaller) {
    KCSmartPtr<NotificationDispatcher> dispatcher(new NotificationDispatcher);
    auto* receiver = new NotificationReceiver(dispatcher);
    EXPECT_EQ(receiver->OnNotifications(nullptr), E_POINTER);
    VS_NotificationBatch empty{0, nullptr};
    EXPECT_EQ(receiver->OnNotifications(&empty), S_OK);
    // Like the empty batch it is accepted with S_OK but not queued, since its items have no array;
    // only the null batch is an error here.
    VS_NotificationBatch countsButHoldsNothing{3, nullptr};
    EXPECT_EQ(receiver->OnNotifications(&countsButHoldsNothing), S_OK);
    EXPECT_EQ(dispatcher->QueuedBatches(), 0u);

    ServerBatch built;
    built.Event(4, 105, {u"a"}).UnknownKind(9).Report(0x70, 10, u"x");
    VS_NotificationBatch batch = built.Take();
    EXPECT_EQ(receiver->OnNotifications(&batch), S_OK);
    // The server frees its batch as soon as the call returns.
    ComFree(batch);
    // One batch is queued although an item of unknown kind is in it, and the call itself delivers
    // nothing: the batch waits until ProcessWaitingMessages flushes it on the calling thread.
    EXPECT_EQ(dispatcher->QueuedBatches(), 1u);
    EXPECT_EQ(receiver->ProcessWaitingMessages(), S_OK);
    EXPECT_EQ(dispatcher->QueuedBatches(), 0u);
    receiver->Release();
}

// A wait interface whose answers a test lines up; with none left it answers
// an empty batch.
class ScriptedWait final : public com::Implements<IKvsWaitForNotifications> {
  public:
    // Takes the batch out of its builder. It is handed out once, and whoever receives it has to
    // free it.
    void Answer(HRESULT hr, ServerBatch& batch) { answers_.emplace_back(hr, batch.Take()); }

    HRESULT WaitForNotifications(VS_NotificationBatch* batch) override {
        ++waits;
        if (answers_.empty()) {
            *batch = VS_NotificationBatch{0, nullptr};
            return S_OK;
        }
        // Copies the pair, because the element is destroyed by pop_front on the next line.
        auto [hr, answer] = answers_.front();
        answers_.pop_front();
        *batch = answer;
        return hr;
    }

    int waits = 0;

  private:
    std::deque<std::pair<HRESULT, VS_NotificationBatch>> answers_;
};

class NotificationAskerTest : public ::testing::Test {
  protected:
    com::Ptr<ScriptedWait> wait_ = com::Ptr<ScriptedWait>::Attach(new ScriptedWait);
    KCSmartPtr<NotificationDispatcher> dispatcher_{new NotificationDispatcher};
    // Declared after the wait interface and the dispatcher, as members are initialised in order of
    // declaration and this one is built from both.
    KCSmartPtr<NotificationAsker> asker_{
        new NotificationAsker(com::Ptr<IKvsWaitForNotifications>(wait_.Get()), dispatcher_)};
};

TEST_F(NotificationAskerTest, PollsWhileBatchesComeAndDropsEvent119) {
    ServerBatch first;
    first.Event(4, 119, {u"dropped"}).Event(4, 105, {u"kept"}).Report(0x70, 5, u"r");
    ServerBatch onlyDropped;
    onlyDropped.Event(4, 119, {});
    wait_->Answer(S_OK, first);
    wait_->Answer(S_OK, onlyDropped);
    EXPECT_TRUE(asker_->WaitOnce());
    // The second batch holds nothing but a dropped event, yet WaitOnce returns true and an empty
    // copy is queued: polling goes on by what the server sent, not by what is kept. That is why
    // two batches are counted at the end.
    EXPECT_TRUE(asker_->WaitOnce());
    EXPECT_TRUE(asker_->Polls());
    // An empty batch ends the polling.
    EXPECT_FALSE(asker_->WaitOnce());
    EXPECT_FALSE(asker_->Polls());
    EXPECT_EQ(wait_->waits, 3);
    EXPECT_EQ(dispatcher_->QueuedBatches(), 2u);
}

TEST_F(NotificationAskerTest, AFailedWaitEndsThePollingAndItsBatchIsFreed) {
    ServerBatch failed;
    failed.Event(4, 105, {u"lost"});
    // A failed wait that still fills in a batch: its items are not queued, but its memory still
    // has to be freed.
    wait_->Answer(E_FAIL, failed);
    EXPECT_FALSE(asker_->WaitOnce());
    EXPECT_FALSE(asker_->Polls());
    EXPECT_EQ(dispatcher_->QueuedBatches(), 0u);

    KCSmartPtr<NotificationAsker> withoutWait(new NotificationAsker({}, dispatcher_));
    EXPECT_FALSE(withoutWait->WaitOnce());
    EXPECT_FALSE(withoutWait->Polls());
}

}  // namespace
