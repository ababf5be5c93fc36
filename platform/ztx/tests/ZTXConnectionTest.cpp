/*
 * Checks a connection's properties, its reference count and the nesting of transactions.
 * TransactionConnection stands in for an adapter: Begin asks it for a RecordedTransaction, which
 * writes its start, its commit or rollback and its destruction into a log owned by the test.
 * Comparing the whole log proves both the order of the calls and that nothing was called twice.
 * Two names steer failures: "refused" gets no transaction, and "lost" throws when it is ended.
 */
#include "ZTXConnection.h"

#include <gtest/gtest.h>

#include <vector>

#include "KCSmartPtr.h"
#include "ZTXCommFailureException.h"
#include "ZTXParameter.h"
#include "ZTXService.h"
#include "ZTXStatusHelpers.h"
#include "ZTXTestDoubles.h"
#include "ZTXTransaction.h"

namespace {

using ztxtest::TestAdapter;
using ztxtest::TestConnection;

// The adapter's side of a transaction, which records how it ended.
class RecordedTransaction : public ZTXConnection::Transaction {
  public:
    // Runs before Begin has made the new transaction current, so CurrentTransactionP still gives
    // the one that encloses it, or null at the outermost level.
    RecordedTransaction(ZTXConnection& connection, ZTXTransaction* transaction,
                        std::vector<std::string>* log)
        : Transaction(connection, transaction), log_(log) {
        ZTXConnection::Transaction* parent = connection.CurrentTransactionP();
        log_->push_back("begin " + KCString(transaction->GetName()).AsUTF8() + " under " +
                        (parent ? KCString(parent->GetTransaction()->GetName()).AsUTF8()
                                : std::string("root")));
    }
    // The entry shows when the framework deletes the adapter's side, and that it does so once.
    ~RecordedTransaction() override { log_->push_back("end"); }

    ZTXStatus vCommit(ZTXObjectsStatus&) override {
        log_->push_back("commit " + KCString(GetTransaction()->GetName()).AsUTF8());
        return Answer();
    }
    ZTXStatus vRollback() override {
        log_->push_back("rollback " + KCString(GetTransaction()->GetName()).AsUTF8());
        return Answer();
    }

  private:
    // A transaction named "lost" finds its connection gone.
    ZTXStatus Answer() {
        if (GetTransaction()->GetName() == u"lost") {
            throw ZTXCommFailureException(nullptr, &GetConnection(), ZTXError(3034));
        }
        return ZTXStatus();
    }

    std::vector<std::string>* log_;
};

// A connection that refuses transactions named "refused".
class TransactionConnection : public ZTXConnection {
  public:
    // The log is borrowed and must outlive the connection and its transactions.
    TransactionConnection(ZTXAdapter& adapter, std::vector<std::string>* log)
        : ZTXConnection(adapter, u"trn", ZTXCollection<ZTXProperty>()), log_(log) {}

    // A refusal is a null pointer together with a status on the global list; Begin takes its
    // answer from there.
    Transaction* vNewTransaction(ZTXTransaction* transaction) override {
        if (transaction->GetName() == u"refused") {
            ZTXAdapter::gAddError(ZTXError(3039));
            return nullptr;
        }
        return new RecordedTransaction(*this, transaction, log_);
    }

