// The logging wrappers' work, generated for every row of NXApiRows.def.
//
// `NX<Name>_LOGGED(callee, args..., column)` is the logging wrapper of a row
// around any function of the row's signature: it writes the entry line,
// counts and times the call of `callee`, writes the exit line with the result
// and the out-parameters that the call wrote, and, for a row that releases a
// handle, forgets that handle's log id.  The out-parameters are read as the
// road of dispatch column `column` writes them (by default the column in use
// as the call begins), whatever a connect on another thread switches the
// roads to while it runs.  `NX<Name>_LOG` (NXLogRows.cpp) is this around the
// middleware in use, the column read once for both.
#ifndef NXAPI_NXLOGROWS_H_
#define NXAPI_NXLOGROWS_H_

#include <algorithm>
#include <initializer_list>
#include <string_view>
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

// Whether a call succeeded by its row's answer, `failureValue()` being the
// row's failure value on the road in use: a return code (an int result,
// which every row that has out-parameters and an int result gives) succeeds
// with 0 alone; any other result succeeds unless it is the failure value.
template <typename Result, typename FailureValue>
bool NXCallSucceeded(const Result& result, FailureValue failureValue) {
    if constexpr (std::is_void_v<decltype(failureValue())>) {
        return true;
    } else if constexpr (std::is_same_v<Result, int>) {
        return result == 0;
    } else {
        return !(result == static_cast<Result>(failureValue()));
    }
}

// The items of an exit line that read through out-parameters.  A call that
// succeeded wrote every out-parameter; one that failed wrote only those that
// its middleware presets before it looks at anything (the presets of the
// row's failure tuple on that road).  The caller's variable behind any other
// may hold anything, an address that cannot be read among them, so the line
// leaves its item out.  A null pointer is shown as NULL, and so is an array
// whose count the caller gave no place for.
class NXWrittenOuts {
  public:
    // `presets` are the out-parameters the middleware presets, `counts` those
    // through which the call hands out an array's count; both lists must
    // outlive this object, which keeps them by reference.
    NXWrittenOuts(bool succeeded, std::initializer_list<const void*> presets,
                  std::initializer_list<const void*> counts)
        : succeeded_(succeeded), presets_(presets), counts_(counts) {}

    // A result or anything else that reads no out-parameter.
    template <typename T>
    void Add(NXLogLine& line, std::string_view label, const T& value) const {
        line.Item(label, value);
    }

    template <typename T>
    void Add(NXLogLine& line, std::string_view label, const NXLogOut<T>& out) const {
        if (out.pointer == nullptr) {
            line.Item(label, kNull);
        } else if (Wrote(out.pointer)) {
            line.Item(label, static_cast<const T*>(out.pointer));
        }
    }

    template <typename T, typename Count>
    void Add(NXLogLine& line, std::string_view label, const NXLogOutArray<T, Count>& out) const {
        if (out.pointer == nullptr || ACountIsNull()) {
            line.Item(label, kNull);
        } else if (Wrote(out.pointer) && CountsWritten()) {
            line.Item(label, NXArrayOf(*out.pointer, out.count()));
        }
    }

    // The result is always written; its count only when the caller gave a
    // place for it, and read only when there is an array to count.
    template <typename T, typename Count>
    void Add(NXLogLine& line, std::string_view label,
             const NXLogResultArray<T, Count>& result) const {
        if (ACountIsNull()) {
            line.Item(label, kNull);
        } else if (result.data == nullptr) {
            line.Item(label, NXArray<T>{nullptr, 0});
        } else if (CountsWritten()) {
            line.Item(label, NXArrayOf(result.data, result.count()));
        }
    }

  private:
    static constexpr NXLogText kNull{u"NULL"};

    bool Wrote(const void* pointer) const {
        return succeeded_ || std::find(presets_.begin(), presets_.end(), pointer) != presets_.end();
    }
    bool ACountIsNull() const {
        return std::find(counts_.begin(), counts_.end(), nullptr) != counts_.end();
    }
    bool CountsWritten() const {
        return std::all_of(counts_.begin(), counts_.end(),
                           [this](const void* count) { return Wrote(count); });
    }

    bool succeeded_;
    std::initializer_list<const void*> presets_;
    std::initializer_list<const void*> counts_;
};

#define NX_LOG_ITEM(label, value) line.Item(label, value);
#define NX_LOG_EXIT_ITEM(label, value) outs.Add(line, label, value);
#define NX_LOG_POINTER(param) static_cast<const void*>(param),
#define NX_LOG_FORGET(kind, handle) NXLogForgetHandle(kind, handle);

// The failure tuples are read here for the out-parameters they preset.
#pragma push_macro("NX_SET")
#undef NX_SET
#define NX_SET(param, value) NX_LOG_POINTER(param)

#define NX_ROW(row, Name, result, params, sqlFailure, comFailure, releases, ...)              \
    template <typename Callee>                                                                \
    NX_RESULT_TYPE(result)                                                                    \
    Name##_LOGGED(Callee&& callee NX_PARAM_DECLS_AFTER(params),                               \
                  const int column = NXCurrentColumn()) {                                     \
        return NXLogCall<NX_RESULT_TYPE(result)>(                                             \
            NXRow::Name,                                                                      \
            [&]([[maybe_unused]] NXLogLine& line) { NX_ENTRY_ITEMS(NX_LOG_ITEM, params) },    \
            [&] { return callee(NX_PARAM_NAMES(params)); },                                   \
            [&]([[maybe_unused]] NXLogLine& line, [[maybe_unused]] const auto& ret) {         \
                const bool com = (column & 1) != 0;                                           \
                const std::initializer_list<const void*> sqlPresets = {                       \
                    NX_FAILURE_PRESETS(sqlFailure)};                                          \
                const std::initializer_list<const void*> comPresets = {                       \
                    NX_FAILURE_PRESETS(comFailure)};                                          \
                const std::initializer_list<const void*> counts = {                           \
                    NX_COUNT_OUTS(NX_LOG_POINTER, params)};                                   \
                [[maybe_unused]] const NXWrittenOuts outs(                                    \
                    com ? NXCallSucceeded(ret, [&] { return NX_FAILURE_VALUE(comFailure); })  \
                        : NXCallSucceeded(ret, [&] { return NX_FAILURE_VALUE(sqlFailure); }), \
                    com ? comPresets : sqlPresets, counts);                                   \
                NX_EXIT_ITEMS(NX_LOG_EXIT_ITEM, ret, result, params)                          \
            },                                                                                \
            [&] { NX_RELEASED_HANDLE(NX_LOG_FORGET, releases) });                             \
    }
#include "NXApiRows.def"
#undef NX_ROW

#pragma pop_macro("NX_SET")

#undef NX_LOG_ITEM
#undef NX_LOG_EXIT_ITEM
#undef NX_LOG_POINTER
#undef NX_LOG_FORGET

#endif  // NXAPI_NXLOGROWS_H_
