// The change log that tells readers whether the connection wrote an object
// after they read it.
#include "VantChangeLog.h"

#include <gtest/gtest.h>

namespace {

TEST(VantChangeLogTest, AWriteCountsForItsObjectAndForReadsBeforeIt) {
    VantChangeLog log;
    const VantChangeLog::Mark start = log.Now();
    EXPECT_FALSE(log.ChangedSince(7, start));
    log.Wrote(7);
    const VantChangeLog::Mark afterSeven = log.Now();
    struct Case {
        LONG recordId;
        VantChangeLog::Mark mark;
        bool changed;
    };
    const Case cases[] = {
        {7, start, true},
        {8, start, false},
        {7, afterSeven, false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(log.ChangedSince(c.recordId, c.mark), c.changed) << c.recordId << " " << c.mark;
    }
    log.Wrote(7);
    EXPECT_TRUE(log.ChangedSince(7, afterSeven));
    EXPECT_FALSE(log.ChangedSince(8, afterSeven));
}

TEST(VantChangeLogTest, AWriteOfAnyObjectCountsForEveryObjectReadBefore) {
    VantChangeLog log;
    log.Wrote(3);
    const VantChangeLog::Mark before = log.Now();
    log.WroteAny();
    const VantChangeLog::Mark after = log.Now();
    for (const LONG recordId : {3, 4, -1}) {
        EXPECT_TRUE(log.ChangedSince(recordId, before)) << recordId;
        EXPECT_FALSE(log.ChangedSince(recordId, after)) << recordId;
    }
}

// Past its bound the log forgets which objects it wrote, and so takes every
// object for written: never a stale value, only a read more.
TEST(VantChangeLogTest, ALogFullOfObjectsTakesEveryObjectForWritten) {
    VantChangeLog log;
    const VantChangeLog::Mark start = log.Now();
    for (LONG recordId = 0; recordId < static_cast<LONG>(VantChangeLog::kMaxObjects); ++recordId) {
        log.Wrote(recordId);
    }
    const LONG untouched = static_cast<LONG>(VantChangeLog::kMaxObjects) + 1;
    EXPECT_FALSE(log.ChangedSince(untouched, start));
    const VantChangeLog::Mark full = log.Now();
    log.Wrote(untouched + 1);
    EXPECT_TRUE(log.ChangedSince(untouched, start));
    EXPECT_TRUE(log.ChangedSince(untouched, full));
    EXPECT_FALSE(log.ChangedSince(untouched, log.Now()));
}

}  // namespace
