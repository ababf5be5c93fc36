// The machinery that turns the row list (NXApiRows.def) into code.
//
// A row's parameters are a parenthesised list of tuples
//     (direction, type, name)        or        (direction, type, name, count)
// and its result is a tuple (type, kind) or (type, kind, count).  The macros
// below expand such lists into parameter declarations, argument lists,
// function types, and the items of a call-log line; see NXApiRows.def for the
// meaning of each direction and kind.
#ifndef NXAPI_NXROWMACROS_H_
#define NXAPI_NXROWMACROS_H_

#include <cstdint>

#include "NXApiTypes.h"

#define NX_UNPAREN(...) __VA_ARGS__
#define NX_CALL(macro, ...) macro(__VA_ARGS__)

// NX_FOR_EACH(M, data, (a...), (b...), ...) expands to M(data, a...) M(data, b...) ...
// for up to eight tuples.
#define NX_FOR_EACH(M, data, ...) NX_FOR_EACH_(M, data, __VA_ARGS__)
#define NX_FOR_EACH_(M, data, ...)                                                              \
    NX_FE_PICK(__VA_ARGS__ __VA_OPT__(, ) NX_FE_8, NX_FE_7, NX_FE_6, NX_FE_5, NX_FE_4, NX_FE_3, \
               NX_FE_2, NX_FE_1, NX_FE_0)                                                       \
    (M, data __VA_OPT__(, ) __VA_ARGS__)
#define NX_FE_PICK(_1, _2, _3, _4, _5, _6, _7, _8, N, ...) N
#define NX_FE_0(M, d)
#define NX_FE_1(M, d, a) NX_CALL(M, d, NX_UNPAREN a)
#define NX_FE_2(M, d, a, ...) NX_CALL(M, d, NX_UNPAREN a) NX_FE_1(M, d, __VA_ARGS__)
#define NX_FE_3(M, d, a, ...) NX_CALL(M, d, NX_UNPAREN a) NX_FE_2(M, d, __VA_ARGS__)
#define NX_FE_4(M, d, a, ...) NX_CALL(M, d, NX_UNPAREN a) NX_FE_3(M, d, __VA_ARGS__)
#define NX_FE_5(M, d, a, ...) NX_CALL(M, d, NX_UNPAREN a) NX_FE_4(M, d, __VA_ARGS__)
#define NX_FE_6(M, d, a, ...) NX_CALL(M, d, NX_UNPAREN a) NX_FE_5(M, d, __VA_ARGS__)
#define NX_FE_7(M, d, a, ...) NX_CALL(M, d, NX_UNPAREN a) NX_FE_6(M, d, __VA_ARGS__)
#define NX_FE_8(M, d, a, ...) NX_CALL(M, d, NX_UNPAREN a) NX_FE_7(M, d, __VA_ARGS__)

// Drops the first element of a comma list (used to strip a leading comma).
#define NX_REST(...) NX_REST_(__VA_ARGS__)
#define NX_REST_(first, ...) __VA_ARGS__

// ---- Signatures ------------------------------------------------------------

// The result type of a row's result tuple.
#define NX_RESULT_TYPE(result) NX_RESULT_TYPE_ result
#define NX_RESULT_TYPE_(type, ...) type

// `type1 name1, type2 name2, ...`
#define NX_PARAM_DECLS(params) NX_REST(NX_FOR_EACH(NX_PARAM_DECL_, ~, NX_UNPAREN params))
#define NX_PARAM_DECL_(d, dir, type, name, ...) , type name

// `, type1 name1, type2 name2, ...`: the declarations after a parameter of
// one's own.
#define NX_PARAM_DECLS_AFTER(params) NX_FOR_EACH(NX_PARAM_DECL_, ~, NX_UNPAREN params)

// The same, each parameter marked [[maybe_unused]] (for bodies that ignore
// some of them).
#define NX_UNUSED_PARAM_DECLS(params) \
    NX_REST(NX_FOR_EACH(NX_UNUSED_PARAM_DECL_, ~, NX_UNPAREN params))
#define NX_UNUSED_PARAM_DECL_(d, dir, type, name, ...) , [[maybe_unused]] type name

// `name1, name2, ...`
#define NX_PARAM_NAMES(params) NX_REST(NX_FOR_EACH(NX_PARAM_NAME_, ~, NX_UNPAREN params))
#define NX_PARAM_NAME_(d, dir, type, name, ...) , name

// `, name1, name2, ...`: the names after an argument of one's own.
#define NX_PARAM_NAMES_AFTER(params) NX_FOR_EACH(NX_PARAM_NAME_, ~, NX_UNPAREN params)

// `type1, type2, ...`
#define NX_PARAM_TYPES(params) NX_REST(NX_FOR_EACH(NX_PARAM_TYPE_, ~, NX_UNPAREN params))
#define NX_PARAM_TYPE_(d, dir, type, name, ...) , type

// The function type of a row: `result(type1, type2, ...)`.
#define NX_FUNCTION_TYPE(result, params) NX_RESULT_TYPE(result)(NX_PARAM_TYPES(params))

