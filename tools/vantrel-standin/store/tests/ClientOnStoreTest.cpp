// The client API's transactions against the object store serving the sample
// order book: what the SQL middleware sends for them is what the store
// reads, and the answers are the store's own.
#include <gtest/gtest.h>

#include <string>

#include "ApiText.h"
#include "NXApi.h"
#include "ObjectStore.h"
#include "SchemaFile.h"
#include "StandinErrors.h"
#include "StandinServer.h"

namespace {

using catalogue_example::Api;

class ClientOnStoreTest : public ::testing::Test {
  protected:
    void SetUp() override {
        std::string error;
        const auto schema =
            standin::store::LoadSchema(STANDIN_SAMPLES_DIR "/orderbook.schema", &error);
        ASSERT_NE(schema, nullptr) << error;
        store_ = standin::store::ObjectStore::Open(schema, "", &error);
        ASSERT_NE(store_, nullptr) << error;
        standin::StandinOptions options = schema->options;
        options.store = std::make_shared<standin::store::StoreEngine>(store_);
        options.scripted = false;
        server_ = std::make_unique<standin::StandinServer>(options);
        ASSERT_TRUE(server_->Start(&error)) << error;
        const std::string host = "127.0.0.1;Port=" + std::to_string(server_->DaemonPort());
        connection_ = NXConnectServer(Api(host), Api("Vantrel"));
        ASSERT_NE(connection_, nullptr) << NXGetLastConnectError();
    }
    void TearDown() override {
        if (connection_ != nullptr) {
            NXDisconnectServer(connection_);
        }
    }
    NXSESSION_HDLS* Session() {
        NXSESSION_HDLS* session =
            NXCreateSession(connection_, Api("Admin"), Api("secret"), Api(""), nullptr, Api(""));
        EXPECT_NE(session, nullptr) << NXGetLastSessionError();
        return session;
    }
    // The transactions open in the store.
    std::size_t OpenTransactions() {
        std::size_t open = 0;
        store_->Inspect([&](standin::store::StoreContext& store) {
            open = store.transactions.Tree().All().size();
        });
        return open;
    }

    std::shared_ptr<standin::store::ObjectStore> store_;
    std::unique_ptr<standin::StandinServer> server_;
    NXSERVER_HDLS* connection_ = nullptr;
};

TEST_F(ClientOnStoreTest, TransactionsBeginCommitLockAndEnd) {
    NXSESSION_HDLS* ann = Session();
    NXSESSION_HDLS* bob = Session();
    ASSERT_TRUE(ann != nullptr && bob != nullptr);

    // The flags a transaction is begun with are listed back.
    NXTRNHDL_HDLS* plan = NXStartTransaction(NXGetRootTrn(ann), 0x100 | 0x200, Api("Plan"));
    ASSERT_NE(plan, nullptr) << NXGetStartTransactionError(nullptr);
    EXPECT_EQ(NXGetFlags(plan), 0x100 | 0x200);
    EXPECT_EQ(NXSetDescription(plan, Api("a plan")), 0);
    EXPECT_EQ(NXStartTransaction(NXGetRootTrn(bob), 0, Api("Plan")), nullptr);
    EXPECT_EQ(NXGetStartTransactionError(nullptr), standin::kErrorTransactionState);

    // A lock keeps another transaction from the class until its holder ends.
    NXTRNHDL_HDLS* other = NXStartTransaction(NXGetRootTrn(bob), 0, Api("Other"));
    ASSERT_NE(other, nullptr);
    EXPECT_EQ(NXLockTable(plan, plan, 0, Api("Order")), 0);
    EXPECT_EQ(NXLockTable(other, other, 0, Api("Order")), standin::kErrorLockRefused);
    EXPECT_EQ(NXCommit(plan, NXCF_FIRST_PHASE, 0, nullptr, 0), 0);
    EXPECT_EQ(NXCommit(plan, NXCF_SECOND_PHASE, 0, nullptr, 0), 0);
    EXPECT_EQ(NXLockTable(other, other, 0, Api("Order")), 0);

    // A restarted commit leaves the transaction open.
    EXPECT_EQ(NXCommit(other, NXCF_COMMIT_RESTART, 0, nullptr, 0), 1038);
    EXPECT_EQ(NXGetFlags(other), 0x20000);
    NXRollback(other);
    EXPECT_EQ(OpenTransactions(), 1u);

    // A session released with an open transaction leaves its database
    // (logging its connection on to none), which rolls the transaction back.
    ASSERT_NE(NXStartTransaction(NXGetRootTrn(ann), 0, Api("Left")), nullptr);
    EXPECT_EQ(OpenTransactions(), 2u);
    EXPECT_EQ(NXReleaseSession(ann), 0);
    EXPECT_EQ(OpenTransactions(), 1u);
    EXPECT_EQ(NXReleaseSession(bob), 0);
}

}  // namespace
