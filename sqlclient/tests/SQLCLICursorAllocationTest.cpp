// Reading a result through a cursor must decode each window straight into
// the bound variables, allocating nothing per row: a bound text reuses its
// storage while the texts fit in it (blob values aside).  This program replaces the global
// allocation operators to count what the reading thread allocates; the stand-in's threads are not
// counted.
#include <gtest/gtest.h>

#include "SQLAllocationCounting.h"
#include "SQLCLIStandinFixture.h"
#include "StandinProtocol.h"

namespace {

using sqlallocation::AllocationCounter;

constexpr char16_t kSelect[] = u"SELECT N, Ratio, Label FROM Numbers";
constexpr LONG kRows = 300;

class SQLCLICursorAllocation : public SQLCLIStandinTest {};

// Labels of equal length, the last one shorter.
KCString LabelOf(LONG n) {
    return n == kRows - 1 ? KCString(u"last") : u"label " + KCString::FromInt(1000 + n);
}

TEST_F(SQLCLICursorAllocation, ReadingWindowsOfNumbersAndLabelsAllocatesNothing) {
    StartServer();
    standin::Statement select;
    select.columns = {{u"N", SQLValueI::LONG, 0},
                      {u"Ratio", SQLValueI::DOUBLE, 0},
                      {u"Label", SQLValueI::KCSTRING, 0}};
    std::vector<KCString> labels;
    for (LONG n = 0; n < kRows; ++n) {
        labels.push_back(LabelOf(n));
        select.reply.rows.push_back(
            {SQLValue::Of<SQLValueI::LONG>(n), SQLValue(n / 4.0), SQLValue(labels.back())});
    }
    Server().Engine().Register(kSelect, select);
    KCSmartPtr<SQLSessionI> session = Connect();
    ASSERT_TRUE(session);
    SQLErrorPtr err;
    KCSmartPtr<SQLCursorI> cursor = session->Execute(kSelect, nullptr, err);
    ASSERT_TRUE(cursor);

    LONG n = -1;
    double ratio = -1;
    KCString label;
    SQLColumnI* nColumn = cursor->FindCol(u"N");
    SQLColumnI* ratioColumn = cursor->FindCol(u"Ratio");
    SQLColumnI* labelColumn = cursor->FindCol(u"Label");
    SQLCursorI::AutoUnbind unbindN(nColumn);
    SQLCursorI::AutoUnbind unbindRatio(ratioColumn);
    SQLCursorI::AutoUnbind unbindLabel(labelColumn);
    ASSERT_TRUE(nColumn->GetValue().Bind(n));
    ASSERT_TRUE(ratioColumn->GetValue().Bind(ratio));
    ASSERT_TRUE(labelColumn->GetValue().Bind(label));
    EXPECT_EQ(label, labels[0]);

    LONG sum = 0;
    LONG read = 0;
    bool labelsRight = true;
    {
        // Windows of the session's default 100 rows, each fetched into the
        // frame the first one grew, and the empty one that tells the end.
        AllocationCounter counter;
        while (cursor->GotoNext(err)) {
            sum += n;
            ++read;
            labelsRight = labelsRight && label == labels[static_cast<std::size_t>(n)];
        }
        EXPECT_EQ(counter.Count(), 0);
    }
    EXPECT_TRUE(labelsRight);
    EXPECT_EQ(read, kRows - 1);
    EXPECT_EQ(sum, kRows * (kRows - 1) / 2);
    EXPECT_EQ(ratio, (kRows - 1) / 4.0);
    EXPECT_EQ(Count(MsgFetch), 4u);
}

}  // namespace
