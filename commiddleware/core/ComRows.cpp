// The COM middleware's entry functions: `NX<Name>_COM` of every row whose
// COM state is BUILT in NXApiRows.def, each the frame of ComFrame.h around
// the row's call.  The areas' calls are declared in the headers below.  Also
// the middleware's answer to whether a handle's session has a commit that
// reports to a progress callback on the calling thread, and its keeping of
// the cause of a creation that the dispatch refused.
#include <type_traits>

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
#include "transaction/APITransaction_COM.h"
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

namespace {

// The session that the object behind `handle` works in; null for an unknown
// handle.
template <class Object, class Handle>
NXSESSION_HDLS* SessionOfHandle(const void* handle) {
    const KCSmartPtr<Object> object =
        GetAPIObject<Object>(static_cast<Handle*>(const_cast<void*>(handle)));
    if (!object) {
        return nullptr;
    }
    if constexpr (std::is_same_v<Object, APIDBObject>) {
        const KCSmartPtr<APITransaction> transaction = object->GetTransaction();
        return transaction ? transaction->GetSessionHandle() : nullptr;
    } else if constexpr (std::is_same_v<Object, APIService>) {
        const KCSmartPtr<APITransaction> transaction =
            APITransaction::GetAPIObject(object->GetTransactionHandle());
        return transaction ? transaction->GetSessionHandle() : nullptr;
    } else if constexpr (std::is_same_v<Object, APISignal>) {
        return object->GetSession();
    } else {
        return object->GetSessionHandle();
    }
}

NXSESSION_HDLS* SessionOfHandle(NXHandleKind kind, const void* handle) {
    switch (kind) {
        case NXHandleKind::Session:
            return static_cast<NXSESSION_HDLS*>(const_cast<void*>(handle));
        case NXHandleKind::Transaction:
            return SessionOfHandle<APITransaction, NXTRNHDL_HDLS>(handle);
        case NXHandleKind::Cursor:
            return SessionOfHandle<APICursor, NXCURHDL_HDLS>(handle);
        case NXHandleKind::Object:
            return SessionOfHandle<APIDBObject, NXOBJHDL_HDLS>(handle);
        case NXHandleKind::Batch:
            return SessionOfHandle<APIBatchDBObject, NXBATCH_HDLS>(handle);
        case NXHandleKind::Service:
            return SessionOfHandle<APIService, NXSERVICE_HDLS>(handle);
        case NXHandleKind::Signal:
            return SessionOfHandle<APISignal, NXSIGNAL_HDLS>(handle);
        case NXHandleKind::Delta:
            return SessionOfHandle<APIDelta, NXDELTA_HDLS>(handle);
        case NXHandleKind::SqlStatement:
            return SessionOfHandle<APISQLStatement, NXSQLSTMTHDL_HDLS>(handle);
        default:
            return nullptr;
    }
}

}  // namespace

bool NXCommitReportsHere_COM(NXHandleKind kind, const void* handle) {
    if (!APITransaction_COM::AnyProgressCallbackRunsHere()) {
        return false;
    }
    if (kind == NXHandleKind::Server) {
        return APITransaction_COM::ProgressCallbackRunsHere(
            static_cast<NXSERVER_HDLS*>(const_cast<void*>(handle)));
    }
    NXSESSION_HDLS* session = SessionOfHandle(kind, handle);
    return session != nullptr && APITransaction_COM::ProgressCallbackRunsHere(session);
}

void NXKeepLastError_COM(NXLastErrorOf which, int code) {
    const ComLastError slot = which == NXLastErrorOf::Session  ? ComLastError::Session
                              : which == NXLastErrorOf::Cursor ? ComLastError::Cursor
                                                               : ComLastError::Signal;
    Shared::Instance().SetLastError(slot, code);
}
