// The SQL middleware's registration of event callbacks.
#include "NXMiddlewareRows.h"
#include "events/NXGlobalEvents.h"
#include "session/NXSessionBase.h"

// A null session registers for the whole process; an unknown session, or a
// handle of another kind, changes nothing.
void NXRegisterEventCallback_SQL(NXSESSION_HDLS* session, NXEventCallback callback,
                                 UserWord userData) {
    if (session == nullptr) {
        NXGlobalEvents::Registration().Register(callback, userData);
    } else if (const NXHandleRef<NXSessionBase> object =
                   NXAbstractImpl::Find<NXSessionBase>(session)) {
        object->EventRegistration().Register(callback, userData);
    }
}
