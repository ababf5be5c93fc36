// The server connection over DCOM: finds the server in this process, through
// its machine's daemon service or through its launcher, logs in to the
// launcher, keeps the database manager as interface cookies and checks the
// interface version.
#ifndef COMMIDDLEWARE_SERVER_APISERVER_COM_H_
#define COMMIDDLEWARE_SERVER_APISERVER_COM_H_

#include "ComSupport.h"
#include "apartment/KCComGitPtr.h"
#include "interfaces/VSInterfaces.h"
#include "server/APIServer.h"

class APIServer_COM final : public APIServer {
  public:
    // Connects; the handle stays null when the connect fails, whose code is
    // then the last connect error.
    APIServer_COM(const KCString& host, const KCString& server);
    ~APIServer_COM() override;

    void CloseServer() override;

    // The database manager for the calling apartment; null without one.
    com::Ptr<IKvsDatabaseManager> GetDatabaseManagerP() const { return manager_.GetPtr(); }
    // Null when the server does not offer the second version.
    com::Ptr<IKvsDatabaseManager2> GetDatabaseManager2P() const { return manager2_.GetPtr(); }

  private:
    void Connect();
    // The database manager's IUnknown, by whichever road the names select;
    // a failure's result in *hr.
    com::Ptr<IUnknown> FindManager(HRESULT* hr);
    // Stores the mapped result as the last connect error.
    static void Fail(HRESULT hr);

    com::Ptr<IVSServer2> launcher_;
    KCComGitPtr<IKvsDatabaseManager> manager_;
    KCComGitPtr<IKvsDatabaseManager2> manager2_;
};

// True when the server runs in this process: the host is empty and a local
// atom bears the server's name.
bool FindVSLauncher(const KCString& host, const KCString& server);

#endif  // COMMIDDLEWARE_SERVER_APISERVER_COM_H_
