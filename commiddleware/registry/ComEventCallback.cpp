#include "registry/ComEventCallback.h"

#include <new>

#include "NXMiddlewareRows.h"
#include "core/CvtOut.h"
#include "registry/APIManager.h"
#include "registry/Shared.h"
#include "session/APISession.h"

namespace {

struct DummyEventCallbackPool;

}  // namespace

void NXDummyEventCallback(ComEventArgs* args, NXEventCallback callback) {
    if (callback == nullptr || args == nullptr) {
        return;
    }
    NXEvent* event = args->arg1;
    // Wide arguments reach the callback as they are.  Only narrow mode
    // takes the thread's pool, whose destructor would otherwise keep the
    // library loaded until the thread ends.
    if (event != nullptr && !ComIsWide()) {
        TempMemoryPool& pool = EntryResultPool<DummyEventCallbackPool>();
        event->args = CvtOutN(pool, event->args, &event->argCount);
    }
    callback(event, args->arg2);
}

KCSmartPtr<KCCallback> NewComEventCallback(NXEventCallback callback) {
    return KCSmartPtr<KCCallback>(
        new ComEventCallback(&NXDummyEventCallback, callback, KCString(u"NXDummyEventCallback")));
}

void NXRegisterEventCallback_COM(NXSESSION_HDLS* session, NXEventCallback callback,
                                 UserWord userData) {
    try {
        // The adapter registers its callback while it is made, so this is
        // where the registry and the manager usually come into being.
        APIManager_COM::Instance();
        if (session == nullptr) {
            Shared::Instance().RegisterGlobalEventCallBack(NewComEventCallback(callback), userData);
            return;
        }
        if (KCSmartPtr<APISession> found = GetAPIObject<APISession>(session)) {
            found->RegisterEventCallBack(NewComEventCallback(callback), userData);
        }
    } catch (const std::bad_alloc&) {
        // Without memory for the wrapper nothing is registered.
    }
}
