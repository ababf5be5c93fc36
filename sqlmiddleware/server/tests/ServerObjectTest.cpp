// The server object on a scripted connection: its options, its sessions, its
// names, and answers that a real server never gives.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <thread>
#include <vector>

#include "KCHostName.h"
#include "WinServices.h"
#include "server/NXSERVERImpl.h"
#include "session/NXSessionBase.h"
#include "testing/FakeConnection.h"
#include "testing/TestDoubles.h"

namespace {

using sqlmwtest::FakeConnection;
using sqlmwtest::FakeResult;
using sqlmwtest::Text;

SQLValue Str(const char16_t* text) {
    return SQLValue(KCString(text));
}

SQLValue Num(LONG value) {
    return SQLValue::Of<SQLValueI::LONG>(value);
}

// The server is held by a plain pointer because one test deletes it early. The connection reports
// its own end through connectionGone_, which lets that test see what goes first.
class ServerObjectTest : public ::testing::Test {
  protected:
    ServerObjectTest()
        : connection_(new FakeConnection(&connectionGone_)),
          server_(new NXSERVERImpl(connection_, u"host", u"Vantrel", u"NoReconnect")) {}
    ~ServerObjectTest() override { delete server_; }

    // The cast holds because the constructor puts a FakeConnection here. It must not be used once
    // a test has cleared connection_.
    FakeConnection& Connection() { return static_cast<FakeConnection&>(*connection_); }

