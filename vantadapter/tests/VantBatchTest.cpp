// The commit of a transaction's batch against the sample order book: new
// objects that refer to each other before any has a record id, the order
// of the classes, the fields sent, the server's errors on their objects and
// the batch trace file.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <map>
#include <optional>
#include <sstream>
#include <thread>

#include "ObjectStandin.h"
#include "SQLCLIProtocol.h"
#include "VantBatch.h"
#include "VantTransaction.h"
#include "ZTXCommFailureException.h"
#include "ZTXTempFolder.h"
#include "ZTXTransaction.h"

namespace {

// Each condition's code and contexts, for failure messages.
std::string DescribeCodesAndContexts(const ZTXStatus& status) {
    std::string text;
    for (unsigned i = 0; i < status.GetNbStatus(); ++i) {
        text +=
            std::to_string(status.GetVal(i).code) + " " + KCString(status.GetVal(i).text).AsUTF8();
        for (const ZTXStatus::Context& context : status.GetVal(i).contexts) {
            text += " " + KCString(context.name).AsUTF8() + "=" +
                    KCString(context.value.AsString()).AsUTF8();
        }
        text += "\n";
    }
    return text;
}

class VantBatchTest : public vanttest::ObjectTest {
  protected:
    std::unique_ptr<standin::StandinServer> StartServer() const override {
        return vanttest::StartSampleStandin();
    }
    void SetUp() override {
        ASSERT_FALSE(folder_.Path().empty());
        ObjectTest::SetUp();
        glbDebugBatchFile.ResetForTesting(KCString::FromUTF8(folder_.Path()).str());
        SetMode(u"Batch");
    }
    void TearDown() override {
        glbDebugBatchFile.ResetForTesting(u"");
        ObjectTest::TearDown();
    }

    // Saves as a save in Batch mode does: the object joins the current
    // transaction's batch and counts as saved.
    void Queue(const ZTXObject& object) const {
        VantTransaction* current = connection_->CurrentVantTransactionP();
        ASSERT_NE(current, nullptr);
        ASSERT_TRUE(current->AddObjectToBatch(Vant(object)).IsSuccess());
        Vant(object).SetSaved(true);
    }

    // Begins a transaction, queues the objects in it and commits: the
    // commit's status, which gives no object a status of its own.
    ZTXStatus CommitQueued(std::initializer_list<ZTXObject> queued) const {
        ZTXTransaction transaction(*connection_, u"");
        const ZTXStatus begun = transaction.Begin();
        if (!begun.IsSuccess()) {
            return begun;
        }
        for (const ZTXObject& object : queued) {
            Queue(object);
        }
        ZTXObjectsStatus objects;
        const ZTXStatus status = transaction.Commit(objects);
        EXPECT_EQ(objects.GetNbEntry(), 0u);
        return status;
    }

    // A new customer with an order of three lines, each referring to the
    // one before it; none has a record id.
    struct NewOrder {
        ZTXObject customer;
        ZTXObject order;
        std::vector<ZTXObject> lines;
    };
    NewOrder MakeOrder(const char16_t* code, int number) const {
        NewOrder made{New(u"Customer"), New(u"Order"), {}};
        EXPECT_TRUE(made.customer.SetData(u"code", ZTXData(code)).IsSuccess());
        EXPECT_TRUE(made.customer.SetData(u"name", ZTXData(u"New customer")).IsSuccess());
        EXPECT_TRUE(
            made.order.SetForeignKey(ForeignKey(u"Order", u"customer"), made.customer).IsSuccess());
        EXPECT_TRUE(made.order.SetData(u"number", ZTXData(number)).IsSuccess());
        for (int i = 1; i <= 3; ++i) {
            ZTXObject line = New(u"OrderLine");
            EXPECT_TRUE(
                line.SetForeignKey(ForeignKey(u"OrderLine", u"order"), made.order).IsSuccess());
            EXPECT_TRUE(
                line.SetData(u"product", ZTXData(u"P" + ZTXMessageArgument(i))).IsSuccess());
            EXPECT_TRUE(line.SetData(u"quantity", ZTXData(10 * i)).IsSuccess());
            made.lines.push_back(line);
        }
        return made;
    }
    // Saved children first, so that only the class levels put them last.
    void SaveOrder(const NewOrder& order) const {
        for (ZTXObject object : order.lines) {
            ASSERT_TRUE(object.Save().IsSuccess());
        }
        for (ZTXObject object : {order.order, order.customer}) {
            ASSERT_TRUE(object.Save().IsSuccess());
        }
    }

    // Whether the store holds the order whole (customer, order, lines), and
    // false when it holds nothing of it; a failure when it holds a part.
    bool OrderCommitted(const char16_t* code, int number, int lines) {
        const ZTXObject customer = FindElsewhere(u"Customer", {ZTXData(code)});
        if (!customer.IsValid()) {
            return false;
        }
        const ZTXObject order = FindElsewhere(u"Order", {customer.GetData(u"id"), ZTXData(number)});
        EXPECT_TRUE(order.IsValid()) << "a customer without its order";
        for (int i = 1; order.IsValid() && i <= lines; ++i) {
            EXPECT_TRUE(FindElsewhere(u"OrderLine",
                                      {order.GetData(u"id"), ZTXData(u"P" + ZTXMessageArgument(i))})
                            .IsValid())
                << "an order without its line " << i;
        }
        return true;
    }

    // The first column of the rows that `query` selects, read through the
    // second connection.
    std::vector<std::string> StoredTexts(const char16_t* query) {
        std::vector<std::string> texts;
        NXCURHDL_HDLS* cursor = nullptr;
        NXSQLSTMTHDL_HDLS* statement =
            NXSQLExecuteRequest(Other().GetRootTrn(), query, &cursor, nullptr);
        EXPECT_NE(cursor, nullptr) << KCString(query).AsUTF8();
        RecordInfo record{};
        for (int code = cursor != nullptr ? NXGetCurrentValues(cursor, &record) : -1; code == 0;
             code = NXGetNextRecord(cursor, &record)) {
            texts.push_back(record.fields[0].type == NXFT_STRING
                                ? KCString(record.fields[0].value.text).AsUTF8()
                                : "<" + std::to_string(record.fields[0].type) + ">");
        }
        if (cursor != nullptr) {
            NXReleaseCursor(cursor);
        }
        if (statement != nullptr) {
            NXSQLReleaseStmt(statement);
        }
        return texts;
    }

