// The store's named transactions: what each session sees while they are
// open, commits into the parent, rollbacks, the two phases and the restart,
// the errors a commit finds, locks, and the end of a session.
#include <gtest/gtest.h>

#include "ObjectStore.h"
#include "StandinErrors.h"
#include "StoreTesting.h"
#include "TransactionNotifications.h"

namespace {

using standin::Notification;
using standin::Reply;
using standin::store::ObjectStore;
using storetest::Long;
using storetest::Text;
using Rows = std::vector<std::string>;

constexpr DWORD kAnn = 1;
constexpr DWORD kBob = 2;

constexpr char16_t kBegin[] =
    u"BEGIN TRANSACTION :TrnName AS Version: :VersionFlag, ReadOnly: :ReadOnlyFlag, NoCommit: "
    u":NoCommitFlag, AllowNoCommit: :AllowNoCommitFlag, Persistent: :PersistentFlag, Private: "
    u":PrivateFlag, Protected: :ProtectedFlag, AdjustIfErrors: :AdjustIfErrors UNDER "
    u":UnderTrnName";
constexpr char16_t kCommit[] =
    u"COMMIT TRANSACTION :TrnName OPTIONS PHASE: :Phase, WITHRESTART: :WithRestart, "
    u"PROGRESSION: :Progression";
constexpr char16_t kNames[] = u"SELECT name FROM {:TrnName}.Person ORDER BY name";
constexpr char16_t kRename[] =
    u"UPDATE {:TrnName}.Person SET [name] (:Set_name) = :Val_name WHERE id = :ObjID";

class StoreTransactionTest : public ::testing::Test {
  protected:
    Reply Send(DWORD session, const std::u16string& text,
               std::vector<standin::BoundParam> params = {}) {
        return storetest::Send(*store_, session, text, std::move(params));
    }
    // Sends a text that must succeed.
    Reply Ok(DWORD session, const std::u16string& text,
             std::vector<standin::BoundParam> params = {}) {
        Reply reply = Send(session, text, std::move(params));
        EXPECT_FALSE(reply.error.IsFailure())
            << KCString(text).AsUTF8() << ": " << reply.error.text.AsUTF8();
        return reply;
    }
    void Begin(DWORD session, const char16_t* name, const char16_t* under, bool version = false) {
        Ok(session, kBegin,
           {Text(u"TrnName", name), storetest::Flag(u"VersionFlag", version),
            storetest::Flag(u"ReadOnlyFlag", false), storetest::Flag(u"NoCommitFlag", false),
            storetest::Flag(u"AllowNoCommitFlag", false), storetest::Flag(u"PersistentFlag", false),
            storetest::Flag(u"PrivateFlag", false), storetest::Flag(u"ProtectedFlag", false),
            storetest::Flag(u"AdjustIfErrors", false), Text(u"UnderTrnName", under)});
    }
    Reply Commit(DWORD session, const char16_t* name, LONG phase = 0, bool restart = false,
                 bool progression = false) {
        return Send(session, kCommit,
                    {Text(u"TrnName", name), Long(u"Phase", phase),
                     storetest::Flag(u"WithRestart", restart),
                     storetest::Flag(u"Progression", progression)});
    }
    Rows Names(DWORD session, const char16_t* transaction) {
        return storetest::Query(*store_, session, kNames, {Text(u"TrnName", transaction)});
    }
    void Rename(DWORD session, const char16_t* transaction, LONG id, const char16_t* name) {
        Ok(session, kRename,
           {Text(u"TrnName", transaction), storetest::Flag(u"Set_name", true),
            Text(u"Val_name", name), Long(u"ObjID", id)});
    }
    // The open transactions, Root first.
    Rows Open(DWORD session) {
        return storetest::Query(*store_, session,
                                u"CALL ListTransactions( DatabaseName: '', VersionOnly: false )");
    }
    static std::vector<LONG> Ids(const std::vector<Notification>& notifications) {
        std::vector<LONG> ids;
        for (const Notification& notification : notifications) {
            ids.push_back(notification.id);
        }
        return ids;
    }

