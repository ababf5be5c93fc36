// Placeholders of the middleware rows that are not built yet.
//
// Until a middleware builds a row, the row's column for that middleware holds
// the function generated here from the row's failure tuple in NXApiRows.def:
// it answers every call exactly as that middleware answers an unknown handle,
// storing the same values through out-parameters first.  A row turned to
// BUILT in NXApiRows.def gets no placeholder here; its column then holds the
// middleware's own function.
#include "NXMiddlewareRows.h"

#define NX_PLACEHOLDER(road, Name, result, params, failure) \
    NX_FAILURE_FUNCTION(, Name##_##road, result, params, failure)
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

// A middleware that is not built reaches no server and knows no handle.
NXSERVER_HDLS* NXConnectServer_COM(const NXChar*, const NXChar*) {
    return nullptr;
}
int NXDisconnectServer_COM(NXSERVER_HDLS*) {
    return NXRC_INVALID_HANDLE;
}

}  // namespace nxpending