    std::vector<std::string> TraceLines() const {
        std::ifstream file(folder_.Path() + "/ZTXVantAdapterDebugBatch.txt");
        std::vector<std::string> lines;
        for (std::string line; std::getline(file, line);) {
            lines.push_back(line);
        }
        return lines;
    }
    bool TraceExists() const {
        return std::ifstream(folder_.Path() + "/ZTXVantAdapterDebugBatch.txt").good();
    }

    ztxtest::TempFolder folder_;
};

TEST_F(VantBatchTest, NewObjectsThatReferToEachOtherAreCommittedWhole) {
    const NewOrder made = MakeOrder(u"C9001", 1);
    ZTXTransaction transaction(*connection_, u"");
    ASSERT_TRUE(transaction.Begin().IsSuccess());
    SaveOrder(made);
    ZTXObjectsStatus objects;
    const ZTXStatus status = transaction.Commit(objects);
    ASSERT_TRUE(status.IsSuccess()) << DescribeCodesAndContexts(status);
    EXPECT_EQ(objects.GetNbEntry(), 0u);

    const ZTXObject customer = FindElsewhere(u"Customer", {ZTXData(u"C9001")});
    ASSERT_TRUE(customer.IsValid()) << DescribeCodesAndContexts(TakeErrors());
    EXPECT_EQ(customer.GetData(u"name"), ZTXData(u"New customer"));
    const ZTXData customerId = customer.GetData(u"id");
    const ZTXObject order = FindElsewhere(u"Order", {customerId, ZTXData(1)});
    ASSERT_TRUE(order.IsValid()) << DescribeCodesAndContexts(TakeErrors());
    for (int i = 1; i <= 3; ++i) {
        const ZTXObject line = FindElsewhere(
            u"OrderLine", {order.GetData(u"id"), ZTXData(u"P" + ZTXMessageArgument(i))});
        ASSERT_TRUE(line.IsValid()) << i;
        EXPECT_EQ(line.GetData(u"quantity"), ZTXData(10 * i)) << i;
    }
    // Sent, the objects wait for no other send.
    for (const ZTXObject* object : {&made.customer, &made.order, &made.lines[0]}) {
        EXPECT_FALSE(Vant(*object).IsSaved());
    }
    const ZTXStatus errors = TakeErrors();
    EXPECT_TRUE(errors.IsSuccess()) << DescribeCodesAndContexts(errors);
}

// The trace file is written by a send while Logging is "All", and only
// then: a rollback sends nothing, and Logging "None" writes nothing.
TEST_F(VantBatchTest, TheTraceFileIsWrittenBySendsWhileLoggingIsAll) {
    struct Case {
        const char16_t* logging;
        bool commit;
        bool traced;
    };
    const Case cases[] = {{u"None", true, false}, {u"All", false, false}, {u"All", true, true}};
    int number = 0;
    for (const Case& c : cases) {
        const std::string what =
            KCString(c.logging).AsUTF8() + (c.commit ? " commit" : " rollback");
        SetLogging(c.logging);
        const ZTXString code = u"C900" + ZTXMessageArgument(++number);
        const NewOrder made = MakeOrder(code.c_str(), 1);
        ZTXTransaction transaction(*connection_, u"");
        ASSERT_TRUE(transaction.Begin().IsSuccess()) << what;
        SaveOrder(made);
        ZTXObjectsStatus objects;
        const ZTXStatus status = c.commit ? transaction.Commit(objects) : transaction.Rollback();
        EXPECT_TRUE(status.IsSuccess()) << what << DescribeCodesAndContexts(status);
        EXPECT_EQ(FindElsewhere(u"Customer", {ZTXData(code)}).IsValid(), c.commit) << what;
        EXPECT_EQ(TraceExists(), c.traced) << what;
    }
    TakeErrors();
}

TEST_F(VantBatchTest, ClassesAreSentLevelByLevelAndByName) {
    SetLogging(u"All");
    const NewOrder made = MakeOrder(u"C9003", 1);
    ZTXObject region = New(u"Region");
    ASSERT_TRUE(region.SetData(u"code", ZTXData(u"NEWREG")).IsSuccess());
    ZTXObject tag = New(u"Tag");
    ASSERT_TRUE(tag.SetData(u"label", ZTXData(u"urgent")).IsSuccess());
    ZTXTransaction transaction(*connection_, u"");
    ASSERT_TRUE(transaction.Begin().IsSuccess());
    SaveOrder(made);
    Queue(tag);
    Queue(region);
    ZTXObjectsStatus objects;
    const ZTXStatus status = transaction.Commit(objects);
    ASSERT_TRUE(status.IsSuccess()) << DescribeCodesAndContexts(status);

    std::vector<std::string> sent;
    for (const std::string& line : TraceLines()) {
        const std::size_t at = line.find(": Sending batch of ");
        if (line.starts_with(" ***** ") && at != std::string::npos) {
            sent.push_back(line.substr(at + 19, line.size() - at - 19 - 6));
        }
    }
    std::vector<std::pair<unsigned, std::string>> expected;
    for (const char16_t* name : {u"Customer", u"Order", u"OrderLine", u"Tag", u"Region"}) {
        expected.emplace_back(Class(name).vGetLevel(), KCString(name).AsUTF8());
    }
    std::sort(expected.begin(), expected.end());
    std::vector<std::string> expectedNames;
    for (const auto& entry : expected) {
        expectedNames.push_back(entry.second);
    }
    EXPECT_EQ(sent, expectedNames);
    // The order book gives the classes of one level that the name decides.
    EXPECT_EQ(Class(u"Region").vGetLevel(), Class(u"Tag").vGetLevel());
    EXPECT_LT(Class(u"Customer").vGetLevel(), Class(u"Order").vGetLevel());
    EXPECT_LT(Class(u"Order").vGetLevel(), Class(u"OrderLine").vGetLevel());
    EXPECT_TRUE(FindElsewhere(u"Region", {ZTXData(u"NEWREG")}).IsValid());
}

TEST_F(VantBatchTest, TheTraceShowsEachObjectAndItsFields) {
    SetLogging(u"All");
    ZTXObject customer = New(u"Customer");
    ASSERT_TRUE(customer.SetData(u"code", ZTXData(u"C9004")).IsSuccess());
    // Written over, the existing customer is found by its key.
    ZTXObject existing = Found(u"Customer", 1001);
    ASSERT_TRUE(existing.SetData(u"name", ZTXData(u"Ann Adler-Berg")).IsSuccess());
    ASSERT_TRUE(existing.SetData(u"batchUpdateIfExists", ZTXData(true)).IsSuccess());
    ZTXTransaction transaction(*connection_, u"");
    ASSERT_TRUE(transaction.Begin().IsSuccess());
    Queue(customer);
    Queue(existing);
    ZTXObjectsStatus objects;
    const ZTXStatus status = transaction.Commit(objects);
    ASSERT_TRUE(status.IsSuccess()) << DescribeCodesAndContexts(status);

    std::string text;
    for (const std::string& line : TraceLines()) {
        // Addresses and times differ from run to run.
        const std::size_t address = line.find("0x");
        const std::size_t colon = line.find(": ");
        if (line.starts_with(" ***** ")) {
            text += " *****" + line.substr(line.find(": Sending")) + "\n";
        } else if (address != std::string::npos && colon != std::string::npos && colon > address) {
            text += line.substr(0, address) + "<object>" + line.substr(colon) + "\n";
        } else {
            text += line + "\n";
        }
    }
    // The new customer goes by its key, with no record id yet, and learns
    // its id once its class is sent.
    EXPECT_EQ(text,
              "\n"
              " *****: Sending batch of Customer *****\n"
              "\n"
              "\n"
              "  <object>: code = \"C9004\"\n"
              "  code: C9004\n"
              "  Update if exists: 0\n"
              "\n"
              "  <object>: id = 1001\n"
              "  code: C1001\n"
              "  id: 1001\n"
              "  name: Ann Adler-Berg\n"
              "  Update if exists: 1\n");
    const ZTXObject made = FindElsewhere(u"Customer", {ZTXData(u"C9004")});
    ASSERT_TRUE(made.IsValid());
    EXPECT_EQ(made.GetData(u"id"), ZTXData(static_cast<int>(Vant(customer).GetRecordID())));
    const ZTXObject written = FindElsewhere(u"Customer", {ZTXData(u"C1001")});
    ASSERT_TRUE(written.IsValid());
    EXPECT_EQ(written.GetData(u"name"), ZTXData(u"Ann Adler-Berg"));
}

TEST_F(VantBatchTest, AClassWithoutChangesIsNotSent) {
    SetLogging(u"All");
    const ZTXObject unchanged = Found(u"Customer", 1001);
    ZTXTransaction transaction(*connection_, u"");
    ASSERT_TRUE(transaction.Begin().IsSuccess());
    Queue(unchanged);
    ZTXObjectsStatus objects;
    const ZTXStatus status = transaction.Commit(objects);
    EXPECT_TRUE(status.IsSuccess()) << DescribeCodesAndContexts(status);
    EXPECT_TRUE(TraceLines().empty());
}

// Written at once, the objects have record ids by the commit, and the
// server's errors about one of them land on it.
TEST_F(VantBatchTest, AnObjectTheServerRefusesGetsItsOwnError) {
    SetMode(u"ByRecord");
    ZTXTransaction transaction(*connection_, u"");
    ASSERT_TRUE(transaction.Begin().IsSuccess());
    ZTXObject customer =
        (new VantObject(Class(u"Customer"), NXGetObject(connection_->GetReadTrnHandle(), 1001)))
            ->NewObject();
    ASSERT_TRUE(customer.SetData(u"name", ZTXData(u"Ann Adler-Berg")).IsSuccess());
    ASSERT_TRUE(Vant(customer).SaveNow().IsSuccess());
    Queue(customer);
    // The number is required.
    ZTXObject order = New(u"Order");
    ASSERT_TRUE(order.SetForeignKey(ForeignKey(u"Order", u"customer"), customer).IsSuccess());
    ASSERT_TRUE(order.SetData(u"status", ZTXData(2)).IsSuccess());
    ASSERT_TRUE(Vant(order).SaveNow().IsSuccess());
    Queue(order);
    const LONG orderId = Vant(order).GetRecordID();
    ASSERT_NE(orderId, -1);

    ZTXObjectsStatus objects;
    const ZTXStatus status = transaction.Commit(objects);
    EXPECT_TRUE(status.IsError() && status.Is(3040)) << DescribeCodesAndContexts(status);
    EXPECT_FALSE(status.Is(3035)) << DescribeCodesAndContexts(status);
    ASSERT_EQ(objects.GetNbEntry(), 1u);
    const ZTXObjectsStatus::Entry& entry = objects.GetEntry(0);
    EXPECT_EQ(entry.object.GetInternalP(), order.GetInternalP());
    EXPECT_EQ(entry.actionType, 3);
    EXPECT_TRUE(entry.status.IsError() && entry.status.Is(3035))
        << DescribeCodesAndContexts(entry.status);
    EXPECT_EQ(vanttest::ContextsOf(entry.status)[u"ID"], ZTXMessageArgument(orderId));
    EXPECT_NE(DescribeCodesAndContexts(entry.status).find("number"), std::string::npos)
        << DescribeCodesAndContexts(entry.status);
    // Nothing of the transaction reached the store.
    EXPECT_EQ(KCString(FindElsewhere(u"Customer", {ZTXData(u"C1001")}).GetData(u"name").AsString())
                  .AsUTF8(),
              "Ann Adler");
    TakeErrors();
}

// A unique index violated refuses the class's batch: the commit fails and
// keeps nothing of the transaction, whatever the transaction's flags, the
// refused object hears why, and the objects are new again, so that a later
// transaction saves them.
TEST_F(VantBatchTest, AClassTheServerRefusesEndsTheCommitWithNothingKept) {
    for (const char16_t* name : {u"", u"NoAdjust"}) {
        const std::string what = "transaction \"" + KCString(name).AsUTF8() + "\"";
        Restart();
        SetMode(u"Batch");
        ZTXObject copy = New(u"Customer");
        ASSERT_TRUE(copy.SetData(u"code", ZTXData(u"C1001")).IsSuccess());
        ZTXObject region = New(u"Region");
        ASSERT_TRUE(region.SetData(u"code", ZTXData(u"NEWREG")).IsSuccess());
        {
            ZTXTransaction transaction(*connection_, name);
            ASSERT_TRUE(transaction.Begin().IsSuccess()) << what;
            ASSERT_TRUE(region.Save().IsSuccess()) << what;
            ASSERT_TRUE(copy.Save().IsSuccess()) << what;
            ZTXObjectsStatus objects;
            const ZTXStatus status = transaction.Commit(objects);
            EXPECT_TRUE(status.IsError() && status.Is(3040))
                << what << DescribeCodesAndContexts(status);
            ASSERT_EQ(objects.GetNbEntry(), 1u) << what;
            EXPECT_EQ(objects.GetEntry(0).object.GetInternalP(), copy.GetInternalP()) << what;
            EXPECT_EQ(vanttest::ContextsOf(objects.GetEntry(0).status)[u"ErrorCode"], u"9016")
                << what;
            EXPECT_FALSE(transaction.IsOpen()) << what;
        }
        EXPECT_FALSE(FindElsewhere(u"Region", {ZTXData(u"NEWREG")}).IsValid()) << what;
        EXPECT_TRUE(region.GetInternalP()->vIsNew()) << what;
        EXPECT_EQ(Vant(region).GetRecordID(), -1) << what;

        ZTXTransaction again(*connection_, name);
        ASSERT_TRUE(again.Begin().IsSuccess()) << what;
        ASSERT_TRUE(region.Save().IsSuccess()) << what;
        ZTXObjectsStatus objects;
        const ZTXStatus status = again.Commit(objects);
        ASSERT_TRUE(status.IsSuccess()) << what << DescribeCodesAndContexts(status);
        const ZTXObject stored = FindElsewhere(u"Region", {ZTXData(u"NEWREG")});
        ASSERT_TRUE(stored.IsValid()) << what;
        EXPECT_EQ(stored.GetData(u"id").AsInteger(-1), Vant(region).GetRecordID()) << what;
    }
    TakeErrors();
}

// After a commit each object sent knows its record id and is no longer
// new: a change in a second transaction writes it over, whether its class
// has a key (which the change itself alters) or none.
TEST_F(VantBatchTest, ACommittedObjectIsWrittenOverByALaterCommit) {
    struct Case {
        const char16_t* cls;
        const char16_t* field;
        const char16_t* query;  // the stored objects' values of the field
    };
    const Case cases[] = {
        {u"Tag", u"label", u"SELECT label FROM Tag WHERE label LIKE 'batch-%' ORDER BY label"},
        {u"Region", u"code", u"SELECT code FROM Region WHERE code LIKE 'batch-%' ORDER BY code"},
    };
    for (const Case& c : cases) {
        const std::string what = KCString(c.cls).AsUTF8();
        ZTXObject object = New(c.cls);
        for (const char16_t* value : {u"batch-1", u"batch-2"}) {
            ASSERT_TRUE(object.SetData(c.field, ZTXData(value)).IsSuccess()) << what;
            ZTXTransaction transaction(*connection_, u"");
            ASSERT_TRUE(transaction.Begin().IsSuccess()) << what;
            ASSERT_TRUE(object.Save().IsSuccess()) << what;
            ZTXObjectsStatus objects;
            const ZTXStatus status = transaction.Commit(objects);
            ASSERT_TRUE(status.IsSuccess()) << what << DescribeCodesAndContexts(status);
            EXPECT_NE(Vant(object).GetRecordID(), -1) << what;
            EXPECT_FALSE(object.GetInternalP()->vIsNew()) << what;
            EXPECT_FALSE(object.GetInternalP()->vIsModified()) << what;
        }
        EXPECT_EQ(StoredTexts(c.query), std::vector<std::string>{"batch-2"}) << what;
    }
    TakeErrors();
}

TEST_F(VantBatchTest, ACommitAfterTheConnectionIsLostCommitsNothing) {
    const NewOrder made = MakeOrder(u"C9005", 1);
    ZTXTransaction transaction(*connection_, u"");
    ASSERT_TRUE(transaction.Begin().IsSuccess());
    SaveOrder(made);
    // Opened first: the connections of one server share its first one.
    Other();
    standin_->Faults().DropConnectionAt(1);
    ZTXObjectsStatus objects;
    const ZTXStatus status = transaction.Commit(objects);
    EXPECT_TRUE(status.IsError() && status.Is(3040)) << DescribeCodesAndContexts(status);
    EXPECT_NE(vanttest::ContextsOf(status)[u"ErrorCode"], u"0") << DescribeCodesAndContexts(status);
    // The send that met the broken connection says so.
    EXPECT_TRUE(status.Is(3035)) << DescribeCodesAndContexts(status);
    EXPECT_EQ(objects.GetNbEntry(), 0u);
    EXPECT_FALSE(transaction.IsOpen());
    EXPECT_FALSE(FindElsewhere(u"Customer", {ZTXData(u"C9005")}).IsValid());
    TakeErrors();
}

// The rollback lets the framework know at once: the event of the broken
// connection passes as ZTXCommFailureException.  The transaction has ended
// all the same, so that the framework's own clean-up finds nothing to do.
TEST_F(VantBatchTest, ARollbackAfterTheConnectionIsLostRaisesTheCommunicationFailure) {
    std::optional<ZTXTransaction> transaction(std::in_place, *connection_, u"");
    ASSERT_TRUE(transaction->Begin().IsSuccess());
    Queue(New(u"Region"));
    ASSERT_NE(connection_->CurrentVantTransactionP(), nullptr);
    standin_->Faults().DropConnectionAt(1);
    EXPECT_THROW(transaction->Rollback(), ZTXCommFailureException);
    EXPECT_EQ(connection_->CurrentVantTransactionP(), nullptr);
    EXPECT_NO_THROW(transaction.reset());
    TakeErrors();
}

// Two transactions of one connection that end on two threads at once send
// and commit one after the other, under the connection's batch lock.  Worth
// a run under ThreadSanitizer now and then.
TEST_F(VantBatchTest, TwoTransactionsCommittingOnTwoThreadsAreSerialised) {
    const NewOrder first = MakeOrder(u"C9101", 1);
    const NewOrder second = MakeOrder(u"C9102", 2);
    ZTXTransaction one(*connection_, u"FromRoot");
    ASSERT_TRUE(one.Begin().IsSuccess());
    SaveOrder(first);
    ZTXTransaction two(*connection_, u"FromRoot");
    ASSERT_TRUE(two.Begin().IsSuccess());
    SaveOrder(second);

    ZTXStatus statuses[2];
    ZTXObjectsStatus objects[2];
    ZTXConnection::Transaction* ending[2] = {one.GetAdapterTransactionP(),
                                             two.GetAdapterTransactionP()};
    std::vector<std::thread> threads;
    for (int i = 0; i < 2; ++i) {
        threads.emplace_back([&, i] { statuses[i] = ending[i]->vCommit(objects[i]); });
    }
    for (std::thread& thread : threads) {
        thread.join();
    }
    for (int i = 0; i < 2; ++i) {
        EXPECT_TRUE(statuses[i].IsSuccess()) << i << DescribeCodesAndContexts(statuses[i]);
    }
    for (const char16_t* code : {u"C9101", u"C9102"}) {
        const ZTXObject customer = FindElsewhere(u"Customer", {ZTXData(code)});
        ASSERT_TRUE(customer.IsValid());
        const ZTXObject order =
            FindElsewhere(u"Order", {customer.GetData(u"id"), ZTXData(code[4] - u'0')});
        ASSERT_TRUE(order.IsValid());
        EXPECT_TRUE(FindElsewhere(u"OrderLine", {order.GetData(u"id"), ZTXData(u"P3")}).IsValid());
    }
    // Both have ended: what the framework ends after them finds nothing.
    EXPECT_TRUE(two.Rollback().IsSuccess());
    EXPECT_TRUE(one.Rollback().IsSuccess());
    TakeErrors();
}

// Whichever message of the commit meets the broken connection, the store
// holds the whole order or nothing of it, and the status is the failure.
// A reply lost after the server acted on the COMMIT leaves the order
// committed whole, though the client cannot know it.
TEST_F(VantBatchTest, ACommitBrokenAtAnyMessageLeavesAllOrNothing) {
    enum class Fault { kDrop, kLoseReply };
    for (const Fault fault : {Fault::kDrop, Fault::kLoseReply}) {
        bool committedOnce = false;
        for (int nth = 1;; ++nth) {
            const std::string what =
                (fault == Fault::kDrop ? "dropped at " : "reply lost at ") + std::to_string(nth);
            ASSERT_LT(nth, 40) << "the commit never got past the fault";
            Restart();
            SetMode(u"Batch");
            const NewOrder made = MakeOrder(u"C9200", 7);
            ZTXTransaction transaction(*connection_, u"");
            ASSERT_TRUE(transaction.Begin().IsSuccess()) << what;
            SaveOrder(made);
            Other();
            if (fault == Fault::kDrop) {
                standin_->Faults().DropConnectionAt(nth);
            } else {
                standin_->Faults().DropReplyAt(nth);
            }
            ZTXObjectsStatus objects;
            const ZTXStatus status = transaction.Commit(objects);
            standin_->Faults().Clear();
            EXPECT_FALSE(transaction.IsOpen()) << what;
            EXPECT_EQ(objects.GetNbEntry(), 0u) << what;
            const bool committed = OrderCommitted(u"C9200", 7, 3);
            if (status.IsSuccess()) {
                // The fault lies past the commit's last message.
                EXPECT_TRUE(committed) << what;
                break;
            }
            EXPECT_TRUE(status.IsError() && status.Is(3040))
                << what << DescribeCodesAndContexts(status);
            // The client API answers the calls that met the broken
            // connection with its failure value; the status says why.
            EXPECT_EQ(status.GetSeverity(), ZTX::kFatal) << what;
            bool said = false;
            for (unsigned i = 0; i < status.GetNbStatus(); ++i) {
                said = said || status.GetVal(i).text == VantAdapter::GetMessage(7004);
            }
            EXPECT_TRUE(said) << what << DescribeCodesAndContexts(status);
            // Only a reply lost after the COMMIT was acted on leaves the order.
            EXPECT_TRUE(!committed || fault == Fault::kLoseReply) << what;
            committedOnce = committedOnce || committed;
            TakeErrors();
        }
        EXPECT_EQ(committedOnce, fault == Fault::kLoseReply);
    }
    TakeErrors();
}

// Objects that break the store's rules: the refused object's own error,
// and what becomes of the others in the transaction.  Saved in ByRecord
// mode, or made on the server by the batch's send, the objects have record
// ids by the commit, and the store's errors about them reach them; a class
// whose batch the store refuses fails the commit, which keeps nothing.
TEST_F(VantBatchTest, ObjectsTheStoreRefusesAreReportedWithTheirOwnErrors) {
    enum class Rule { kRequiredEmpty, kUniqueTaken };
    struct Case {
        const char* what;
        const char16_t* mode;
        Rule rule;
        bool saveRefused;            // the save itself fails
        std::vector<LONG> returned;  // framework codes of the returned status
        // What the order's own errors say, one error each.
        std::vector<std::string> onOrder;
    };
    const Case cases[] = {
        {"required, ByRecord", u"ByRecord", Rule::kRequiredEmpty, false, {3040}, {"field number"}},
        {"required, Batch", u"Batch", Rule::kRequiredEmpty, false, {3040}, {"field number"}},
        // The save made the object on the server before its values were
        // refused: it stays in the transaction without them, and the
        // commit is refused for it, which the object, queued all the same,
        // hears of.
        {"unique, ByRecord",
         u"ByRecord",
         Rule::kUniqueTaken,
         true,
         {3040},
         {"field number", "field customer"}},
        // The class's batch is refused for the order, which hears why.
        {"unique, Batch",
         u"Batch",
         Rule::kUniqueTaken,
         false,
         {3040},
         {"cannot hold customer = 1104, number = 1: Order 3000 holds them"}},
    };
    for (const Case& c : cases) {
        Restart();
        SetMode(c.mode);
        ZTXTransaction transaction(*connection_, u"");
        ASSERT_TRUE(transaction.Begin().IsSuccess()) << c.what;
        ZTXObject region = New(u"Region");
        ASSERT_TRUE(region.SetData(u"code", ZTXData(u"NEWREG")).IsSuccess());
        // Order 1 of customer 1104 exists: its number is taken.
        ZTXObject order = New(u"Order");
        ASSERT_TRUE(order.SetForeignKey(ForeignKey(u"Order", u"customer"), Found(u"Customer", 1104))
                        .IsSuccess());
        if (c.rule == Rule::kUniqueTaken) {
            ASSERT_TRUE(order.SetData(u"number", ZTXData(1)).IsSuccess());
        } else {
            ASSERT_TRUE(order.SetData(u"status", ZTXData(2)).IsSuccess());
        }
        ASSERT_TRUE(region.Save().IsSuccess()) << c.what;
        const ZTXStatus saved = order.Save();
        if (c.saveRefused) {
            EXPECT_TRUE(saved.IsError()) << c.what;
            EXPECT_EQ(vanttest::ContextsOf(saved)[u"ErrorCode"], u"9016") << c.what;
        } else {
            EXPECT_TRUE(saved.IsSuccess()) << c.what << DescribeCodesAndContexts(saved);
        }
        ZTXObjectsStatus objects;
        const ZTXStatus status = transaction.Commit(objects);
        std::vector<LONG> returned;
        for (unsigned i = 0; i < status.GetNbStatus(); ++i) {
            if (std::find(returned.begin(), returned.end(), status.GetVal(i).code) ==
                returned.end()) {
                returned.push_back(status.GetVal(i).code);
            }
        }
        EXPECT_EQ(returned, c.returned) << c.what << DescribeCodesAndContexts(status);
        ASSERT_EQ(objects.GetNbEntry(), c.onOrder.size()) << c.what;
        for (unsigned i = 0; i < objects.GetNbEntry(); ++i) {
            const ZTXObjectsStatus::Entry& entry = objects.GetEntry(i);
            EXPECT_EQ(entry.object.GetInternalP(), order.GetInternalP()) << c.what;
            EXPECT_EQ(entry.actionType, 3) << c.what;
            EXPECT_TRUE(entry.status.IsError() && entry.status.Is(3035)) << c.what;
            const std::string said =
                KCString(vanttest::ContextsOf(entry.status)[u"ErrorMessage"]).AsUTF8();
            EXPECT_NE(said.find(c.onOrder[i]), std::string::npos) << c.what << ": " << said;
        }
        // A commit that fails keeps nothing: not the new region either.
        EXPECT_FALSE(FindElsewhere(u"Region", {ZTXData(u"NEWREG")}).IsValid()) << c.what;
        TakeErrors();
    }
}

// Objects written over in one batch are sent with the union of the fields
// changed in any of them; a field the object itself did not change goes
// without a value, and the store keeps what it had, while a null the user
// set is written.
TEST_F(VantBatchTest, AFieldAnObjectDidNotChangeKeepsItsValueAndANullSetIsWritten) {
    ZTXObject ann = Found(u"Customer", 1001);
    ASSERT_TRUE(ann.SetData(u"name", ZTXData(u"Ann Adler-Berg")).IsSuccess());
    ZTXObject ben = Found(u"Customer", 1100);
    ASSERT_TRUE(ben.SetData(u"creditLimit", ZTXData(7500.0)).IsSuccess());
    ZTXObject finn = Found(u"Customer", 1104);
    ASSERT_TRUE(finn.SetData(u"name", ZTXData(0, ZTX::kNull)).IsSuccess());
    ASSERT_TRUE(finn.SetData(u"creditLimit", ZTXData(4321.0)).IsSuccess());
    const ZTXStatus status = CommitQueued({ann, ben, finn});
    ASSERT_TRUE(status.IsSuccess()) << DescribeCodesAndContexts(status);
    struct Expected {
        const char16_t* code;
        const char16_t* name;  // null: no name
        double creditLimit;
    };
    for (const Expected& e :
         {Expected{u"C1001", u"Ann Adler-Berg", 500}, Expected{u"C1100", u"Ben Hahn", 7500},
          Expected{u"C1104", nullptr, 4321}}) {
        const ZTXObject written = FindElsewhere(u"Customer", {ZTXData(e.code)});
        ASSERT_TRUE(written.IsValid());
        const ZTXData name = written.GetData(u"name");
        if (e.name != nullptr) {
            EXPECT_EQ(name, ZTXData(e.name)) << KCString(e.code).AsUTF8();
        } else {
            EXPECT_TRUE(name.IsNull())
                << KCString(e.code).AsUTF8() << " " << KCString(name.AsString()).AsUTF8();
        }
        EXPECT_EQ(written.GetData(u"creditLimit").AsFloat(0), e.creditLimit)
            << KCString(e.code).AsUTF8();
    }
    TakeErrors();
}

// Link objects of the small schema's link class between owners and
// holders, which the store keeps as the NN link "b" of owners: between two
// objects with record ids a link goes by the ids, one with a new end by the
// conditions that find its ends.
class VantLinkBatchTest : public VantBatchTest {
  protected:
    std::unique_ptr<standin::StandinServer> StartServer() const override {
        std::string schema = vanttest::kValuesSchema;
        const auto insert = [&schema](const std::string& before, const std::string& text) {
            schema.insert(schema.find(before), text);
        };
        insert("    index OwnerKey", "    link b Holder nn OwnerHolders\n");
        schema.replace(schema.find("class 40 DBLObj\n"), 16, "class 40 DBLObj nn OwnerHolders\n");
        return vanttest::StartStandin(schema);
    }

