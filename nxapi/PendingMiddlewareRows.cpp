// Placeholders of the middleware rows that are not built yet.
//
// Until a middleware builds a row, the row's column for that middleware holds
// the function generated here from the row's failure tuple in NXApiRows.def:
// it answers every call exactly as that middleware answers an unknown handle,
// storing the same values through out-parameters first.  A row turned to
// BUILT in NXApiRows.def gets no placeholder here; its column then holds the
// middleware's own function.
#include "NXMiddlewareRows.h"

namespace {

// Stores a middleware's preset through an out-parameter the caller gave.
template <typename T, typename V>
void Preset(T* out, const V& value) {
    if (out != nullptr) {
        *out = value;
    }
}

// The SQL middleware clears only the type word of a value it is asked for.
void Preset(RecordField* out, NXFieldType type) {
    if (out != nullptr) {
        out->type = type;
    }
}

}  // namespace

#define NX_SET(param, value) Preset(param, value);

#define NX_PLACEHOLDER(road, Name, result, params, failure)                    \
    NX_RESULT_TYPE(result) Name##_##road(NX_UNUSED_PARAM_DECLS(params)) {      \
        NX_FAILURE_PRESETS(failure)                                            \
        return static_cast<NX_RESULT_TYPE(result)>(NX_FAILURE_VALUE(failure)); \
    }
#define NX_PLACEHOLDER_IF_PENDING(...) NX_PLACEHOLDER(__VA_ARGS__)
#define NX_PLACEHOLDER_IF_BUILT(...)

namespace nxpending {

#define NX_ROW(row, Name, result, params, sqlFailure, comFailure, releases, sqlState, comState) \
    NX_PLACEHOLDER_IF_##sqlState(SQL, Name, result, params, sqlFailure)                         \
        NX_PLACEHOLDER_IF_##comState(COM, Name, result, params, comFailure)
#include "NXApiRows.def"
#undef NX_ROW

// Registering with a middleware that is not built registers nothing.
void NXRegisterEventCallback_SQL(NXSESSION_HDLS*, NXEventCallback, UserWord) {}
void NXRegisterEventCallback_COM(NXSESSION_HDLS*, NXEventCallback, UserWord) {}

}  // namespace nxpending
