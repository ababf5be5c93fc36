// The profiling columns: for each column a name, and per dispatch row a call
// count and a sum of performance-counter ticks.  Calls are always counted in
// the last column; NXSetOptions (key NewProfilingColName) names the first one
// or opens a new one.  Columns are only ever added, counters never reset.
#ifndef NXAPI_NXPROFILINGCOLUMNS_H_
#define NXAPI_NXPROFILINGCOLUMNS_H_

#include <array>
#include <atomic>
#include <memory>
#include <mutex>
#include <vector>

#include "KCString.h"
#include "NXDispatch.h"

class NXProfilingColumns {
  public:
    struct Column {
        explicit Column(KCString columnName) : name(std::move(columnName)) {}

        // Read and written only while columns cannot be added (ForEach).
        KCString name;
        // Written with relaxed loads and stores, without a lock: concurrent
        // calls may lose a count, never corrupt one.
        std::array<std::atomic<ULONG>, kNXDispatchRowCount> nbCalls{};
        std::array<std::atomic<LONGLONG>, kNXDispatchRowCount> ticks{};
    };

    // One column with an empty name.
    NXProfilingColumns();

    NXProfilingColumns(const NXProfilingColumns&) = delete;
    NXProfilingColumns& operator=(const NXProfilingColumns&) = delete;

    // While the only column is the first one, unnamed, `name` becomes its
    // name; otherwise a column named `name` is added and becomes current.
    void NameOrAddColumn(const KCString& name);

    // The column that calls are counted in: the last one.  A column stays at
    // its address for the life of this object, so a caller may keep using it
    // while columns are added.
    Column& Current() const { return *current_.load(std::memory_order_acquire); }

    // The number of the current column (0 for the first).
    int CurrentNo() const { return currentNo_.load(std::memory_order_acquire); }

    // Calls visit(const Column&) for each column in order, while no column
    // can be added.
    template <typename Visit>
    void ForEach(Visit visit) const {
        std::lock_guard<std::mutex> lock(mutex_);
        for (const std::unique_ptr<Column>& column : columns_) {
            visit(*column);
        }
    }

  private:
    mutable std::mutex mutex_;
    std::vector<std::unique_ptr<Column>> columns_;
    std::atomic<Column*> current_;
    std::atomic<int> currentNo_{0};
};

// The profiling columns of the process.
extern NXProfilingColumns glbProfilingColumns;

#endif  // NXAPI_NXPROFILINGCOLUMNS_H_