    ZTXObject Link(const ZTXObject& owner, const ZTXObject& holder) const {
        ZTXObject link = New(u"DBLObj");
        EXPECT_TRUE(link.SetForeignKey(ForeignKey(u"DBLObj", u"a"), owner).IsSuccess());
        EXPECT_TRUE(link.SetForeignKey(ForeignKey(u"DBLObj", u"b"), holder).IsSuccess());
        return link;
    }
};

// The new owner is committed first and knows its record id afterwards, so
// that its links go by ids; a link whose end is given as a condition text
// goes by the conditions that find its ends.
TEST_F(VantLinkBatchTest, LinksGoByRecordIdsOrByConditions) {
    ZTXObject newOwner = New(u"Owner");
    ASSERT_TRUE(newOwner.SetData(u"code", ZTXData(u"O-NEW")).IsSuccess());
    ASSERT_TRUE(CommitQueued({newOwner}).IsSuccess());
    const LONG ownerId = Vant(newOwner).GetRecordID();
    ASSERT_NE(ownerId, -1);
    SetLogging(u"All");
    const ZTXObject byIds = Link(newOwner, Found(u"Holder", 10));
    ZTXObject byCondition = New(u"DBLObj");
    ASSERT_TRUE(
        byCondition.SetForeignKey(ForeignKey(u"DBLObj", u"a"), ZTXString(u"code = \"O-NEW\""))
            .IsSuccess());
    ASSERT_TRUE(
        byCondition.SetForeignKey(ForeignKey(u"DBLObj", u"b"), Found(u"Holder", 11)).IsSuccess());
    const ZTXStatus status = CommitQueued({byCondition, byIds});
    ASSERT_TRUE(status.IsSuccess()) << DescribeCodesAndContexts(status);

    std::vector<std::string> links;
    std::vector<std::string> conditions;
    for (const std::string& line : TraceLines()) {
        if (line.starts_with("  Linking ")) {
            links.push_back(line);
        } else if (line.starts_with("  0")) {
            // An end given as a condition holds no object: its address is 0.
            conditions.push_back(line.substr(line.find(": ") + 2));
        }
    }
    EXPECT_EQ(links, std::vector<std::string>{"  Linking " + std::to_string(ownerId) + " with 10"});
    EXPECT_EQ(conditions, (std::vector<std::string>{"code = \"O-NEW\"", "id = 11"}));
    // A link stays saved after its send; a record object does not.
    EXPECT_TRUE(Vant(byIds).IsSaved());
    EXPECT_TRUE(Vant(byCondition).IsSaved());
    EXPECT_FALSE(Vant(newOwner).IsSaved());

    const ZTXObject owner = FindElsewhere(u"Owner", {ZTXData(u"O-NEW")});
    ASSERT_TRUE(owner.IsValid());
    std::vector<std::pair<int, int>> stored;
    NXCURHDL_HDLS* cursor = nullptr;
    NXSQLSTMTHDL_HDLS* statement = NXSQLExecuteRequest(
        Other().GetRootTrn(), u"SELECT a, b FROM DBLObj ORDER BY b", &cursor, nullptr);
    ASSERT_NE(cursor, nullptr);
    RecordInfo record{};
    for (int code = NXGetCurrentValues(cursor, &record); code == 0;
         code = NXGetNextRecord(cursor, &record)) {
        stored.emplace_back(record.fields[0].value.intValue, record.fields[1].value.intValue);
    }
    NXReleaseCursor(cursor);
    NXSQLReleaseStmt(statement);
    ASSERT_EQ(owner.GetData(u"id").AsInteger(0), ownerId);
    EXPECT_EQ(stored, (std::vector<std::pair<int, int>>{{ownerId, 10}, {ownerId, 11}}));
    TakeErrors();
}

// Parts that refer to parts, and holders that refer to new owners, all new
// in one commit: what the store keeps, read by a second connection, and
// the requests the commit sends, which do not grow with the objects.
class VantBatchRecordIdsTest : public VantBatchTest {
  protected:
    std::unique_ptr<standin::StandinServer> StartServer() const override {
        return vanttest::StartWithClasses(vanttest::kPartClass);
    }

