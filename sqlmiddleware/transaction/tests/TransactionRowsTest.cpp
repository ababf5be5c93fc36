// Transactions end to end against the stand-in's scripted engine: what each
// row sends (the request record's statements and their parameters) and what
// it answers.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <tuple>
#include <vector>

#include "NXApi.h"
#include "SQLCLIProtocol.h"
#include "testing/TestDoubles.h"
#include "testing/TransactionFixture.h"
#include "transaction/NXTRNHDLImpl.h"

namespace {

using sqlmwtest::Api;
using sqlmwtest::AsyncOutcome;
using sqlmwtest::ErrorAdded;
using sqlmwtest::ErrorDeleted;
using sqlmwtest::ListedFlags;
using sqlmwtest::ProgressRecorder;
using sqlmwtest::Text;
using sqlmwtest::TransactionTest;
using Strings = std::vector<std::string>;

// Start flag for a transaction that another party began. The flag table in the first test stops at
// 0x3FFFFFFF, every bit below this one, because with this bit set no begin statement is sent to
// compare.
constexpr LONG kNotBegunHere = 0x40000000;

// Dereferences the lookup unchecked, so the handle must still be alive. For a released handle, or
// a child that went with its parent, FromHandle gives null; tests that expect this call FromHandle
// themselves.
NXTRNHDLImpl& Trn(NXTRNHDL_HDLS* transaction) {
    return *NXTRNHDLImpl::FromHandle(transaction);
}

// Refusal(4400) carries code 4400, severity 0, the text "refused 4400" and no nested errors.
// Severity 1 would not do here: the tests of a start show that a warning lets the statement
// succeed.
standin::Reply Refusal(LONG code, int severity = 0) {
    standin::Reply reply;
    reply.error = {code, severity, KCString(u"refused ") + KCString::FromInt(code), {}};
    return reply;
}

// Leaves the reply's error at its default, so the statement itself succeeds and only the
// notifications that come with it can change the outcome.
standin::Reply Notifying(std::vector<standin::Notification> notifications) {
    standin::Reply reply;
    reply.notifications = std::move(notifications);
    return reply;
}

// The counter of a made-up name "<host>:<process id>:<counter>"; 0 when the
// name has another form.
long GeneratedNumber(const std::string& name) {
    // Works from the end, so a host that itself holds colons does no harm. For "host:12:7" the
    // last colon is at 7 and the middle one at 4; "12" and "7" are both digits, and the answer is
    // 7.
    const std::size_t last = name.rfind(':');
    // With a lone colon at position 0, last - 1 wraps round to npos and the search finds that same
    // colon again. The middle is then 0, which the check for an empty host turns away.
    const std::size_t middle = last == std::string::npos ? last : name.rfind(':', last - 1);
    auto digits = [](const std::string& text) {
        return !text.empty() && text.find_first_not_of("0123456789") == std::string::npos;
    };
    if (middle == std::string::npos || middle == 0 ||
        !digits(name.substr(middle + 1, last - middle - 1)) || !digits(name.substr(last + 1))) {
        return 0;
    }
    return std::stol(name.substr(last + 1));
}

using TransactionRowsTest = TransactionTest;

// The begin statement carries the flags that the server keeps as Booleans
// and names the transaction it is under.
TEST_F(TransactionRowsTest, StartSendsTheBeginWithItsFlagsUnderItsParent) {
    struct Case {
        const char* name;
        LONG flags;
        const char* params;
    };
    // Each of the eight flags sent is on in exactly one of the two mixed rows and off in the
    // other, so a parameter stuck at 0 or at 1 fails in one of them. The bits 0x8000 and 0x20000
    // each get a row alone, which must look just like the row without flags.
    const std::vector<Case> cases = {
        {"no flag", 0,
         "VersionFlag=0 ReadOnlyFlag=0 NoCommitFlag=0 AllowNoCommitFlag=0 PersistentFlag=0 "
         "PrivateFlag=0 ProtectedFlag=0 AdjustIfErrors=0"},
        {"version, no commit, persistent", 0x100 | 0x400 | 0x10000,
         "VersionFlag=1 ReadOnlyFlag=0 NoCommitFlag=1 AllowNoCommitFlag=0 PersistentFlag=1 "
         "PrivateFlag=0 ProtectedFlag=0 AdjustIfErrors=0"},
        {"read-only, allow no commit, private, protected, adjust",
         0x200 | 0x800 | 0x1000 | 0x2000 | 0x4000,
         "VersionFlag=0 ReadOnlyFlag=1 NoCommitFlag=0 AllowNoCommitFlag=1 PersistentFlag=0 "
         "PrivateFlag=1 ProtectedFlag=1 AdjustIfErrors=1"},
        {"logging alone is not sent", 0x8000,
         "VersionFlag=0 ReadOnlyFlag=0 NoCommitFlag=0 AllowNoCommitFlag=0 PersistentFlag=0 "
         "PrivateFlag=0 ProtectedFlag=0 AdjustIfErrors=0"},
        {"locked alone is not sent", 0x20000,
         "VersionFlag=0 ReadOnlyFlag=0 NoCommitFlag=0 AllowNoCommitFlag=0 PersistentFlag=0 "
         "PrivateFlag=0 ProtectedFlag=0 AdjustIfErrors=0"},
        {"every bit but the one that sends nothing", 0x3FFFFFFF,
         "VersionFlag=1 ReadOnlyFlag=1 NoCommitFlag=1 AllowNoCommitFlag=1 PersistentFlag=1 "
         "PrivateFlag=1 ProtectedFlag=1 AdjustIfErrors=1"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Clearing here leaves just this case's begin in the log, so comparing the whole list also
        // proves that it was sent once.
        Standin().Log().Clear();
        NXTRNHDL_HDLS* transaction = Start(Root(), "T1", c.flags);
        ASSERT_NE(transaction, nullptr);
        // The name comes first and the parent last, with the flags in a fixed order between them.
        // "Plan" is the name of the root transaction.
        EXPECT_EQ(Executions(sqlmwtest::kBeginText),
                  Strings{std::string("TrnName=T1 ") + c.params + " UnderTrnName=Plan"});
        EXPECT_EQ(NXReleaseTransaction(transaction), 0);
    }

    // A transaction is started under its parent, whatever the depth.
    NXTRNHDL_HDLS* outer = Start(Root(), "Outer");
    Standin().Log().Clear();
    NXTRNHDL_HDLS* inner = Start(outer, "Inner");
    ASSERT_NE(inner, nullptr);
    // 13 is the length of "TrnName=Inner": 8 characters for "TrnName=" and 5 for the name.
    EXPECT_EQ(Executions(sqlmwtest::kBeginText).at(0).substr(0, 13), "TrnName=Inner");
    EXPECT_NE(Executions(sqlmwtest::kBeginText).at(0).find("UnderTrnName=Outer"),
              std::string::npos);
    EXPECT_EQ(NXGetTransactionSession(inner), session_);
    EXPECT_EQ(Text(NXGetTransactionName(inner)), "Inner");
}

// Names reach the server as bound values, whatever they hold; an empty name
// is replaced by one made of the host, the process and a counter.
TEST_F(TransactionRowsTest, NamesTravelAsParametersAndAnEmptyOneIsMadeUp) {
    // Holds both kinds of quote, brackets and a semicolon. Pasted into a statement it would change
    // the statement's text; as a bound value it must come back character for character, both from
    // the handle and in the commit's parameters.
    const char* awkward = "Q\"uo]te' [x]; DROP";
    NXTRNHDL_HDLS* quoted = Start(Root(), awkward);
    ASSERT_NE(quoted, nullptr);
    EXPECT_EQ(Text(NXGetTransactionName(quoted)), awkward);
    EXPECT_EQ(NXCommit(quoted, NXCF_COMMIT, 0, nullptr, 0), 0);
    const Strings commits = Executions(sqlmwtest::kCommitText);
    ASSERT_EQ(commits.size(), 1u);
    EXPECT_EQ(commits[0],
              std::string("TrnName=") + awkward + " Phase=0 WithRestart=0 Progression=0");

    NXTRNHDL_HDLS* first = Start(Root(), "");
    NXTRNHDL_HDLS* second = Start(Root(), "");
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, nullptr);
    const std::string firstName = Text(NXGetTransactionName(first));
    const std::string secondName = Text(NXGetTransactionName(second));
    const long firstNumber = GeneratedNumber(firstName);
    // GeneratedNumber answers 0 for a name of the wrong form, so this checks the form as well. It
    // has to be an ASSERT, since the comparison with the second name means nothing without a real
    // counter.
    ASSERT_GT(firstNumber, 0) << firstName;
    // The two starts follow each other directly, so the counter moves by exactly one. A start with
    // an empty name put between them would break this.
    EXPECT_EQ(GeneratedNumber(secondName), firstNumber + 1) << secondName;
    EXPECT_EQ(firstName.substr(0, firstName.rfind(':')),
              secondName.substr(0, secondName.rfind(':')));
    const Strings begins = Executions(sqlmwtest::kBeginText);
    ASSERT_EQ(begins.size(), 3u);
    // Index 1 because the quoted transaction's begin is at 0. The 8 is the length of "TrnName=",
    // so the comparison covers the prefix and the whole made-up name, which the server must get
    // just as the handle reports it.
    EXPECT_EQ(begins[1].substr(0, 8 + firstName.size()), "TrnName=" + firstName);
}

// A transaction that another party began is registered without a word to
// the server, and nothing that would end or change it is ever sent.
TEST_F(TransactionRowsTest, ATransactionNotBegunHereSendsNothing) {
    NXTRNHDL_HDLS* transaction = Start(Root(), "Theirs", kNotBegunHere | 0x100);
    ASSERT_NE(transaction, nullptr);
    // Also registered as not begun here, though it only serves as the target of the locks: an
    // ordinary start would send a begin, and the check at the end wants an empty log for the whole
    // test.
    NXTRNHDL_HDLS* unlock = Start(Root(), "Unlock", kNotBegunHere);
    EXPECT_EQ(Text(NXGetTransactionName(transaction)), "Theirs");
    EXPECT_EQ(NXCommit(transaction, NXCF_COMMIT, 0, nullptr, 0), 0);
    // Accepted with 0 like any asynchronous commit, but the callback is never called, not even
    // with a last report of completion; the check of the recorded calls at the end holds this
    // fast.
    EXPECT_EQ(NXCommit(transaction, NXCF_COMMIT, 1, &ProgressRecorder::Callback, 0), 0);
    // Nothing ever runs on it, so a caller waiting for a commit to end is
    // not kept waiting.
    EXPECT_EQ(NXAsyncCommitIsFinished(transaction), 1);
    NXRollback(transaction);
    // The answer -2 says that the handle is good but the request cannot be made on this
    // transaction. A handle that names no transaction gets -3 instead.
    EXPECT_EQ(NXSetDescription(transaction, Api("described")), -2);
    EXPECT_EQ(NXLockDatabase(transaction, unlock, 10), -2);
    EXPECT_EQ(NXLockTable(transaction, unlock, 10, Api("Part")), -2);
    // The version flag given at the start does not come back: the word is 0, and no list statement
    // is sent to find out more.
    EXPECT_EQ(NXGetFlags(transaction), 0);
    EXPECT_EQ(NXReleaseTransaction(transaction), 0);
    EXPECT_EQ(NXReleaseTransaction(unlock), 0);
    EXPECT_EQ(ExecutedTexts(), Strings{});
    EXPECT_TRUE(ProgressRecorder::Calls().empty());
}

// A refused start makes no handle and leaves its code for the start error,
// which is the same whatever handle asks; a warning is no refusal.
TEST_F(TransactionRowsTest, ARefusedStartLeavesItsCodeForTheProcess) {
    struct Case {
        const char* name;
        standin::Error error;
        bool started;
        int startError;
    };
    // With nested errors, the first one whose code is not 0 is kept: the blank entry is passed
    // over, 4200 wins over 4201, and the outer 4102 is dropped. Without nested errors the outer
    // code itself is kept. Severity 1 is a warning, so the start succeeds and leaves 0.
    const std::vector<Case> cases = {
        {"an error", {4100, 0, KCString(u"no such parent"), {}}, false, 4100},
        {"a graver error", {4101, 2, KCString(u"out of room"), {}}, false, 4101},
        {"an error carrying the transaction's errors",
         {4102,
          0,
          KCString(u"begin failed"),
          {{0, 0, KCString(), {}}, {4200, 0, KCString(u"first cause"), {}}, {4201, 0, {}, {}}}},
         false,
         4200},
        {"a warning", {1201, 1, KCString(u"noted"), {}}, true, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        standin::Reply refusal;
        refusal.error = c.error;
        Answer(sqlmwtest::kBeginText, "T", refusal);
        NXTRNHDL_HDLS* transaction = Start(Root(), "T");
        EXPECT_EQ(transaction != nullptr, c.started);
        for (NXTRNHDL_HDLS* asking :
             {Root(), static_cast<NXTRNHDL_HDLS*>(nullptr), sqlmwtest::Unknown<NXTRNHDL_HDLS>()}) {
            // The warning case comes after the refused ones, so its 0 also shows that a start
            // which succeeds clears the code left by the one before, here 4200. Changing the order
            // of the cases would lose that.
            EXPECT_EQ(NXGetStartTransactionError(asking), c.startError);
        }
        if (transaction != nullptr) {
            NXReleaseTransaction(transaction);
        }
    }
}

// Every outcome of a commit, run once on the caller's thread and once on the
// worker: what is sent, what it answers (the same either way), and whether
// the transaction is still open and keeps what was made in it.
TEST_F(TransactionRowsTest, CommitOutcomesAreTheSameOnEitherThread) {
    struct Case {
        const char* name;
        NXCommitFlags flags;
        standin::Reply reply;
        // Whether the server's list still names the transaction once the commit has run. In these
        // cases it decides whether a commit with restart leaves the transaction open.
        bool listedAfter;
        int result;
        bool openAfter;
        // The middle of the expected parameters only; the name before it and Progression after it
        // are added at the check, since Progression differs between the two runs.
        const char* options;
    };
    // How to read the table: a refusal answers with its own code, whatever its severity. An
    // accepted commit answers -2 when an error is left in the transaction, even beside a warning,
    // and 1037 when only a warning is. A restart that is still listed answers 1038. A refused
    // plain commit closes the transaction all the same, while a refused first phase, or a refused
    // restart that is still listed, leaves it open.
    const std::vector<Case> cases = {
        {"plain", NXCF_COMMIT, {}, false, 0, false, "Phase=0 WithRestart=0"},
        {"first phase", NXCF_FIRST_PHASE, {}, false, 0, true, "Phase=1 WithRestart=0"},
        {"second phase", NXCF_SECOND_PHASE, {}, false, 0, false, "Phase=2 WithRestart=0"},
        {"restart, still listed",
         NXCF_COMMIT_RESTART,
         {},
         true,
         1038,
         true,
         "Phase=0 WithRestart=1"},
        {"restart, gone", NXCF_COMMIT_RESTART, {}, false, 0, false, "Phase=0 WithRestart=1"},
        {"restart refused, still listed", NXCF_COMMIT_RESTART, Refusal(4402), true, 4402, true,
         "Phase=0 WithRestart=1"},
        {"refused", NXCF_COMMIT, Refusal(4400), false, 4400, false, "Phase=0 WithRestart=0"},
        {"first phase refused", NXCF_FIRST_PHASE, Refusal(4401, 2), false, 4401, true,
         "Phase=1 WithRestart=0"},
        {"an error left in it", NXCF_COMMIT,
         Notifying({ErrorAdded(u"T", 1, 5001, u"bad", 0), ErrorAdded(u"T", 2, 5002, u"odd", 1)}),
         false, -2, false, "Phase=0 WithRestart=0"},
        {"a warning left in it", NXCF_COMMIT, Notifying({ErrorAdded(u"T", 1, 5002, u"odd", 1)}),
         false, 1037, false, "Phase=0 WithRestart=0"},
        {"an error taken back", NXCF_COMMIT,
         Notifying({ErrorAdded(u"T", 1, 5001, u"bad", 2), ErrorDeleted(u"T", 1)}), false, 0, false,
         "Phase=0 WithRestart=0"},
    };
    for (bool asynchronous : {false, true}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.name) + (asynchronous ? ", asynchronous" : ""));
            NXTRNHDL_HDLS* transaction = Start(Root(), "T");
            ASSERT_NE(transaction, nullptr);
            // Never released by the test. It is there to show whether the commit took along what
            // was made in the transaction.
            NXTRNHDL_HDLS* child = Start(transaction, "Child");
            ASSERT_NE(child, nullptr);
            Answer(sqlmwtest::kCommitText, "T", c.reply);
            if (c.listedAfter) {
                List("T");
            } else {
                // Needed because the case before may have listed "T", and the list outlives a
                // case.
                Unlist("T");
            }
            Standin().Log().Clear();

            int result = 0;
            if (asynchronous) {
                // The 0 only says that the commit was taken on. Its outcome is read afterwards
                // through AsyncOutcome, which must come before the checks on the log and on the
                // open state, since the worker may still be running until then.
                ASSERT_EQ(NXCommit(transaction, c.flags, 1, &ProgressRecorder::Callback, 0), 0);
                result = AsyncOutcome(transaction);
            } else {
                result = NXCommit(transaction, c.flags, 0, nullptr, 0);
            }
            EXPECT_EQ(result, c.result);
            EXPECT_EQ(Executions(sqlmwtest::kCommitText),
                      Strings{std::string("TrnName=T ") + c.options +
                              (asynchronous ? " Progression=1" : " Progression=0")});
            EXPECT_EQ(Trn(transaction).IsOpen(), c.openAfter);
            // What was made in a closed transaction goes with it.
            EXPECT_EQ(NXTRNHDLImpl::FromHandle(child) != nullptr, c.openAfter);
            // Asks the open state a second time, as a caller would see it: -3 comes back only from
            // a closed transaction. On an open one this really sends another commit, so it must
            // stay behind the checks on the log.
            EXPECT_EQ(NXCommit(transaction, NXCF_COMMIT, 0, nullptr, 0) == -3, !c.openAfter);
            NXReleaseTransaction(transaction);
        }
    }
}

