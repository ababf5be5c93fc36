// The abstract factory of the middleware-specific client objects, and the COM
// middleware's one manager.  Each factory operation joins the manager with
// the client class it makes.
#ifndef COMMIDDLEWARE_REGISTRY_APIMANAGER_H_
#define COMMIDDLEWARE_REGISTRY_APIMANAGER_H_

#include <vector>

#include "KCSmartPtr.h"
#include "KCString.h"
#include "NXApiTypes.h"
#include "registry/APIBase.h"

class APICursor;
class APIServer;
class APITransaction;
class APISession;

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

    // A new server of this middleware for the names, connected when its
    // handle is not null.
    virtual KCSmartPtr<APIServer> NewServer(const KCString& host, const KCString& server) = 0;
    // A child of `parent` started by this middleware, registered when the
    // server started it.
    virtual KCSmartPtr<APITransaction> NewTransaction(const KCSmartPtr<APITransaction>& parent,
                                                      LONG flags, const KCString& name) = 0;
    // A cursor of this middleware over the class `table` of `transaction`,
    // registered when the server opened it.
    virtual KCSmartPtr<APICursor> NewCursor(const KCSmartPtr<APITransaction>& transaction,
                                            const KCString& table, std::vector<KCString> fields,
                                            const KCString& index, NXSORTHDL_HDLS* sort) = 0;
    // A new session of this middleware on `server`, logged in and
    // registered; null when its Init failed (the session is gone then).
    virtual KCSmartPtr<APISession> NewSession(NXSERVER_HDLS* server, const KCString& user,
                                              const KCString& password, const KCString& database,
                                              NXMETA_HDLS* meta, const KCString& scenario,
                                              bool loadOnDemand) = 0;
};

class APIManager_COM : public APIManager {
  public:
    // The process's manager, made on the first call after the registry, also
    // under concurrent first calls, and destroyed when the library unloads.
    static APIManager_COM& Instance();

    ~APIManager_COM() override;

    KCSmartPtr<APIServer> NewServer(const KCString& host, const KCString& server) override;
    KCSmartPtr<APITransaction> NewTransaction(const KCSmartPtr<APITransaction>& parent, LONG flags,
                                              const KCString& name) override;
    KCSmartPtr<APICursor> NewCursor(const KCSmartPtr<APITransaction>& transaction,
                                    const KCString& table, std::vector<KCString> fields,
                                    const KCString& index, NXSORTHDL_HDLS* sort) override;
    KCSmartPtr<APISession> NewSession(NXSERVER_HDLS* server, const KCString& user,
                                      const KCString& password, const KCString& database,
                                      NXMETA_HDLS* meta, const KCString& scenario,
                                      bool loadOnDemand) override;

  protected:
    // Initialises COM on the calling thread as a single-threaded apartment
    // and sets the process's security.
    APIManager_COM();
};

#endif  // COMMIDDLEWARE_REGISTRY_APIMANAGER_H_
