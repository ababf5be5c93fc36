// What a transaction's commit writes and answers, over either road: the
// same calls against one object store of the sample order book, once over
// the SQL middleware, once over the COM middleware and the store's DCOM
// face.  What each commit landed is read back from the store's own session,
// and every case expects the same on both roads.
#include <gtest/gtest.h>

#include <chrono>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "BothRoads.h"
#include "KCString.h"
#include "NXApi.h"

namespace {

using roadtest::Road;

class RoadsCommitTest : public roadtest::BothRoadsTest {
  protected:
    // Each error record of the transaction, a line each: its code, unique
    // code and object, then the words that the session gives it.
    std::vector<std::string> Errors(NXTRNHDL_HDLS* transaction) {
        std::vector<std::string> lines;
        UINT count = 0;
        const ErrorInfo* errors = NXGetLastErrors(transaction, &count);
        for (UINT i = 0; errors != nullptr && i < count; ++i) {
            const ErrorInfo& error = errors[i];
            const NXChar* words = NXFormatError(session_, &error, 0);
            lines.push_back(
                std::to_string(error.code) + " " +
                KCString(error.uniqueCode != nullptr ? error.uniqueCode : u"").AsUTF8() + " " +
                std::to_string(error.id) + ": " +
                (words != nullptr ? KCString(words).AsUTF8() : "(none)"));
        }
        return lines;
    }
};

// How a case ends a transaction.
enum class Ending { kCommit, kRollback };

// Commits `transaction` plainly or rolls it back; the commit's answer, or
// "rolled back".
std::string End(NXTRNHDL_HDLS* transaction, Ending ending) {
    if (ending == Ending::kRollback) {
        NXRollback(transaction);
        return "rolled back";
    }
    return std::to_string(NXCommit(transaction, NXCF_COMMIT, 0, nullptr, 0));
}

// A statement runs in the transaction it was given, also when the session
// began another after it: its change lands with that transaction's commit,
// or is refused there, and goes with its rollback, whatever the other
// transaction does.
TEST_P(RoadsCommitTest, AStatementRunsInTheTransactionItWasGiven) {
    struct StatementCase {
        const char* what;
        const char16_t* text;
        // Prepared and executed, else executed at once.
        bool prepared;
        Ending first;
        Ending second;
        // The first transaction's answer and errors, what the store holds
        // once it ended, the second's answer and errors.
        std::string firstAnswer;
        std::vector<std::string> firstErrors;
        std::string storedBetween;
        std::string secondAnswer;
    };
    const std::string north = "NORTH|North";
    const StatementCase cases[] = {
        {"a change committed, the later transaction rolled back",
         u"UPDATE Region SET label = 'T1' WHERE id = 2001",
         false,
         Ending::kCommit,
         Ending::kRollback,
         "0",
         {},
         "NORTH|T1",
         "rolled back"},
        {"a prepared change committed, the later transaction rolled back",
         u"UPDATE Region SET label = 'T1' WHERE id = 2001",
         true,
         Ending::kCommit,
         Ending::kRollback,
         "0",
         {},
         "NORTH|T1",
         "rolled back"},
        {"a change rolled back, the later transaction committed",
         u"UPDATE Region SET label = 'T1' WHERE id = 2001",
         false,
         Ending::kRollback,
         Ending::kCommit,
         "rolled back",
         {},
         north,
         "0"},
        {"a change that its commit refuses",
         u"UPDATE Region SET code = NULL WHERE id = 2001",
         true,
         Ending::kCommit,
         Ending::kCommit,
         "9016",
         {"9016 required:Region.code 2001: The field code of Region 2001 is required."},
         north,
         "0"},
    };
    for (const StatementCase& c : cases) {
        SCOPED_TRACE(c.what);
        NXTRNHDL_HDLS* first = Begin();
        NXTRNHDL_HDLS* second = Begin();
        ASSERT_NE(first, nullptr);
        ASSERT_NE(second, nullptr);
        UINT changed = 0;
        NXSQLSTMTHDL_HDLS* statement = nullptr;
        if (c.prepared) {
            statement = NXSQLPrepare(first, c.text);
            ASSERT_NE(statement, nullptr);
            ASSERT_EQ(NXSQLExecute(statement, nullptr, &changed), 0);
        } else {
            statement = NXSQLExecuteRequest(first, c.text, nullptr, &changed);
            ASSERT_NE(statement, nullptr);
        }
        EXPECT_EQ(changed, 1u);
        NXSQLReleaseStmt(statement);

        EXPECT_EQ(End(first, c.first), c.firstAnswer);
        EXPECT_EQ(Errors(first), c.firstErrors);
        EXPECT_EQ(Stored(u"SELECT code, label FROM Region WHERE id = 2001"),
                  std::vector<std::string>{c.storedBetween});
        EXPECT_EQ(End(second, c.second), c.secondAnswer);
        EXPECT_EQ(Errors(second), std::vector<std::string>{});
        EXPECT_EQ(Stored(u"SELECT code, label FROM Region WHERE id = 2001"),
                  std::vector<std::string>{c.storedBetween});
        NXReleaseTransaction(first);
        NXReleaseTransaction(second);
        // The next case starts from the sample's region.
        NXTRNHDL_HDLS* reset = Begin();
        NXSQLReleaseStmt(NXSQLExecuteRequest(
            reset, u"UPDATE Region SET code = 'NORTH', label = 'North' WHERE id = 2001", nullptr,
            nullptr));
        ASSERT_EQ(NXCommit(reset, NXCF_COMMIT, 0, nullptr, 0), 0);
        NXReleaseTransaction(reset);
    }
}

// The error record of a required field left empty, as the lines of Errors
// give it, for the object the record names.
std::string Required(const std::string& cls, const std::string& field, INT id) {
    const std::string object = cls + " " + std::to_string(id);
    return "9016 required:" + cls + "." + field + " " + std::to_string(id) + ": The field " +
           field + " of " + object + " is required.";
}

// The objects that the transaction's error records name.
std::vector<INT> NamedObjects(NXTRNHDL_HDLS* transaction) {
    std::vector<INT> ids;
    UINT count = 0;
    const ErrorInfo* errors = NXGetLastErrors(transaction, &count);
    for (UINT i = 0; errors != nullptr && i < count; ++i) {
        ids.push_back(errors[i].id);
    }
    return ids;
}

// A new object that the store cannot make is refused, on both roads alike:
// a class that the session does not know gets no object, and a new object
// without the value its class requires, its handle held or released, is
// refused at the commit in the store's words, and nothing of it lands.
TEST_P(RoadsCommitTest, ANewObjectTheStoreCannotMakeIsRefusedAtTheCommit) {
    struct NewObjectCase {
        const char* what;
        const char16_t* cls;
        // The value of the required code; none when null.
        const char16_t* code;
        bool released;
        std::string made;
        std::string committed;
        // Whether the commit lists the missing code.
        bool missingCode;
        std::string regions;
    };
    const NewObjectCase cases[] = {
        {"a class the session does not know", u"NoSuchClass", nullptr, false, "null", "0", false,
         "5"},
        {"a region without its code", u"Region", nullptr, false, "handle", "9016", true, "5"},
        {"a region without its code, released", u"Region", nullptr, true, "handle", "9016", true,
         "5"},
        {"a region with its code", u"Region", u"NEW", false, "handle", "0", false, "6"},
    };
    for (const NewObjectCase& c : cases) {
        SCOPED_TRACE(c.what);
        NXTRNHDL_HDLS* transaction = Begin();
        ASSERT_NE(transaction, nullptr);
        NXOBJHDL_HDLS* object = NXGetNewObject(transaction, c.cls);
        EXPECT_EQ(roadtest::Made(object), c.made);
        if (object != nullptr && c.code != nullptr) {
            const RecordField code{NXFT_STRING, {.text = c.code}, 0};
            EXPECT_EQ(NXSetValue(object, u"code", &code), 0);
        }
        if (object != nullptr && c.released) {
            EXPECT_EQ(NXReleaseObject(object), 0);
        }
        EXPECT_EQ(End(transaction, Ending::kCommit), c.committed);
        const std::vector<INT> named = NamedObjects(transaction);
        std::vector<std::string> expected;
        if (c.missingCode) {
            ASSERT_EQ(named.size(), 1u);
            EXPECT_GT(named[0], 0);
            expected.push_back(Required("Region", "code", named[0]));
        }
        EXPECT_EQ(Errors(transaction), expected);
        EXPECT_EQ(Stored(u"SELECT COUNT(*) FROM Region"), std::vector<std::string>{c.regions});
        NXReleaseTransaction(transaction);
    }
}

// A caller's progress callback that fails, as a callback of the framework
// does with an exception of its own.
void ThrowingProgress(SHORT, const NXChar*, INT, UserWord) {
    throw std::runtime_error("the caller's progress callback failed");
}

// A commit answers what it did whatever its progress callback throws: a
// caller told that a commit which took effect failed would do its work
// again, and one told that a refused commit succeeded would take its work
// for stored.
TEST_P(RoadsCommitTest, ACommitWhoseProgressCallbackThrowsAnswersWhatItDid) {
    struct ThrownCase {
        const char* what;
        // The region's new code; none when null, which its commit refuses.
        const char16_t* code;
        std::string committed;
        std::string stored;
    };
    const ThrownCase cases[] = {
        {"a commit that takes effect", u"NORD", "0", "NORD"},
        {"a commit that the store refuses", nullptr, "9016", "NORD"},
    };
    for (const ThrownCase& c : cases) {
        SCOPED_TRACE(c.what);
        NXTRNHDL_HDLS* transaction = Begin();
        ASSERT_NE(transaction, nullptr);
        NXOBJHDL_HDLS* region = NXGetObject(transaction, 2001);
        ASSERT_NE(region, nullptr);
        const RecordField code{c.code != nullptr ? NXFT_STRING : NXFT_NULL, {.text = c.code}, 0};
        ASSERT_EQ(NXSetValue(region, u"code", &code), 0);
        NXReleaseObject(region);
        std::string answer = "thrown";
        try {
            answer = std::to_string(NXCommit(transaction, NXCF_COMMIT, 0, &ThrowingProgress, 0));
        } catch (...) {
        }
        EXPECT_EQ(answer, c.committed);
        EXPECT_EQ(Stored(u"SELECT code FROM Region WHERE id = 2001"),
                  std::vector<std::string>{c.stored});
        NXReleaseTransaction(transaction);
    }
}

void IgnoreProgress(SHORT, const NXChar*, INT, UserWord) {}

// How a case commits.
struct CommitMode {
    const char* what;
    bool async;
    NXProgressCallback callback;
};

// Commits as `mode` says and gives the commit's answer; an asynchronous
// commit is polled until it finished.
std::string Commit(NXTRNHDL_HDLS* transaction, const CommitMode& mode) {
    const int started = NXCommit(transaction, NXCF_COMMIT, mode.async ? 1 : 0, mode.callback, 0);
    if (!mode.async || started != 0) {
        return std::to_string(started);
    }
    // A commit of one object finishes within milliseconds, or as late as a
    // loaded machine lets it; only a hang takes longer.
    const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (NXAsyncCommitIsFinished(transaction) == 0 && std::chrono::steady_clock::now() < limit) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return std::to_string(NXGetAsyncCommitReturnCode(transaction));
}

// Two transactions of one session each hold an order without its required
// customer, and each commit is refused: each lists its own error, in its own
// words, however it was committed, and a commit that reports its progress
// lists what the plain commit lists.
TEST_P(RoadsCommitTest, EachRefusedCommitListsItsOwnErrorsInItsOwnWords) {
    const CommitMode modes[] = {
        {"plain", false, nullptr},
        {"reported", false, &IgnoreProgress},
        {"asynchronous", true, &IgnoreProgress},
    };
    for (const CommitMode& mode : modes) {
        SCOPED_TRACE(mode.what);
        NXTRNHDL_HDLS* held[] = {Begin(), Begin()};
        for (NXTRNHDL_HDLS* transaction : held) {
            ASSERT_NE(transaction, nullptr);
            NXOBJHDL_HDLS* order = NXGetNewObject(transaction, u"Order");
            ASSERT_NE(order, nullptr);
            const RecordField number{NXFT_INT, {.intValue = 7000 + begun_}, 0};
            ASSERT_EQ(NXSetValue(order, u"number", &number), 0);
        }
        std::vector<INT> objects;
        for (NXTRNHDL_HDLS* transaction : held) {
            EXPECT_EQ(Commit(transaction, mode), "9016");
        }
        for (NXTRNHDL_HDLS* transaction : held) {
            const std::vector<INT> named = NamedObjects(transaction);
            ASSERT_EQ(named.size(), 1u);
            objects.push_back(named[0]);
            EXPECT_EQ(Errors(transaction),
                      std::vector<std::string>{Required("Order", "customer", named[0])});
        }
        EXPECT_NE(objects[0], objects[1]);
        for (NXTRNHDL_HDLS* transaction : held) {
            NXReleaseTransaction(transaction);
        }
    }
    EXPECT_EQ(Stored(u"SELECT COUNT(*) FROM Order WHERE number > 7000"),
              std::vector<std::string>{"0"});
}

// A statement prepared in a transaction that was released or rolled back
// since is refused as one that is gone, on both roads, and writes nothing.
TEST_P(RoadsCommitTest, AStatementOfATransactionThatWentIsRefused) {
    const Ending endings[] = {Ending::kCommit, Ending::kRollback};
    for (const Ending ending : endings) {
        const bool rollback = ending == Ending::kRollback;
        SCOPED_TRACE(rollback ? "rolled back" : "released");
        NXTRNHDL_HDLS* transaction = Begin();
        ASSERT_NE(transaction, nullptr);
        NXSQLSTMTHDL_HDLS* statement =
            NXSQLPrepare(transaction, u"UPDATE Region SET label = 'Gone' WHERE id = 2001");
        ASSERT_NE(statement, nullptr);
        if (rollback) {
            NXRollback(transaction);
        } else {
            EXPECT_EQ(NXReleaseTransaction(transaction), 0);
        }
        EXPECT_EQ(NXSQLExecute(statement, nullptr, nullptr), NXRC_INVALID_HANDLE);
        NXSQLReleaseStmt(statement);
        if (rollback) {
            NXReleaseTransaction(transaction);
        }
        EXPECT_EQ(Stored(u"SELECT label FROM Region WHERE id = 2001"),
                  std::vector<std::string>{"North"});
    }
}

// A commit or a rollback called on a thread that never entered COM.  The
// SQL road needs no COM there and does what it was asked; the COM road
// cannot reach the server from such a thread and refuses the call before
// anything changes, so that the transaction stays whole for a thread that
// can: that thread's commit stores the change, and the transaction's name
// is free again after it.
TEST_P(RoadsCommitTest, ACommitOrRollbackFromAThreadOutsideComLeavesTheTransactionWhole) {
    struct Expected {
        // What the other thread's call answered, then a commit on the
        // test's thread, and the regions stored.
        std::string answer;
        std::string then;
        std::vector<std::string> stored;
    };
    struct Outside {
        const char16_t* name;
        Ending ending;
        Expected sql;
        Expected com;
    };
    const Outside cases[] = {
        {u"OutsideCommit", Ending::kCommit, {"0", "-3", {"OC"}}, {"-2", "0", {"OC"}}},
        {u"OutsideRollback",
         Ending::kRollback,
         {"rolled back", "-3", {}},
         {"rolled back", "0", {"OR"}}},
    };
    for (const Outside& c : cases) {
        const std::string name = KCString(c.name).AsUTF8();
        SCOPED_TRACE(name);
        const std::string code = c.ending == Ending::kCommit ? "OC" : "OR";
        NXTRNHDL_HDLS* transaction = NXStartTransaction(root_, 0, c.name);
        ASSERT_NE(transaction, nullptr);
        NXOBJHDL_HDLS* region = NXGetNewObject(transaction, u"Region");
        ASSERT_NE(region, nullptr);
        const KCString codeText = KCString::FromUTF8(code);
        const RecordField value{NXFT_STRING, {.text = codeText.c_str()}, 0};
        ASSERT_EQ(NXSetValue(region, u"code", &value), 0);

        std::string answer;
        std::thread([&] { answer = End(transaction, c.ending); }).join();
        const std::string then = std::to_string(NXCommit(transaction, NXCF_COMMIT, 0, nullptr, 0));
        const Expected& expected = GetParam() == Road::Sql ? c.sql : c.com;
        EXPECT_EQ(answer, expected.answer);
        EXPECT_EQ(then, expected.then);
        const KCString query =
            KCString::FromUTF8("SELECT code FROM Region WHERE code = '" + code + "'");
        EXPECT_EQ(Stored(query.c_str()), expected.stored);
        EXPECT_EQ(NXReleaseTransaction(transaction), 0);
        NXTRNHDL_HDLS* again = NXStartTransaction(root_, 0, c.name);
        EXPECT_NE(again, nullptr);
        NXReleaseTransaction(again);
    }
}

INSTANTIATE_TEST_SUITE_P(BothRoads, RoadsCommitTest, ::testing::Values(Road::Sql, Road::Com),
                         roadtest::RoadName);

}  // namespace
