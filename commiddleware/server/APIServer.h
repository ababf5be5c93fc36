// A connection to a server, as the client API's server handle stands for
// it: the names it was opened with, its sessions, and the operations of the
// server that each middleware implements.
#ifndef COMMIDDLEWARE_SERVER_APISERVER_H_
#define COMMIDDLEWARE_SERVER_APISERVER_H_

#include <mutex>
#include <vector>

#include "KCSmartPtr.h"
#include "KCString.h"
#include "NXApiTypes.h"
#include "registry/APIBase.h"
#include "session/APISession.h"

class APIManager;

class APIServer : public APIBaseSpecific {
  public:
    // The manager's new server for the names; connected when its handle is
    // not null.
    static KCSmartPtr<APIServer> New(APIManager& manager, const KCString& host,
                                     const KCString& server);

    ~APIServer() override;

    // Tells the server that the client is done with it; the object, its
    // handle and its sessions stay.
    virtual void CloseServer() = 0;
    bool IsValid() const { return handle_ != nullptr; }

    // Null until the connect succeeds, then the object's own address.
    NXSERVER_HDLS* GetHandle() const { return handle_; }
    const KCString& GetHostName() const { return hostName_; }
    const KCString& GetServerName() const { return serverName_; }

    // The sessions opened through this server, freed with it.
    void AddSession(KCSmartPtr<APISession> session);
    // Leaves the list; nothing when the session is not in it.
    void RemoveSession(const APISession& session);
    std::size_t SessionCount() const;

    // Frees every session of the server.
    void KillDependents();
    // Frees the sessions, then removes the handle from the registry: false
    // when the handle was not registered (any more).
    bool FreeServer();

    // The latest failed connect's code.
    static int GetLastErrorCode();

  protected:
    APIServer(const KCString& host, const KCString& server);

    // Gives the server its handle and registers it.
    void MarkAsValid();

  private:
    NXSERVER_HDLS* handle_ = nullptr;
    const KCString hostName_;
    const KCString serverName_;

    mutable std::mutex sessionsLock_;
    std::vector<KCSmartPtr<APISession>> sessions_;
};

#endif  // COMMIDDLEWARE_SERVER_APISERVER_H_
