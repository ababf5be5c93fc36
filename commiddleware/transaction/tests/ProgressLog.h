// What the progress callbacks of a test received, from whichever thread
// called them, in the order they came.
#ifndef COMMIDDLEWARE_TRANSACTION_TESTS_PROGRESSLOG_H_
#define COMMIDDLEWARE_TRANSACTION_TESTS_PROGRESSLOG_H_

#include <cstddef>
#include <string>
#include <thread>
#include <vector>

#include "NXApiTypes.h"

namespace transactiontest {

struct Progress {
    SHORT percent;
    std::u16string text;
    INT complete;
    UserWord last;
    // The thread that the report came on.
    std::thread::id thread;
};

class ProgressLog {
  public:
    // A progress callback that keeps each report.
    static void Keep(SHORT percent, const NXChar* text, INT complete, UserWord last);
    static std::vector<Progress> Reports();
    static void Clear();
};

// Checks that the log holds `count` reports for the handle `last`: the
// first at `percent` with `text` and not complete, the final one complete
// at 100%.
void ExpectReported(std::size_t count, SHORT percent, const std::u16string& text, UserWord last);

}  // namespace transactiontest

#endif  // COMMIDDLEWARE_TRANSACTION_TESTS_PROGRESSLOG_H_
