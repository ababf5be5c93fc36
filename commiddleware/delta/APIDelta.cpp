/*
 * Ties a delta to the shared registry through which its handle is resolved. The constructor only
 * draws the handle; GetAPIObject finds the delta after MarkAsValid and until FreeHandle.
 */
#include "delta/APIDelta.h"

#include <cstdint>

#include "registry/Shared.h"

APIDelta::APIDelta(NXSESSION_HDLS* session)
    : handle_(NewComHandle<NXDELTA_HDLS>()), sessionH_(session) {}

KCSmartPtr<APIDelta> APIDelta::GetAPIObject(NXDELTA_HDLS* handle) {
    return ::GetAPIObject<APIDelta>(handle);
}

void APIDelta::FreeHandle() {
    Shared::Instance().Unregister(ComHandleKind::Delta, handle_);
}

void APIDelta::FreeDeltasOf(NXSESSION_HDLS* session) {
    for (const KCSmartPtr<APIDelta>& delta :
         Shared::Instance().ObjectsOfSession<APIDelta>(ComHandleKind::Delta, session)) {
        delta->FreeHandle();
    }
}

void APIDelta::MarkAsValid() {
    // The registry receives its own reference, which keeps the delta alive until it is
    // unregistered.
    Shared::Instance().Register(ComHandleKind::Delta, handle_, KCSmartPtr<APIBase>(this));
}
