/*
 * Routes a session's SQL errors to its own callback or to the global events, dropping nulls and
 * warnings.
 */
#include "NXSessionBase.h"

#include "NXErrors.h"
#include "NXGlobalEvents.h"
#include "NXMemPool.h"
#include "NXOptions.h"

void NXSessionBase::DispatchEvent(const SQLErrorPtr& error) {
    if (error == nullptr || error->GetSeverity() == SQLErrorI::SEV_WARNING) {
        return;
    }
    NXEventTarget own = events_.Current();
    if (own.callback != nullptr && IsCommErr(*error) &&
        glbCommErrorToSessionCB.load(std::memory_order_relaxed)) {
        NXMemPool pool;
        NXDeliverEvent(true, own, pool.MakeEventFromSQLError(*error));
        return;
    }
    // With a callback set, only errors that IsCommErr accepts go on to the global events.
    if (own.callback == nullptr || IsCommErr(*error)) {
        NXGlobalEvents::DispatchEvent(error);
    }
}
