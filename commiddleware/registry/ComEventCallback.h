// The user's event callbacks as the COM middleware keeps them: each plain
// function wrapped in a core-library callback that NXDummyEventCallback runs.
#ifndef COMMIDDLEWARE_REGISTRY_COMEVENTCALLBACK_H_
#define COMMIDDLEWARE_REGISTRY_COMEVENTCALLBACK_H_

#include "KCCallback.h"
#include "NXApiTypes.h"

// The argument block that event delivery builds on its stack: the event, the
// callback's user data and two pointers that stay null.
using ComEventArgs = KCCallbackArgsT<NXEvent*, UserWord, void*, void*>;
using ComEventCallback = KCCallbackFnInfo<ComEventArgs, NXEventCallback>;

// Converts the event's arguments into the API's string form (into a pool of
// the calling thread, valid until its next event) and calls `callback` with
// the event and the user data; a null callback is not called.
void NXDummyEventCallback(ComEventArgs* args, NXEventCallback callback);

// Wraps `callback` for the registry or a session.
KCSmartPtr<KCCallback> NewComEventCallback(NXEventCallback callback);

#endif  // COMMIDDLEWARE_REGISTRY_COMEVENTCALLBACK_H_
