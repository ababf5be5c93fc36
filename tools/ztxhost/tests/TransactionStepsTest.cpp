// The host's transaction steps against the sample order book: a new
// customer with an order and its lines, which refer to each other before
// any has a record id, committed and read back by another connection; a
// rollback; the statuses of what the server refuses; steps written wrongly.
#include "HostTestSupport.h"
#include "RefusedCommit.h"

namespace {

using hosttest::Golden;
using hosttest::HostOutput;
using hosttest::HostSampleTest;
using hosttest::kDeliverable;
using hosttest::RunWith;
using hosttest::WithoutLines;

using TransactionStepsTest = HostSampleTest;

TEST_F(TransactionStepsTest, TransactionStepsSayWhatTheyCannotDo) {
    ExpectSaid(
        {
            {{"begin a b"}, 2, "begin wants at most a name"},
            {{"commit"}, 1, "no transaction is open; begin one first"},
            {{"rollback"}, 1, "no transaction is open; begin one first"},
            {{"begin", "commit now"}, 2, "commit takes no arguments"},
            {{"keep"}, 2, "keep wants a name"},
            {{"keep c"}, 1, "there is no object; get or make one first"},
            {{"use c"}, 1, "no object is kept as \"c\""},
            {{"save"}, 1, "there is no object; get or make one first"},
            {{"get Customer ID 1001", "save twice"}, 2, "save takes no arguments"},
            {{"get Order ID 3000", "refer customer"}, 2, "refer wants a reference and the name"},
            {{"get Order ID 3000", "refer customer c"}, 1, "no object is kept as \"c\""},
            {{"get Customer ID 1001", "keep c", "get Order ID 3000", "refer buyer c"},
             1,
             "class Order has no reference \"buyer\""},
            // A name the server has open already.
            {{"begin Twice", "begin Twice"},
             1,
             "The transaction was not begun:\n  error 3039 [VantTransaction:<line>]"},
        },
        {"VantTransaction"});
    const HostOutput unconnected = RunWith({kDeliverable, "begin"});
    EXPECT_EQ(unconnected.status, 1);
    EXPECT_NE(unconnected.err.find("there is no connection; connect first"), std::string::npos);
}

// The steps end the innermost transaction; those left open are rolled back
// when their connection closes, and the host says so, innermost first.
TEST_F(TransactionStepsTest, NestedTransactionsEndInnermostFirst) {
    const HostOutput run = RunWith({kDeliverable, Connect("Password=secret"), "begin Outer",
                                    "begin FromRoot", "begin", "rollback", "commit", "close"});
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.out.substr(run.out.find("Begun")),
              "Begun transaction \"Outer\" (1 open).\n\n"
              "Begun transaction \"FromRoot\" (2 open).\n\n"
              "Begun transaction (3 open).\n\n"
              "Rollback: done.\n\n"
              "Commit: done.\n\n"
              "Closed.\n");

    const HostOutput leftOpen =
        RunWith({kDeliverable, Connect("Password=secret"), "begin Outer", "begin", "close"});
    EXPECT_EQ(leftOpen.status, 0) << leftOpen.err;
    EXPECT_TRUE(leftOpen.err.ends_with(
        "ztxhost: the transaction was still open when the connection was closed: it is rolled "
        "back, so nothing saved into it is stored (a commit step stores it)\n"
        "ztxhost: the transaction \"Outer\" was still open when the connection was closed: it "
        "is rolled back, so nothing saved into it is stored (a commit step stores it)\n"))
        << leftOpen.err;
    EXPECT_TRUE(leftOpen.out.ends_with("Begun transaction (2 open).\n\nClosed.\n")) << leftOpen.out;
}

// Steps that end with a transaction open leave nothing on the server, and
// the host says that the transaction was rolled back rather than let the
// saves read as stored.
TEST_F(TransactionStepsTest, ATransactionOpenWhenTheStepsEndIsRolledBackAndSaid) {
    const HostOutput run = RunWith({kDeliverable, Connect("Password=secret"), "begin",
                                    "new Customer code=C8888 \"name=Left Open\"", "save"});
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_TRUE(run.out.ends_with("queued for the commit of the open transaction.\n")) << run.out;
    EXPECT_TRUE(run.err.ends_with(
        "ztxhost: the transaction was still open when the steps ended: it is rolled back, so "
        "nothing saved into it is stored (a commit step stores it)\n"))
        << run.err;

    const HostOutput lookup =
        RunWith({kDeliverable, Connect("Password=secret"), "get Customer Primary C8888"});
    EXPECT_EQ(lookup.status, 1);
    EXPECT_NE(lookup.err.find("class Customer has no object of key Primary C8888"),
              std::string::npos)
        << lookup.err;
}

