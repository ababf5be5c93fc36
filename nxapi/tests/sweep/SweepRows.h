// What the sweep reads of the row list: the direction of each parameter
// and which of its types the sweep gives bad values to.
#ifndef NXAPI_TESTS_SWEEP_SWEEPROWS_H_
#define NXAPI_TESTS_SWEEP_SWEEPROWS_H_

#include <type_traits>

#include "NXApi.h"
#include "RowArgs.h"

namespace nxsweep {

// The directions of the row list, spelt as it spells them.
enum class Dir { IN, IN_PTR, IN_ARRAY, HIDDEN, OUT, OUT_PTR, OUT_DEREFNOTNULL, OUT_ARRAY };

constexpr bool IsOut(Dir dir) {
    return dir == Dir::OUT || dir == Dir::OUT_PTR || dir == Dir::OUT_DEREFNOTNULL ||
           dir == Dir::OUT_ARRAY;
}

// A handle argument (a meta handle too), a text argument, an out-parameter,
// an array given in, whose count the sweep makes bad, or any other
// argument, which the sweep always gives valid.
enum class ParamKind { Handle, Text, Out, Array, Other };

template <typename T>
constexpr ParamKind KindOfParam(Dir dir) {
    if (IsOut(dir)) {
        return ParamKind::Out;
    }
    if (dir == Dir::IN && nxtest::kIsHandle<T>) {
        return ParamKind::Handle;
    }
    if (dir == Dir::IN && std::is_same_v<T, const NXChar*>) {
        return ParamKind::Text;
    }
    if (dir == Dir::IN_ARRAY) {
        return ParamKind::Array;
    }
    return ParamKind::Other;
}

}  // namespace nxsweep

#endif  // NXAPI_TESTS_SWEEP_SWEEPROWS_H_
