/*
 * Turns a communication error into an event and hands it to the process-wide callback. The event
 * lives in a pool local to the call, so the callback must not keep it.
 */
#include "events/NXGlobalEvents.h"

#include "NXCallLog.h"
#include "core/NXMemPool.h"
#include "errors/NXErrors.h"

NXEventRegistration& NXGlobalEvents::Registration() {
    static NXEventRegistration registration;
    return registration;
}

void NXGlobalEvents::DispatchEvent(const SQLErrorPtr& error) {
    if (error == nullptr || error->GetSeverity() == SQLErrorI::SEV_WARNING) {
        return;
    }
    NXEventRegistration& registration = Registration();
    KCSemLock<KCCriticalSection> lock(registration.Lock());
    // Current takes the lock already held here, which works because it is re-entrant.
    NXEventTarget target = registration.Current();
    if (target.callback == nullptr || !IsCommErr(*error)) {
        return;
    }
    NXMemPool pool;
    NXDeliverEvent(false, target, pool.MakeEventFromSQLError(*error));
}

// The callback is called without a null test, so callers must check it first.
void NXDeliverEvent(bool sessionCallback, const NXEventTarget& target, NXEvent* event) {
    NXLogDispatchEvent(sessionCallback, event, [&] { target.callback(event, target.userData); });
}
