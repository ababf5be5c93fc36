// Transactions against the stand-in's object store, which keeps what it is
// told: what each session sees of an open, committed, rolled back or
// released transaction, commits in phases and with restart, a commit the
// server refuses with its errors, errors read from the server, locks that
// the server refuses, flags and progress.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "NXApi.h"
#include "NXOptions.h"
#include "SQLCLIProtocol.h"
#include "StandinErrors.h"
#include "session/NXSESSIONImpl.h"
#include "testing/ServerFixture.h"
#include "testing/StoreOptions.h"
#include "testing/TestDoubles.h"
#include "testing/TransactionFixture.h"
#include "transaction/NXTRNHDLImpl.h"

namespace {

using sqlmwtest::Api;
using sqlmwtest::AsyncOutcome;
using sqlmwtest::ProgressRecorder;
using sqlmwtest::Text;
using Rows = std::vector<std::string>;

// The transaction's name goes in as a parameter, so one text reads any transaction's view. ORDER
// BY fixes the order, which the exact comparisons with lists such as {"Bank", "Cash"} rely on.
constexpr char16_t kNames[] = u"SELECT name FROM {:TrnName}.Account ORDER BY name";
constexpr char16_t kInsert[] =
    u"INSERT INTO {:TrnName}.Account (name, balance) VALUES (:Name, :Balance)";
// Leaves out the required name on purpose. The insert itself still succeeds; it is the commit that
// gets refused, which gives the tests a commit that fails at a known point.
constexpr char16_t kInsertNameless[] =
    u"INSERT INTO {:TrnName}.Account (balance) VALUES (:Balance)";

// Gives each test two sessions on one server, so that what one session does can be checked through
// the other. Both log in as the same user: what differs between ann_ and bob_ is the session, not
// the account. The static helpers pass statements straight to a session's connection, beside the
// NX calls under test.
class TransactionStoreTest : public sqlmwtest::ServerTest {
  protected:
    TransactionStoreTest()
        : ServerTest(sqlmwtest::StoreOptions(TRANSACTION_TESTS_DIR "/ledger.schema")) {}

    // The base class goes first, because Open needs its server_. The recorder is shared by all
    // tests and may still hold an earlier test's calls. A failed ASSERT here keeps the test body
    // from running, so the tests use both sessions without checking them again.
    void SetUp() override {
        ServerTest::SetUp();
        ProgressRecorder::Clear();
        ann_ = Open();
        bob_ = Open();
        ASSERT_NE(ann_, nullptr);
        ASSERT_NE(bob_, nullptr);
    }

    // The recorder is cleared after the base class has finished, so that calls recorded during its
    // teardown do not reach the next test either.
    void TearDown() override {
        ServerTest::TearDown();
        ProgressRecorder::Clear();
    }

    NXSESSION_HDLS* Open() {
        return NXCreateSession(server_, Api("Ann"), Api("secret"), Api("Demo"), nullptr, Api(""));
    }
    static NXTRNHDL_HDLS* Start(NXTRNHDL_HDLS* parent, const char* name, LONG flags = 0) {
        return NXStartTransaction(parent, flags, Api(name));
    }