// After a restart the transaction is open again and its next commit starts
// from an empty error list.
TEST_F(TransactionRowsTest, ARestartedCommitStartsTheNextOneAfresh) {
    NXTRNHDL_HDLS* transaction = Start(Root(), "T");
    Answer(sqlmwtest::kCommitText, "T", Notifying({ErrorAdded(u"T", 1, 5002, u"odd", 1)}));
    List("T");
    // 1038 takes precedence here: the warning left in the transaction would have made it 1037 had
    // the commit closed it. The warning is still there to be asked for until the next commit
    // begins.
    EXPECT_EQ(NXCommit(transaction, NXCF_COMMIT_RESTART, 0, nullptr, 0), 1038);
    EXPECT_EQ(NXHasWarnings(transaction), 1);
    Answer(sqlmwtest::kCommitText, "T", {});
    // "T" is still listed at this point, yet the plain commit closes it and answers 0: being
    // listed keeps a transaction open after a restart, not after this kind of commit.
    EXPECT_EQ(NXCommit(transaction, NXCF_COMMIT, 0, nullptr, 0), 0);
    EXPECT_EQ(NXHasWarnings(transaction), 0);
    EXPECT_FALSE(Trn(transaction).IsOpen());
}

// After a commit the server refused, the error list holds what the server
// reported during the commit, in its order, with each record's details.
TEST_F(TransactionRowsTest, TheErrorsOfARefusedCommitReadInTheServersOrder) {
    for (bool asynchronous : {false, true}) {
        SCOPED_TRACE(asynchronous ? "asynchronously" : "synchronously");
        NXTRNHDL_HDLS* transaction = Start(Root(), "T");
        // Both a refusal and errors in the transaction: the commit answers the refusal's 4400, not
        // the -2 that the errors alone would give. The deletion of number 7 matches no record and
        // must leave the list as it is.
        standin::Reply reply = Refusal(4400);
        reply.notifications = {ErrorAdded(u"T", 1, 5001, u"key taken", 0, u"K-1", 31),
                               ErrorAdded(u"T", 2, 5002, u"value cut", 1, u"K-2", 32),
                               ErrorDeleted(u"T", 7),
                               ErrorAdded(u"T", 3, 5003, u"disk full", 2, u"", 0)};
        Answer(sqlmwtest::kCommitText, "T", reply);
        if (asynchronous) {
            ASSERT_EQ(NXCommit(transaction, NXCF_COMMIT, 1, &ProgressRecorder::Callback, 0), 0);
            EXPECT_EQ(AsyncOutcome(transaction), 4400);
        } else {
            EXPECT_EQ(NXCommit(transaction, NXCF_COMMIT, 0, nullptr, 0), 4400);
        }
        UINT count = 0;
        const ErrorInfo* errors = NXGetLastErrors(transaction, &count);
        Strings records;
        for (UINT i = 0; i < count; ++i) {
            // The unique code and the message share one block, the message starting just past the
            // code's terminating zero. For "K-1" that is offset 4; for the empty code of the third
            // error it is offset 1.
            const auto* block = reinterpret_cast<const char*>(errors[i].uniqueCode);
            const std::string uniqueCode = Text(errors[i].uniqueCode);
            records.push_back(std::to_string(errors[i].code) + " " +
                              std::to_string(errors[i].severity) + " " + uniqueCode + " " +
                              Text(reinterpret_cast<const NXChar*>(block + uniqueCode.size() + 1)) +
                              " " + std::to_string(errors[i].id));
        }
        // The second number is the record's severity, not the server's: 0 is given as 1, 1 as 0,
        // and 2 stays 2. The two blanks in the last entry enclose the empty unique code.
        EXPECT_EQ(records, (Strings{"5001 1 K-1 key taken 31", "5002 0 K-2 value cut 32",
                                    "5003 2  disk full 0"}));
        NXReleaseTransaction(transaction);
    }
}

