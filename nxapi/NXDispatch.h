// The dispatch table and the process-wide state of the entry points.
//
// Each dispatched entry point has one row `glbNX<Name>` of four functions of
// its own type:
//
//   column 0  NX<Name>_SQL  while glbImplIndex is 0: SQL, no log, no profiling
//   column 1  NX<Name>_COM  while glbImplIndex is 1: COM, no log, no profiling
//   column 2  NX<Name>_LOG  while glbImplIndex is 2: SQL with log or profiling
//   column 3  NX<Name>_LOG  while glbImplIndex is 3: COM with log or profiling
//
// An entry point loads glbImplIndex once and calls that column of its row with
// its arguments unchanged; the logging wrapper calls column glbImplIndex - 2.
// Columns 0 and 1 first refuse a call without an out-parameter that its row
// hands its result out through, with the count of an array that no caller
// can hold, or with a narrow text, name or string value that does not read
// as UTF-8, with the middleware's answer to an unknown handle
// (NXArgumentChecks.h).
#ifndef NXAPI_NXDISPATCH_H_
#define NXAPI_NXDISPATCH_H_

#include <atomic>
#include <cstddef>

#include "NXApi.h"

inline constexpr std::size_t kNXDispatchRowCount = 237;
inline constexpr std::size_t kNXDispatchColumnCount = 4;

// The number of each row: its index in the name table and in each column of
// the profiling counters.
enum class NXRow : int {
#define NX_ROW(row, Name, ...) Name = row,
#include "NXApiRows.def"
#undef NX_ROW
};

// The function type of each row, `NX<Name>Fn`, and the row itself.
#define NX_ROW(row, Name, result, params, ...)         \
    using Name##Fn = NX_FUNCTION_TYPE(result, params); \
    extern Name##Fn* const glb##Name[kNXDispatchColumnCount];
#include "NXApiRows.def"
#undef NX_ROW

// The entry points' names in row order, for the profiling report.
extern const char* const glbFnNamePV[kNXDispatchRowCount];

// The dispatch column: its low bit is the middleware (the NXMiddleware value),
// plus 2 while a call-log or profiling file is named.  0 at load; only
// NXConnectServer writes it.
extern std::atomic<int> glbImplIndex;

// The column that a dispatched call uses now.
inline int NXCurrentColumn() {
    // Only connect writes the index and it keeps it in 0..3; the mask keeps a
    // corrupted value from indexing outside the row.
    return glbImplIndex.load(std::memory_order_acquire) & 3;
}

// Whether API strings are UTF-16 (set by NXUseWideStrings; off at load).
extern std::atomic<bool> glbIsWide;

// The flag that the COM middleware hands every session it creates (set by
// NXLoadSchemaOnDemandOnly; off at load).
extern std::atomic<bool> glbLoadSchemaOnDemandOnly;

#endif  // NXAPI_NXDISPATCH_H_
