// The server connection over DCOM: finds the server in this process, through
// its machine's daemon service or through its launcher, logs in to the
// launcher, keeps the database manager as interface cookies and checks the
// interface version; then answers the server's queries and administration,
// each one call of the database manager or of one database.
#ifndef COMMIDDLEWARE_SERVER_APISERVER_COM_H_
#define COMMIDDLEWARE_SERVER_APISERVER_COM_H_

#include <mutex>

#include "ComSupport.h"
#include "KCSmartPtr.h"
#include "apartment/KCComApartment.h"
#include "apartment/KCComGitPtr.h"
#include "core/TempMemoryPool.h"
#include "interfaces/VSInterfaces.h"
#include "server/APIServer.h"

class APIServer_COM final : public APIServer {
  public:
    // Connects; the handle stays null when the connect fails, whose code is
    // then the last connect error.
    APIServer_COM(const KCString& host, const KCString& server);
    ~APIServer_COM() override;

    void CloseServer() override;

    int CreateNewDB(NXMETA_HDLS* meta, const KCString& file, const KCString& language) override;
    int CreateNewDB2(NXMETA_HDLS* meta, const KCString& file) override;
    int DestroyDB(const KCString& database) override;
    int ShutdownDB(const KCString& database, LONG timeout, bool force) override;
    int RestoreDBFromArchive(NXMETA_HDLS* meta, const KCString& file) override;
    int RestoreDBFromAsciiFile(NXMETA_HDLS* meta, const KCString& scriptFile,
                               const KCString& databaseFile) override;
    int SaveDBToArchive(const KCString& database) override;
    int SaveDBToAsciiFile(const KCString& database, const KCString& scriptFile) override;
    int CloneDB(const KCString& database, const KCString& file) override;
    KCString GetDBLanguage(const KCString& database) override;
    int GetDeltaInfoV(const KCString& database, int* count, const DeltaInfo** deltas) override;
    int GetSessionInfoV(const KCString& database, UINT* count,
                        const NXSessionInfo** sessions) override;
    int KillSession(const KCString& database, const KCString& session, LONG timeout,
                    bool force) override;
    int CreateDBFromRDBMS(NXMETA_HDLS* meta, const KCString& file, const KCString& journalPath,
                          const KCString& connectName) override;
    int EnableJournal(const KCString& database, const KCString& journalPath) override;
    int DisableJournal(const KCString& database, const KCString& journalPath) override;
    LONG GetMemoryUsage(const KCString& database) override;
    KCString CheckDatabaseIntegrity(const KCString& database, bool fix) override;

    // The database manager for the calling apartment; null without one.
    com::Ptr<IKvsDatabaseManager> GetDatabaseManagerP() const { return manager_.GetPtr(); }
    // Null when the server does not offer the second version.
    com::Ptr<IKvsDatabaseManager2> GetDatabaseManager2P() const { return manager2_.GetPtr(); }

    // The connection's notification receiver, which every push-mode session
    // hands to its login: made on first use in an apartment of its own (a
    // creation that fails is tried again at the next call); null when it
    // cannot be made.
    com::Ptr<IKvsNotification> GetNotificationReceiverP();
    // Delivers on the calling thread what the receiver's dispatcher holds;
    // nothing before the receiver is made.  The receiver itself is called,
    // not its proxy, whose calls run on the receiver's apartment.
    void ProcessWaitingMessages();
    // The same, but what a callback throws there is written to the console
    // stream, as on the receiver's own thread.
    void DeliverWaitingMessages();

    // Databases by name; null, after the failure's event, when the server
    // has none.  The empty name is the default database.
    com::Ptr<IKvsDatabase> GetDefaultDatabase() const;
    com::Ptr<IKvsDatabase> FindDatabase(const KCString& name) const;
    com::Ptr<IKvsDatabase> GetDatabase(const KCString& name) const;

    // How long a remote creation of a connect may take (60000 ms at first).
    static void SetCreationTimeLimit(DWORD milliseconds);

  protected:
    void LoadAvailableDatabases(NXMETA_HDLS* meta, std::vector<KCString>& names) override;
    void LoadAvailableServices(NXMETA_HDLS* meta, std::vector<KCString>& all,
                               std::vector<KCString>& nonPrivate) override;
    void LoadAvailableMetas(std::vector<KCSmartPtr<APIMeta>>& metas) override;
    std::vector<KCString> LoadAvailableTransactions(const KCString& database,
                                                    bool versionOnly) override;
    void LoadServerComponents(std::vector<Component>& components) override;

  private:
    void Connect();
    // The database manager's IUnknown by the road the names select; null,
    // with the last connect error stored, when there is none.
    com::Ptr<IUnknown> FindManager();
    // Logs in to a launcher's server object and has it make the manager.
    com::Ptr<IUnknown> ManagerFromLauncher(const com::Ptr<IUnknown>& server);
    // A copy of a server's text in the records' pool, in the string form the
    // API runs in (the empty text for none): the records are handed out as
    // they are.
    const NXChar* KeepText(const OLECHAR* text);
    // The database's third interface; -9 when the database is not found,
    // -7 when it does not offer it.
    int GetDatabase3(const KCString& database, com::Ptr<IKvsDatabase3>& third) const;
    // Stores the mapped result as the last connect error.
    static void Fail(HRESULT hr);
    // The result of `call` on the database manager of the calling
    // apartment; CO_E_OBJNOTCONNECTED when it cannot be had.
    template <class Call>
    HRESULT OnManager(Call call) const {
        com::Ptr<IKvsDatabaseManager> manager = GetDatabaseManagerP();
        return manager ? call(*manager.Get()) : CO_E_OBJNOTCONNECTED;
    }

    com::Ptr<IVSServer2> launcher_;
    KCComGitPtr<IKvsDatabaseManager> manager_;
    KCComGitPtr<IKvsDatabaseManager2> manager2_;
    // The session and delta records of the latest request.
    TempMemoryPool infoPool_;
    std::mutex receiverLock_;
    KCSmartPtr<KCComApartment> receiverApartment_;
    com::Ptr<IKvsNotification> receiver_;
    // The receiver as its apartment sees it, alive while receiver_ is.
    IKvsNotification* receiverObject_ = nullptr;
};

// True when the server runs in this process: the host is empty and a local
// atom bears the server's name.
bool FindVSLauncher(const KCString& host, const KCString& server);
// The class of the server's launcher that the host's registry names under
// "VSLauncher." and the server's first 50 characters; false, with the class
// left CLSID_VSServer0, when the registry names none that parses.
bool GetServerClsID(CLSID& clsid, const KCString& host, const KCString& server);

#endif  // COMMIDDLEWARE_SERVER_APISERVER_COM_H_
