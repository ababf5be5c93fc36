/*
 * Gathers progress reports in one list shared by the whole process, under one mutex, so earlier
 * reports still count until a test calls Clear.
 */
#include "ProgressLog.h"

#include <gtest/gtest.h>

#include <mutex>

namespace transactiontest {

namespace {

std::mutex lock;
std::vector<Progress> kept;

}  // namespace

void ProgressLog::Keep(SHORT percent, const NXChar* text, INT complete, UserWord last) {
    std::lock_guard<std::mutex> hold(lock);
    // A null text is kept as an empty string.
    kept.push_back(
        {percent, text != nullptr ? text : u"", complete, last, std::this_thread::get_id()});
}

std::vector<Progress> ProgressLog::Reports() {
    std::lock_guard<std::mutex> hold(lock);
    // The copy is made while the lock is held, so callers read it unlocked.
    return kept;
}

void ProgressLog::Clear() {
    std::lock_guard<std::mutex> hold(lock);
    kept.clear();
}

void ExpectReported(std::size_t count, SHORT percent, const std::u16string& text, UserWord last) {
    const std::vector<Progress> reports = ProgressLog::Reports();
    ASSERT_EQ(reports.size(), count);
    // With two or more, the first and final reports are distinct entries.
    ASSERT_GT(count, 1u);
    EXPECT_EQ(reports[0].percent, percent);
    EXPECT_EQ(reports[0].text, text);
    EXPECT_EQ(reports[0].complete, 0);
    EXPECT_EQ(reports.back().percent, 100);
    EXPECT_EQ(reports.back().complete, 1);
    for (const Progress& report : reports) {
        EXPECT_EQ(report.last, last);
    }
}

}  // namespace transactiontest
