// NXGlobalEvents: the process-wide event callback of the SQL road and the
// delivery of communication errors to it.
#ifndef SQLMIDDLEWARE_NXGLOBALEVENTS_H_
#define SQLMIDDLEWARE_NXGLOBALEVENTS_H_

#include "NXApiTypes.h"
#include "SQLClient.h"
#include "events/NXEventRegistration.h"

class NXGlobalEvents {
  public:
    // The registration made with a null session handle.
    static NXEventRegistration& Registration();

    // Delivers a communication error (codes 6200 to 6299) to the
    // process-wide callback as an event of type 1.  Nothing happens for no
    // error, a warning, any other error, or while no callback is registered.
    // The registration's lock is held for the whole delivery, the callback's
    // call included; what the callback throws passes to the caller, the
    // event's memory freed and the lock left on the way.
    static void DispatchEvent(const SQLErrorPtr& error);
};

// Calls `target` with `event`, between the call log's "__DispatchEvent__"
// lines, which name the session's callback or the process-wide one.
void NXDeliverEvent(bool sessionCallback, const NXEventTarget& target, NXEvent* event);

#endif  // SQLMIDDLEWARE_NXGLOBALEVENTS_H_