// Commits that cannot run send nothing.
TEST_F(TransactionRowsTest, ACommitThatCannotRunSendsNothing) {
    NXTRNHDL_HDLS* closed = Start(Root(), "Closed");
    ASSERT_EQ(NXCommit(closed, NXCF_COMMIT, 0, nullptr, 0), 0);
    NXTRNHDL_HDLS* open = Start(Root(), "Open");
    // Cleared after the set-up, because starting both transactions and committing the first did
    // send statements.
    Standin().Log().Clear();
    struct Case {
        const char* name;
        NXTRNHDL_HDLS* transaction;
        NXCommitFlags flags;
        int asynchronous;
        NXProgressCallback callback;
        int result;
    };
    const auto noCommit = static_cast<NXCommitFlags>(7);
    // -3 is for a handle with nothing to commit: the root, a closed transaction or an unknown
    // handle. -2 is for an open transaction whose flags name no commit. The asynchronous rows get
    // the same codes from the call itself, where a commit that is taken on would answer 0 and give
    // its outcome later.
    const std::vector<Case> cases = {
        {"the root", Root(), NXCF_COMMIT, 0, nullptr, -3},
        {"the root, asynchronously", Root(), NXCF_COMMIT, 1, &ProgressRecorder::Callback, -3},
        {"a closed transaction", closed, NXCF_COMMIT, 0, nullptr, -3},
        {"flags of no commit", open, noCommit, 0, nullptr, -2},
        {"flags of no commit, asynchronously", open, noCommit, 1, nullptr, -2},
        {"an unknown handle", sqlmwtest::Unknown<NXTRNHDL_HDLS>(), NXCF_COMMIT, 0, nullptr, -3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(NXCommit(c.transaction, c.flags, c.asynchronous, c.callback, 0), c.result);
    }
    EXPECT_EQ(ExecutedTexts(), Strings{});
    EXPECT_TRUE(Trn(Root()).IsOpen());
    EXPECT_TRUE(Trn(open).IsOpen());
}

// The progress of a commit reaches its callback with the transaction's
// handle, then a last report of completion; reports about other
// transactions do not.
TEST_F(TransactionRowsTest, ProgressReachesTheCommitsCallback) {
    NXTRNHDL_HDLS* transaction = Start(Root(), "T");
    NXTRNHDL_HDLS* other = Start(Root(), "Other");
    ASSERT_NE(other, nullptr);
    // The third report names "t" in lower case and still has to arrive, since transaction names
    // are matched without regard to case. The one for "Other" comes with the same commit and must
    // be dropped.
    Answer(sqlmwtest::kCommitText, "T",
           Notifying({sqlmwtest::Progression(u"T", 40, u"half way"),
                      sqlmwtest::Progression(u"Other", 70, u"not this one"),
                      sqlmwtest::Progression(u"t", 100, u"written")}));
    EXPECT_EQ(NXCommit(transaction, NXCF_COMMIT, 0, &ProgressRecorder::Callback, 0), 0);
    const auto handle = reinterpret_cast<UserWord>(transaction);
    const std::vector<ProgressRecorder::Call> calls = ProgressRecorder::Calls();
    // Three calls: the reports of 40 and 100 percent, and the closing one with an empty text. The
    // server's own report of 100 is already marked complete, so a callback can see completion
    // twice and must not take the first as the last call.
    ASSERT_EQ(calls.size(), 3u);
    EXPECT_EQ(calls[0].percent, 40);
    EXPECT_EQ(calls[0].text, "half way");
    EXPECT_EQ(calls[0].complete, 0);
    EXPECT_EQ(calls[1].percent, 100);
    EXPECT_EQ(calls[1].text, "written");
    EXPECT_EQ(calls[1].complete, 1);
    EXPECT_EQ(calls[2].percent, 100);
    EXPECT_EQ(calls[2].text, "");
    EXPECT_EQ(calls[2].complete, 1);
    for (const ProgressRecorder::Call& call : calls) {
        EXPECT_EQ(call.handle, handle);
    }
    // Once the commit has ended, reports reach nobody.
    ProgressRecorder::Clear();
    // The late report about "T" travels with the commit of "Other", so it does reach the session
    // at a time when "T" has no commit running and its callback must no longer be called.
    Answer(sqlmwtest::kCommitText, "Other", Notifying({sqlmwtest::Progression(u"T", 10, u"late")}));
    EXPECT_EQ(NXCommit(other, NXCF_COMMIT, 0, nullptr, 0), 0);
    EXPECT_TRUE(ProgressRecorder::Calls().empty());
}

// A rollback the server accepts closes the transaction with what was made
// in it; a refused one leaves it open to try again.  Transactions that
// cannot be rolled back send nothing.
TEST_F(TransactionRowsTest, RollbackClosesOnlyWhenTheServerAccepts) {
    NXTRNHDL_HDLS* transaction = Start(Root(), "T");
    NXTRNHDL_HDLS* child = Start(transaction, "Child");
    Answer(sqlmwtest::kRollbackText, "T", Refusal(4500));
    Standin().Log().Clear();
    // A rollback returns nothing, so whether the server took it can only be seen from the open
    // state and from the child's handle.
    NXRollback(transaction);
    EXPECT_TRUE(Trn(transaction).IsOpen());
    EXPECT_NE(NXTRNHDLImpl::FromHandle(child), nullptr);

    Answer(sqlmwtest::kRollbackText, "T", {});
    NXRollback(transaction);
    EXPECT_FALSE(Trn(transaction).IsOpen());
    EXPECT_EQ(NXTRNHDLImpl::FromHandle(child), nullptr);
    // One entry for the refused attempt and one for the accepted one. Only the child is closed
    // with a statement of its own; for the parent the rollback has already ended it on the server,
    // and a close would be one too many.
    EXPECT_EQ(Executions(sqlmwtest::kRollbackText), (Strings{"TrnName=T", "TrnName=T"}));
    EXPECT_EQ(Executions(sqlmwtest::kCloseText), Strings{"TrnName=Child"});

    Standin().Log().Clear();
    NXRollback(transaction);
    NXRollback(Root());
    NXRollback(sqlmwtest::Unknown<NXTRNHDL_HDLS>());
    // A transaction that was rolled back can still be released, and this sends no close, as the
    // empty log after it shows.
    EXPECT_EQ(NXReleaseTransaction(transaction), 0);
    EXPECT_EQ(ExecutedTexts(), Strings{});
}

// Releasing the last use deletes a transaction and closes it on the server
// when it is still open and was begun here.
TEST_F(TransactionRowsTest, TheLastReleaseClosesAnOpenTransaction) {
    struct Case {
        const char* name;
        // A function and not a handle, so that each transaction is made only when its turn comes.
        // Four of the cases use the name "T", and made together they would be open side by side.
        std::function<NXTRNHDL_HDLS*()> make;
        int releasesNeeded;
        Strings closed;
    };
    const std::vector<Case> cases = {
        {"open", [&] { return Start(Root(), "T"); }, 1, {"TrnName=T"}},
        {"committed",
         [&] {
             NXTRNHDL_HDLS* t = Start(Root(), "T");
             NXCommit(t, NXCF_COMMIT, 0, nullptr, 0);
             return t;
         },
         1,
         {}},
        {"rolled back",
         [&] {
             NXTRNHDL_HDLS* t = Start(Root(), "T");
             NXRollback(t);
             return t;
         },
         1,
         {}},
        {"not begun here", [&] { return Start(Root(), "T", kNotBegunHere); }, 1, {}},
        {"found twice",
         [&] {
             // Finding the name again in other case gives the same handle and counts as a further
             // use, which is why this case needs two releases. The close carries the name as it
             // was first asked for, "Found".
             NXTRNHDL_HDLS* t = NXFindTransaction(session_, Api("Found"));
             EXPECT_EQ(NXFindTransaction(session_, Api("FOUND")), t);
             return t;
         },
         2,
         {"TrnName=Found"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        NXTRNHDL_HDLS* transaction = c.make();
        ASSERT_NE(transaction, nullptr);
        // Cleared after the transaction is made, so that the commit or rollback sent in making it
        // does not count, and the log holds only what the releases send.
        Standin().Log().Clear();
        for (int i = 1; i < c.releasesNeeded; ++i) {
            EXPECT_EQ(NXReleaseTransaction(transaction), 0);
            // Every release but the last answers 0 and leaves the handle usable, with nothing
            // closed on the server yet.
            EXPECT_NE(NXTRNHDLImpl::FromHandle(transaction), nullptr);
        }
        EXPECT_EQ(Executions(sqlmwtest::kCloseText), Strings{});
        EXPECT_EQ(NXReleaseTransaction(transaction), 0);
        EXPECT_EQ(NXTRNHDLImpl::FromHandle(transaction), nullptr);
        EXPECT_EQ(Executions(sqlmwtest::kCloseText), c.closed);
    }

    // The root stays whatever is released, and says that it cannot be.
    EXPECT_EQ(NXReleaseTransaction(Root()), -3);
    EXPECT_EQ(NXReleaseTransaction(Root()), -3);
    ASSERT_NE(NXTRNHDLImpl::FromHandle(Root()), nullptr);
    EXPECT_EQ(Text(NXGetTransactionName(Root())), "Plan");
    NXTRNHDL_HDLS* after = Start(Root(), "After");
    EXPECT_NE(after, nullptr);
}

// A handle that is released, never issued or of another kind gets each
// row's failure answer, and nothing reaches the server.
TEST_F(TransactionRowsTest, AReleasedOrForeignHandleGetsTheFailureAnswers) {
    NXTRNHDL_HDLS* released = Start(Root(), "Gone");
    NXTRNHDL_HDLS* unlock = Start(Root(), "Unlock");
    // Gives the released handle a word of its own, so that the 0 read back through it in the loop
    // shows that the word is gone and not merely that none was set.
    NXTransactionSetUserData(released, 77);
    NXReleaseTransaction(released);
    Standin().Log().Clear();
    // The last two are live handles, only of another kind, so a lookup that asked just whether a
    // handle is known would let them pass.
    const std::vector<std::pair<const char*, NXTRNHDL_HDLS*>> handles = {
        {"released", released},
        {"null", nullptr},
        {"never issued", sqlmwtest::Unknown<NXTRNHDL_HDLS>()},
        {"a session", reinterpret_cast<NXTRNHDL_HDLS*>(session_)},
        {"a server", reinterpret_cast<NXTRNHDL_HDLS*>(server_)},
    };
    for (const auto& [name, handle] : handles) {
        SCOPED_TRACE(name);
        EXPECT_EQ(NXStartTransaction(handle, 0, Api("New")), nullptr);
        EXPECT_EQ(NXReleaseTransaction(handle), -3);
        EXPECT_EQ(NXSetDescription(handle, Api("d")), -3);
        EXPECT_EQ(NXCommit(handle, NXCF_COMMIT, 0, nullptr, 0), -3);
        // Answers "finished" even for a bad handle, so a caller that polls until the end does not
        // wait forever; the -3 from the return code then tells what was wrong.
        EXPECT_EQ(NXAsyncCommitIsFinished(handle), 1);
        EXPECT_EQ(NXGetAsyncCommitReturnCode(handle), -3);
        NXRollback(handle);
        EXPECT_EQ(NXExecuteScript(handle, Api("run")), nullptr);
        // Starts at 99 so that the 0 expected afterwards proves that the call wrote the count, and
        // did not just return null.
        UINT count = 99;
        EXPECT_EQ(NXGetLastErrors(handle, &count), nullptr);
        EXPECT_EQ(count, 0u);
        EXPECT_EQ(NXHasWarnings(handle), 0);
        EXPECT_EQ(NXHasErrors(handle), 0);
        EXPECT_EQ(Text(NXGetTransactionName(handle)), "");
        EXPECT_EQ(NXGetTransactionSession(handle), nullptr);
        EXPECT_EQ(NXGetFlags(handle), 0);
        // The second handle is a good one, so the -3 can only come from the first.
        EXPECT_EQ(NXLockDatabase(handle, unlock, 1), -3);
        EXPECT_EQ(NXLockTable(handle, unlock, 1, Api("Part")), -3);
        NXTransactionSetUserData(handle, 5);
        EXPECT_EQ(NXTransactionGetUserData(handle), 0u);
    }
    EXPECT_EQ(ExecutedTexts(), Strings{});
    // A session handle refused as a transaction is still a session.
    EXPECT_EQ(NXGetRootTrn(session_), Root());
}

// The description is sent as a bound parameter, so its quotes arrive single and not doubled,
// unlike the names in a lock statement. A refusal's code goes back to the caller unchanged, and
// the second call shows that a description can be sent again.
TEST_F(TransactionRowsTest, ADescriptionIsSentWithTheTransactionsName) {
    NXTRNHDL_HDLS* transaction = Start(Root(), "T");
    EXPECT_EQ(NXSetDescription(transaction, Api("Month end \"May\"")), 0);
    Answer(sqlmwtest::kDescribeText, "T", Refusal(4600));
    EXPECT_EQ(NXSetDescription(transaction, Api("again")), 4600);
    EXPECT_EQ(Executions(sqlmwtest::kDescribeText),
              (Strings{"TrnName=T TrnDescr=Month end \"May\"", "TrnName=T TrnDescr=again"}));
}

// Until the server pushes a transaction's errors, each question about them
// downloads them; each downloaded error is a record without number, unique
// code or object.
TEST_F(TransactionRowsTest, ErrorsAreDownloadedUntilTheServerPushesThem) {
    // The server reports a transaction's errors as the nested errors of one carrying error. The
    // carrier's own 3000 makes no record, nor does the nested entry with code 0, so four entries
    // give three records.
    standin::Reply carrier;
    carrier.error = {3000,
                     0,
                     KCString(u"the transaction has errors"),
                     {{5100, 0, KCString(u"duplicate key"), {}},
                      {0, 0, KCString(), {}},
                      {5101, 1, KCString(u"rounded"), {}},
                      {5102, 2, KCString(u"disk"), {}}}};
    Answer(sqlmwtest::kErrorsText, "Plan", carrier);
    UINT count = 0;
    const ErrorInfo* errors = NXGetLastErrors(Root(), &count);
    ASSERT_EQ(count, 3u);
    // The middle value is the severity as the record gives it, so the server's 0, 1 and 2 are
    // expected as 1, 0 and 2.
    const std::vector<std::tuple<INT, SHORT, std::string>> expected = {
        {5100, 1, "duplicate key"}, {5101, 0, "rounded"}, {5102, 2, "disk"}};
    for (UINT i = 0; i < count; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(errors[i].number, std::get<0>(expected[i]));
        EXPECT_EQ(errors[i].code, std::get<0>(expected[i]));
        EXPECT_EQ(errors[i].severity, std::get<1>(expected[i]));
        EXPECT_EQ(errors[i].id, 0);
        // The unique code is empty; the message follows its end.
        EXPECT_EQ(Text(errors[i].uniqueCode), "");
        EXPECT_EQ(Text(reinterpret_cast<const NXChar*>(
                      reinterpret_cast<const char*>(errors[i].uniqueCode) + 1)),
                  std::get<2>(expected[i]));
        EXPECT_EQ(Text(NXFormatError(session_, &errors[i], 0)), std::get<2>(expected[i]));
    }
    EXPECT_EQ(NXHasErrors(Root()), 1);
    EXPECT_EQ(NXHasWarnings(Root()), 1);
    // Three downloads for three questions: the list, the errors and the warnings. Formatting a
    // record asks the server nothing.
    EXPECT_EQ(Executions(sqlmwtest::kErrorsText), Strings(3, "TrnName=Plan"));

    // One pushed error, and the list is kept by the server's word from then
    // on.
    Standin().QueueNotification(Impl(session_).SessionId(),
                                ErrorAdded(u"Plan", 9, 5200, u"pushed", 1, u"U-9", 17));
    Impl(session_).FlushNotifQueue();
    Standin().Log().Clear();
    // Downloaded records carry number 0, so deleting number 0 strikes the first of them, 5100, and
    // only that one. Four records, the three downloaded and the one pushed, become three, in their
    // old order.
    Standin().QueueNotification(Impl(session_).SessionId(), ErrorDeleted(u"Plan", 0));
    Impl(session_).FlushNotifQueue();
    errors = NXGetLastErrors(Root(), &count);
    ASSERT_EQ(count, 3u);
    EXPECT_EQ(errors[0].code, 5101);
    EXPECT_EQ(errors[1].code, 5102);
    EXPECT_EQ(errors[2].code, 5200);
    EXPECT_EQ(errors[2].severity, 0);
    EXPECT_EQ(errors[2].id, 17);
    EXPECT_EQ(Text(errors[2].uniqueCode), "U-9");
    // 5102 answers this one with its severity 2; for warnings there are 5101 and 5200, both sent
    // with severity 1. The empty log below shows that neither question led to a download.
    EXPECT_EQ(NXHasErrors(Root()), 1);
    EXPECT_EQ(NXHasWarnings(Root()), 1);
    EXPECT_EQ(Executions(sqlmwtest::kErrorsText), Strings{});
}

// The server's severities as the records give them, and what they make of
// the two questions.
TEST_F(TransactionRowsTest, SeveritiesMapOntoTheRecordsAndTheQuestions) {
    struct Case {
        LONG severity;
        SHORT recordSeverity;
        int hasErrors;
        int hasWarnings;
    };
    // Severity 3 is the odd one: its record says 0, just like a warning's, yet it counts as an
    // error and not as a warning. The two questions therefore cannot be answered from the record's
    // severity.
    const std::vector<Case> cases = {{0, 1, 1, 0}, {1, 0, 0, 1}, {2, 2, 1, 0}, {3, 0, 1, 0}};
    int number = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.severity);
        NXTRNHDL_HDLS* transaction = Start(Root(), "T");
        // Calls the handler directly, with no notification to flush, so the list counts as pushed
        // by the server and nothing is downloaded for the questions below.
        Trn(transaction)
            .OnErrorAddedInTrn(6000, ++number, KCString(u"m"),
                               static_cast<SQLErrorI::Severity>(c.severity), KCString(), 0);
        UINT count = 0;
        const ErrorInfo* errors = NXGetLastErrors(transaction, &count);
        ASSERT_EQ(count, 1u);
        EXPECT_EQ(errors[0].severity, c.recordSeverity);
        EXPECT_EQ(NXHasErrors(transaction), c.hasErrors);
        EXPECT_EQ(NXHasWarnings(transaction), c.hasWarnings);
        NXReleaseTransaction(transaction);
    }
}

// The flag word is built from the server's row of the transaction at each
// call; the bits that only a start takes are never reported.
TEST_F(TransactionRowsTest, FlagsComeFromTheServersListOfTransactions) {
    // Started with the bits for allowing no commit and for adjusting, 0x800 and 0x4000. The first
    // case expects the word 0, so neither may show through from the start.
    NXTRNHDL_HDLS* transaction = Start(Root(), "T", 0x800 | 0x4000);
    struct Case {
        const char* name;
        ListedFlags flags;
        LONG word;
    };
    const std::vector<Case> cases = {
        {"none", {}, 0},
        {"version", {.isVersion = true}, 0x100},
        {"read-only, no commit, private",
         {.isReadOnly = true, .isNoCommit = true, .isPrivate = true},
         0x200 | 0x400 | 0x1000},
        {"protected, logging, persistent, locked",
         {.isProtected = true, .isLogging = true, .isPersistent = true, .isLocked = true},
         0x2000 | 0x8000 | 0x10000 | 0x20000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        List("T", c.flags);
        EXPECT_EQ(NXGetFlags(transaction), c.word);
    }
    Unlist("T");
    EXPECT_EQ(NXGetFlags(transaction), 0);
    // One list statement per call, nothing kept in between: four cases and the call after the row
    // was removed make five.
    EXPECT_EQ(Executions(sqlmwtest::kListText), Strings(cases.size() + 1, "TrnName=T"));

    Answer(sqlmwtest::kListText, "T", Refusal(4700));
    EXPECT_EQ(NXGetFlags(transaction), 0);

    // A server whose list has no IsLocked column never sets its bit.
    standin::Statement list;
    // The second name ends in a blank and so is not the IsLocked column. Both columns hold true,
    // so the 0x100 expected below, without 0x20000, shows that the value was not taken from the
    // near match.
    list.columns = {{u"IsVersion", SQLValueI::BOOL}, {u"IsLocked ", SQLValueI::BOOL}};
    list.reply.rows = {{sqlmwtest::BoolValue(true), sqlmwtest::BoolValue(true)}};
    Engine().Register(sqlmwtest::kListText, list);
    NXSESSION_HDLS* other = Create("Other");
    ASSERT_NE(other, nullptr);
    NXTRNHDL_HDLS* elsewhere = Start(NXGetRootTrn(other), "T");
    EXPECT_EQ(NXGetFlags(elsewhere), 0x100);
    EXPECT_EQ(NXReleaseSession(other), 0);
}

// Whether a transaction is a version is asked until the server answers,
// then kept.
TEST_F(TransactionRowsTest, TheVersionStateIsKeptOnceKnown) {
    NXTRNHDL_HDLS* transaction = Start(Root(), "V");
    // Without a row there is no answer, so this false is not kept and the next question asks
    // again.
    EXPECT_FALSE(Trn(transaction).IsVersion());
    List("V", {.isVersion = true});
    EXPECT_TRUE(Trn(transaction).IsVersion());
    Unlist("V");
    EXPECT_TRUE(Trn(transaction).IsVersion());
    // Two statements for three questions: the one without a row and the one that found it. The
    // third was answered from what was kept, which is why it stays true after the row is gone.
    EXPECT_EQ(Executions(sqlmwtest::kListText), Strings(2, "TrnName=V"));
}

// Names are written as literals with their quotes doubled; the time-out as
// the signed number the server reads.
TEST_F(TransactionRowsTest, LocksAreInstalledWithTheNamesAsLiterals) {
    NXTRNHDL_HDLS* transaction = Start(Root(), "T \"1\"");
    NXTRNHDL_HDLS* unlock = Start(Root(), "U] [x");
    NXTRNHDL_HDLS* released = Start(Root(), "Gone");
    NXReleaseTransaction(released);
    // Only the double quotes inside a name are doubled: T "1" becomes "T ""1""" with its enclosing
    // quotes, while the brackets in the other name stay as they are.
    const KCString database(
        u"CALL InstallLock( TrnName: \"T \"\"1\"\"\", ToTrnName: \"U] [x\", Timeout: 30 )");
    // 0xFFFFFFFF is passed as an unsigned time-out and has to be written as -1, the same 32 bits
    // read as a signed number.
    const KCString table(
        u"CALL InstallLock( TrnName: \"T \"\"1\"\"\", ToTrnName: \"U] [x\", Timeout: -1, "
        u"ClassName: \"Or\"\"der\" )");
    Engine().Register(database, standin::Statement{});
    Engine().Register(table, sqlmwtest::Failing(4800));
    Standin().Log().Clear();
    EXPECT_EQ(NXLockDatabase(transaction, unlock, 30), 0);
    EXPECT_EQ(NXLockTable(transaction, unlock, 0xFFFFFFFF, Api("Or\"der")), 4800);
    // A bad target gets -3 although the first handle is good, and nothing is sent for it: the log
    // at the end holds only the two statements from before the loop.
    for (NXTRNHDL_HDLS* none : {released, static_cast<NXTRNHDL_HDLS*>(nullptr),
                                reinterpret_cast<NXTRNHDL_HDLS*>(session_)}) {
        EXPECT_EQ(NXLockDatabase(transaction, none, 30), -3);
        EXPECT_EQ(NXLockTable(transaction, none, 30, Api("Part")), -3);
    }
    EXPECT_EQ(ExecutedTexts(), (Strings{database.AsUTF8(), table.AsUTF8()}));
}

// The caller's word is kept whole, per transaction, and scripts are never
// run on this road.
TEST_F(TransactionRowsTest, TheCallersWordIsKeptAndScriptsAreNotRun) {
    NXTRNHDL_HDLS* transaction = Start(Root(), "T");
    EXPECT_EQ(NXTransactionGetUserData(transaction), 0u);
    // Uses all 64 bits, with different values in the upper and lower half, so a word cut to 32
    // bits on its way in or out would not compare equal.
    const auto word = static_cast<UserWord>(0xFEDCBA9876543210ull);
    NXTransactionSetUserData(transaction, word);
    EXPECT_EQ(NXTransactionGetUserData(transaction), word);
    // The root and the session keep words of their own, so setting one on a transaction must not
    // show on either.
    EXPECT_EQ(NXTransactionGetUserData(Root()), 0u);
    EXPECT_EQ(NXSessionGetUserData(session_), 0u);
    Standin().Log().Clear();
    EXPECT_EQ(NXExecuteScript(transaction, Api("SELECT 1")), nullptr);
    EXPECT_EQ(ExecutedTexts(), Strings{});
}

}  // namespace
