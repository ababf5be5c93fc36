// Encoding and decoding rows must allocate nothing beyond the values' own
// text and blob storage.  This program replaces the global allocation
// operators to count what a stretch of code allocates.
#include <gtest/gtest.h>

#include "SQLAllocationCounting.h"
#include "SQLCLIDefinitions.h"
#include "SQLRowReader.h"
#include "SQLValueSamples.h"
#include "SQLWire.h"

namespace {

using sqlallocation::AllocationCounter;

TEST(SQLRowAllocation, EncodingARowIntoAFrameAllocatesNothing) {
    const std::vector<SQLValue> row = TenColumnRow();
    SQLSocketBuffer frame(4088, 13);
    for (int pass = 0; pass < 3; ++pass) {
        AllocationCounter counter;
        frame.Reset();
        for (const SQLValue& value : row) {
            StreamSQLValueWiKind(frame, value);
            StreamSQLValueWoKind(frame, value);
        }
        ASSERT_TRUE(frame.ok());
        EXPECT_EQ(counter.Count(), 0) << "pass " << pass;
    }
}

TEST(SQLRowAllocation, DecodingARowAllocatesOnlyBlobAndGrowingTextStorage) {
    const std::vector<SQLValue> row = TenColumnRow();
    SQLSocketBuffer frame(4088, 13);
    KCPointerVector<SQLColumnI*> columns;
    for (const SQLValue& value : row) {
        StreamSQLValueWoKind(frame, value);
        columns.push_back(new SQLCLIColumn(KCString(u"c"), value.GetKind(), 0));
    }
    const SQLRowReader reader(columns);
    for (int pass = 0; pass < 3; ++pass) {
        frame.SetPosition(KCSocketBuffer::kHeaderSize);
        AllocationCounter counter;
        ASSERT_TRUE(reader.Read(frame));
        // The new storage of the one blob column, and of the one text column
        // until its storage is large enough: later rows reuse it.
        EXPECT_EQ(counter.Count(), pass == 0 ? 2 : 1) << "pass " << pass;
    }
    EXPECT_EQ(columns[4]->GetValue().AsString(nullptr), u"Customer name of some length");
    KCDeleteAll(columns, true);
}

}  // namespace
