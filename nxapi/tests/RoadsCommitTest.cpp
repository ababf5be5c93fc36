// What a transaction's commit writes and answers, over either road: the
// same calls against one object store of the sample order book, once over
// the SQL middleware, once over the COM middleware and the store's DCOM
// face.  What each commit landed is read back from the store's own session,
// and every case expects the same on both roads.
#include <gtest/gtest.h>

#include <string>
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

INSTANTIATE_TEST_SUITE_P(BothRoads, RoadsCommitTest, ::testing::Values(Road::Sql, Road::Com),
                         roadtest::RoadName);

}  // namespace