    // Runs `text` on the session's connection in `transaction` with the
    // parameters given; the server's code, 0 when it succeeds.
    static LONG Run(NXSESSION_HDLS* session, const char16_t* text, const std::string& transaction,
                    std::vector<std::pair<const char16_t*, SQLValue>> params = {},
                    Rows* rows = nullptr) {
        // Uses the session's own connection, so the statement runs in the same server session that
        // began the transaction.
        SQLSessionI& connection = NXSESSIONImpl::FromHandle(session)->Connection();
        SQLErrorPtr error;
        KCSmartPtr<SQLStatementI> statement = connection.Prepare(KCString(text), error);
        if (statement == nullptr) {
            return error != nullptr ? error->GetCode() : -1;
        }
        // Added to a by-value copy, so the caller's list stays as it was. It is added for every
        // text, so a text without a :TrnName parameter ends in -1 below.
        params.emplace_back(u"TrnName", SQLValue(KCString::FromUTF8(transaction)));
        // A parameter that the text does not have, or a value it will not take, gives -1 before
        // anything is executed. Passing Balance with kNames would do so, which points to a mistake
        // in the test and not to an answer of the server.
        for (const auto& [name, value] : params) {
            SQLParamI* param = statement->FindParam(KCString(name));
            if (param == nullptr || !param->SetValue(value, error)) {
                return -1;
            }
        }
        if (!statement->Execute(nullptr, error)) {
            return error != nullptr ? error->GetCode() : -1;
        }
        // Takes the first column of each row as text and appends it without clearing `rows` first.
        // A statement that yields no cursor adds nothing.
        if (rows != nullptr) {
            KCSmartPtr<SQLCursorI> cursor = statement->GetCursor();
            for (; cursor != nullptr && !cursor->End(); cursor->GotoNext(error)) {
                rows->push_back(cursor->GetColumns()[0]->GetValue().AsString(nullptr).AsUTF8());
            }
        }
        return 0;
    }

    // A failure is reported with the account's name but does not stop the test; the later
    // comparisons of names then fail too.
    static void Insert(NXSESSION_HDLS* session, const std::string& transaction, const char* name) {
        EXPECT_EQ(Run(session, kInsert, transaction,
                      {{u"Name", SQLValue(KCString::FromUTF8(name))},
                       {u"Balance", SQLValue::Of<SQLValueI::INT>(0)}}),
                  0)
            << name;
    }

    // The accounts' names as `session` sees them in `transaction`.
    static Rows Names(NXSESSION_HDLS* session, const std::string& transaction) {
        // When the query fails, the list stays empty and the failure is reported here with the
        // transaction's name, apart from the caller's own comparison.
        Rows rows;
        EXPECT_EQ(Run(session, kNames, transaction, {}, &rows), 0) << transaction;
        return rows;
    }

    // Whether the server has `transaction` open.
    static bool Listed(NXSESSION_HDLS* session, const std::string& transaction) {
        // The list is narrowed to the one name, so a single row is enough for a yes. Asking
        // through the other session shows the server's state and not what the owner's handle
        // remembers.
        Rows rows;
        EXPECT_EQ(Run(session,
                      u"CALL ListTransactions( DatabaseName: '', VersionOnly: false, TrnName: "
                      u":TrnName )",
                      transaction, {}, &rows),
                  0);
        return !rows.empty();
    }

