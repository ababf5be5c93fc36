/*
 * Stores and copies a callback together with its user data under one lock, so the two always
 * match.
 */
#include "events/NXEventRegistration.h"

void NXEventRegistration::Register(NXEventCallback callback, UserWord userData) {
    KCSemLock<KCCriticalSection> lock(lock_);
    target_ = NXEventTarget{callback, userData};
}

NXEventTarget NXEventRegistration::Current() const {
    KCSemLock<KCCriticalSection> lock(lock_);
    return target_;
}
