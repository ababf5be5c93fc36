// A caller for every dispatched row: through its entry point, or through one
// column of its dispatch row, with the arguments of RowArgs.
#ifndef NXAPI_TESTS_ROWCALLS_H_
#define NXAPI_TESTS_ROWCALLS_H_

#include <string>
#include <vector>

#include "NXDispatch.h"
#include "RowArgs.h"

namespace nxtest {

// One row of the list with two ways to call it. Both callers are plain function pointers, which
// captureless lambdas convert to, so each call builds its own RowArgs and shares no argument
// storage with another.
struct RowCall {
    int row;
    const char* name;
    bool sqlPending;
    bool comPending;
    // Each describes the result (Describe).
    std::string (*callEntryPoint)();
    // Indexes the row's glb array directly, without a range check, so the column must be one that
    // the array has.
    std::string (*callColumn)(int column);
};

// Pastes the state token onto a prefix, so PENDING becomes true and BUILT becomes false; any other
// token fails to compile.
#define NXTEST_IS_PENDING(state) NXTEST_IS_PENDING_##state
#define NXTEST_IS_PENDING_PENDING true
#define NXTEST_IS_PENDING_BUILT false

inline const std::vector<RowCall>& AllRowCalls() {
    // Built once, on the first call, in the order of the row list. In each lambda args outlives
    // both the call and the description of its result, so a returned pointer into its blocks can
    // still be read.
    static const std::vector<RowCall> rows = {
#define NX_ROW(row, Name, result, params, sqlFailure, comFailure, releases, sqlState, comState) \
    {row,                                                                                       \
     #Name,                                                                                     \
     NXTEST_IS_PENDING(sqlState),                                                               \
     NXTEST_IS_PENDING(comState),                                                               \
     [] {                                                                                       \
         RowArgs args;                                                                          \
         return CallAndDescribe<NX_RESULT_TYPE(result)>(                                        \
             [&] { return Name(NXTEST_ARGS(args, params)); });                                  \
     },                                                                                         \
     [](int column) {                                                                           \
         RowArgs args;                                                                          \
         return CallAndDescribe<NX_RESULT_TYPE(result)>(                                        \
             [&] { return glb##Name[column](NXTEST_ARGS(args, params)); });                     \
     }},
#include "NXApiRows.def"
#undef NX_ROW
    };
    return rows;
}

}  // namespace nxtest

#endif  // NXAPI_TESTS_ROWCALLS_H_