  private:
    std::vector<std::string>* log_;
};

TEST(ZTXConnection, WritesBackPropertiesItsAdapterDidNotDeclare) {
    TestAdapter adapter;
    ZTXCollection<ZTXProperty> declared;
    declared.Add(ZTXProperty(u"Host", ZTXData(u""), 3, u"host"));
    // Closing the collection keeps callers from changing it, yet SetConnectionProperty must still
    // write to it: "host" replaces the value and keeps the description, and the undeclared "Meta"
    // is added.
    declared.SetModifiable(false);
    auto* connection = new ZTXConnection(adapter, u"c", declared);
    EXPECT_TRUE(connection->SetConnectionProperty(u"host", ZTXData(u"db1")).IsSuccess());
    EXPECT_TRUE(connection->SetConnectionProperty(u"Meta", ZTXData(u"Sales")).IsSuccess());
    const ZTXCollection<ZTXProperty>& properties = connection->GetConnectionProperties();
    EXPECT_EQ(properties.GetP(u"Host")->Value().AsString(), u"db1");
    EXPECT_EQ(properties.GetP(u"Host")->GetDescription(), u"host");
    EXPECT_EQ(properties.GetP(u"Meta")->Value().AsString(), u"Sales");
    // The writes above must not leave the collection open to changes.
    EXPECT_FALSE(properties.IsModifiable());
    connection->Release();
}

// The smart pointer and the service take references of their own and give them back at the end of
// the block. The connection must survive that, since the reference of its maker is still held.
TEST(ZTXConnection, MakerHoldsTheFirstReference) {
    TestAdapter adapter;
    int destroyed = 0;
    auto* connection = new TestConnection(adapter, &destroyed);
    {
        KCSmartPtr<ZTXConnection> held(connection);
        KCSmartPtr<ZTXService> service(new ZTXService(u"Close", connection));
        EXPECT_EQ(service->GetConnection().get(), connection);
        ZTXCollection<ZTXParameter> parameters;
        // A plain ZTXService does not carry anything out here; starting it gives 3011.
        EXPECT_EQ(service->vStart(false, parameters).GetCode(), 3011);
    }
    EXPECT_EQ(destroyed, 0);
    // Release returns the references left, and 0 means that the connection has been destroyed.
    EXPECT_EQ(connection->Release(), 0);
    EXPECT_EQ(destroyed, 1);
}

TEST(ZTXConnection, TransactionsNestAndEndInnermostFirst) {
    TestAdapter adapter;
    std::vector<std::string> log;
    auto* connection = new TransactionConnection(adapter, &log);
    {
        // The block ends before the connection is released, because a transaction refers to its
        // connection and, if still open, is rolled back on it when destroyed.
        ZTXTransaction outer(*connection, u"outer");
        ZTXTransaction inner(*connection, u"inner");
        ZTXObjectsStatus objects;
        // Not begun yet, so the commit is refused before the adapter is asked; the log has no
        // entry for it.
        EXPECT_EQ(outer.Commit(objects).GetCode(), 3011);
        ASSERT_TRUE(outer.Begin().IsSuccess());
        EXPECT_EQ(outer.Begin().GetCode(), 3011);
        ASSERT_TRUE(inner.Begin().IsSuccess());
        EXPECT_EQ(connection->CurrentTransactionP(), inner.GetAdapterTransactionP());
        // While inner is open, outer is not the innermost one. It must stay open after this
        // refusal, since it is committed below.
        EXPECT_EQ(outer.Commit(objects).GetCode(), 3011);
        EXPECT_TRUE(inner.Rollback().IsSuccess());
        // Ending inner makes the enclosing transaction current again, and ending outer leaves
        // none.
        EXPECT_EQ(connection->CurrentTransactionP(), outer.GetAdapterTransactionP());
        EXPECT_TRUE(outer.Commit(objects).IsSuccess());
        EXPECT_EQ(connection->CurrentTransactionP(), nullptr);
        // Destroyed while open: rolled back.
        ZTXTransaction open(*connection, u"open");
        ASSERT_TRUE(open.Begin().IsSuccess());
    }
    // Each "end" directly follows its commit or rollback, so the adapter's side is deleted at once
    // and not with the ZTXTransaction. The refused calls left no trace.
    EXPECT_EQ(log, (std::vector<std::string>{"begin outer under root", "begin inner under outer",
                                             "rollback inner", "end", "commit outer", "end",
                                             "begin open under root", "rollback open", "end"}));
    connection->Release();
}

// However it ends, a transaction whose connection is lost is over: the
// loss passes on once, and nothing is asked of the adapter again.
TEST(ZTXConnection, ATransactionWhoseConnectionIsLostIsOver) {
    TestAdapter adapter;
    std::vector<std::string> log;
    auto* connection = new TransactionConnection(adapter, &log);
    ZTXObjectsStatus objects;
    // Both passes use the same connection, so the second one also shows that the first loss left
    // no current transaction behind.
    for (const bool commit : {true, false}) {
        SCOPED_TRACE(commit ? "commit" : "rollback");
        log.clear();
        ZTXTransaction lost(*connection, u"lost");
        ASSERT_TRUE(lost.Begin().IsSuccess());
        EXPECT_THROW(commit ? lost.Commit(objects) : lost.Rollback(), ZTXCommFailureException);
        // The exception has passed through Commit or Rollback, yet the transaction is already
        // closed: the cleanup must happen on that way out too.
        EXPECT_FALSE(lost.IsOpen());
        EXPECT_EQ(connection->CurrentTransactionP(), nullptr);
        // A further attempt is refused by the framework itself, so the log below holds just one
        // commit or rollback.
        EXPECT_EQ(lost.Rollback().GetCode(), 3011);
        EXPECT_EQ(log, (std::vector<std::string>{
                           "begin lost under root",
                           std::string(commit ? "commit" : "rollback") + " lost", "end"}));
    }
    // Destroyed while open: the loss goes to the error list.
    ZTXAdapter::gGetError(true);
    {
        ZTXTransaction open(*connection, u"lost");
        // The destructor at the end of this block rolls back and meets the exception. It cannot
        // pass it on, since an exception leaving a destructor ends the program, so the status 3034
        // is kept on the list instead.
        ASSERT_TRUE(open.Begin().IsSuccess());
    }
    EXPECT_EQ(ZTXAdapter::gGetError(true).GetCode(), 3034);
    EXPECT_EQ(connection->CurrentTransactionP(), nullptr);
    connection->Release();
}

TEST(ZTXConnection, RefusedTransactionGivesTheAdaptersReasons) {
    TestAdapter adapter;
    std::vector<std::string> log;
    auto* connection = new TransactionConnection(adapter, &log);
    // Puts an older status on the list to show that Begin takes only what was added during its own
    // call: of 3011 and 3039 it returns 3039 and leaves 3011.
    ZTXAdapter::gAddError(ZTXError(3011));
    ZTXTransaction refused(*connection, u"refused");
    const ZTXStatus status = refused.Begin();
    EXPECT_EQ(status.GetCode(), 3039);
    EXPECT_EQ(status.GetNbStatus(), 1u);
    // Without an adapter transaction it stays closed, so its destructor has nothing to roll back.
    EXPECT_FALSE(refused.IsOpen());
    // What was on the list before stays there.
    EXPECT_EQ(ZTXAdapter::gGetError(true).GetCode(), 3011);
    connection->Release();
}

}  // namespace