// A new customer, an order of it and three lines of the order, each
// referring to the one made before it while none has a record id; the
// customer changed again after its save.  Committed in one transaction,
// they are read back whole by another connection.
TEST_F(TransactionStepsTest, ANewOrderIsCommittedWholeAndReadBackElsewhere) {
    std::vector<std::string> steps = {kDeliverable,
                                      Connect("Password=secret"),
                                      "begin Orders",
                                      "new Customer code=C3000 \"name=New customer\"",
                                      "keep customer",
                                      "save",
                                      "new Order number=1",
                                      "keep order",
                                      "refer customer customer",
                                      "save"};
    for (const char* line :
         {"product=Bolt quantity=2", "product=Nut quantity=5", "product=Washer quantity=9"}) {
        steps.insert(steps.end(),
                     {std::string("new OrderLine ") + line, "refer order order", "save"});
    }
    steps.insert(steps.end(),
                 {"use customer", "set creditLimit=2500", "save", "commit", "close",
                  Connect("Password=secret"), "get Customer Primary C3000",
                  "get Order Primary 6311 1", "get OrderLine Primary 6312 Bolt",
                  "get OrderLine Primary 6312 Nut", "get OrderLine Primary 6312 Washer", "close"});
    const HostOutput run = RunWith(steps);
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(WithoutPort(run.out), Golden("transaction-order.txt")) << run.out;
}

// What a rollback leaves: nothing, for another connection to find.
TEST_F(TransactionStepsTest, ARollbackLeavesNothing) {
    const HostOutput run = RunWith({kDeliverable, Connect("Password=secret"), "begin",
                                    "new Customer code=C3001", "save", "rollback", "close",
                                    Connect("Password=secret"), "get Customer Primary C3001"});
    EXPECT_EQ(run.status, 1);
    EXPECT_NE(
        run.out.find("Saved Customer (new, no record id yet): queued for the commit of the open "
                     "transaction.\n\nRollback: done.\n"),
        std::string::npos)
        << run.out;
    EXPECT_NE(run.err.find("class Customer has no object of key Primary C3001"), std::string::npos)
        << run.err;
}

// A commit the server refuses, and one whose batch it refuses.  A new
// order without its required number makes the commit fail, and the
// server's error lands on the order, which its batch made with a record id;
// a new customer whose code is taken makes its class's batch fail, and the
// commit keeps nothing.
TEST_F(TransactionStepsTest, ACommitTheServerRefusesPrintsItsErrors) {
    struct Case {
        std::vector<std::string> objects;
        const char* golden;
    };
    const Case cases[] = {
        {{"get Customer ID 1104", "keep buyer", "new Order status=2", "refer customer buyer",
          "save"},
         "transaction-refused.txt"},
        {{"new Customer code=C1001 \"name=Copy\"", "save"}, "transaction-send-refused.txt"},
    };
    for (const Case& c : cases) {
        std::vector<std::string> steps = {kDeliverable, Connect("Password=secret"), "begin"};
        steps.insert(steps.end(), c.objects.begin(), c.objects.end());
        for (const char* step : {"new Region code=NEWREG", "save", "commit"}) {
            steps.emplace_back(step);
        }
        const HostOutput run = RunWith(steps);
        EXPECT_EQ(run.status, 1) << run.err;
        // The reasons go to the error stream alone.
        EXPECT_EQ(run.out.find("Commit"), std::string::npos) << run.out;
        const std::string err = run.err.substr(run.err.rfind("Commit"));
        EXPECT_EQ(WithoutLines(WithoutLines(err, "VantTransaction"), "VantBatch"), Golden(c.golden))
            << err;
    }
}

