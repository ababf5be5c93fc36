// The handle table: numbering, lookups by kind, and the deletion of whole
// subtrees.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <future>
#include <limits>
#include <map>
#include <memory>
#include <stdexcept>
#include <thread>
#include <vector>

#include "testing/TestDoubles.h"

namespace {

using sqlmwtest::AsOtherKind;
using sqlmwtest::HandleNumbered;
using sqlmwtest::TestCursor;
using sqlmwtest::TestObject;
using sqlmwtest::TestServer;
using sqlmwtest::TestSession;
using sqlmwtest::TestTransaction;

// With 10 for the server, the session gets 11 and the transaction 12. The cursor made after the
// transaction is gone gets 13, and 12 stays without an object.
TEST(HandleTableTest, NumbersFollowEachOtherWhateverTheKindAndAreNeverReused) {
    TestServer server(nullptr);
    TestSession session(&server);
    auto transaction = std::make_unique<TestTransaction>(&session);
    LONG first = server.GetHandle();
    EXPECT_EQ(session.GetHandle(), first + 1);
    EXPECT_EQ(transaction->GetHandle(), first + 2);

    transaction.reset();
    TestCursor cursor(&session);
    EXPECT_EQ(cursor.GetHandle(), first + 3);
    EXPECT_EQ(NXAbstractImpl::GetPtrFromHdl(first + 2), nullptr);
    EXPECT_EQ(NXAbstractImpl::GetPtrFromHdl(first + 3), &cursor);
}

TEST(HandleTableTest, WhatIsNoLiveHandleLooksUpAsNull) {
    TestServer server(nullptr);
    // The temporary server ends with this statement, so its number was really issued but has no
    // object any more.
    LONG released = TestServer(nullptr).GetHandle();
    struct Case {
        const char* what;
        std::uintptr_t bits;
    };
    // Minus one becomes a value with all bits set. The largest number less 7 stays unissued even
    // when the test that moves the counter to the largest number has run before, since that test
    // hands out only the largest itself.
    const Case cases[] = {
        {"zero", 0},
        {"negative", static_cast<std::uintptr_t>(-1)},
        {"released", static_cast<std::uintptr_t>(released)},
        {"never issued", static_cast<std::uintptr_t>(std::numeric_limits<LONG>::max() - 7)},
        // Cut to 32 bits this would be the server's number.
        {"beyond 32 bits",
         (std::uintptr_t{1} << 32) + static_cast<std::uintptr_t>(server.GetHandle())},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(NXAbstractImpl::Find<TestServer>(HandleNumbered<NXSERVER_HDLS>(c.bits)), nullptr);
    }
    // The same lookup with a live handle succeeds, so the nulls above come from the handles and
    // not from the lookup.
    EXPECT_EQ(NXAbstractImpl::Find<TestServer>(server.AsHandle<NXSERVER_HDLS>()), &server);
}

TEST(HandleTableTest, HandleOfAnotherKindIsAnsweredLikeAnUnknownHandle) {
    TestServer server(nullptr);
    TestSession session(&server);
    TestTransaction transaction(&session);

    // The transaction is alive and its number valid; only the kind is wrong. Null therefore has to
    // come from a check of the object's type, not from a missing number.
    auto* transactionAsSession = AsOtherKind<NXSESSION_HDLS>(transaction);
    EXPECT_EQ(NXAbstractImpl::Find<TestSession>(transactionAsSession), nullptr);
    // Asking for a base class finds the derived object too, so the check accepts any type the
    // object can be seen as.
    EXPECT_EQ(NXAbstractImpl::Find<NXSessionBase>(session.AsHandle<NXSESSION_HDLS>()), &session);

    // A server's meta handle is the server's own number.
    EXPECT_EQ(NXAbstractImpl::Find<TestServer>(server.AsHandle<NXMETA_HDLS>()), &server);
    auto* sessionAsServer = AsOtherKind<NXSERVER_HDLS>(session);
    EXPECT_EQ(NXAbstractImpl::Find<TestServer>(sessionAsServer), nullptr);
}

// The expected order depends on where the heap puts the nodes, so it is worked out at run time.
// With the server as 1, the session as 2 and the nodes as 3 to 7 in order of creation, and with
// each earlier sibling at the lower address, the deletions are 6, 5, 7, 3, 4.
TEST(HandleTableTest, ReleasingASessionDeletesItsWholeSubtreeChildrenFirst) {
    std::vector<LONG> deleted;
    TestServer server(nullptr);
    auto session = std::make_unique<TestSession>(&server);
    // The nodes are owned by their parents, hence the bare new. The session is given no list, so
    // its own number is not expected among the deleted ones.
    auto* first = new TestTransaction(session.get(), &deleted);
    auto* second = new TestTransaction(session.get(), &deleted);
    auto* cursor = new TestCursor(first, &deleted);
    auto* objectOfCursor = new TestObject(cursor, &deleted);
    auto* objectOfTransaction = new TestObject(first, &deleted);

    // Within one parent, children go in address order, each after its own
    // subtree.
    std::map<const NXAbstractImpl*, std::vector<LONG>> subtree = {{first, {}},
                                                                  {second, {second->GetHandle()}}};
    // The maps are keyed by address, so walking them yields siblings in the order the deletion
    // uses.
    std::map<const NXAbstractImpl*, std::vector<LONG>> firstChildren = {
        {cursor, {objectOfCursor->GetHandle(), cursor->GetHandle()}},
        {objectOfTransaction, {objectOfTransaction->GetHandle()}}};
    for (const auto& [child, numbers] : firstChildren) {
        subtree[first].insert(subtree[first].end(), numbers.begin(), numbers.end());
    }
    // The parent's number goes in after those of its children, because a node is deleted once its
    // subtree is gone.
    subtree[first].push_back(first->GetHandle());
    std::vector<LONG> expected;
    for (const auto& [child, numbers] : subtree) {
        expected.insert(expected.end(), numbers.begin(), numbers.end());
    }

    session.reset();
    EXPECT_EQ(deleted, expected);
    for (LONG number : expected) {
        EXPECT_EQ(NXAbstractImpl::GetPtrFromHdl(number), nullptr) << number;
    }
    EXPECT_EQ(NXAbstractImpl::GetPtrFromHdl(server.GetHandle()), &server);
}

TEST(HandleTableTest, AChildReleasedBeforeItsParentIsNotDeletedAgain) {
    std::vector<LONG> deleted;
    TestServer server(nullptr);
    auto session = std::make_unique<TestSession>(&server);
    auto* transaction = new TestTransaction(session.get(), &deleted);
    auto* cursor = new TestCursor(transaction, &deleted);
    LONG cursorNumber = cursor->GetHandle();
    LONG transactionNumber = transaction->GetHandle();

    // The cursor has to leave its parent's children here. Were it still listed, ending the session
    // would delete it a second time.
    delete cursor;
    session.reset();
    EXPECT_EQ(deleted, (std::vector<LONG>{cursorNumber, transactionNumber}));
}

// A node whose destructor asks, from another thread, for a handle while the
// subtree is being deleted.
class ProbingNode : public TestObject {
  public:
    ProbingNode(NXAbstractImpl* parent, std::thread* prober, std::atomic<bool>* lookedUp)
        : TestObject(parent), prober_(prober), lookedUp_(lookedUp) {}
    // The lookup starts while this node is being destroyed and must block until the whole subtree
    // is gone. The thread gets copies of the number and the pointer, not `this`, because it goes
    // on running after the node has ended. Joining it here would deadlock, since the lookup waits
    // for the very deletion that runs this destructor.
    ~ProbingNode() override {
        LONG number = GetHandle();
        std::atomic<bool>* lookedUp = lookedUp_;
        *prober_ = std::thread([number, lookedUp] {
            NXAbstractImpl::GetPtrFromHdl(number);
            lookedUp->store(true);
        });
        // Gives a lookup that does not wait enough time to finish, so that the flag read next
        // would show it.
        std::this_thread::sleep_for(std::chrono::milliseconds(30));
        lookedUpDuringDeletion = lookedUp_->load();
    }

