// The face's transactions over the store's own: commits whose progress is
// reported to the client's sink, flags, scripts, locks and the store's
// transaction errors.
#include <chrono>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "ComObjectBase.h"
#include "FaceTesting.h"
#include "StandinErrors.h"

namespace facetest {
namespace {

using Texts = std::vector<std::string>;

// Drives the face's transactions through their COM interfaces and checks the results against what
// the store holds. The fixture logs in with a ReportSink and holds the reports back, so a test can
// look at the time between the store's commit and the arrival of its reports. After
// Timing().Release(), AwaitFinish polls the transaction to its end, and only then are the sink's
// reports compared. The tests of flags, scripts, errors and locks leave the reports held and work
// on children of root_. Committed reads through another session, so it shows only what has really
// been committed.
struct Report {
    LONG transaction;
    SHORT percent;
    std::u16string text;
    bool complete;
    LONG code;
    friend bool operator==(const Report&, const Report&) = default;
};

// A client's sink, called on the face's thread: keeps the reports.
class ReportSink final : public com::Implements<IKvsNotification> {
  public:
    // The mutex is needed because Reports() is called from the test's thread while batches come in
    // on another. A record of any other kind than a transaction report fails the test.
    HRESULT OnNotifications(VS_NotificationBatch* batch) override {
        std::lock_guard hold(mutex_);
        for (ULONG i = 0; i < batch->count; ++i) {
            EXPECT_EQ(batch->data[i].kind, VS_NOTIFY_TRANSACTION_REPORT);
            const VS_TransactionNotification& item = batch->data[i].payload.transaction;
            // The text is copied into a string of the report's own, so the kept report does not
            // depend on the batch's memory or on the temporary KCString, which dies with this
            // statement.
            reports_.push_back({item.transaction, item.report.percent,
                                std::u16string(KCString(item.report.text).view()),
                                item.report.complete != 0, item.report.result1});
        }
        return S_OK;
    }
    HRESULT ProcessWaitingMessages() override { return S_OK; }

    // Hands out a copy taken under the lock, so a test can compare or iterate it while further
    // reports arrive. Two calls give two separate vectors, whose iterators must not be mixed.
    std::vector<Report> Reports() {
        std::lock_guard hold(mutex_);
        return reports_;
    }

  private:
    std::mutex mutex_;
    std::vector<Report> reports_;
};

class FaceTransactionTest : public FaceTest {
  protected:
    // The hold begins before any test body runs, so a reported commit stays unfinished until the
    // test itself calls Release. The sink already exists here, since member initializers run
    // before the constructor's body.
    FaceTransactionTest() {
        LogInWith(sink_.Get(), nullptr);
        Timing().Hold();
    }
    // Several tests never release the reports, so this does it for them. It runs while the
    // session, the root and the base class's face_ still exist, because members and bases are
    // destroyed only after this body.
    ~FaceTransactionTest() override { Timing().Release(); }

    standin::dcom::ReportTiming& Timing() { return face_.Reports(); }

    // Logs in by the third login (events to `sink`) or the fourth (events
    // kept for *wait); the root in root_.
    void LogInWith(IKvsNotification* sink, com::Ptr<IKvsWaitForNotifications>* wait) {
        session_ = LogInFor(sink, 0, wait);
        ASSERT_TRUE(session_);
        // APullModeSessionFindsTheReportsInItsWait logs in a second time, so root_ may still hold
        // the first session's root, which is let go before the new one is fetched.
        root_.Reset();
        OLECHAR* name = nullptr;
        ASSERT_EQ(session_->GetRootTransaction(root_.Out(), &name), S_OK);
        // The name comes back in COM task memory that the caller has to free, though no test needs
        // it.
        CoTaskMemFree(name);
    }