// The buffering mode set on the connection decides when values reach the
// server, and so where a write the server cannot make is refused: a
// reference by a condition that finds no region is refused by the commit in
// Batch mode, by the save in ByRecord mode, and as it is set in Direct mode.
// The run stops there, and the customer keeps its region.
TEST_F(TransactionStepsTest, TheBufferingModeSetOnTheConnectionDecidesWhereAWriteIsRefused) {
    struct Case {
        const char* mode;
        const char* refusedBy;  // the heading of the refusal on the error stream
        const char* lastDone;   // what the last step done printed
        const char* notDone;    // what the step refused would have printed
    };
    const Case cases[] = {
        {"Batch", "Commit failed:",
         "Saved Customer id 1001: queued for the commit of the open transaction.\n",
         "Commit: done."},
        {"ByRecord", "The object was not saved:", "Customer  (found, modified)", "Saved Customer"},
        {"Direct", "Setting region:", "Customer  (found, not modified)",
         "Customer  (found, modified)"},
    };
    for (const Case& c : cases) {
        const HostOutput run = RunWith({kDeliverable, Connect("Password=secret"),
                                        std::string("property BufferingMode=") + c.mode, "begin",
                                        "get Customer Primary C1001",
                                        "set \"region=code = \"\"NOPE\"\"\"", "save", "commit"});
        EXPECT_EQ(run.status, 1) << c.mode << "\n" << run.err;
        EXPECT_NE(run.out.find(std::string("Set BufferingMode to \"") + c.mode + "\".\n"),
                  std::string::npos)
            << run.out;
        EXPECT_NE(run.out.find(c.lastDone), std::string::npos) << c.mode << "\n" << run.out;
        EXPECT_EQ(run.out.find(c.notDone), std::string::npos) << c.mode << "\n" << run.out;
        EXPECT_NE(run.err.find(c.refusedBy), std::string::npos) << c.mode << "\n" << run.err;
        EXPECT_NE(run.err.find("No Region is found by the condition"), std::string::npos)
            << c.mode << "\n"
            << run.err;

        const HostOutput after =
            RunWith({kDeliverable, Connect("Password=secret"), "get Customer Primary C1001"});
        EXPECT_EQ(after.status, 0) << after.err;
        EXPECT_NE(after.out.find("region               2001\n"), std::string::npos)
            << c.mode << "\n"
            << after.out;
    }
}

// A save says where its object went: queued for the commit in Batch mode,
// written to the server at once in ByRecord and Direct, as the mode stood
// when the transaction began.  Either way the rollback undoes it.
TEST_F(TransactionStepsTest, ASaveSaysWhetherItWroteAtOnceOrQueuedForTheCommit) {
    struct Case {
        const char* mode;
        bool setAfterTheBegin;
        const char* said;
    };
    const Case cases[] = {
        {"Batch", false, ": queued for the commit of the open transaction.\n"},
        {"ByRecord", false, ": written to the server within the open transaction.\n"},
        {"Direct", false, ": written to the server within the open transaction.\n"},
        {"ByRecord", true, ": queued for the commit of the open transaction.\n"},
    };
    for (const Case& c : cases) {
        const std::string property = std::string("property BufferingMode=") + c.mode;
        std::vector<std::string> steps = {kDeliverable, Connect("Password=secret"), "begin"};
        steps.insert(c.setAfterTheBegin ? steps.end() : steps.end() - 1, property);
        steps.insert(steps.end(), {"get Customer Primary C1001", "set \"name=Ann Adler-Berg\"",
                                   "save", "rollback"});
        const HostOutput run = RunWith(steps);
        const std::string which = std::string(c.mode) + (c.setAfterTheBegin ? " after" : "");
        EXPECT_EQ(run.status, 0) << which << "\n" << run.err;
        EXPECT_NE(run.out.find(std::string("Saved Customer id 1001") + c.said), std::string::npos)
            << which << "\n"
            << run.out;

        const HostOutput after =
            RunWith({kDeliverable, Connect("Password=secret"), "get Customer Primary C1001"});
        EXPECT_NE(after.out.find("name                 \"Ann Adler\"\n"), std::string::npos)
            << which << "\n"
            << after.out;
    }
}

