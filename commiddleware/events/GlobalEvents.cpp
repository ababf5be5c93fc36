#include "events/GlobalEvents.h"

#include "NXCallLog.h"
#include "core/CvtOut.h"
#include "core/TempMemoryPool.h"
#include "registry/ComEventCallback.h"
#include "registry/Shared.h"

void RunEventCallback(bool sessionCallback, KCCallback& callback, UserWord userData,
                      NXEvent* event) {
    if (!NXCallLogOn() || event == nullptr) {
        ComEventArgs args(event, userData, nullptr, nullptr);
        callback.Run(&args);
        return;
    }
    // The event's texts are wide until the callback's wrapper converts them;
    // the log prints texts in the caller's form, so it gets a converted copy.
    TempMemoryPool pool;
    NXEvent logged = *event;
    logged.args = CvtOutN(pool, event->args, &event->argCount);
    NXLogDispatchEvent(sessionCallback, &logged, [&] {
        ComEventArgs args(event, userData, nullptr, nullptr);
        callback.Run(&args);
    });
}

bool DispatchGlobalEvent(NXEvent* event) {
    return Shared::Instance().RunGlobalEventCallBack([event](const ComGlobalCallback& global) {
        RunEventCallback(false, *global.callback, global.userData, event);
    });
}
