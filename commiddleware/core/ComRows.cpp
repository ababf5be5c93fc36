// The COM middleware's entry functions: `NX<Name>_COM` of every row whose
// COM state is BUILT in NXApiRows.def, each the frame of ComFrame.h around
// the row's call.  The areas' calls are declared in the headers below.
#include "NXMiddlewareRows.h"
#include "batch/BatchRowCalls.h"
#include "catalogue/CatalogueRowCalls.h"
#include "condition/ConditionRowCalls.h"
#include "core/ComFrame.h"
#include "cursor/CursorRowCalls.h"
#include "delta/DeltaRowCalls.h"
#include "object/ObjectRowCalls.h"
#include "registry/RegistryRowCalls.h"
#include "registry/UserDataRowCalls.h"
#include "server/ServerRowCalls.h"
#include "service/ServiceRowCalls.h"
#include "session/SessionRowCalls.h"
#include "signal/SignalRowCalls.h"
#include "sort/SortRowCalls.h"
#include "statement/StatementRowCalls.h"
#include "transaction/TransactionRowCalls.h"

#define NX_COM_ROW_BUILT(Name, result, params)                  \
    NX_RESULT_TYPE(result) Name##_COM(NX_PARAM_DECLS(params)) { \
        return ComFrame<NXRow::Name>(NX_PARAM_NAMES(params));   \
    }
#define NX_COM_ROW_PENDING(Name, result, params)
#define NX_COM_ROW(state, Name, result, params) NX_COM_ROW_##state(Name, result, params)

#define NX_ROW(row, Name, result, params, sqlFailure, comFailure, releases, sqlState, comState) \
    NX_COM_ROW(comState, Name, result, params)
#include "NXApiRows.def"
#undef NX_ROW
