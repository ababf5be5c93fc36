// The commit of a transaction's batch against the sample order book: new
// objects that refer to each other before any has a record id, the order
// of the classes, the fields sent, the server's errors on their objects and
// the batch trace file.
#include <gtest/gtest.h>

#include <fstream>
#include <optional>
#include <sstream>
#include <thread>

#include "ObjectStandin.h"
#include "VantBatch.h"
#include "VantTransaction.h"
#include "ZTXCommFailureException.h"
#include "ZTXTempFolder.h"
#include "ZTXTransaction.h"

namespace {

// Each condition's code and contexts, for failure messages.
std::string Describe(const ZTXStatus& status) {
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
    // Queued children first, so that only the class levels put them last.
    void QueueOrder(const NewOrder& order) const {
        for (const ZTXObject& line : order.lines) {
            Queue(line);
        }
        Queue(order.order);
        Queue(order.customer);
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
    QueueOrder(made);
    ZTXObjectsStatus objects;
    const ZTXStatus status = transaction.Commit(objects);
    ASSERT_TRUE(status.IsSuccess()) << Describe(status);
    EXPECT_EQ(objects.GetNbEntry(), 0u);

    const ZTXObject customer = FindElsewhere(u"Customer", {ZTXData(u"C9001")});
    ASSERT_TRUE(customer.IsValid()) << Describe(TakeErrors());
    EXPECT_EQ(customer.GetData(u"name"), ZTXData(u"New customer"));
    const ZTXData customerId = customer.GetData(u"id");
    const ZTXObject order = FindElsewhere(u"Order", {customerId, ZTXData(1)});
    ASSERT_TRUE(order.IsValid()) << Describe(TakeErrors());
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
    EXPECT_TRUE(errors.IsSuccess()) << Describe(errors);
}

TEST_F(VantBatchTest, ARollbackSendsNothing) {
    const NewOrder made = MakeOrder(u"C9002", 1);
    ZTXTransaction transaction(*connection_, u"");
    ASSERT_TRUE(transaction.Begin().IsSuccess());
    QueueOrder(made);
    const ZTXStatus status = transaction.Rollback();
    EXPECT_TRUE(status.IsSuccess()) << Describe(status);
    EXPECT_FALSE(FindElsewhere(u"Customer", {ZTXData(u"C9002")}).IsValid());
    EXPECT_FALSE(TraceExists());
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
    QueueOrder(made);
    Queue(tag);
    Queue(region);
    ZTXObjectsStatus objects;
    const ZTXStatus status = transaction.Commit(objects);
    ASSERT_TRUE(status.IsSuccess()) << Describe(status);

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
    ASSERT_TRUE(status.IsSuccess()) << Describe(status);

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
    const ZTXObject written = FindElsewhere(u"Customer", {ZTXData(u"C1001")});
    ASSERT_TRUE(written.IsValid());
    EXPECT_EQ(written.GetData(u"name"), ZTXData(u"Ann Adler-Berg"));
    EXPECT_TRUE(FindElsewhere(u"Customer", {ZTXData(u"C9004")}).IsValid());
}

TEST_F(VantBatchTest, AClassWithoutChangesIsNotSent) {
    SetLogging(u"All");
    const ZTXObject unchanged = Found(u"Customer", 1001);
    ZTXTransaction transaction(*connection_, u"");
    ASSERT_TRUE(transaction.Begin().IsSuccess());
    Queue(unchanged);
    ZTXObjectsStatus objects;
    const ZTXStatus status = transaction.Commit(objects);
    EXPECT_TRUE(status.IsSuccess()) << Describe(status);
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
    EXPECT_TRUE(status.IsError() && status.Is(3040)) << Describe(status);
    EXPECT_FALSE(status.Is(3035)) << Describe(status);
    ASSERT_EQ(objects.GetNbEntry(), 1u);
    const ZTXObjectsStatus::Entry& entry = objects.GetEntry(0);
    EXPECT_EQ(entry.object.GetInternalP(), order.GetInternalP());
    EXPECT_EQ(entry.actionType, 3);
    EXPECT_TRUE(entry.status.IsError() && entry.status.Is(3035)) << Describe(entry.status);
    EXPECT_EQ(vanttest::ContextsOf(entry.status)[u"ID"], ZTXMessageArgument(orderId));
    EXPECT_NE(Describe(entry.status).find("number"), std::string::npos) << Describe(entry.status);
    // Nothing of the transaction reached the store.
    EXPECT_EQ(KCString(FindElsewhere(u"Customer", {ZTXData(u"C1001")}).GetData(u"name").AsString())
                  .AsUTF8(),
              "Ann Adler");
    TakeErrors();
}

// A unique index violated refuses the class's batch; the other classes are
// sent and the commit goes on.
TEST_F(VantBatchTest, AClassTheServerRefusesIsReportedWhileTheOthersAreCommitted) {
    ZTXObject copy = New(u"Customer");
    ASSERT_TRUE(copy.SetData(u"code", ZTXData(u"C1001")).IsSuccess());
    ZTXObject region = New(u"Region");
    ASSERT_TRUE(region.SetData(u"code", ZTXData(u"NEWREG")).IsSuccess());
    ZTXTransaction transaction(*connection_, u"");
    ASSERT_TRUE(transaction.Begin().IsSuccess());
    Queue(copy);
    Queue(region);
    ZTXObjectsStatus objects;
    const ZTXStatus status = transaction.Commit(objects);
    EXPECT_TRUE(status.IsError() && status.Is(3035)) << Describe(status);
    EXPECT_EQ(status.GetNbStatus(), 1u) << Describe(status);
    EXPECT_NE(vanttest::ContextsOf(status)[u"ErrorCode"], u"0");
    EXPECT_TRUE(FindElsewhere(u"Region", {ZTXData(u"NEWREG")}).IsValid());
    TakeErrors();
}

TEST_F(VantBatchTest, ACommitAfterTheConnectionIsLostCommitsNothing) {
    const NewOrder made = MakeOrder(u"C9005", 1);
    ZTXTransaction transaction(*connection_, u"");
    ASSERT_TRUE(transaction.Begin().IsSuccess());
    QueueOrder(made);
    // Opened first: the connections of one server share its first one.
    Other();
    standin_->Faults().DropConnectionAt(1);
    ZTXObjectsStatus objects;
    const ZTXStatus status = transaction.Commit(objects);
    EXPECT_TRUE(status.IsError() && status.Is(3040)) << Describe(status);
    EXPECT_NE(vanttest::ContextsOf(status)[u"ErrorCode"], u"0") << Describe(status);
    // The send that met the broken connection says so.
    EXPECT_TRUE(status.Is(3035)) << Describe(status);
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
    VantTransaction* ending = connection_->CurrentVantTransactionP();
    standin_->Faults().DropConnectionAt(1);
    EXPECT_THROW(transaction->Rollback(), ZTXCommFailureException);
    EXPECT_EQ(ending->GetTrnHandle(), nullptr);
    EXPECT_EQ(ending->GetBatch().GetNbObject(), 0u);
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
    QueueOrder(first);
    ZTXTransaction two(*connection_, u"FromRoot");
    ASSERT_TRUE(two.Begin().IsSuccess());
    QueueOrder(second);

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
        EXPECT_TRUE(statuses[i].IsSuccess()) << i << Describe(statuses[i]);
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

}  // namespace
