// A session of the client object model, as far as the registry's users need
// it; the login and every other operation belong to the session proxies.
#ifndef COMMIDDLEWARE_SESSION_APISESSION_H_
#define COMMIDDLEWARE_SESSION_APISESSION_H_

#include "KCCallback.h"
#include "KCSmartPtr.h"
#include "NXApiTypes.h"
#include "registry/APIBase.h"

class APISession : public APIBaseSpecific {
  public:
    // Makes `callback` the session's own event callback (null removes it).
    virtual void RegisterEventCallBack(KCSmartPtr<KCCallback> callback, UserWord userData) = 0;
    // Removes the session's handle from the registry and the session from
    // its server's list.
    virtual void FreeSession() = 0;
};

#endif  // COMMIDDLEWARE_SESSION_APISESSION_H_