// ---- Call-log items --------------------------------------------------------
//
// NX_ENTRY_ITEMS(ITEM, params) and NX_EXIT_ITEMS(ITEM, retVar, result, params)
// expand to one `ITEM(label, value)` per item of the entry line and of the exit
// line, in their order, with no separator.  The label is the text the line
// shows before "="; the value is an expression over the parameters (and the
// result variable `retVar`) whose type chooses its printer.  A pointer value
// stands for "NULL" or what it points to, except for API strings and handles.
//
// What an exit item reads through an out-parameter, or through a count
// given as `*param`, is not read by the value expression: the value is an
// NXLogOut, NXLogOutArray or NXLogResultArray that keeps the pointer (and the count
// as a function), so that the writer of the line reads only what the call
// wrote (NXLogRows.h).

#define NX_ENTRY_ITEMS(ITEM, params) NX_FOR_EACH(NX_ENTRY_ITEM_, ITEM, NX_UNPAREN params)
#define NX_ENTRY_ITEM_(ITEM, dir, type, name, ...) NX_ENTRY_##dir(ITEM, name, __VA_ARGS__)
#define NX_ENTRY_IN(ITEM, name, ...) ITEM(#name, name)
#define NX_ENTRY_IN_PTR(ITEM, name, ...) ITEM("*" #name, name)
#define NX_ENTRY_IN_ARRAY(ITEM, name, count) \
    ITEM("ARRAY(" #name ", " #count ")", NXArrayOf(name, count))
#define NX_ENTRY_HIDDEN(ITEM, name, ...)
#define NX_ENTRY_OUT(ITEM, name, ...)
#define NX_ENTRY_OUT_PTR(ITEM, name, ...)
#define NX_ENTRY_OUT_DEREFNOTNULL(ITEM, name, ...)
#define NX_ENTRY_OUT_ARRAY(ITEM, name, ...)

#define NX_EXIT_ITEMS(ITEM, retVar, result, params)      \
    NX_EXIT_RESULT_ITEM(ITEM, retVar, NX_UNPAREN result) \
    NX_FOR_EACH(NX_EXIT_ITEM_, ITEM, NX_UNPAREN params)
#define NX_EXIT_RESULT_ITEM(ITEM, retVar, ...) NX_EXIT_RESULT_ITEM_(ITEM, retVar, __VA_ARGS__)
#define NX_EXIT_RESULT_ITEM_(ITEM, retVar, type, kind, ...) \
    NX_EXIT_##kind(ITEM, retVar, __VA_ARGS__)
#define NX_EXIT_RET(ITEM, retVar, ...) ITEM("RET", retVar)
#define NX_EXIT_RET_PTR(ITEM, retVar, ...) ITEM("*RET", retVar)
#define NX_EXIT_RET_DEREFNOTNULL(ITEM, retVar, ...) ITEM("DEREFNOTNULL(RET)", retVar)
#define NX_EXIT_RET_ARRAY(ITEM, retVar, count) \
    ITEM("ARRAY(RET, " #count ")", NXLogResultArrayOf(retVar, [&] { return count; }))
#define NX_EXIT_NONE(ITEM, retVar, ...)

#define NX_EXIT_ITEM_(ITEM, dir, type, name, ...) NX_EXIT_##dir(ITEM, name, __VA_ARGS__)
#define NX_EXIT_IN(ITEM, name, ...)
#define NX_EXIT_IN_PTR(ITEM, name, ...)
#define NX_EXIT_IN_ARRAY(ITEM, name, ...)
#define NX_EXIT_HIDDEN(ITEM, name, ...)
#define NX_EXIT_OUT(ITEM, name, ...)
#define NX_EXIT_OUT_PTR(ITEM, name, ...) ITEM("*" #name, NXLogOutOf(name))
#define NX_EXIT_OUT_DEREFNOTNULL(ITEM, name, ...) ITEM("DEREFNOTNULL(" #name ")", NXLogOutOf(name))
#define NX_EXIT_OUT_ARRAY(ITEM, name, count) \
    ITEM("ARRAY(*" #name ", " #count ")", NXLogOutArrayOf(name, [&] { return count; }))

// NX_COUNT_OUTS(ACTION, params) expands to ACTION(name) for each parameter
// through which the call hands out a count (direction OUT).
#define NX_COUNT_OUTS(ACTION, params) NX_FOR_EACH(NX_COUNT_OUT_, ACTION, NX_UNPAREN params)
#define NX_COUNT_OUT_(ACTION, dir, type, name, ...) NX_COUNT_OUT_##dir(ACTION, name)
#define NX_COUNT_OUT_OUT(ACTION, name) ACTION(name)
#define NX_COUNT_OUT_IN(ACTION, name)
#define NX_COUNT_OUT_IN_PTR(ACTION, name)
#define NX_COUNT_OUT_IN_ARRAY(ACTION, name)
#define NX_COUNT_OUT_HIDDEN(ACTION, name)
#define NX_COUNT_OUT_OUT_PTR(ACTION, name)
#define NX_COUNT_OUT_OUT_DEREFNOTNULL(ACTION, name)
#define NX_COUNT_OUT_OUT_ARRAY(ACTION, name)

// An array value of the call log: its first element and its element count.
template <typename T>
struct NXArray {
    const T* data;
    ULONG count;
};

// A negative count (counts of some rows are signed, and an unsigned one of
// 2^31 or more is a negative number made unsigned) is taken as no element:
// no array holds that many.
template <typename T, typename Count>
NXArray<T> NXArrayOf(const T* data, Count count) {
    const auto given = static_cast<INT>(count);
    return NXArray<T>{data, given < 0 ? 0u : static_cast<ULONG>(given)};
}

// An out-parameter of an exit item: the caller's pointer, not yet read.
template <typename T>
struct NXLogOut {
    T* pointer;
};

template <typename T>
NXLogOut<T> NXLogOutOf(T* pointer) {
    return NXLogOut<T>{pointer};
}

// An array out-parameter of an exit item: the caller's pointer to the
// array's first element, and its count, not yet read.
template <typename T, typename Count>
struct NXLogOutArray {
    T* const* pointer;
    Count count;
};

template <typename T, typename Count>
NXLogOutArray<T, Count> NXLogOutArrayOf(T* const* pointer, Count count) {
    return NXLogOutArray<T, Count>{pointer, count};
}

// An array result of an exit item: the result, and its count, not yet read.
template <typename T, typename Count>
struct NXLogResultArray {
    const T* data;
    Count count;
};

template <typename T, typename Count>
NXLogResultArray<T, Count> NXLogResultArrayOf(const T* data, Count count) {
    return NXLogResultArray<T, Count>{data, count};
}

// ---- Handle kinds ----------------------------------------------------------

// Kinds of handles that the call log numbers; a row that releases a handle
// names its kind (meta handles are never numbered).
enum class NXHandleKind : int {
    Server = 0,
    Service = 1,
    Session = 2,
    Transaction = 3,
    Cursor = 4,
    Object = 5,
    Sort = 6,
    Condition = 7,
    Batch = 8,
    Signal = 9,
    Delta = 10,
    SqlStatement = 11,
};

// NX_RELEASED_HANDLE(ACTION, releases) expands to ACTION(NXHandleKind::kind,
// param) for a row that releases a handle, and to nothing for the others.
#define NX_RELEASED_HANDLE(ACTION, releases) NX_RELEASED_HANDLE_(ACTION, NX_UNPAREN releases)
#define NX_RELEASED_HANDLE_(ACTION, ...) __VA_OPT__(NX_RELEASED_HANDLE__(ACTION, __VA_ARGS__))
#define NX_RELEASED_HANDLE__(ACTION, kind, param) ACTION(NXHandleKind::kind, param)

// ---- What a middleware answers for an unknown handle ------------------------
//
// A row's failure tuple is (value, presets...), where each preset
// NX_SET(param, value) is a value that the middleware stores through an
// out-parameter before it looks at the handle.

#define NX_FAILURE_VALUE(failure) NX_FAILURE_VALUE_ failure
#define NX_FAILURE_VALUE_(value, ...) value
#define NX_FAILURE_PRESETS(failure) NX_FAILURE_PRESETS_ failure
#define NX_FAILURE_PRESETS_(value, ...) __VA_ARGS__

namespace nxrow {

// Stores a middleware's preset through an out-parameter the caller gave.
template <typename T, typename V>
void Preset(T* out, const V& value) {
    if (out != nullptr) {
        *out = value;
    }
}

// Of a value it is asked for, a middleware clears only the type word.
inline void Preset(RecordField* out, NXFieldType type) {
    if (out != nullptr) {
        out->type = type;
    }
}

}  // namespace nxrow

#define NX_SET(param, value) ::nxrow::Preset(param, value);

// Defines `Name` with a row's signature: it stores the failure tuple's
// presets and gives its value, as the middleware answers an unknown handle.
#define NX_FAILURE_FUNCTION(specifiers, Name, result, params, failure)         \
    specifiers NX_RESULT_TYPE(result) Name(NX_UNUSED_PARAM_DECLS(params)) {    \
        NX_FAILURE_PRESETS(failure)                                            \
        return static_cast<NX_RESULT_TYPE(result)>(NX_FAILURE_VALUE(failure)); \
    }

// The empty API string, in either form (a 16-bit NUL is also a byte NUL).
inline constexpr NXChar kNXEmptyText[1] = {0};
// A row that the cursor could not give.
inline constexpr RecordInfo kNXNoRecord{-1, 0, nullptr};
// A changed object that the delta iteration could not give.
inline constexpr DeltaLObjInfo kNXNoDeltaObject{-1, nullptr, -1};
// A value of a changed object that the delta iteration could not give.
inline constexpr RecordField kNXNoFieldValue{};

// A fixed text in the form API strings currently take.
const NXChar* NXFixedText(const char16_t* wide, const char* narrow);

#endif  // NXAPI_NXROWMACROS_H_
