// NXEventRegistration: one registration of an event callback (process-wide
// or a session's) and the lock that guards it.
#ifndef SQLMIDDLEWARE_NXEVENTREGISTRATION_H_
#define SQLMIDDLEWARE_NXEVENTREGISTRATION_H_

#include "KCCriticalSection.h"
#include "NXApiTypes.h"

// A callback as registered, with the user data it is called with.
struct NXEventTarget {
    NXEventCallback callback = nullptr;
    UserWord userData = 0;
};

class NXEventRegistration {
  public:
    // A null callback unregisters.
    void Register(NXEventCallback callback, UserWord userData);
    // A copy taken under the lock.
    NXEventTarget Current() const;
    // For a delivery that holds the registration through the callback's
    // call; re-entrant, so the callback may register again on its thread.
    KCCriticalSection& Lock() const { return lock_; }

  private:
    mutable KCCriticalSection lock_;
    NXEventTarget target_;
};

#endif  // SQLMIDDLEWARE_NXEVENTREGISTRATION_H_