// An object made while no transaction is open is made, and its save in the
// next transaction stores it, in Direct mode as in the others.
TEST_F(TransactionStepsTest, AnObjectMadeOutsideATransactionIsStoredByItsSaveInTheNext) {
    for (const hosttest::MadeOutsideATransaction& c : hosttest::kMadeOutsideATransaction) {
        std::vector<std::string> steps = {kDeliverable, Connect("Password=secret")};
        const std::vector<std::string> made =
            hosttest::MadeOutsideATransactionSteps(c, Connect("Password=secret"));
        steps.insert(steps.end(), made.begin(), made.end());
        const HostOutput run = RunWith(steps);
        EXPECT_EQ(run.status, 0) << c.what << "\n" << run.err;
        EXPECT_TRUE(hosttest::ReadsTheCustomerMadeOutside(run.out)) << c.what << "\n" << run.out;
    }
}

// A delete says what it did.  An object the server holds (a supplier, which
// no required reference needs) is removed at once in every mode, so that
// the same transaction no longer finds it, and a rollback brings it back; a
// new object that only a Batch save queued never reaches the server, and its
// commit stores nothing.
TEST_F(TransactionStepsTest, ADeleteSaysWhetherItRemovedAtOnceOrLeftTheTransaction) {
    struct Case {
        const char* mode;
        std::vector<std::string> steps;  // after the begin
        const char* said;
        bool storedAfter;  // S1300 or the new C3002, read back by another run
        const char* cls;
        const char* key;
    };
    const char* removed = ": removed from the server within the open transaction.\n";
    const Case cases[] = {
        {"Batch",
         {"get Supplier Primary S1300", "delete", "get Supplier Primary S1300"},
         "Deleted Supplier id 1300",
         true,
         "Supplier",
         "S1300"},
        {"ByRecord",
         {"get Supplier Primary S1300", "delete", "get Supplier Primary S1300"},
         "Deleted Supplier id 1300",
         true,
         "Supplier",
         "S1300"},
        {"Direct",
         {"get Supplier Primary S1300", "delete", "get Supplier Primary S1300"},
         "Deleted Supplier id 1300",
         true,
         "Supplier",
         "S1300"},
        {"Batch",
         {"new Customer code=C3002", "save", "delete", "commit"},
         "Deleted Customer (new, no record id yet): taken out of the open transaction before it "
         "reached the server.\n",
         false,
         "Customer",
         "C3002"},
    };
    for (const Case& c : cases) {
        std::vector<std::string> steps = {kDeliverable, Connect("Password=secret"),
                                          std::string("property BufferingMode=") + c.mode, "begin"};
        steps.insert(steps.end(), c.steps.begin(), c.steps.end());
        const HostOutput run = RunWith(steps);
        const std::string said = std::string(c.said) + (c.storedAfter ? removed : "");
        EXPECT_NE(run.out.find(said), std::string::npos) << c.mode << "\n" << run.out;
        if (c.storedAfter) {
            // The get after the delete, in the same transaction, finds nothing.
            EXPECT_EQ(run.status, 1) << c.mode << "\n" << run.out;
            EXPECT_NE(
                run.err.find(std::string("class Supplier has no object of key Primary ") + c.key),
                std::string::npos)
                << c.mode << "\n"
                << run.err;
        } else {
            EXPECT_EQ(run.status, 0) << c.mode << "\n" << run.err;
        }

        const HostOutput after = RunWith({kDeliverable, Connect("Password=secret"),
                                          std::string("get ") + c.cls + " Primary " + c.key});
        EXPECT_EQ(after.status, c.storedAfter ? 0 : 1) << c.mode << "\n" << after.err;
    }
}

TEST_F(TransactionStepsTest, ThePropertyStepSaysWhatItCannotSet) {
    ExpectSaid(
        {
            {{"property"}, 2, "property wants NAME=VALUE"},
            {{"property BufferingMode"}, 2, "\"BufferingMode\" is not written NAME=VALUE"},
            {{"property Mode=Direct"}, 1, "the connection has no property \"Mode\"; it has Host, "},
            {{"property Logging=Some"},
             1,
             "\"Some\" is no choice of Logging; its choices are None, All"},
        },
        {});
    // A step with one wrong setting sets none of them.
    const HostOutput partly = RunWith(
        {kDeliverable, Connect("Password=secret"), "property BufferingMode=Direct Logging=Some"});
    EXPECT_EQ(partly.status, 1);
    EXPECT_EQ(partly.out.find("Set BufferingMode"), std::string::npos) << partly.out;
    const HostOutput unconnected = RunWith({kDeliverable, "property BufferingMode=Direct"});
    EXPECT_EQ(unconnected.status, 1);
    EXPECT_NE(unconnected.err.find("there is no connection; connect first"), std::string::npos)
        << unconnected.err;
}