    // The part that part i of `count` refers to, 0 for none: part i / 2,
    // sent before it, and for part 1 the last part, sent after it, which
    // refers to none.
    static int ParentOf(int i, int count) { return i == 1 ? count : i == count ? 0 : i / 2; }

    // Commits `count` parts (see ParentOf) and as many owners, each with a
    // holder that refers to it: an owner's class goes first.  The requests
    // of the commit by kind of message, keep-alive pings aside.
    std::map<int, int> CommitParts(int count, const ZTXString& prefix) {
        std::vector<ZTXObject> parts;
        std::vector<ZTXObject> holders;
        ZTXTransaction transaction(*connection_, u"");
        EXPECT_TRUE(transaction.Begin().IsSuccess());
        for (int i = 1; i <= count; ++i) {
            const ZTXString code = prefix + ZTXMessageArgument(i);
            ZTXObject part = New(u"Part");
            EXPECT_TRUE(part.SetData(u"code", ZTXData(code)).IsSuccess());
            parts.push_back(part);
            ZTXObject owner = New(u"Owner");
            EXPECT_TRUE(owner.SetData(u"code", ZTXData(code)).IsSuccess());
            ZTXObject holder = New(u"Holder");
            EXPECT_TRUE(holder.SetData(u"code", ZTXData(code)).IsSuccess());
            EXPECT_TRUE(holder.SetForeignKey(ForeignKey(u"Holder", u"owner"), owner).IsSuccess());
            EXPECT_TRUE(holder.Save().IsSuccess());
            EXPECT_TRUE(owner.Save().IsSuccess());
            holders.push_back(holder);
        }
        for (int i = 1; i <= count; ++i) {
            ZTXObject& part = parts[static_cast<std::size_t>(i) - 1];
            if (const int parent = ParentOf(i, count); parent != 0) {
                EXPECT_TRUE(part.SetForeignKey(ForeignKey(u"Part", u"parent"),
                                               parts[static_cast<std::size_t>(parent) - 1])
                                .IsSuccess());
            }
            EXPECT_TRUE(part.Save().IsSuccess());
        }
        const std::size_t from = RequestCount();
        ZTXObjectsStatus objects;
        const ZTXStatus committed = transaction.Commit(objects);
        EXPECT_TRUE(committed.IsSuccess()) << DescribeCodesAndContexts(committed);
        std::map<int, int> requests;
        const std::vector<standin::Request> log = standin_->Log().Requests();
        for (std::size_t i = from; i < log.size(); ++i) {
            if (log[i].code != MsgPing) {
                ++requests[log[i].code];
            }
        }

        // Every object knows the record id the store gave it, and every
        // reference points at the object it was set to.
        const std::map<std::string, std::pair<int, int>> stored = Stored(u"Part", u"parent");
        const std::map<std::string, std::pair<int, int>> held = Stored(u"Holder", u"owner");
        const std::map<std::string, std::pair<int, int>> owners = Stored(u"Owner", u"code");
        for (int i = 1; i <= count; ++i) {
            const std::string code = KCString(prefix + ZTXMessageArgument(i)).AsUTF8();
            const int parent = ParentOf(i, count);
            const auto at = static_cast<std::size_t>(i) - 1;
            EXPECT_EQ(Vant(parts[at]).GetRecordID(), stored.at(code).first) << code;
            EXPECT_EQ(stored.at(code).second,
                      parent == 0
                          ? 0
                          : stored.at(KCString(prefix + ZTXMessageArgument(parent)).AsUTF8()).first)
                << code;
            EXPECT_EQ(Vant(holders[at]).GetRecordID(), held.at(code).first) << code;
            EXPECT_EQ(held.at(code).second, owners.at(code).first) << code;
        }
        return requests;
    }

