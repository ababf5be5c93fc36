// The client API against the object store serving the sample order book:
// what the SQL middleware sends for transactions, cursors and SQL statements
// is what the store reads, and the answers are the store's own.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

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

// The first field of each row of a cursor, as text, from the first row on.
std::vector<std::string> FirstFields(NXCURHDL_HDLS* cursor) {
    std::vector<std::string> rows;
    for (int moved = NXGotoFirst(cursor); moved == 0; moved = NXGotoNext(cursor)) {
        RecordInfo record{};
        if (NXGetCurrentValues(cursor, &record) != 0 || record.fieldCount == 0) {
            ADD_FAILURE() << "no values";
            break;
        }
        const RecordField& field = record.fields[0];
        rows.push_back(field.type == NXFT_STRING ? catalogue_example::Text(field.value.text)
                                                 : std::to_string(field.value.intValue));
    }
    return rows;
}

TEST_F(ClientOnStoreTest, CursorsAndStatementsReadTheStoredObjects) {
    NXSESSION_HDLS* session = Session();
    ASSERT_NE(session, nullptr);
    NXTRNHDL_HDLS* root = NXGetRootTrn(session);
    const std::string code = "code";
    const std::string name = "name";
    const NXChar* fields[] = {Api(code), Api(name)};

    // The customers, key accounts among them, in the order of the primary
    // index.
    NXCURHDL_HDLS* customers =
        NXCreateCursor(root, Api("Customer"), fields, 2, Api("PartyCode"), nullptr);
    ASSERT_NE(customers, nullptr) << NXGetLastCursorError();
    EXPECT_EQ(NXGetCount(customers), 42);
    const std::vector<std::string> codes = FirstFields(customers);
    ASSERT_EQ(codes.size(), 42u);
    EXPECT_EQ(codes.front(), "C1001");
    EXPECT_EQ(codes.back(), "K1205");
    EXPECT_TRUE(std::is_sorted(codes.begin(), codes.end()));

    // A customer's orders through the link "orders", as many as the store
    // counts for it.
    const std::string number = "number";
    const NXChar* orderFields[] = {Api(number)};
    NXCURHDL_HDLS* orders =
        NXCreateChildCursor(1001, root, Api("orders"), Api(""), orderFields, 1, nullptr);
    ASSERT_NE(orders, nullptr) << NXGetLastCursorError();
    EXPECT_EQ(catalogue_example::Text(NXGetCursorTableName(orders)), "Order");
    LONG counted = 0;
    NXCURHDL_HDLS* result = nullptr;
    NXSQLSTMTHDL_HDLS* statement = NXSQLExecuteRequest(
        root, Api("SELECT COUNT(*) FROM Order WHERE [customer] = 1001"), &result, nullptr);
    ASSERT_NE(statement, nullptr);
    ASSERT_EQ(NXGotoFirst(result), 0);
    RecordInfo record{};
    ASSERT_EQ(NXGetCurrentValues(result, &record), 0);
    ASSERT_EQ(record.fieldCount, 1u);
    ASSERT_EQ(record.fields[0].type, NXFT_INT64);
    counted = static_cast<LONG>(record.fields[0].value.int64Value);
    EXPECT_GT(counted, 0);
    EXPECT_EQ(NXGetCount(orders), counted);
    NXSQLReleaseStmt(statement);
    EXPECT_EQ(NXReleaseCursor(orders), 0);
    EXPECT_EQ(NXReleaseCursor(customers), 0);
    EXPECT_EQ(NXReleaseSession(session), 0);
}

}  // namespace
