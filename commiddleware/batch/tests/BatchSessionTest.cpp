// Batch creations over a session logged in through the client API: the
// face's progress reaches the batch's callback through the session's own
// road for notifications, before the save returns.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "NXMiddlewareRows.h"
#include "ProgressLog.h"
#include "ServerTesting.h"

namespace {

using transactiontest::ExpectReported;
using transactiontest::ProgressLog;

class BatchSessionTest : public servertest::ClientTransactionTest {
  protected:
    BatchSessionTest() { ProgressLog::Clear(); }
};

TEST_F(BatchSessionTest, TheFacesProgressReachesTheCallbackBeforeTheSaveReturns) {
    const NXChar* fields[] = {u"name", u"age"};
    NXBATCH_HDLS* batch = NXBatchPrepare_COM(transaction_, u"Person", fields, 2);
    ASSERT_NE(batch, nullptr);
    ASSERT_EQ(NXBatchSetProgressCallback_COM(batch, &ProgressLog::Keep), 0);
    for (const char16_t* name : {u"Cy", u"Di", u"Ed"}) {
        RecordField row[2] = {};
        row[0].type = NXFT_STRING;
        row[0].value.text = name;
        row[1].type = NXFT_INT;
        row[1].value.intValue = 30;
        ASSERT_EQ(NXBatchNewObject_COM(batch, row, 2, 0), 0);
    }
    UINT created = 0;
    ASSERT_EQ(NXBatchSaveRecords_COM(batch, &created), 0);
    EXPECT_EQ(created, 3u);

    ExpectReported(3, 30, u"Batch insert: 1 of 3 entries",
                   reinterpret_cast<UserWord>(transaction_));
    EXPECT_EQ(NXGetAsyncCommitReturnCode_COM(transaction_), 0);

    ASSERT_EQ(NXCommit_COM(transaction_, NXCF_COMMIT, 0, nullptr, 0), 0);
    EXPECT_EQ(Stored(u"SELECT name FROM Person ORDER BY id"),
              (std::vector<std::string>{"Ada", "Bob", "Cy", "Di", "Ed"}));
}

}  // namespace
