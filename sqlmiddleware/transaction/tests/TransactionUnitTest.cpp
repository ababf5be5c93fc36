// The worker thread and the error list of a transaction, without a server.
#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "SQLCLIError.h"
#include "server/NXSERVERImpl.h"
#include "session/NXSESSIONImpl.h"
#include "testing/FakeConnection.h"
#include "transaction/NXTRNHDLImpl.h"
#include "transaction/NXTrnWorker.h"

namespace {

using sqlmwtest::FakeConnection;

// The work runs on a thread of its own that knows itself; a wait from
// inside the work returns at once instead of waiting for itself.
TEST(TransactionWorkerTest, WorkRunsOnItsOwnThreadWhichCannotWaitForItself) {
    NXTrnWorker worker;
    EXPECT_FALSE(worker.IsCurrentThread());
    std::atomic<bool> onWorker{false};
    std::atomic<bool> ran{false};
    ASSERT_TRUE(worker.Start([&] {
        onWorker = worker.IsCurrentThread();
        worker.Join();
        ran = true;
    }));
    worker.Join();
    EXPECT_TRUE(ran);
    EXPECT_TRUE(onWorker);
    EXPECT_FALSE(worker.IsCurrentThread());
}

// A start waits for the previous work's thread; starts that the system
// refuses run nothing, and the next start works again.
TEST(TransactionWorkerTest, StartsFollowEachOtherAndARefusedOneRunsNothing) {
    NXTrnWorker worker;
    std::vector<int> order;
    std::promise<void> firstMayEnd;
    std::shared_future<void> mayEnd = firstMayEnd.get_future().share();
    ASSERT_TRUE(worker.Start([&] {
        mayEnd.wait();
        order.push_back(1);
    }));
    std::thread letGo([&] { firstMayEnd.set_value(); });
    NXTrnWorker::FailStartsForTesting(2);
    EXPECT_FALSE(worker.Start([&] { order.push_back(2); }));
    EXPECT_FALSE(worker.Start([&] { order.push_back(3); }));
    ASSERT_TRUE(worker.Start([&] { order.push_back(4); }));
    worker.Join();
    letGo.join();
    EXPECT_EQ(order, (std::vector<int>{1, 4}));
}

// A transaction made beside a session that never opened: what needs no
// server.
class TransactionErrorListTest : public ::testing::Test {
  protected:
    TransactionErrorListTest()
        : server_(std::make_unique<NXSERVERImpl>(KCSmartPtr<SQLSessionI>(new FakeConnection),
                                                 KCString(u"pc1"), KCString(u"Vantrel"),
                                                 KCString())),
          // The server deletes the session with it, and the session its
          // transaction.
          session_(new NXSESSIONImpl(*server_, KCSmartPtr<SQLSessionI>(new FakeConnection),
                                     KCString(u"Ann"), KCString(u"Demo"), KCString())),
          transaction_(new NXTRNHDLImpl(*session_, session_, KCString(u"T"), true, true)) {}

    static SQLErrorPtr Error(LONG code, const char16_t* text, SQLErrorI::Severity severity,
                             std::vector<SQLErrorPtr> nested = {}) {
        auto* error = new SQLCLIError(code, KCString(text), severity);
        for (const SQLErrorPtr& entry : nested) {
            error->GetTrnErrors().push_back(entry);
        }
        return SQLErrorPtr(error);
    }

    std::unique_ptr<NXSERVERImpl> server_;
    NXSESSIONImpl* session_;
    NXTRNHDLImpl* transaction_;
};

// An SQL error enters the list before its transaction errors, each of them
// before its own, behind what the list held; none is numbered.
TEST_F(TransactionErrorListTest, AnSQLErrorIsAddedDepthFirst) {
    transaction_->OnErrorAddedInTrn(100, 4, KCString(u"pushed"), SQLErrorI::SEV_WARNING,
                                    KCString(u"U-4"), 9);
    transaction_->AddSQLError(Error(200, u"statement failed", SQLErrorI::SEV_ERROR,
                                    {Error(210, u"first", SQLErrorI::SEV_GRAVE,
                                           {Error(211, u"its cause", SQLErrorI::SEV_ERROR)}),
                                     nullptr, Error(220, u"second", SQLErrorI::SEV_WARNING)}));
    transaction_->AddSQLError(nullptr);

    std::vector<std::string> seen;
    for (const NXTrnError& error : transaction_->Errors()) {
        seen.push_back(std::to_string(error.number) + " " + std::to_string(error.code) + " " +
                       error.message.AsUTF8() + " " + std::to_string(error.severity) + " [" +
                       error.uniqueCode.AsUTF8() + "] " + std::to_string(error.objectId));
    }
    EXPECT_EQ(seen, (std::vector<std::string>{"4 100 pushed 1 [U-4] 9",
                                              "0 200 statement failed 0 [] 0", "0 210 first 2 [] 0",
                                              "0 211 its cause 0 [] 0", "0 220 second 1 [] 0"}));
    EXPECT_EQ(transaction_->NXHasErrors(), 1);
    EXPECT_EQ(transaction_->NXHasWarnings(), 1);
}

}  // namespace
