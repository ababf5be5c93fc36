// The logging column until the call log is built: each wrapper hands its call
// to the middleware column of its row (glbImplIndex - 2) and writes nothing.
#include "NXDispatch.h"
#include "NXMiddlewareRows.h"

namespace nxpending {

#define NX_ROW(row, Name, result, params, ...)                           \
    NX_RESULT_TYPE(result) Name##_LOG(NX_PARAM_DECLS(params)) {          \
        return glb##Name[NXCurrentColumn() & 1](NX_PARAM_NAMES(params)); \
    }
#include "NXApiRows.def"
#undef NX_ROW

}  // namespace nxpending
