// The logging column of the dispatch table: each wrapper logs, counts and
// times its call around the middleware in use, column glbImplIndex - 2 of its
// row.  The index is 2 or 3 whenever this column is in use, so its low bit is
// that column; taking the bit keeps a direct call at index 0 or 1 in the row.
#include "NXLogRows.h"

#include "NXMiddlewareRows.h"

#define NX_ROW(row, Name, result, params, ...)                                            \
    NX_RESULT_TYPE(result) Name##_LOG(NX_PARAM_DECLS(params)) {                           \
        const int column = NXCurrentColumn();                                             \
        return Name##_LOGGED(glb##Name[column & 1] NX_PARAM_NAMES_AFTER(params), column); \
    }
#include "NXApiRows.def"
#undef NX_ROW