// The errors that a server keeps for a commit about objects that have
// record ids are printed under those objects.  The server here answers
// the commit from a script: two errors about order 3000 and one about no
// object.
TEST_F(TransactionStepsTest, ACommitPrintsTheErrorsOfEachObjectUnderIt) {
    standin_->Engine().Register(standin::store::kCommitStatementText,
                                standin::store::RefusedCommit([] {
                                    return std::vector<standin::store::PushedError>{
                                        {0, 3000, u"The order is closed."},
                                        {1, 3000, u"The order has no lines left."},
                                        {0, -1, u"The books are closed."}};
                                }));
    const HostOutput run = RunWith({kDeliverable, Connect("Password=secret"), "begin",
                                    "get Order ID 3000", "set status=Closed", "save", "commit"});
    EXPECT_EQ(run.status, 1) << run.err;
    // The reasons go to the error stream alone.
    EXPECT_EQ(run.out.find("Commit"), std::string::npos) << run.out;
    const std::string err = run.err.substr(run.err.rfind("Commit"));
    EXPECT_EQ(WithoutLines(err, "VantTransaction"), Golden("transaction-objects.txt")) << err;
}

// A connection that breaks before a transaction ends: the rollback step
// prints the communication failure that the adapter raises, and a close, a
// connect to another server or the end of the steps rolls back what is left
// open all the same.  The run
// fails: what the transaction held is not known to be gone from the server.
// The server here drops the connection at the message after the
// transaction's begin.
TEST_F(TransactionStepsTest, ARollbackOnALostConnectionSaysSo) {
    struct Case {
        std::vector<std::string> steps;  // after the begin
        // Then a connect to another server, which the fault does not reach.
        bool connectElsewhere;
        std::string said;  // on the output or the error stream
    };
    const Case cases[] = {
        {{"rollback"}, false, "Rollback failed:\n  fatal -1 [VantConnection:<line>]: "},
        {{"close"},
         false,
         "Rolling back a transaction left open:\n  fatal -1 [VantConnection:<line>]: "},
        {{}, false, "Rolling back a transaction left open:\n  fatal -1 [VantConnection:<line>]: "},
        {{}, true, "Rolling back a transaction left open:\n  fatal -1 [VantConnection:<line>]: "},
    };
    for (const Case& c : cases) {
        // A stand-in of its own for each case.
        SetUp();
        standin::FaultHooks& faults = standin_->Faults();
        standin::Statement begin;
        begin.handler = [&faults](const standin::Call&) {
            faults.DropConnectionAt(1);
            return standin::Reply{};
        };
        standin_->Engine().Register(
            u"BEGIN TRANSACTION :TrnName AS Version: :VersionFlag, ReadOnly: :ReadOnlyFlag, "
            u"NoCommit: :NoCommitFlag, AllowNoCommit: :AllowNoCommitFlag, Persistent: "
            u":PersistentFlag, Private: :PrivateFlag, Protected: :ProtectedFlag, AdjustIfErrors: "
            u":AdjustIfErrors UNDER :UnderTrnName",
            begin);
        std::vector<std::string> steps = {kDeliverable, Connect("Password=secret"), "begin"};
        steps.insert(steps.end(), c.steps.begin(), c.steps.end());
        std::unique_ptr<standin::StandinServer> elsewhere;
        if (c.connectElsewhere) {
            std::string error;
            elsewhere = StartSampleServer(&error);
            ASSERT_NE(elsewhere, nullptr) << error;
            steps.push_back(
                "connect Host=127.0.0.1;Port=" + std::to_string(elsewhere->DaemonPort()) +
                " Server=Vantrel User=Admin Password=secret");
        }
        const HostOutput run = RunWith(steps);
        const std::string after = c.connectElsewhere ? "another connect"
                                  : c.steps.empty()  ? "the end"
                                                     : c.steps.front();
        const std::string said = WithoutLines(run.out + run.err, "VantConnection");
        EXPECT_NE(said.find(c.said), std::string::npos) << after << "\n" << said;
        EXPECT_NE(said.find("The connection to the Vantrel server failed or was refused."),
                  std::string::npos)
            << after;
        EXPECT_EQ(run.status, 1) << after << "\n" << said;
    }
}

}  // namespace
