// A session of the client object model: one login of one user to one
// database of one server.  The login and the server calls belong to the
// session proxy (APISession_COM); this class keeps what every session has and
// delivers the session's events to its callbacks.
#ifndef COMMIDDLEWARE_SESSION_APISESSION_H_
#define COMMIDDLEWARE_SESSION_APISESSION_H_

#include <mutex>

#include "KCCallback.h"
#include "KCSmartPtr.h"
#include "KCString.h"
#include "NXApiTypes.h"
#include "registry/APIBase.h"

class APISession : public APIBaseSpecific {
  public:
    APISession(NXSERVER_HDLS* server, const KCString& database, NXMETA_HDLS* meta);

    NXSERVER_HDLS* GetServerHandle() const { return serverH_; }
    // Null until the login succeeds.
    NXSESSION_HDLS* GetSessionHandle() const { return sessionH_; }
    bool IsValid() const { return sessionH_ != nullptr; }
    NXMETA_HDLS* GetMetaHandle() const { return metaH_; }
    const KCString& GetDatabaseName() const { return database_; }

    // Makes `callback` the session's own event callback (null removes it).
    // While the process has no event callback, it becomes the process-wide
    // one too, with the same user data.
    virtual void RegisterEventCallBack(KCSmartPtr<KCCallback> callback, UserWord userData);
    // Removes the session's handle from the registry and the session from
    // its server's list; the object goes with its last reference.
    virtual void FreeSession();

    // Runs the session's own callback with `event`, without any lock; a
    // session without one hands the event to the process-wide callback while
    // its server is still registered.  True when a callback ran.  What the
    // callback throws passes to the caller.
    bool DispatchEvent(NXEvent* event);

    // Delivers on the calling thread what the session's notification road
    // has queued; a session without a road of its own has nothing waiting.
    virtual void ProcessWaitingNotifications() {}

  protected:
    void SetSessionHandle(NXSESSION_HDLS* session) { sessionH_ = session; }

  private:
    NXSERVER_HDLS* serverH_;
    NXSESSION_HDLS* sessionH_ = nullptr;
    NXMETA_HDLS* metaH_;
    KCString database_;

    // Events are delivered on dispatcher threads while the owner may
    // register another callback: the pair is read and replaced whole.
    std::mutex callbackLock_;
    KCSmartPtr<KCCallback> callback_;
    UserWord callbackData_ = 0;
};

#endif  // COMMIDDLEWARE_SESSION_APISESSION_H_
