// Reading a result through a cursor must decode each window straight into
// the bound variables, allocating nothing per row (text and blob values
// aside).  This program replaces the global allocation operators to count
// what the reading thread allocates; the stand-in's threads are not counted.
#include <gtest/gtest.h>

#include "SQLAllocationCounting.h"
#include "SQLCLIStandinFixture.h"
#include "StandinProtocol.h"

namespace {

using sqlallocation::AllocationCounter;

constexpr char16_t kSelect[] = u"SELECT N, Ratio FROM Numbers";
constexpr LONG kRows = 300;

class SQLCLICursorAllocation : public SQLCLIStandinTest {};

TEST_F(SQLCLICursorAllocation, ReadingWindowsOfNumbersAllocatesNothing) {
    StartServer();
    standin::Statement select;
    select.columns = {{u"N", SQLValueI::LONG, 0}, {u"Ratio", SQLValueI::DOUBLE, 0}};
    for (LONG n = 0; n < kRows; ++n) {
        select.reply.rows.push_back({SQLValue::Of<SQLValueI::LONG>(n), SQLValue(n / 4.0)});
    }
    Server().Engine().Register(kSelect, select);
    KCSmartPtr<SQLSessionI> session = Connect();
    ASSERT_TRUE(session);
    SQLErrorPtr err;
    KCSmartPtr<SQLCursorI> cursor = session->Execute(kSelect, nullptr, err);
    ASSERT_TRUE(cursor);

    LONG n = -1;
    double ratio = -1;
    SQLColumnI* nColumn = cursor->FindCol(u"N");
    SQLColumnI* ratioColumn = cursor->FindCol(u"Ratio");
    SQLCursorI::AutoUnbind unbindN(nColumn);
    SQLCursorI::AutoUnbind unbindRatio(ratioColumn);
    ASSERT_TRUE(nColumn->GetValue().Bind(n));
    ASSERT_TRUE(ratioColumn->GetValue().Bind(ratio));

    LONG sum = 0;
    LONG read = 0;
    {
        // Windows of the session's default 100 rows, each fetched into the
        // frame the first one grew, and the empty one that tells the end.
        AllocationCounter counter;
        while (cursor->GotoNext(err)) {
            sum += n;
            ++read;
        }
        EXPECT_EQ(counter.Count(), 0);
    }
    EXPECT_EQ(read, kRows - 1);
    EXPECT_EQ(sum, kRows * (kRows - 1) / 2);
    EXPECT_EQ(ratio, (kRows - 1) / 4.0);
    EXPECT_EQ(Count(MsgFetch), 4u);
}

}  // namespace