    // Declared ahead of connection_ so that it outlives it: the connection still writes to this
    // flag when its last reference goes.
    bool connectionGone_ = false;
    KCSmartPtr<SQLSessionI> connection_;
    NXSERVERImpl* server_;
};

TEST(ServerOptionsTest, NoCommitImplicitTrnsIsOnForANonZeroValue) {
    // The key is matched without regard to case and at any place in the list. Any number but zero
    // turns it on, as 7 does here, while a key without a value leaves it off.
    const std::pair<const char16_t*, bool> cases[] = {
        {u"NoReconnect", false},
        {u"NoCommitImplicitTrns=1;NoReconnect", true},
        {u"Port=5000;nocommitimplicittrns=7", true},
        {u"NoCommitImplicitTrns=0;NoReconnect", false},
        {u"NoCommitImplicitTrns;NoReconnect", false},
    };
    for (const auto& [options, expected] : cases) {
        SCOPED_TRACE(KCString(options).AsUTF8());
        NXSERVERImpl server(new FakeConnection, u"h", u"s", options);
        EXPECT_EQ(server.NoCommitImplicitTrns(), expected);
        EXPECT_EQ(server.Options(), options);
    }
}

TEST_F(ServerObjectTest, OneSessionAtATimeTakesTheServersConnection) {
    EXPECT_TRUE(server_->TakeOwnConnection());
    EXPECT_FALSE(server_->TakeOwnConnection());
    EXPECT_FALSE(server_->TakeOwnConnection());
    // One return is enough after three attempts, since the two refused ones took nothing.
    server_->GiveBackOwnConnection();
    EXPECT_TRUE(server_->TakeOwnConnection());
}

TEST_F(ServerObjectTest, DeletingTheServerDeletesItsSessionsBeforeItsConnectionGoes) {
    // A session enters itself in the server's list and takes itself out in its destructor. A
    // server that deletes its sessions therefore has its list shrink during the work.
    class Session : public NXSessionBase {
      public:
        Session(NXSERVERImpl* server, const bool* connectionGone, std::vector<bool>* seen)
            : NXSessionBase(server), server_(server), connectionGone_(connectionGone), seen_(seen) {
            server_->AddSession(this);
        }
        ~Session() override {
            // Records whether the connection was already gone at the moment this session ended.
            seen_->push_back(*connectionGone_);
            server_->RemoveSession(this);
        }

      private:
        NXSERVERImpl* server_;
        const bool* connectionGone_;
        std::vector<bool>* seen_;
    };
    std::vector<bool> connectionGoneAtSessionEnd;
    auto* first = new Session(server_, &connectionGone_, &connectionGoneAtSessionEnd);
    // No pointer is kept because the server deletes this session at its own end.
    new Session(server_, &connectionGone_, &connectionGoneAtSessionEnd);
    EXPECT_EQ(server_->Sessions().size(), 2u);
    delete first;
    EXPECT_EQ(server_->Sessions().size(), 1u);

    // The fixture's reference has to go first. Otherwise the connection would outlive the server
    // and the flag would stay false whatever the order.
    connection_ = nullptr;
    delete server_;
    // Keeps the fixture's destructor from deleting the server a second time.
    server_ = nullptr;
    // One entry comes from the session deleted by hand and one from the session the server
    // deleted; both still had their connection.
    EXPECT_EQ(connectionGoneAtSessionEnd, (std::vector<bool>{false, false}));
    EXPECT_TRUE(connectionGone_);
}

TEST(ServerNamesTest, TransactionAndTableNamesAreNumberedAndUnique) {
    // A transaction name is host, process id and a running number, such as "box:1234:7", followed
    // by "box:1234:8".
    const std::string prefix =
        KCGetHostName().AsUTF8() + ":" + std::to_string(GetCurrentProcessId()) + ":";
    const std::string first = NXSERVERImpl::GenerateTrnName().AsUTF8();
    // Searching backwards from position 0 can match at the very start only, so this tests for the
    // prefix.
    ASSERT_EQ(first.rfind(prefix, 0), 0u) << first;
    const long number = std::stol(first.substr(prefix.size()));
    EXPECT_EQ(NXSERVERImpl::GenerateTrnName().AsUTF8(), prefix + std::to_string(number + 1));

    const std::string table = NXSERVERImpl::GenerateSQLTableName().AsUTF8();
    ASSERT_EQ(table.rfind("SQLTable_", 0), 0u) << table;
    // "SQLTable_" has 9 characters, so substr(9) is the number alone.
    EXPECT_EQ(NXSERVERImpl::GenerateSQLTableName().AsUTF8(),
              "SQLTable_" + std::to_string(std::stol(table.substr(9)) + 1));

    // The four lists exist before the threads start and each thread appends to its own, so the
    // references stay valid and the generator is all the threads share.
    std::vector<std::vector<KCString>> names(4);
    std::vector<std::thread> threads;
    for (auto& list : names) {
        threads.emplace_back([&list] {
            for (int i = 0; i < 500; ++i) {
                list.push_back(NXSERVERImpl::GenerateTrnName());
            }
        });
    }
    for (std::thread& thread : threads) {
        thread.join();
    }
    std::set<std::string> unique;
    for (const auto& list : names) {
        for (const KCString& name : list) {
            unique.insert(name.AsUTF8());
        }
    }
    // Four threads draw 500 names each. A number handed out twice would leave the set with fewer
    // than 2000.
    EXPECT_EQ(unique.size(), 2000u);
}

// A server that counts more rows than it sends, or fewer, must not make a
// list overrun what it allocated: the list holds the rows counted, at most.
TEST_F(ServerObjectTest, ListsHoldNoMoreRowsThanCounted) {
    // The result reports 1 row but delivers three, so the list must stop after "A".
    FakeResult databases{{u"databaseName"}, {{Str(u"A")}, {Str(u"B")}, {Str(u"C")}}, 1, {}};
    Connection().Answer(u"CALL ListDatabases()", databases);
    // Rows of one component differ in their dependant and are folded together. Of the three rows 2
    // are counted: both belong to Core, so one component with two dependants remains and Web is
    // cut off.
    FakeResult components{{u"name", u"status", u"run", u"threaded", u"dependant"},
                          {{Str(u"Core"), Num(0), Num(1), Num(0), Str(u"Audit")},
                           {Str(u"Core"), Num(0), Num(1), Num(0), Str(u"Mail")},
                           {Str(u"Web"), Num(0), Num(1), Num(0), Str(u"")}},
                          2,
                          {}};
    Connection().Answer(u"CALL ListLoadedComponents()", components);

    NXMemPool pool;
    NXOutArray<const NXChar*> listed = server_->GetAvailableDatabases(pool);
    ASSERT_EQ(listed.count, 1u);
    EXPECT_EQ(Text(listed.array[0]), "A");
    NXOutArray<NXPlugInInfo> loaded = server_->GetLoadedComponents();
    ASSERT_EQ(loaded.count, 1u);
    EXPECT_EQ(Text(loaded.array[0].dependants[1]), "Mail");
    // The dependants have no count of their own here; a null pointer ends them.
    EXPECT_EQ(loaded.array[0].dependants[2], nullptr);

    // Now 5 rows are reported and three delivered. The count must be that of the rows read, or the
    // caller would walk into unset entries.
    databases.reportedCount = 5;
    Connection().Answer(u"CALL ListDatabases()", databases);
    EXPECT_EQ(server_->GetAvailableDatabases(pool).count, 3u);
}

// Sessions must never see half a catalogue: what a download read before it
// failed is dropped, and the next call asks again.
TEST_F(ServerObjectTest, ACatalogueDownloadThatFailsMidwayKeepsNothing) {
    auto typeRow = [](LONG number, LONG value) {
        return std::vector<SQLValue>{Num(number), Str(u"T"), Num(SQLValueI::INT), Num(0),   Num(1),
                                     Num(0),      Num(0),    Num(value),          Str(u"v")};
    };
    // The move to row 2 fails after type 1 has been read, so there is something to drop.
    FakeResult types{{u"uniqueNo", u"typeName", u"type", u"isID", u"isEnum", u"isMoney", u"isFK",
                      u"enum_Value", u"enum_Text"},
                     {typeRow(1, 10), typeRow(1, 11), typeRow(2, 20), typeRow(3, 30)},
                     {},
                     2};
    Connection().Answer(u"CALL ListTypes()", types);
    EXPECT_FALSE(server_->DownloadTypes());
    EXPECT_EQ(server_->FindType(1), nullptr);

    // The same rows without the failure: the values 10 and 11 end up in one type with two entries.
    types.failingMoveTo.reset();
    Connection().Answer(u"CALL ListTypes()", types);
    ASSERT_TRUE(server_->DownloadTypes());
    ASSERT_NE(server_->FindType(3), nullptr);
    EXPECT_EQ(server_->FindType(1)->enums.size(), 2u);

    // Service "a" refers to type 1, which the download above has kept, so the types are not asked
    // for again.
    FakeResult services{{u"serviceName", u"isPrivate", u"isBlocking", u"returnTypeUniqueNo"},
                        {{Str(u"a"), Num(0), Num(0), Num(1)},
                         {Str(u"b"), Num(0), Num(0), Num(0)},
                         {Str(u"c"), Num(1), Num(0), Num(0)}},
                        {},
                        1};
    Connection().Answer(u"CALL ListServices( IncludePrivate: TRUE )", services);
    EXPECT_FALSE(server_->DownloadServices());
    EXPECT_EQ(server_->FindService(u"a"), nullptr);
    services.failingMoveTo.reset();
    Connection().Answer(u"CALL ListServices( IncludePrivate: TRUE )", services);
    ASSERT_TRUE(server_->DownloadServices());
    EXPECT_NE(server_->FindService(u"c"), nullptr);

    // Two statements for the types and two for the services, each time one that failed and one
    // that succeeded.
    EXPECT_EQ(Connection().Texts().size(), 4u);
}

}  // namespace
