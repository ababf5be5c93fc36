// Running the user's event callbacks with an event, between the call log's
// "__DispatchEvent__" lines.
#ifndef COMMIDDLEWARE_EVENTS_GLOBALEVENTS_H_
#define COMMIDDLEWARE_EVENTS_GLOBALEVENTS_H_

#include "KCCallback.h"
#include "NXApiTypes.h"

// Runs `callback` with the argument block of `event` and `userData`; the log
// lines name the session's callback or the process-wide one.
void RunEventCallback(bool sessionCallback, KCCallback& callback, UserWord userData,
                      NXEvent* event);

// Runs the process-wide callback with `event` under the registry lock; false
// while none is registered.
bool DispatchGlobalEvent(NXEvent* event);

#endif  // COMMIDDLEWARE_EVENTS_GLOBALEVENTS_H_