    // Polls until the transaction's reported commit finished; its errors in
    // *errors, what the commit answered in *committed.
    static void AwaitFinish(IKvsTransaction* transaction, ComRetVal<VS_ErrorInfoVector>* errors,
                            HRESULT* committed) {
        // The deadline makes a commit that never finishes fail the test instead of hanging it. The
        // ASSERTs leave only this function, so the calling test goes on to its own checks.
        const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        for (;;) {
            // Each round polls into a fresh holder, so the answers of unfinished rounds never
            // reach the caller's *errors.
            ComRetVal<VS_ErrorInfoVector> polled;
            BYTE finished = 0;
            ASSERT_EQ(transaction->IsCommitFinished(polled.Out(), &finished, committed), S_OK);
            if (finished != 0) {
                break;
            }
            ASSERT_LT(std::chrono::steady_clock::now(), limit);
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        BYTE finished = 0;
        // Asks once more after the finish to fill the caller's *errors, which also shows that a
        // finished commit's answer can be fetched again.
        ASSERT_EQ(transaction->IsCommitFinished(errors->Out(), &finished, committed), S_OK);
    }

    // Declared before the session and the root, so it is destroyed after them and outlives the
    // session that reports to it.
    com::Ptr<ReportSink> sink_ = com::Ptr<ReportSink>::Attach(new ReportSink);
    com::Ptr<IKvsSession> session_;
    com::Ptr<IKvsTransaction> root_;
};

TEST_F(FaceTransactionTest, AReportedCommitTellsItsProgressToTheReportHandleOnceReleased) {
    com::Ptr<IKvsTransaction> child = Begin(root_.Get(), u"T");
    LONG id = -1;
    Make(child.Get(), u"Person", u"name", u"Cy", &id);
    // The third argument is the handle that comes back as the transaction of each report: 0x1234
    // here, while 77 shows up in none of them.
    ASSERT_EQ(child->CommitWithReports(0, 77, 0x1234), S_OK);
    // The store has committed; the reports are still on their way.
    EXPECT_EQ(Committed(u"SELECT name FROM Person ORDER BY id"), (Texts{"Ada", "Bob", "Cy"}));
    ComRetVal<VS_ErrorInfoVector> errors;
    // The outputs start at values that the expected answer differs from, so a call that wrote
    // nothing would not pass for one that answered 0.
    BYTE finished = 1;
    HRESULT committed = E_FAIL;
    ASSERT_EQ(child->IsCommitFinished(errors.Out(), &finished, &committed), S_OK);
    EXPECT_EQ(finished, 0);
    // While the first reported commit is unfinished, a second one on the same transaction is
    // refused for the transaction's state, and it must not add reports of its own.
    EXPECT_EQ(child->CommitWithReports(0, 77, 0x1234), ServerCode(standin::kErrorTransactionState));
    EXPECT_TRUE(sink_->Reports().empty());

    Timing().Release();
    AwaitFinish(child.Get(), &errors, &committed);
    EXPECT_EQ(errors.Get().count, 0u);
    EXPECT_EQ(committed, S_OK);
    // Comparing straight after the finish relies on the last report reaching the sink before the
    // transaction says it is finished.
    EXPECT_EQ(sink_->Reports(), (std::vector<Report>{{0x1234, 0, u"Commit of T begun", false, 0},
                                                     {0x1234, 100, u"Commit of T done", true, 0}}));
}

// One reported commit and what must come of it: kind goes to CommitWithReports as its first
// argument, percents lists the expected reports in order, code is what the last one carries, and
// kept tells whether the person is in the store afterwards.
struct ReportedCase {
    const char* name;
    bool named;  // false: the new person's required name left empty
    LONG kind;
    std::vector<SHORT> percents;
    LONG code;
    bool kept;
};

TEST_F(FaceTransactionTest, EveryReportedCommitEndsWithOneCompletingReportThatCarriesItsCode) {
    // Kinds 0 and 1 report 0 and then 100 percent and keep the person. Kind 2 succeeds with a
    // single report at 100 but stores nothing that another session sees, and a refused commit also
    // sends just one, carrying the constraint's code.
    const ReportedCase cases[] = {
        {"plain", true, 0, {0, 100}, 0, true},
        {"restarted", true, 1, {0, 100}, 0, true},
        {"first phase", true, 2, {100}, 0, false},
        {"refused", false, 0, {100}, standin::kErrorConstraint, false},
    };
    Timing().Release();
    for (const ReportedCase& c : cases) {
        SCOPED_TRACE(c.name);
        // The case's index in the array makes the name, R0 to R3, so the transactions and persons
        // of one case cannot be taken for those of another.
        const KCString name = KCString(u"R") + KCString::FromInt(&c - cases);
        com::Ptr<IKvsTransaction> child = Begin(root_.Get(), name.c_str());
        LONG id = -1;
        Make(child.Get(), u"Person", c.named ? u"name" : nullptr, name.c_str(), &id);
        // The sink gathers the reports of all cases, so this count marks where the current case's
        // begin.
        const std::size_t before = sink_->Reports().size();
        ASSERT_EQ(child->CommitWithReports(c.kind, 0, 8), S_OK);
        ComRetVal<VS_ErrorInfoVector> errors;
        HRESULT committed = E_FAIL;
        AwaitFinish(child.Get(), &errors, &committed);
        const std::vector<Report> all = sink_->Reports();
        const std::vector<Report> reports(all.begin() + static_cast<std::ptrdiff_t>(before),
                                          all.end());
        // Must stop the test on a mismatch, because the loop below indexes percents by the
        // position of the report.
        ASSERT_EQ(reports.size(), c.percents.size());
        for (std::size_t i = 0; i < reports.size(); ++i) {
            EXPECT_EQ(reports[i].transaction, 8);
            EXPECT_EQ(reports[i].percent, c.percents[i]);
            // Only the last report completes and carries the code. With percents {0, 100}, report
            // 0 must be incomplete with code 0, and report 1 complete.
            EXPECT_EQ(reports[i].complete, i + 1 == reports.size());
            EXPECT_EQ(reports[i].code, i + 1 == reports.size() ? c.code : 0);
        }
        // The commit's answer, as the plain commit gives it, comes with the
        // finish, and the records are what the commit found, as the plain
        // commit lists them: the object without its name.
        EXPECT_EQ(committed, c.code != 0 ? ServerCode(c.code) : S_OK);
        if (c.code != 0) {
            ASSERT_EQ(errors.Get().count, 1u);
            EXPECT_EQ(errors.Get().data[0].code, c.code);
            EXPECT_EQ(errors.Get().data[0].severity, 1);  // an error, not a warning
            EXPECT_EQ(errors.Get().data[0].id, id);
        } else {
            EXPECT_EQ(errors.Get().count, 0u);
        }
        // A refused person would have been stored without a name, so searching for R3 alone could
        // never find it; the NULL condition would. No case may leave a nameless person behind, or
        // the later counts would be off.
        EXPECT_EQ(Committed(u"SELECT COUNT(*) FROM Person WHERE name = '" +
                            std::u16string(name.view()) + u"' OR name IS NULL"),
                  Texts{c.kept ? "1" : "0"});
        // Ends the transactions whose commit kept nothing. The result is not checked, since the
        // same call also follows commits that went through.
        child->Rollback();
    }
}

TEST_F(FaceTransactionTest, ATransactionReleasedWhileItsReportsWaitTellsNothing) {
    com::Ptr<IKvsTransaction> child = Begin(root_.Get(), u"T");
    ASSERT_EQ(child->CommitWithReports(0, 0, 4), S_OK);
    // Lets go of the test's only reference while the reports are still held, so the transaction is
    // gone before the first of them could be delivered.
    child.Reset();
    Timing().Release();
    EXPECT_TRUE(sink_->Reports().empty());
}

TEST_F(FaceTransactionTest, APullModeSessionFindsTheReportsInItsWait) {
    com::Ptr<IKvsWaitForNotifications> wait;
    // Replaces the fixture's session by one without a sink; the hold set in the constructor still
    // applies to it.
    LogInWith(nullptr, &wait);
    com::Ptr<IKvsTransaction> child = Begin(root_.Get(), u"T");
    // Kind 2 sends a single completing report, as the table of the reported commits shows, which
    // is why the batch below must hold exactly one record.
    ASSERT_EQ(child->CommitWithReports(2, 0, 12), S_OK);
    Timing().Release();
    ComRetVal<VS_ErrorInfoVector> errors;
    HRESULT committed = E_FAIL;
    AwaitFinish(child.Get(), &errors, &committed);
    EXPECT_EQ(committed, S_OK);
    VS_NotificationBatch batch{};
    ASSERT_EQ(wait->WaitForNotifications(&batch), S_OK);
    ASSERT_EQ(batch.count, 1u);
    EXPECT_EQ(batch.data[0].kind, VS_NOTIFY_TRANSACTION_REPORT);
    EXPECT_EQ(batch.data[0].payload.transaction.transaction, 12);
    EXPECT_EQ(batch.data[0].payload.transaction.report.complete, 1);
    // The batch's contents belong to the caller of the wait, who frees them.
    ComFree(batch);
}

struct FlagsCase {
    LONG start;
    LONG listed;
};

TEST_F(FaceTransactionTest, TheFlagWordHoldsTheStartFlagsThatTheStoreLists) {
    // Listed flags must come back bit for bit: 0x100, 0x200 and 0x400 together give 0x700. The
    // last two rows start with other bits and must still succeed, yet read back as 0.
    const FlagsCase cases[] = {
        {0, 0},
        {0x100 | 0x200 | 0x400, 0x100 | 0x200 | 0x400},
        {0x1000 | 0x2000 | 0x10000, 0x1000 | 0x2000 | 0x10000},
        // Kept by the store but not listed.
        {0x800 | 0x4000, 0},
        // Not a start flag.
        {0x1, 0},
    };
    for (const FlagsCase& c : cases) {
        SCOPED_TRACE(c.start);
        // The name travels in and out through one pointer. The call has to replace the literal by
        // a name in task memory, as the pointer is handed to CoTaskMemFree afterwards.
        OLECHAR* name = const_cast<OLECHAR*>(u"");
        com::Ptr<IKvsTransaction> child;
        ASSERT_EQ(root_->StartChild(&name, c.start, child.Out()), S_OK);
        CoTaskMemFree(name);
        LONG flags = -1;
        ASSERT_EQ(child->GetFlags(&flags), S_OK);
        EXPECT_EQ(flags, c.listed);
    }
    com::Ptr<IKvsTransaction> locking = Begin(root_.Get(), u"Locking");
    ASSERT_EQ(locking->LockTable(nullptr, 0, u"Task"), S_OK);
    LONG flags = 0;
    ASSERT_EQ(locking->GetFlags(&flags), S_OK);
    // The transaction was started with flags 0, so this bit comes from the table lock alone.
    EXPECT_EQ(flags, 0x20000);
    ASSERT_EQ(locking->Rollback(), S_OK);
    // After the rollback the interface can still be called, but the store no longer knows the
    // transaction behind it.
    EXPECT_EQ(locking->GetFlags(&flags), ServerCode(standin::kErrorUnknownTransaction));
}

TEST_F(FaceTransactionTest, AScriptRunsInTheTransactionAndAnswersItsRows) {
    com::Ptr<IKvsTransaction> child = Begin(root_.Get(), u"T");
    LONG id = -1;
    // Cy is not committed when the script runs, so finding the row shows that the script works
    // inside this transaction.
    Make(child.Get(), u"Person", u"name", u"Cy", &id);
    ComStringRetVal answer;
    ASSERT_EQ(child->ExecuteScript(u"SELECT name, age FROM Person ORDER BY id", answer.Out()),
              S_OK);
    // Tabs separate the values and line feeds the rows, with none after the last row. Cy has no
    // age, so that row ends in its tab.
    EXPECT_EQ(KCString(answer.Get()), u"Ada\t36\nBob\t41\nCy\t");
    ComStringRetVal none;
    ASSERT_EQ(child->ExecuteScript(u"", none.Out()), S_OK);
    EXPECT_EQ(KCString(none.Get()), u"");
    ComStringRetVal refused;
    EXPECT_EQ(child->ExecuteScript(u"SELECT nothing FROM Nowhere", refused.Out()),
              ServerCode(standin::kErrorUnknownName));
    // A refused script leaves the answer null, unlike the empty script above, which succeeds with
    // an empty text.
    EXPECT_EQ(refused.Get(), nullptr);
    EXPECT_EQ(child->ExecuteScript(nullptr, refused.Out()), E_POINTER);
}

// The store's errors of a transaction, each with its own words; a warning
// is a record of severity 0.
TEST_F(FaceTransactionTest, TheLastErrorsAreTheStoresListWithWarningsAsZero) {
    com::Ptr<IKvsTransaction> child = Begin(root_.Get(), u"T");
    for (const char16_t* script :
         {u"CALL AddTrnError( TrnName: :TrnName, Severity: 1, Message: 'careful' )",
          u"CALL AddTrnError( TrnName: :TrnName, Severity: 0, Message: 'wrong' )"}) {
        ComStringRetVal answer;
        ASSERT_EQ(child->ExecuteScript(script, answer.Out()), S_OK);
    }
    ComRetVal<VS_ErrorInfoVector> errors;
    ASSERT_EQ(child->GetLastErrors(errors.Out()), S_OK);
    const std::string code = std::to_string(standin::kErrorAddedByClient);
    // The severities swap on the way: 1 in the script is listed as 0, a warning, and 0 as 1, an
    // error. The two spaces enclose an empty unique code, and the 0 after them stands for no
    // object.
    EXPECT_EQ(ErrorLines(session_.Get(), errors.Get()),
              (std::vector<std::string>{code + " 1 0  0: careful", code + " 2 1  0: wrong"}));
}

// A statement's refusal is its transaction's alone: listed with that
// transaction's errors, never with those of a transaction begun later under
// the same name once the first has ended, however it ended.
TEST_F(FaceTransactionTest, ARefusedStatementIsListedOnlyWithItsOwnTransaction) {
    struct EndCase {
        const char* name;
        std::function<void(IKvsTransaction*)> end;
    };
    const EndCase cases[] = {
        {"a refused commit",
         [this](IKvsTransaction* transaction) {
             // An open subtransaction makes the store refuse the commit.
             const com::Ptr<IKvsTransaction> under = Begin(transaction, u"Under");
             ComRetVal<VS_ErrorInfoVector> errors;
             EXPECT_NE(transaction->Commit(0, errors.Out()), S_OK);
         }},
        {"a rollback",
         [](IKvsTransaction* transaction) { EXPECT_EQ(transaction->Rollback(), S_OK); }},
        {"a commit",
         [](IKvsTransaction* transaction) {
             ComRetVal<VS_ErrorInfoVector> errors;
             EXPECT_EQ(transaction->Commit(0, errors.Out()), S_OK);
         }},
    };
    for (const EndCase& c : cases) {
        SCOPED_TRACE(c.name);
        const com::Ptr<IKvsTransaction> first = Begin(root_.Get(), u"Work");
        ASSERT_TRUE(first);
        com::Ptr<IKvsSQLStatement> statement;
        ASSERT_EQ(first->CreateSQLStatement(statement.Out()), S_OK);
        // The refusal must leave exactly one record with the first transaction; otherwise the
        // empty lists checked for the second would prove nothing.
        EXPECT_NE(statement->Execute(u"SELECT nothing FROM {:TrnName}.Nowhere"), S_OK);
        ComRetVal<VS_ErrorInfoVector> refused;
        ASSERT_EQ(first->GetLastErrors(refused.Out()), S_OK);
        EXPECT_EQ(refused.Get().count, 1u);
        c.end(first.Get());

        // The first is still held while the second runs under its name.
        const com::Ptr<IKvsTransaction> second = Begin(root_.Get(), u"Work");
        ASSERT_TRUE(second);
        ComRetVal<VS_ErrorInfoVector> listed;
        ASSERT_EQ(second->GetLastErrors(listed.Out()), S_OK);
        EXPECT_EQ(ErrorLines(session_.Get(), listed.Get()), Texts{});
        // The commit returns an error list of its own, so it is checked as well as GetLastErrors
        // for records left from the first transaction.
        ComRetVal<VS_ErrorInfoVector> committed;
        EXPECT_EQ(second->Commit(0, committed.Out()), S_OK);
        EXPECT_EQ(ErrorLines(session_.Get(), committed.Get()), Texts{});
    }
}

// One lock and one attempt to write under it: written is the class that the other transaction
// creates an object of, and write is the answer expected while the lock stands.
struct LockCase {
    const char* name;
    const char16_t* table;  // null: the database
    const char16_t* written;
    HRESULT write;
};

TEST_F(FaceTransactionTest, ALockKeepsOtherTransactionsFromWritingWhatItCoversUntilItsEnd) {
    const LockCase cases[] = {
        {"the database", nullptr, u"Project", ServerCode(standin::kErrorLockRefused)},
        {"a class", u"Person", u"Person", ServerCode(standin::kErrorLockRefused)},
        {"a descendant of the class", u"Person", u"Manager",
         ServerCode(standin::kErrorLockRefused)},
        {"another class", u"Person", u"Project", S_OK},
    };
    for (const LockCase& c : cases) {
        SCOPED_TRACE(c.name);
        // Three siblings take part: Holder asks for the lock, Until is the transaction whose end
        // frees it, and Writer tries to write against it.
        com::Ptr<IKvsTransaction> holder = Begin(root_.Get(), u"Holder");
        com::Ptr<IKvsTransaction> until = Begin(root_.Get(), u"Until");
        ASSERT_EQ(c.table == nullptr ? holder->LockDatabase(until.Get(), 5)
                                     : holder->LockTable(until.Get(), 5, c.table),
                  S_OK);
        com::Ptr<IKvsTransaction> writer = Begin(root_.Get(), u"Writer");
        com::Ptr<IKvsObject> made;
        // No values are given, not even a Person's required name. That is missed only at a commit,
        // and nothing here is committed, so the lock alone decides the answer.
        const VS_StringVector names{0, nullptr};
        const VS_FieldValueVector values{0, nullptr};
        EXPECT_EQ(writer->CreateObject(c.written, &names, &values, 0, made.Out()), c.write);
        // The lock lasts as long as the transaction it was given.
        ASSERT_EQ(until->Rollback(), S_OK);
        // Holder is still open at this point, so the write can succeed only because the lock ended
        // with Until.
        EXPECT_EQ(writer->CreateObject(c.written, &names, &values, 0, made.Out()), S_OK);
        // Until has already been rolled back; the other two must end as well, or what they hold
        // would reach into the next case.
        for (IKvsTransaction* t : {holder.Get(), writer.Get()}) {
            ASSERT_EQ(t->Rollback(), S_OK);
        }
    }

    // Without another transaction the lock lasts as long as its own; an
    // interface that is none of the face's is refused.
    com::Ptr<IKvsTransaction> holder = Begin(root_.Get(), u"Holder");
    ASSERT_EQ(holder->LockDatabase(nullptr, 0), S_OK);
    com::Ptr<IKvsTransaction> writer = Begin(root_.Get(), u"Writer");
    com::Ptr<IKvsObject> made;
    const VS_StringVector names{0, nullptr};
    const VS_FieldValueVector values{0, nullptr};
    EXPECT_EQ(writer->CreateObject(u"Project", &names, &values, 0, made.Out()),
              ServerCode(standin::kErrorLockRefused));
    ASSERT_EQ(holder->Rollback(), S_OK);
    EXPECT_EQ(writer->CreateObject(u"Project", &names, &values, 0, made.Out()), S_OK);
    // A missing table name is refused as a bad pointer, while a name that the schema lacks gets
    // the store's own code.
    EXPECT_EQ(writer->LockTable(nullptr, 0, nullptr), E_POINTER);
    EXPECT_EQ(writer->LockTable(nullptr, 0, u"Nothing"), ServerCode(standin::kErrorUnknownName));
}

}  // namespace
}  // namespace facetest
