// The abstract factory of the middleware-specific client objects, and the COM
// middleware's one manager.  Each factory operation joins the manager with
// the client class it makes.
#ifndef COMMIDDLEWARE_REGISTRY_APIMANAGER_H_
#define COMMIDDLEWARE_REGISTRY_APIMANAGER_H_

#include "registry/APIBase.h"

class APIManager {
  public:
    APIManager() = default;
    // Runs OnUnload.
    virtual ~APIManager();
    APIManager(const APIManager&) = delete;
    APIManager& operator=(const APIManager&) = delete;

    // Removes the process-wide event callback, then empties the object,
    // cursor, service, transaction, session, server and delta maps in this
    // order.
    virtual void OnUnload();

    void SetApiMgrP(APIBaseSpecific& object) { object.apiMgrP_ = this; }
};

class APIManager_COM : public APIManager {
  public:
    // The process's manager, made on the first call after the registry, also
    // under concurrent first calls, and destroyed when the library unloads.
    static APIManager_COM& Instance();

  protected:
    APIManager_COM() = default;
};

#endif  // COMMIDDLEWARE_REGISTRY_APIMANAGER_H_
