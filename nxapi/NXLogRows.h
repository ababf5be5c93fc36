// The logging wrappers' work, generated for every row of NXApiRows.def.
//
// `NX<Name>_LOGGED(callee, args...)` is the logging wrapper of a row around
// any function of the row's signature: it writes the entry line, counts and
// times the call of `callee`, writes the exit line with the result and the
// out-parameters as they are after the call, and, for a row that releases a
// handle, forgets that handle's log id.  `NX<Name>_LOG` (NXLogRows.cpp) is
// this around the middleware in use.
#ifndef NXAPI_NXLOGROWS_H_
#define NXAPI_NXLOGROWS_H_

#include <type_traits>
#include <utility>
#include <variant>

#include "NXCallLog.h"
#include "NXDispatch.h"
#include "NXProfiling.h"

// Runs one logged call of `row`: `addEntry(line)` and `addExit(line, result)`
// add the items of its two lines, `call()` makes the call and `forget()`
// drops the log id of a released handle, also when the call throws.
template <typename Result, typename AddEntry, typename Call, typename AddExit, typename Forget>
Result NXLogCall(NXRow row, AddEntry&& addEntry, Call&& call, AddExit&& addExit, Forget&& forget) {
    struct ForgetAtEnd {
        Forget& forget;
        ~ForgetAtEnd() { forget(); }
    } forgetAtEnd{forget};
    NXLogCallScope log(glbFnNamePV[static_cast<int>(row)], addEntry);
    if constexpr (std::is_void_v<Result>) {
        {
            NXProfilingTimer timer(row);
            call();
        }
        log.Exit([&](NXLogLine& line) { addExit(line, std::monostate{}); });
    } else {
        Result result = [&] {
            NXProfilingTimer timer(row);
            return call();
        }();
        log.Exit([&](NXLogLine& line) { addExit(line, result); });
        return result;
    }
}

#define NX_LOG_ITEM(label, value) line.Item(label, value);
#define NX_LOG_FORGET(kind, handle) NXLogForgetHandle(kind, handle);

#define NX_ROW(row, Name, result, params, sqlFailure, comFailure, releases, ...)           \
    template <typename Callee>                                                             \
    NX_RESULT_TYPE(result)                                                                 \
    Name##_LOGGED(Callee&& callee NX_PARAM_DECLS_AFTER(params)) {                          \
        return NXLogCall<NX_RESULT_TYPE(result)>(                                          \
            NXRow::Name,                                                                   \
            [&]([[maybe_unused]] NXLogLine& line) { NX_ENTRY_ITEMS(NX_LOG_ITEM, params) }, \
            [&] { return callee(NX_PARAM_NAMES(params)); },                                \
            [&]([[maybe_unused]] NXLogLine& line, [[maybe_unused]] const auto& ret) {      \
                NX_EXIT_ITEMS(NX_LOG_ITEM, ret, result, params)                            \
            },                                                                             \
            [&] { NX_RELEASED_HANDLE(NX_LOG_FORGET, releases) });                          \
    }
#include "NXApiRows.def"
#undef NX_ROW

#undef NX_LOG_ITEM
#undef NX_LOG_FORGET

#endif  // NXAPI_NXLOGROWS_H_
