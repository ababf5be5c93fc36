/*
 * Sorts an error met by a session between that session's own callback, read once from events_, and
 * the process-wide delivery.
 */
#include "session/NXSessionBase.h"

#include "NXOptions.h"
#include "core/NXMemPool.h"
#include "errors/NXErrors.h"
#include "events/NXGlobalEvents.h"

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
    // With no callback of its own, any error that gets here goes global; with one, only a
    // communication error does, and only while the option is off.
    if (own.callback == nullptr || IsCommErr(*error)) {
        NXGlobalEvents::DispatchEvent(error);
    }
}