    // The record id and the first column of `field` of every object of
    // `cls`, by code, as the second connection reads them.
    std::map<std::string, std::pair<int, int>> Stored(const char16_t* cls, const char16_t* field) {
        std::map<std::string, std::pair<int, int>> stored;
        const NXChar* fields[] = {u"code", field};
        NXCURHDL_HDLS* cursor = NXCreateCursor(Other().GetRootTrn(), cls, fields, 2, u"", nullptr);
        EXPECT_NE(cursor, nullptr);
        RecordInfo record{};
        int code = cursor != nullptr ? NXGotoFirst(cursor) : -1;
        if (code == 0) {
            code = NXGetCurrentValues(cursor, &record);
        }
        for (; code == 0; code = NXGetNextRecord(cursor, &record)) {
            const RecordField& value = record.fields[1];
            stored[KCString(record.fields[0].value.text).AsUTF8()] = {
                record.recordId,
                value.type == NXFT_NULL || value.type == NXFT_STRING ? 0 : value.value.intValue};
        }
        if (cursor != nullptr) {
            NXReleaseCursor(cursor);
        }
        return stored;
    }
};

TEST_F(VantBatchRecordIdsTest, NewObjectsLearnTheirRecordIdsInAFewRequestsAClass) {
    // Once to prepare what the client keeps (statements, classes known).
    CommitParts(5, u"first-");
    const std::map<int, int> few = CommitParts(5, u"few-");
    const std::map<int, int> many = CommitParts(300, u"many-");
    // The last part made on the server, since the first refers to it
    // before it is sent; the streams of owners, parts and holders, each
    // followed by one cursor over the class's keys for the record ids;
    // COMMIT.
    const std::map<int, int> expected = {{MsgExecStmt, 8}};
    EXPECT_EQ(few, expected);
    EXPECT_EQ(many, expected);
    TakeErrors();
}

// Classes of one level go by their names compared unit by unit, capitals
// before small letters; a higher level goes after all of them.
class VantBatchClassOrderTest : public VantBatchTest {
  protected:
    std::unique_ptr<standin::StandinServer> StartServer() const override {
        return vanttest::StartWithClasses(
            "class 50 apple primary AppleKey\n"
            "    field code Text required length 8\n"
            "    index AppleKey primary unique code\n"
            "end\n"
            "class 51 Banana primary BananaKey\n"
            "    field code Text required length 8\n"
            "    index BananaKey primary unique code\n"
            "end\n");
    }
};

TEST_F(VantBatchClassOrderTest, ClassesOfOneLevelGoByTheirNamesLetterCaseCounting) {
    SetLogging(u"All");
    std::vector<ZTXObject> queued;
    for (const char16_t* cls : {u"Holder", u"apple", u"Owner", u"Banana"}) {
        ZTXObject object = New(cls);
        ASSERT_TRUE(object.SetData(u"code", ZTXData(u"NEW")).IsSuccess());
        queued.push_back(object);
    }
    ASSERT_EQ(Class(u"apple").vGetLevel(), Class(u"Owner").vGetLevel());
    ASSERT_EQ(Class(u"Banana").vGetLevel(), Class(u"Owner").vGetLevel());
    ASSERT_GT(Class(u"Holder").vGetLevel(), Class(u"Owner").vGetLevel());
    const ZTXStatus status = CommitQueued({queued[0], queued[1], queued[2], queued[3]});
    ASSERT_TRUE(status.IsSuccess()) << DescribeCodesAndContexts(status);
    std::vector<std::string> sent;
    for (const std::string& line : TraceLines()) {
        const std::size_t at = line.find(": Sending batch of ");
        if (at != std::string::npos) {
            sent.push_back(line.substr(at + 19, line.find(" *****", at) - at - 19));
        }
    }
    EXPECT_EQ(sent, (std::vector<std::string>{"Banana", "Owner", "apple", "Holder"}));
}

}  // namespace