    // Static, because the test reads it after the node is gone. It starts as true so that the test
    // fails if the destructor never runs.
    inline static bool lookedUpDuringDeletion = true;

  private:
    std::thread* prober_;
    std::atomic<bool>* lookedUp_;
};

TEST(HandleTableTest, LookupsWaitUntilASubtreeIsDeleted) {
    // The thread and the flag belong to the test, as both have to outlive the node that uses them.
    std::thread prober;
    std::atomic<bool> lookedUp{false};
    TestServer server(nullptr);
    auto session = std::make_unique<TestSession>(&server);
    new ProbingNode(new TestTransaction(session.get()), &prober, &lookedUp);

    session.reset();
    // The lookup can finish only after the deletion, so the flag is certain to be set only once
    // the thread is joined.
    prober.join();
    EXPECT_FALSE(ProbingNode::lookedUpDuringDeletion);
    EXPECT_TRUE(lookedUp.load());
}

// A node whose pending work, at its end, holds on until the test lets it go.
class HoldingNode : public TestObject {
  public:
    using TestObject::TestObject;

    std::promise<void> entered;
    std::promise<void> finish;

  protected:
    // Runs on the thread that ends the node: it reports that the end has begun, then blocks until
    // the test sets `finish`. A promise can be fulfilled only once, so a second call on the same
    // node would throw.
    void FinishPendingWork() override {
        entered.set_value();
        finish.get_future().wait();
    }
};

// A call may find an object while the object's pending work ends, and the
// object stays until that call is done: from the end of its pending work no
// lookup finds it, and it is deleted once the use is given back.  Rounds,
// for an end that did not wait would delete it at a moment of its own.
TEST(HandleTableTest, AnEndKeepsWhatACallFoundUntilTheCallIsDone) {
    TestServer server(nullptr);
    for (int round = 0; round < 20; ++round) {
        SCOPED_TRACE(round);
        std::vector<LONG> deleted;
        auto* node = new HoldingNode(&server, &deleted);
        const LONG number = node->GetHandle();
        // Taken before the ending thread starts, so that the later lookups need the handle alone
        // and do not touch the node.
        NXOBJHDL_HDLS* handle = node->AsHandle<NXOBJHDL_HDLS>();
        std::future<void> pending = node->entered.get_future();
        std::thread ender([node] { EXPECT_TRUE(NXAbstractImpl::Destroy(*node)); });
        // From here on the node's end is under way but held in its pending work, the stretch in
        // which a lookup must still find it.
        pending.wait();

        NXHandleRef<TestObject> use = NXAbstractImpl::Find<TestObject>(handle);
        EXPECT_TRUE(use);
        // The reference in `use` keeps the node alive for this access and for the reads below.
        node->finish.set_value();
        // The other thread needs a moment to take the node out of lookup, so this polls. Each
        // reference found in the condition is given back at once, which leaves `use` as the only
        // one the end still waits for.
        while (NXAbstractImpl::Find<TestObject>(handle)) {
            std::this_thread::yield();
        }
        EXPECT_EQ(use->GetHandle(), number);
        EXPECT_TRUE(deleted.empty());
        // Assigning an empty reference gives the use back and lets the deletion go ahead. Joining
        // before this line would hang.
        use = NXHandleRef<TestObject>();
        // The number is recorded during the deletion on the other thread, so the list is read only
        // after the join.
        ender.join();
        EXPECT_EQ(deleted, std::vector<LONG>{number});
    }
}

TEST(HandleTableTest, SetParentMovesASubtreeAndRefusesACycle) {
    // Declared before the servers so that it outlives them: `right` deletes the moved nodes at the
    // end of the test, and they still write their numbers here.
    std::vector<LONG> deleted;
    auto left = std::make_unique<TestServer>(nullptr);
    TestServer right(nullptr);
    auto* moved = new TestTransaction(left.get(), &deleted);
    auto* below = new TestCursor(moved, &deleted);

    // Neither a descendant nor the node itself can become its parent, and a refused move leaves
    // the old parent in place.
    EXPECT_THROW(moved->SetParent(below), std::invalid_argument);
    EXPECT_THROW(moved->SetParent(moved), std::invalid_argument);
    EXPECT_EQ(moved->GetParent(), left.get());

    moved->SetParent(&right);
    // The old parent no longer owns the node, so nothing may be deleted with it. The cursor below
    // was moved along without a call of its own.
    left.reset();
    EXPECT_TRUE(deleted.empty());
    EXPECT_EQ(moved->GetParent(), &right);
    EXPECT_EQ(NXAbstractImpl::GetPtrFromHdl(below->GetHandle()), below);
}

TEST(HandleTableTest, NumberingStopsAtTheLargestNumber) {
    // The counter is shared by the whole process, so the number that would come next is kept and
    // put back at the end for the tests that follow.
    LONG resume = TestServer(nullptr).GetHandle() + 1;
    NXAbstractImpl::SetNextHandleForTesting(std::numeric_limits<LONG>::max());
    {
        TestServer last(nullptr);
        EXPECT_EQ(last.GetHandle(), std::numeric_limits<LONG>::max());
        // The largest number is taken, and the next object is refused rather than given a wrapped
        // number.
        EXPECT_THROW(TestServer(nullptr), std::overflow_error);
        EXPECT_EQ(NXAbstractImpl::GetPtrFromHdl(0), nullptr);
    }
    NXAbstractImpl::SetNextHandleForTesting(resume);
}

}  // namespace
