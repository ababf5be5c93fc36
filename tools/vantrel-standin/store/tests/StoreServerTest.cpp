// The object store behind the stand-in's server, driven with hand-made
// frames: a client lost in the middle of a transaction, a large cursor
// fetched window by window, and a store file that outlives its server.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "GeneratedRows.h"
#include "ObjectStore.h"
#include "RawClient.h"
#include "SQLCLIProtocol.h"
#include "StandinErrors.h"
#include "StandinServer.h"
#include "StoreTesting.h"
#include "WireSession.h"
#include "ZTXTempFolder.h"

namespace {

using standin::Column;
using standin_test::RawClient;
using standin_test::ReadError;
using standin_test::RequestFrame;
using storetest::Answer;
using storetest::Execute;
using storetest::Fetch;
using Rows = std::vector<std::string>;

class StoreServerTest : public ::testing::Test {
  protected:
    void Start(const std::string& schema) {
        store_ = storetest::StoreOf(schema);
        ASSERT_NE(store_, nullptr);
        server_ = storetest::ServeStore(store_);
        ASSERT_NE(server_, nullptr);
    }
    ULONG Open(RawClient& client) {
        const ULONG session = client.Open(server_->LauncherPort());
        EXPECT_NE(session, 0u);
        return session;
    }

    std::shared_ptr<standin::store::ObjectStore> store_;
    std::unique_ptr<standin::StandinServer> server_;
};

// The server rolls back the transactions of a client whose connection is
// lost; nothing it wrote stays.
TEST_F(StoreServerTest, AClientLostMidTransactionLeavesNothing) {
    Start(storetest::kSmallSchema);
    RawClient lost(13);
    const ULONG ann = Open(lost);
    ASSERT_FALSE(Execute(lost, ann, u"BEGIN TRANSACTION 'T' UNDER 'Root'").error.IsSet());
    const Answer written = Execute(lost, ann, u"UPDATE {'T'}.Person SET name = 'Zed' WHERE id = 1");
    ASSERT_FALSE(written.error.IsSet()) << written.error.text.AsUTF8();
    EXPECT_EQ(written.rowsAffected, 1u);
    EXPECT_EQ(Execute(lost, ann, u"SELECT name FROM {'T'}.Person WHERE id = 1").rows, Rows{"Zed"});
    lost.Socket().Close();

    RawClient other(13);
    const ULONG bob = Open(other);
    const std::u16string listed =
        u"CALL ListTransactions( DatabaseName: '', VersionOnly: false, TrnName: 'T' )";
    // The server lets the lost client's transaction go once it notices the
    // loss, however late a loaded machine lets it; only a hang takes longer.
    const auto limit =
        std::chrono::steady_clock::now() + std::chrono::milliseconds(standin_test::kPatience);
    while (!Execute(other, bob, listed).rows.empty() && std::chrono::steady_clock::now() < limit) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    EXPECT_TRUE(Execute(other, bob, listed).rows.empty());
    EXPECT_EQ(Execute(other, bob, u"SELECT name FROM Person WHERE id = 1").rows, Rows{"Ada"});
}

// A text the store cannot run is refused at its preparation, naming what
// it cannot run in the text's own names; the connection goes on.
TEST_F(StoreServerTest, AnUntranslatableTextIsAServerError) {
    Start(storetest::kSmallSchema);
    RawClient client(13);
    const ULONG session = Open(client);
    const auto prepared = client.Prepare(session, u"SELECT shoe FROM Person");
    ASSERT_TRUE(prepared);
    EXPECT_EQ(prepared->error.code, standin::kErrorUnknownName);
    EXPECT_EQ(prepared->error.text.AsUTF8(), "Class Person has no field shoe");
    EXPECT_EQ(prepared->statementId, 0u);
    EXPECT_EQ(Execute(client, session, u"SELECT COUNT(*) FROM Person").rows, Rows{"5"});
}

// A cursor over many objects is fetched window by window out of rows
// encoded once.
TEST_F(StoreServerTest, ALargeCursorIsFetchedWindowByWindow) {
    Start(R"(
type 1 Number INT
type 2 Real DOUBLE
type 3 Text KCSTRING
type 4 When KCDATETIME
class 1 Item
    field n     Number
    field r     Real
    field label Text
    field at    When
end
generate Item 20000 from 1
)");
    RawClient client(13);
    const ULONG session = Open(client);
    const Answer answer =
        Execute(client, session, u"SELECT n, r, label, at FROM Item ORDER BY n", 0);
    ASSERT_FALSE(answer.error.IsSet()) << answer.error.text.AsUTF8();
    ASSERT_EQ(answer.columns.size(), 4u);
    RequestFrame count(client, MsgRowCount);
    count << answer.cursorId;
    ASSERT_TRUE(client.Exchange(count, count));
    EXPECT_FALSE(ReadError(count).IsSet());
    ULONG rows = 0;
    count >> rows;
    EXPECT_EQ(rows, 20000u);

    for (const ULONG first : {0u, 9999u, 19500u}) {
        const auto window = Fetch(client, answer.cursorId, answer.columns, first, 500);
        ASSERT_EQ(window.rows.size(), 500u) << first;
        const standin::Row expected = standin::GeneratedRows::RowOf(answer.columns, first + 7);
        for (std::size_t c = 0; c < expected.size(); ++c) {
            EXPECT_EQ(window.rows[7][c].AsString(nullptr), expected[c].AsString(nullptr))
                << first << " column " << c;
        }
    }
    // At the end and anywhere past it, as a first row changed on its way
    // may lie, a window is empty.
    for (const ULONG first : {20000u, 20001u, 0xFF000000u}) {
        EXPECT_TRUE(Fetch(client, answer.cursorId, answer.columns, first, 500).rows.empty())
            << first;
    }
}

// Committed objects outlive the store in its file; what an open
// transaction held does not, and new ids do not repeat old ones.
TEST(StoreFileTest, AStoreFileKeepsWhatWasCommitted) {
    // A folder of the run's own: runs of the tests side by side on one
    // machine would otherwise open and remove one another's file.
    const ztxtest::TempFolder folder;
    ASSERT_FALSE(folder.Path().empty());
    const std::string file = folder.Path() + "/store.sqlite";
    LONG made = 0;
    {
        auto store = storetest::StoreOf(storetest::kSmallSchema, file);
        ASSERT_NE(store, nullptr);
        storetest::Send(*store, 1, u"UPDATE {'Root'}.Person SET name = 'Alma' WHERE id = 1");
        const auto reply = storetest::Send(*store, 1, u"SELECT (INSERT INTO {'Root'}.Task)");
        made = std::stol(storetest::RowsOf(reply, {{u"id", SQLValueI::LONG, 0}}).at(0));
        storetest::Send(*store, 1, u"BEGIN TRANSACTION 'T' UNDER 'Root'");
        storetest::Send(*store, 1, u"UPDATE {'T'}.Person SET name = 'Zed' WHERE id = 2");
    }
    {
        auto store = storetest::StoreOf(storetest::kSmallSchema, file);
        ASSERT_NE(store, nullptr);
        EXPECT_EQ(storetest::Query(*store, 1, u"SELECT name FROM Person WHERE id < 3 ORDER BY id"),
                  (Rows{"Alma", "Bob"}));
        const auto reply = storetest::Send(*store, 1, u"SELECT (INSERT INTO {'Root'}.Task)");
        EXPECT_GT(std::stol(storetest::RowsOf(reply, {{u"id", SQLValueI::LONG, 0}}).at(0)), made);
    }
    std::string error;
    const std::string other =
        std::string(storetest::kSmallSchema) + "class 6 Extra\n    field x Text\nend\n";
    EXPECT_EQ(standin::store::ObjectStore::Open(storetest::SchemaOf(other), file, &error), nullptr);
    EXPECT_NE(error.find("made from another schema"), std::string::npos) << error;
}

}  // namespace