    std::shared_ptr<ObjectStore> store_ = storetest::StoreOf(storetest::kSmallSchema);
};

// Two sessions with transactions open at once see their own changes only,
// until a commit brings them into Root; a rollback leaves nothing.
TEST_F(StoreTransactionTest, OpenTransactionsAreSeenByNobodyElseUntilTheyCommit) {
    Begin(kAnn, u"A", u"Root");
    Begin(kBob, u"B", u"Root");
    Rename(kAnn, u"A", 1, u"Alma");
    Rename(kBob, u"B", 3, u"Cyd");
    const Rows root = {"Ada", "Bob", "Cy", "Dee", "Eve"};
    // Each read turns the database to another transaction, and back.
    for (int round = 0; round < 2; ++round) {
        EXPECT_EQ(Names(kAnn, u"A"), (Rows{"Alma", "Bob", "Cy", "Dee", "Eve"}));
        EXPECT_EQ(Names(kBob, u"B"), (Rows{"Ada", "Bob", "Cyd", "Dee", "Eve"}));
        EXPECT_EQ(Names(kBob, u"Root"), root);
    }
    ASSERT_FALSE(Commit(kAnn, u"A").error.IsSet());
    EXPECT_EQ(Names(kBob, u"Root"), (Rows{"Alma", "Bob", "Cy", "Dee", "Eve"}));
    // An open transaction now reads the committed change under its own.
    EXPECT_EQ(Names(kBob, u"B"), (Rows{"Alma", "Bob", "Cyd", "Dee", "Eve"}));
    Ok(kBob, u"ROLLBACK TRANSACTION :TrnName", {Text(u"TrnName", u"B")});
    EXPECT_EQ(Names(kAnn, u"Root"), (Rows{"Alma", "Bob", "Cy", "Dee", "Eve"}));
    EXPECT_EQ(Open(kAnn).size(), 1u);
    EXPECT_EQ(Send(kBob, kNames, {Text(u"TrnName", u"B")}).error.code,
              standin::kErrorUnknownTransaction);
}

// A subtransaction's commit goes into its parent, which is seen by no one
// else until it commits in its turn; siblings under one parent see each
// other's changes only through that parent.
TEST_F(StoreTransactionTest, SubtransactionsCommitIntoTheirParent) {
    Begin(kAnn, u"P", u"Root");
    Begin(kAnn, u"S1", u"P");
    Begin(kAnn, u"S2", u"P");
    Rename(kAnn, u"S1", 1, u"Alma");
    Rename(kAnn, u"S2", 5, u"Evi");
    EXPECT_EQ(Names(kAnn, u"S2"), (Rows{"Ada", "Bob", "Cy", "Dee", "Evi"}));
    EXPECT_EQ(Names(kAnn, u"P"), (Rows{"Ada", "Bob", "Cy", "Dee", "Eve"}));
    ASSERT_FALSE(Commit(kAnn, u"S1").error.IsSet());
    EXPECT_EQ(Names(kAnn, u"P"), (Rows{"Alma", "Bob", "Cy", "Dee", "Eve"}));
    EXPECT_EQ(Names(kAnn, u"S2"), (Rows{"Alma", "Bob", "Cy", "Dee", "Evi"}));
    EXPECT_EQ(Names(kBob, u"Root"), (Rows{"Ada", "Bob", "Cy", "Dee", "Eve"}));

    ASSERT_FALSE(Commit(kAnn, u"S2").error.IsSet());
    ASSERT_FALSE(Commit(kAnn, u"P").error.IsSet());
    EXPECT_EQ(Names(kBob, u"Root"), (Rows{"Alma", "Bob", "Cy", "Dee", "Evi"}));

    // A parent with an open subtransaction is not committed: the refusal
    // ends it, and the subtransaction with it.
    Begin(kAnn, u"Q", u"Root");
    Begin(kAnn, u"T", u"Q");
    Rename(kAnn, u"T", 2, u"Bo");
    const Reply early = Commit(kAnn, u"Q");
    EXPECT_EQ(early.error.code, standin::kErrorTransactionState);
    EXPECT_NE(early.error.text.AsUTF8().find("subtransactions: T"), std::string::npos);
    for (const char16_t* gone : {u"Q", u"T"}) {
        EXPECT_EQ(Send(kAnn, kNames, {Text(u"TrnName", gone)}).error.code,
                  standin::kErrorUnknownTransaction)
            << KCString(gone).AsUTF8();
    }
    EXPECT_EQ(Names(kBob, u"Root"), (Rows{"Alma", "Bob", "Cy", "Dee", "Evi"}));
}

TEST_F(StoreTransactionTest, RollingBackAParentDropsItsSubtransactions) {
    Begin(kAnn, u"P", u"Root");
    Begin(kAnn, u"S", u"P");
    Rename(kAnn, u"P", 2, u"Bo");
    Rename(kAnn, u"S", 4, u"Di");
    Ok(kAnn, u"ROLLBACK TRANSACTION :TrnName", {Text(u"TrnName", u"P")});
    EXPECT_EQ(Open(kAnn).size(), 1u);
    EXPECT_EQ(Names(kAnn, u"Root"), (Rows{"Ada", "Bob", "Cy", "Dee", "Eve"}));
}

// A session's transactions end with it; what they changed is gone.
TEST_F(StoreTransactionTest, ASessionThatEndsRollsItsTransactionsBack) {
    Begin(kAnn, u"A", u"Root");
    Ok(kBob, u"OPEN TRANSACTION 'A'");
    Begin(kBob, u"B", u"A");
    Rename(kAnn, u"A", 1, u"Alma");
    Rename(kBob, u"B", 2, u"Bo");
    Begin(kBob, u"C", u"Root");
    Rename(kBob, u"C", 3, u"Cyd");
    store_->SessionEnded(kAnn);
    // Ann's transaction went, and Bob's under it with it; Bob's own stays.
    EXPECT_EQ(Open(kBob), (Rows{"Root|||0|0|0|0|0|0|0|0", "C|Root||0|0|0|0|0|0|0|0"}));
    EXPECT_EQ(Names(kBob, u"Root"), (Rows{"Ada", "Bob", "Cy", "Dee", "Eve"}));
    EXPECT_EQ(Names(kBob, u"C"), (Rows{"Ada", "Bob", "Cyd", "Dee", "Eve"}));
}

TEST_F(StoreTransactionTest, CommitsInTwoPhasesAndWithARestart) {
    Begin(kAnn, u"T", u"Root");
    Rename(kAnn, u"T", 1, u"Alma");
    ASSERT_FALSE(Commit(kAnn, u"T", 1).error.IsSet());
    EXPECT_EQ(Open(kAnn).size(), 2u);
    EXPECT_EQ(Names(kBob, u"Root")[0], "Ada");
    ASSERT_FALSE(Commit(kAnn, u"T", 2).error.IsSet());
    EXPECT_EQ(Open(kAnn).size(), 1u);
    EXPECT_EQ(Names(kBob, u"Root")[0], "Alma");

    // A restarted transaction stays open, its changes committed.
    Begin(kAnn, u"R", u"Root");
    Rename(kAnn, u"R", 1, u"Ada");
    ASSERT_FALSE(Commit(kAnn, u"R", 0, true).error.IsSet());
    EXPECT_EQ(storetest::Query(*store_, kAnn,
                               u"CALL ListTransactions( DatabaseName: '', VersionOnly: false, "
                               u"TrnName: :TrnName )",
                               {Text(u"TrnName", u"R")})
                  .size(),
              1u);
    EXPECT_EQ(Names(kBob, u"Root")[0], "Ada");
    Rename(kAnn, u"R", 2, u"Bo");
    EXPECT_EQ(Names(kBob, u"Root")[1], "Bob");
}

// The flags a transaction was begun with are listed as they were given.
TEST_F(StoreTransactionTest, FlagsAreRecordedAndListed) {
    Begin(kAnn, u"V", u"Root", true);
    EXPECT_EQ(storetest::Query(*store_, kAnn,
                               u"CALL ListTransactions( DatabaseName: '', VersionOnly: true )"),
              Rows{"V|Root||1|0|0|0|0|0|0|0"});
    Ok(kAnn, u"CALL SetTrnDescription( TrnName: :TrnName, Description: :TrnDescr )",
       {Text(u"TrnName", u"V"), Text(u"TrnDescr", u"a plan")});
    EXPECT_EQ(storetest::Query(*store_, kAnn,
                               u"CALL ListTransactions( DatabaseName: '', VersionOnly: false, "
                               u"TrnName: 'V' )"),
              Rows{"V|Root|a plan|1|0|0|0|0|0|0|0"});
}

// A commit checks the transaction's objects: empty required fields are the
// transaction's errors, pushed to a session that asked for them.  The
// refused commit ends the transaction, as its clients take it to, and its
// errors stay for the session to list until the name begins again; a
// refused first phase stays open, to be put right, and its next commit
// deletes the errors before it checks again.
TEST_F(StoreTransactionTest, ACommitWithErrorsIsRefusedAndTheErrorsAreKept) {
    Ok(kAnn, u"PRAGMA PushTrnErrors TRUE");
    Begin(kAnn, u"T", u"Root");
    Ok(kAnn, u"INSERT INTO {'T'}.Membership (project) VALUES (10)");
    const Reply refused = Commit(kAnn, u"T", 0, false, true);
    EXPECT_EQ(refused.error.code, standin::kErrorConstraint);
    ASSERT_EQ(refused.error.nested.size(), 1u);
    EXPECT_NE(refused.error.nested[0].text.AsUTF8().find("person of Membership"),
              std::string::npos);
    ASSERT_EQ(Ids(refused.notifications), std::vector<LONG>{standin::store::kNotifyErrorAdded});
    const Notification& added = refused.notifications[0];
    EXPECT_EQ(added.values[0].AsString(nullptr), u"T");
    EXPECT_EQ(added.values[1].AsString(nullptr), u"1");

    const Reply listed = Ok(kAnn, u"CALL GetTrnErrors( TrnName: 'T' )");
    EXPECT_EQ(listed.error.severity, 1);
    ASSERT_EQ(listed.error.nested.size(), 1u);
    EXPECT_EQ(listed.error.nested[0].code, standin::kErrorConstraint);
    EXPECT_EQ(storetest::Query(*store_, kAnn,
                               u"SELECT number, code FROM (CALL ListTrnErrors( TrnName: 'T' ))"),
              Rows{"1|" + std::to_string(standin::kErrorConstraint)});
    // Another session has no errors of a T of its own.
    EXPECT_EQ(Send(kBob, u"CALL GetTrnErrors( TrnName: 'T' )").error.code,
              standin::kErrorUnknownTransaction);

    // T is gone with what it wrote; its name begins anew, without errors.
    EXPECT_EQ(Send(kAnn, u"UPDATE {'T'}.Membership SET person = 5 WHERE person IS NULL").error.code,
              standin::kErrorUnknownTransaction);
    Begin(kAnn, u"T", u"Root");
    EXPECT_FALSE(Ok(kAnn, u"CALL GetTrnErrors( TrnName: 'T' )").error.IsSet());
    EXPECT_EQ(
        storetest::Query(*store_, kBob, u"SELECT COUNT(*) FROM Membership WHERE person IS NULL"),
        Rows{"0"});

    // A refused first phase stays open, to be put right.
    Ok(kAnn, u"INSERT INTO {'T'}.Membership (project) VALUES (10)");
    const Reply first = Commit(kAnn, u"T", 1, false, true);
    EXPECT_EQ(first.error.code, standin::kErrorConstraint);
    Ok(kAnn, u"UPDATE {'T'}.Membership SET person = 5 WHERE person IS NULL");
    const Reply done = Commit(kAnn, u"T", 0, false, true);
    ASSERT_FALSE(done.error.IsSet()) << done.error.text.AsUTF8();
    EXPECT_EQ(Ids(done.notifications), (std::vector<LONG>{standin::store::kNotifyErrorDeleted,
                                                          standin::store::kNotifyProgression,
                                                          standin::store::kNotifyProgression}));
    EXPECT_EQ(done.notifications.back().values[1].AsString(nullptr), u"100");
    EXPECT_EQ(storetest::Query(*store_, kBob,
                               u"SELECT name FROM Project.members WHERE SQLIndexChain1.id = 10 "
                               u"ORDER BY name"),
              (Rows{"Cy", "Eve", "Eve"}));
}

// A text that begins a transaction and fails on the way leaves it not open.
TEST_F(StoreTransactionTest, AFailedTextRollsBackTheTransactionItBegan) {
    const Reply failed = Send(kAnn,
                              u"BEGIN TRAN UNDER 'Root'; UPDATE Task SET title = 'x' WHERE id = "
                              u"20; UPDATE Task SET owner = 99 WHERE id = 21; COMMIT;");
    EXPECT_EQ(failed.error.code, standin::kErrorNoSuchObject);
    EXPECT_EQ(Open(kAnn).size(), 1u);
    EXPECT_EQ(storetest::Query(*store_, kAnn, u"SELECT title FROM Task WHERE id = 20"),
              Rows{"write"});
    // The same text without the mistake commits its anonymous transaction.
    Ok(kAnn, u"BEGIN TRAN UNDER 'Root'; UPDATE Task SET title = 'x' WHERE id = 20; COMMIT;");
    EXPECT_EQ(storetest::Query(*store_, kBob, u"SELECT title FROM Task WHERE id = 20"), Rows{"x"});
}

// Unqualified statements work in the session's current transaction: the
// last one it began that is still open, else its scenario.
TEST_F(StoreTransactionTest, StatementsWithoutATransactionWorkInTheCurrentOne) {
    Begin(kAnn, u"T", u"Root");
    Ok(kAnn, u"UPDATE Person SET name = 'Alma' WHERE id = 1");
    EXPECT_EQ(Names(kAnn, u"Root")[0], "Ada");
    EXPECT_EQ(Names(kAnn, u"T")[0], "Alma");
    // An SQL statement's text names its transaction first; another
    // session's, once it opened it.
    Ok(kBob, u"OPEN TRANSACTION 'T'");
    EXPECT_EQ(storetest::Query(*store_, kBob,
                               u"PRAGMA InitialTransaction \"T\";\nSELECT name FROM Person "
                               u"WHERE id = 1"),
              Rows{"Alma"});
    ASSERT_FALSE(Commit(kAnn, u"T").error.IsSet());
    Ok(kAnn, u"UPDATE Person SET name = 'Ada' WHERE id = 1");
    EXPECT_EQ(Names(kBob, u"Root")[0], "Ada");
}

TEST_F(StoreTransactionTest, ALockKeepsOtherTransactionsFromTheClass) {
    Begin(kAnn, u"A", u"Root");
    Begin(kBob, u"B", u"Root");
    Ok(kAnn,
       u"CALL InstallLock( TrnName: \"A\", ToTrnName: \"A\", Timeout: 0, ClassName: \"Person\" )");
    const Reply locked = Send(kBob,
                              u"CALL InstallLock( TrnName: \"B\", ToTrnName: \"B\", Timeout: "
                              u"100 )");
    EXPECT_EQ(locked.error.code, standin::kErrorLockRefused);
    EXPECT_EQ(Send(kBob, kRename,
                   {Text(u"TrnName", u"B"), storetest::Flag(u"Set_name", true),
                    Text(u"Val_name", u"x"), Long(u"ObjID", 4)})
                  .error.code,
              standin::kErrorLockRefused);
    // A class outside the lock is free; the holder writes.
    Ok(kBob, u"UPDATE {'B'}.Task SET title = 'y' WHERE id = 20");
    Rename(kAnn, u"A", 4, u"Di");
    ASSERT_FALSE(Commit(kAnn, u"A").error.IsSet());
    Rename(kBob, u"B", 4, u"Dee");
}

TEST_F(StoreTransactionTest, TransactionStatementsRefuseWhatCannotBe) {
    struct Case {
        const char* what;
        std::u16string text;
        LONG code;
    };
    Begin(kAnn, u"T", u"Root");
    const Case cases[] = {
        {"a name taken", u"BEGIN TRANSACTION 'T' UNDER 'Root'", standin::kErrorTransactionState},
        {"under a transaction that is not open", u"BEGIN TRANSACTION 'U' UNDER 'Nope'",
         standin::kErrorUnknownTransaction},
        {"an option the store does not know", u"BEGIN TRANSACTION 'U' AS Fast: TRUE UNDER 'Root'",
         standin::kErrorBadParameter},
        {"Root committed", u"COMMIT TRANSACTION 'Root'", standin::kErrorTransactionState},
        {"Root rolled back", u"ROLLBACK TRANSACTION 'Root'", standin::kErrorTransactionState},
        {"a phase out of range", u"COMMIT TRANSACTION 'T' OPTIONS PHASE: 5",
         standin::kErrorBadParameter},
        {"a transaction that is not open", u"CLOSE TRANSACTION 'Nope'",
         standin::kErrorUnknownTransaction},
        {"a pragma the store does not know", u"PRAGMA Turbo TRUE", standin::kErrorNotSupported},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Send(kAnn, c.text).error.code, c.code) << c.what;
    }
    EXPECT_EQ(Open(kAnn).size(), 2u);
}

// Closing a transaction the session began drops it; closing Root, which a
// session opens, leaves it.
TEST_F(StoreTransactionTest, ClosingDropsWhatTheSessionBegan) {
    Ok(kAnn, u"OPEN TRANSACTION :TrnName", {Text(u"TrnName", u"Root")});
    Begin(kAnn, u"T", u"Root");
    Rename(kAnn, u"T", 1, u"Alma");
    Ok(kAnn, u"CLOSE TRANSACTION :TrnName", {Text(u"TrnName", u"T")});
    Ok(kAnn, u"CLOSE TRANSACTION :TrnName", {Text(u"TrnName", u"Root")});
    EXPECT_EQ(Open(kBob).size(), 1u);
    EXPECT_EQ(Names(kBob, u"Root")[0], "Ada");
}

}  // namespace
