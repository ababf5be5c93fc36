// Each road's answer to a handle it does not know, for every row, generated
// from the failure tuples of the row list: `nxsqlanswer::NX<Name>` and
// `nxcomanswer::NX<Name>` store the road's presets through the
// out-parameters and give its failure value.
#ifndef NXAPI_NXROWANSWERS_H_
#define NXAPI_NXROWANSWERS_H_

#include "NXApi.h"

namespace nxsqlanswer {
#define NX_ROW(row, Name, result, params, sqlFailure, ...) \
    NX_FAILURE_FUNCTION(inline, Name, result, params, sqlFailure)
#include "NXApiRows.def"
#undef NX_ROW
}  // namespace nxsqlanswer

namespace nxcomanswer {
#define NX_ROW(row, Name, result, params, sqlFailure, comFailure, ...) \
    NX_FAILURE_FUNCTION(inline, Name, result, params, comFailure)
#include "NXApiRows.def"
#undef NX_ROW
}  // namespace nxcomanswer

#endif  // NXAPI_NXROWANSWERS_H_