    NXSESSION_HDLS* ann_ = nullptr;
    NXSESSION_HDLS* bob_ = nullptr;
};

// The transaction statements the server received since the log was
// cleared, each as the start of its text and its parameters.
Rows TransactionStatements(standin::StandinServer& server) {
    // Statements that start with none of these are left out. That is why the inserts and updates
    // the cases send through Run do not turn up in the expected lists, while a ListTransactions
    // call would, whoever sent it.
    static const char* const kPrefixes[] = {"BEGIN TRANSACTION",    "COMMIT TRANSACTION",
                                            "ROLLBACK TRANSACTION", "CLOSE TRANSACTION",
                                            "OPEN TRANSACTION",     "CALL SetTrnDescription",
                                            "CALL GetTrnErrors",    "CALL ListTransactions"};
    Rows lines;
    for (const standin::Request& request : server.Log().Requests(MsgExecStmt)) {
        const std::string text = request.text.AsUTF8();
        for (const char* prefix : kPrefixes) {
            // Searching backwards from position 0 can match only at the very start, so a prefix
            // that occurs later in the text does not count.
            if (text.rfind(prefix, 0) == 0) {
                lines.push_back(std::string(prefix) + " [" + sqlmwtest::ParamLine(request) + "]");
                break;
            }
        }
    }
    return lines;
}

// Compared as plain text, so the order of the flags and the single spaces between them must match
// what ParamLine writes.
constexpr char kNoFlags[] =
    "VersionFlag=0 ReadOnlyFlag=0 NoCommitFlag=0 AllowNoCommitFlag=0 PersistentFlag=0 "
    "PrivateFlag=0 ProtectedFlag=0 AdjustIfErrors=0";

// Begin("OpenChild", "Parent") gives the zero flags followed by UnderTrnName=Parent; without a
// second argument the transaction is expected directly under the root.
std::string Begin(const std::string& name, const std::string& under = "Root") {
    return "BEGIN TRANSACTION [TrnName=" + name + " " + kNoFlags + " UnderTrnName=" + under + "]";
}
// Commit("Phased", 1) gives "COMMIT TRANSACTION [TrnName=Phased Phase=1 WithRestart=0
// Progression=0]". The defaults describe a plain commit on the caller's thread.
std::string Commit(const std::string& name, int phase = 0, int restart = 0, int progression = 0) {
    return "COMMIT TRANSACTION [TrnName=" + name + " Phase=" + std::to_string(phase) +
           " WithRestart=" + std::to_string(restart) +
           " Progression=" + std::to_string(progression) + "]";
}

// Each case runs against the store and is checked against what the server
// received: the transaction statements with their parameters.
TEST_F(TransactionStoreTest, EachCaseSendsExactlyItsStatements) {
    NXTRNHDL_HDLS* root = NXGetRootTrn(ann_);
    // Filled in by the first case's `run` and read by its `sent`. This is why the expected lines
    // are a function called after the run and not a ready list: the made-up name is not known
    // before.
    std::string made;
    struct Case {
        const char* name;
        std::function<void()> run;
        std::function<Rows()> sent;
    };
    // The cases share one session and one server, so they use different transaction names and
    // release what they start. The lambdas capture `root` and `made` by reference and must not
    // outlive this test.
    const std::vector<Case> cases = {
        {"an empty name is made up",
         [&] {
             NXTRNHDL_HDLS* t = Start(root, "");
             made = Text(NXGetTransactionName(t));
             EXPECT_NE(made, "");
             EXPECT_EQ(NXCommit(t, NXCF_COMMIT, 0, nullptr, 0), 0);
             NXReleaseTransaction(t);
         },
         [&] {
             // No CLOSE follows the COMMIT: releasing a transaction that has already ended sends
             // nothing.
             return Rows{Begin(made), Commit(made)};
         }},
        {"a transaction not begun here sends nothing",
         [&] {
             // Started with this flag, the transaction sends no BEGIN. Commit then answers 0 and
             // rollback passes silently, both without a statement, while setting a description is
             // refused with -2.
             NXTRNHDL_HDLS* t = Start(root, "Theirs", 0x40000000);
             EXPECT_EQ(NXCommit(t, NXCF_COMMIT, 0, nullptr, 0), 0);
             NXRollback(t);
             EXPECT_EQ(NXSetDescription(t, Api("d")), -2);
             NXReleaseTransaction(t);
         },
         [] { return Rows{}; }},
        {"logging or locked alone begin without flags",
         [&] {
             // Released while still open, so each begin is followed by a CLOSE. Neither flag shows
             // in the parameters of the BEGIN, which stay all zero.
             NXReleaseTransaction(Start(root, "Logging", 0x8000));
             NXReleaseTransaction(Start(root, "Locked", 0x20000));
         },
         [] {
             return Rows{Begin("Logging"), "CLOSE TRANSACTION [TrnName=Logging]", Begin("Locked"),
                         "CLOSE TRANSACTION [TrnName=Locked]"};
         }},
        {"a first phase stays open, the second closes",
         [&] {
             NXTRNHDL_HDLS* t = Start(root, "Phased");
             EXPECT_EQ(NXCommit(t, NXCF_FIRST_PHASE, 0, nullptr, 0), 0);
             EXPECT_EQ(NXCommit(t, NXCF_SECOND_PHASE, 0, nullptr, 0), 0);
             // The second phase has closed the transaction, so another commit answers -3 and adds
             // no line to the log; the release after it sends no CLOSE either.
             EXPECT_EQ(NXCommit(t, NXCF_COMMIT, 0, nullptr, 0), -3);
             NXReleaseTransaction(t);
         },
         [] {
             return Rows{Begin("Phased"), Commit("Phased", 1), Commit("Phased", 2)};
         }},
        {"a refused commit with restart keeps it open, and the next starts with no errors",
         [&] {
             NXTRNHDL_HDLS* t = Start(root, "Restarted");
             EXPECT_EQ(Run(ann_, kInsertNameless, "Restarted",
                           {{u"Balance", SQLValue::Of<SQLValueI::INT>(1)}}),
                       0);
             EXPECT_EQ(NXCommit(t, NXCF_COMMIT_RESTART, 0, nullptr, 0), standin::kErrorConstraint);
             EXPECT_EQ(NXHasErrors(t), 1);
             // The store starts with two accounts, so id > 2 picks the nameless one inserted
             // above. Giving it a name removes the reason for the refusal, and the next commit can
             // succeed.
             EXPECT_EQ(Run(ann_, u"UPDATE {:TrnName}.Account SET name = 'Fixed' WHERE id > 2",
                           "Restarted"),
                       0);
             EXPECT_EQ(NXCommit(t, NXCF_COMMIT, 0, nullptr, 0), 0);
             // The errors of the refused commit must be gone by now; if they were carried over,
             // this would still answer 1.
             EXPECT_EQ(NXHasErrors(t), 0);
             NXReleaseTransaction(t);
         },
         [] {
             return Rows{Begin("Restarted"), Commit("Restarted", 0, 1),
                         "CALL ListTransactions [TrnName=Restarted]", Commit("Restarted")};
         }},
        {"an asynchronous commit needs no callback",
         [&] {
             NXTRNHDL_HDLS* t = Start(root, "Async");
             // An ASSERT in a lambda leaves just the lambda. The loop below still compares the
             // statements and goes on to the next case.
             ASSERT_EQ(NXCommit(t, NXCF_COMMIT, 1, nullptr, 0), 0);
             // The outcome has to be taken before the second commit. While the worker still runs,
             // a commit is answered with -10 for busy and not with the -3 for closed that is
             // expected next.
             EXPECT_EQ(AsyncOutcome(t), 0);
             EXPECT_EQ(NXCommit(t, NXCF_COMMIT, 1, &ProgressRecorder::Callback, 0), -3);
             NXReleaseTransaction(t);
         },
         [] {
             // Progression is 1 although no callback was given: it follows from the commit being
             // asynchronous.
             return Rows{Begin("Async"), Commit("Async", 0, 0, 1)};
         }},
        {"the root is neither committed nor released",
         [&] {
             EXPECT_EQ(NXCommit(root, NXCF_COMMIT, 0, nullptr, 0), -3);
             EXPECT_EQ(NXReleaseTransaction(root), -3);
             EXPECT_EQ(Text(NXGetTransactionName(root)), "Root");
         },
         [] { return Rows{}; }},
        {"a transaction found twice needs two releases",
         [&] {
             NXTRNHDL_HDLS* t = Start(root, "Twice");
             // Finding the transaction returns the same handle and counts as one more use. The
             // first release therefore leaves the handle valid, and the second ends it and sends
             // the single CLOSE. After that, looking the handle up answers null.
             EXPECT_EQ(NXFindTransaction(ann_, Api("Twice")), t);
             EXPECT_EQ(NXReleaseTransaction(t), 0);
             EXPECT_NE(NXTRNHDLImpl::FromHandle(t), nullptr);
             EXPECT_EQ(NXReleaseTransaction(t), 0);
             EXPECT_EQ(NXTRNHDLImpl::FromHandle(t), nullptr);
         },
         [] {
             return Rows{Begin("Twice"), "CLOSE TRANSACTION [TrnName=Twice]"};
         }},
        {"an open subtransaction is closed with its parent, a closed one is not",
         [&] {
             NXTRNHDL_HDLS* parent = Start(root, "Parent");
             NXTRNHDL_HDLS* open = Start(parent, "OpenChild");
             NXTRNHDL_HDLS* closed = Start(parent, "ClosedChild");
             ASSERT_NE(open, nullptr);
             EXPECT_EQ(NXCommit(closed, NXCF_COMMIT, 0, nullptr, 0), 0);
             // Releasing the parent also ends what was started under it, so the case does not
             // release the children itself. The open child is closed before its parent; the
             // committed one needs no CLOSE.
             NXReleaseTransaction(parent);
         },
         [] {
             return Rows{Begin("Parent"),
                         Begin("OpenChild", "Parent"),
                         Begin("ClosedChild", "Parent"),
                         Commit("ClosedChild"),
                         "CLOSE TRANSACTION [TrnName=OpenChild]",
                         "CLOSE TRANSACTION [TrnName=Parent]"};
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Without this, the statements of the case before, and those sent while the sessions were
        // opened, would be counted for this case.
        Standin().Log().Clear();
        c.run();
        EXPECT_EQ(TransactionStatements(Standin()), c.sent());
    }
}

// An object written in a subtransaction is seen there, in its parent once
// the subtransaction commits, and by another session only when the parent
// commits too.  A rollback, or the release of a transaction still open,
// leaves nothing.
TEST_F(TransactionStoreTest, ChangesAreSeenWhereTheyAreCommitted) {
    // The accounts the store holds at the start of each test.
    const Rows before{"Bank", "Cash"};
    NXTRNHDL_HDLS* outer = Start(NXGetRootTrn(ann_), "Outer");
    NXTRNHDL_HDLS* inner = Start(outer, "Inner");
    ASSERT_NE(inner, nullptr);
    Insert(ann_, "Inner", "Petty");
    EXPECT_EQ(Names(ann_, "Inner"), (Rows{"Bank", "Cash", "Petty"}));
    // The parent does not see the child's insert until the child commits, although both belong to
    // the same session.
    EXPECT_EQ(Names(ann_, "Outer"), before);
    EXPECT_EQ(Names(bob_, "Root"), before);

    EXPECT_EQ(NXCommit(inner, NXCF_COMMIT, 0, nullptr, 0), 0);
    EXPECT_EQ(Names(ann_, "Outer"), (Rows{"Bank", "Cash", "Petty"}));
    EXPECT_EQ(Names(bob_, "Root"), before);
    EXPECT_EQ(NXCommit(outer, NXCF_COMMIT, 0, nullptr, 0), 0);
    EXPECT_EQ(Names(bob_, "Root"), (Rows{"Bank", "Cash", "Petty"}));

    NXTRNHDL_HDLS* undone = Start(NXGetRootTrn(ann_), "Undone");
    Insert(ann_, "Undone", "Temp");
    EXPECT_EQ(Names(ann_, "Undone"), (Rows{"Bank", "Cash", "Petty", "Temp"}));
    // Checked before the rollback as well, so that the "not listed" after it proves a change and
    // not merely a name the server never knew.
    EXPECT_TRUE(Listed(bob_, "Undone"));
    NXRollback(undone);
    EXPECT_FALSE(Listed(bob_, "Undone"));
    EXPECT_EQ(Names(ann_, "Root"), (Rows{"Bank", "Cash", "Petty"}));
    // A rolled back transaction is closed just like a committed one, so the commit is refused with
    // -3.
    EXPECT_EQ(NXCommit(undone, NXCF_COMMIT, 0, nullptr, 0), -3);

    // The sessions change places here: bob_ owns the transaction and ann_ looks on. The release
    // alone, without commit or rollback, must discard "Lost".
    NXTRNHDL_HDLS* dropped = Start(NXGetRootTrn(bob_), "Dropped");
    Insert(bob_, "Dropped", "Lost");
    EXPECT_TRUE(Listed(ann_, "Dropped"));
    EXPECT_EQ(NXReleaseTransaction(dropped), 0);
    EXPECT_FALSE(Listed(ann_, "Dropped"));
    EXPECT_EQ(Names(ann_, "Root"), (Rows{"Bank", "Cash", "Petty"}));
    EXPECT_EQ(Names(bob_, "Root"), (Rows{"Bank", "Cash", "Petty"}));
    // Outer was committed but its handle was never released, so the commit alone has ended it on
    // the server.
    EXPECT_FALSE(Listed(ann_, "Outer"));
}

// A first phase keeps the transaction open and its changes its own; the
// second commits them.  A commit with restart commits and answers 1038, the
// transaction open for more.
TEST_F(TransactionStoreTest, PhasesAndRestartsCommitAsTheServerSays) {
    // One commit and what must hold right after it: its answer, whether the transaction is still
    // open, and the names bob_ sees from the root.
    struct Step {
        NXCommitFlags flags;
        int result;
        bool open;
        Rows seenByOthers;
    };
    struct Case {
        const char* name;
        std::vector<Step> steps;
    };
    // In the first case "New" stays hidden until the second phase. In the second it is visible at
    // once, even though the answer is 1038 and not 0, and "Newer" follows with the plain commit.
    const std::vector<Case> cases = {
        {"two phases",
         {{NXCF_FIRST_PHASE, 0, true, {"Bank", "Cash"}},
          {NXCF_SECOND_PHASE, 0, false, {"Bank", "Cash", "New"}}}},
        {"restart, then a plain commit",
         {{NXCF_COMMIT_RESTART, 1038, true, {"Bank", "Cash", "New"}},
          {NXCF_COMMIT, 0, false, {"Bank", "Cash", "New", "Newer"}}}},
    };
    int round = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string name = "T" + std::to_string(++round);
        NXTRNHDL_HDLS* transaction = Start(NXGetRootTrn(ann_), name.c_str());
        Insert(ann_, name, "New");
        for (const Step& step : c.steps) {
            EXPECT_EQ(NXCommit(transaction, step.flags, 0, nullptr, 0), step.result);
            EXPECT_EQ(NXTRNHDLImpl::FromHandle(transaction)->IsOpen(), step.open);
            EXPECT_EQ(Names(bob_, "Root"), step.seenByOthers);
            // Applies to the restart step alone, as a first phase stays open but answers 0. The
            // row added here shows that the transaction really takes more work: the next step must
            // make "Newer" visible.
            if (step.open && step.result == 1038) {
                Insert(ann_, name, "Newer");
            }
        }
        NXReleaseTransaction(transaction);
        // Takes out what this round committed, so the next one starts from "Bank" and "Cash"
        // again. It runs in the root, where no commit is needed.
        EXPECT_EQ(Run(ann_, u"DELETE FROM {:TrnName}.Account WHERE id > 2", "Root"), 0);
    }
}

// A commit that leaves a required field empty is refused; the server's
// errors are the transaction's, in the server's order.  On the worker the
// commit answers the same.
TEST_F(TransactionStoreTest, ARefusedCommitLeavesTheServersErrorsInOrder) {
    for (bool asynchronous : {false, true}) {
        SCOPED_TRACE(asynchronous ? "on the worker" : "on the caller's thread");
        const std::string name = asynchronous ? "Worker" : "Caller";
        NXTRNHDL_HDLS* transaction = Start(NXGetRootTrn(ann_), name.c_str());
        // Two nameless accounts, so that the refusal brings two errors and the count below shows
        // that none is lost.
        for (int balance : {7, 8}) {
            EXPECT_EQ(Run(ann_, kInsertNameless, name,
                          {{u"Balance", SQLValue::Of<SQLValueI::INT>(balance)}}),
                      0);
        }
        int result = 0;
        if (asynchronous) {
            // The 0 here says only that the worker was started. The refusal comes later, through
            // AsyncOutcome.
            ASSERT_EQ(NXCommit(transaction, NXCF_COMMIT, 1, &ProgressRecorder::Callback, 0), 0);
            result = AsyncOutcome(transaction);
        } else {
            result = NXCommit(transaction, NXCF_COMMIT, 0, nullptr, 0);
        }
        EXPECT_EQ(result, standin::kErrorConstraint);
        UINT count = 0;
        const ErrorInfo* errors = NXGetLastErrors(transaction, &count);
        // Fatal on purpose: with another count, the loop below would not be checking the two
        // errors expected.
        ASSERT_EQ(count, 2u);
        for (UINT i = 0; i < count; ++i) {
            EXPECT_EQ(errors[i].code, standin::kErrorConstraint);
            EXPECT_EQ(errors[i].severity, 1);
            EXPECT_NE(Text(NXFormatError(ann_, &errors[i], 0)).find("name"), std::string::npos);
        }
        EXPECT_EQ(NXHasErrors(transaction), 1);
        // A plain commit that is refused closes the transaction, unlike one with restart, which
        // keeps it open to be mended and committed again.
        EXPECT_FALSE(NXTRNHDLImpl::FromHandle(transaction)->IsOpen());
        NXReleaseTransaction(transaction);
        EXPECT_EQ(Names(bob_, "Root"), (Rows{"Bank", "Cash"}));
    }
}

// A transaction whose errors the server does not push reads them from the
// server at each question.
TEST_F(TransactionStoreTest, ErrorsAreReadFromTheServerWhenItDoesNotPushThem) {
    // Switched on just while this session is opened, so ann_ and bob_ keep the usual behaviour. It
    // is reset before the ASSERT, because a failure there would otherwise leave it on for the
    // tests that follow.
    glbSQLManagedTrnPragma = true;
    NXSESSION_HDLS* managed = Open();
    glbSQLManagedTrnPragma = false;
    ASSERT_NE(managed, nullptr);
    NXTRNHDL_HDLS* root = NXGetRootTrn(managed);
    // Starts at a value other than 0, so that the 0 expected below proves the call wrote it.
    UINT count = 9;
    EXPECT_EQ(NXGetLastErrors(root, &count), nullptr);
    EXPECT_EQ(count, 0u);
    constexpr char16_t kAdd[] =
        u"CALL AddTrnError( TrnName: :TrnName, Severity: :Severity, Message: :Message )";
    // The severity sent and the one read back are opposites. "rounded" goes out with 1 and comes
    // back with 0, counting as a warning; "refused" goes out with 0 and comes back with 1,
    // counting as an error.
    for (const auto& [severity, message] :
         std::vector<std::pair<LONG, const char16_t*>>{{1, u"rounded"}, {0, u"refused"}}) {
        EXPECT_EQ(Run(managed, kAdd, "Root",
                      {{u"Severity", SQLValue::Of<SQLValueI::LONG>(severity)},
                       {u"Message", SQLValue(KCString(message))}}),
                  0);
    }
    // The same question found nothing before the two calls, so this answer cannot be a remembered
    // one.
    const ErrorInfo* errors = NXGetLastErrors(root, &count);
    ASSERT_EQ(count, 2u);
    EXPECT_EQ(errors[0].code, standin::kErrorAddedByClient);
    EXPECT_EQ(errors[0].severity, 0);
    EXPECT_EQ(Text(NXFormatError(managed, &errors[0], 0)), "rounded");
    EXPECT_EQ(errors[1].severity, 1);
    EXPECT_EQ(Text(NXFormatError(managed, &errors[1], 0)), "refused");
    EXPECT_EQ(NXHasWarnings(root), 1);
    EXPECT_EQ(NXHasErrors(root), 1);
    EXPECT_FALSE(NXTRNHDLImpl::FromHandle(root)->ErrorsPushed());
    NXReleaseSession(managed);
}

// A lock that another transaction's lock covers is refused with the
// server's code until that transaction ends.
TEST_F(TransactionStoreTest, ALockTheServerRefusesGivesItsCode) {
    NXTRNHDL_HDLS* holder = Start(NXGetRootTrn(ann_), "Holder");
    NXTRNHDL_HDLS* other = Start(NXGetRootTrn(bob_), "Other");
    EXPECT_EQ(NXLockTable(holder, holder, 0, Api("Account")), 0);
    EXPECT_EQ(NXLockTable(other, other, 100, Api("Account")), standin::kErrorLockRefused);
    // The database lock would also cover Account, which the holder has locked, so it is refused
    // like the lock on the table itself.
    EXPECT_EQ(NXLockDatabase(other, other, 100), standin::kErrorLockRefused);
    EXPECT_EQ(NXLockTable(other, other, 100, Api("Entry")), 0);
    EXPECT_EQ(NXLockTable(other, other, 100, Api("Nothing")), standin::kErrorUnknownName);
    // The holder was started without flags, so this bit comes from the lock it took.
    EXPECT_NE(NXGetFlags(holder) & 0x20000, 0);
    EXPECT_EQ(NXCommit(holder, NXCF_COMMIT, 0, nullptr, 0), 0);
    // Granted once the holder has ended. The lock that `other` itself holds on Entry does not
    // stand in its way.
    EXPECT_EQ(NXLockDatabase(other, other, 100), 0);
}

// The flags a transaction was begun with come back from the server's list,
// but for those it never reports.
TEST_F(TransactionStoreTest, FlagsAndTheVersionStateComeFromTheServer) {
    NXTRNHDL_HDLS* version =
        Start(NXGetRootTrn(ann_), "V", 0x100 | 0x200 | 0x800 | 0x1000 | 0x4000 | 0x10000);
    NXTRNHDL_HDLS* plain = Start(NXGetRootTrn(ann_), "P");
    // Of the six flags given, 0x800 and 0x4000 are missing from the answer: 0x15B00 goes in and
    // 0x11300 comes back.
    EXPECT_EQ(NXGetFlags(version), 0x100 | 0x200 | 0x1000 | 0x10000);
    EXPECT_EQ(NXGetFlags(plain), 0);
    EXPECT_TRUE(NXTRNHDLImpl::FromHandle(version)->IsVersion());
    EXPECT_FALSE(NXTRNHDLImpl::FromHandle(plain)->IsVersion());
    EXPECT_EQ(NXSetDescription(version, Api("month end")), 0);
    EXPECT_EQ(Text(NXGetTransactionName(version)), "V");
}

// The server reports a commit's progress; its callback hears each report
// and a last one when the commit has ended.
TEST_F(TransactionStoreTest, AWorkersCommitReportsTheServersProgress) {
    NXTRNHDL_HDLS* transaction = Start(NXGetRootTrn(ann_), "T");
    Insert(ann_, "T", "New");
    ASSERT_EQ(NXCommit(transaction, NXCF_COMMIT, 1, &ProgressRecorder::Callback, 0), 0);
    // Has to come before the calls are read, since the worker may still be adding to them until
    // the commit has ended.
    EXPECT_EQ(AsyncOutcome(transaction), 0);
    std::vector<std::pair<SHORT, INT>> reports;
    for (const ProgressRecorder::Call& call : ProgressRecorder::Calls()) {
        reports.emplace_back(call.percent, call.complete);
    }
    // The last two entries look alike but differ in origin: the server reports 0 and 100 percent,
    // and the closing call at the commit's end adds another 100. Dropping one as a duplicate would
    // lose that closing call.
    EXPECT_EQ(reports, (std::vector<std::pair<SHORT, INT>>{{0, 0}, {100, 1}, {100, 1}}));
    EXPECT_EQ(Names(bob_, "Root"), (Rows{"Bank", "Cash", "New"}));
}

}  // namespace
