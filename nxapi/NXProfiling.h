// Profiling: while the option ProfilingFile names a file, every dispatched
// call is counted and timed under its row, in the current profiling column
// (NXProfilingColumns.h); the report of all counts and times since load is
// appended to the file each time the last server is disconnected.
#ifndef NXAPI_NXPROFILING_H_
#define NXAPI_NXPROFILING_H_

#include "KCString.h"
#include "NXApiTypes.h"
#include "NXClock.h"
#include "NXDispatch.h"
#include "NXOptions.h"
#include "NXProfilingColumns.h"

// Whether a profiling file is named.
inline bool NXProfilingOn() {
    return !glbProfilingFileName.empty();
}

// Counts one call of a row and times it from construction to destruction.
// The time goes to the column that counted the call, even when a new column
// is opened while the call runs.  No lock and no allocation.
class NXProfilingTimer {
  public:
    explicit NXProfilingTimer(NXRow row) {
        if (!NXProfilingOn()) {
            return;
        }
        row_ = static_cast<std::size_t>(row);
        column_ = &glbProfilingColumns.Current();
        column_->nbCalls[row_].fetch_add(1, std::memory_order_relaxed);
        start_ = NXCurrentClock().ticks();
    }

    NXProfilingTimer(const NXProfilingTimer&) = delete;
    NXProfilingTimer& operator=(const NXProfilingTimer&) = delete;

    ~NXProfilingTimer() {
        if (column_ != nullptr) {
            column_->ticks[row_].fetch_add(NXCurrentClock().ticks() - start_,
                                           std::memory_order_relaxed);
        }
    }

  private:
    NXProfilingColumns::Column* column_ = nullptr;
    std::size_t row_ = 0;
    LONGLONG start_ = 0;
};

// Appends the report of `columns` to `fileName`: a banner naming the
// middleware, a table of seconds and a table of call counts, each a row per
// entry point called at least once and a column per profiling column.  A
// file that cannot be opened loses the report.
void NXAppendProfilingReport(const KCString& fileName, const NXProfilingColumns& columns,
                             NXMiddleware middleware);

// Appends the report of the process's counters to the profiling file, naming
// the middleware in use.  Called by NXDisconnectServer when it closes the last
// server while a profiling file is named.
void TermProfiling();

#endif  // NXAPI_NXPROFILING_H_
