// A connection to a server, as the client API's server handle stands for
// it: the names it was opened with, its sessions, what it caches of its
// server (metas, databases, services, loaded components) and the results it
// keeps for the caller, and the operations of the server that each
// middleware implements.
#ifndef COMMIDDLEWARE_SERVER_APISERVER_H_
#define COMMIDDLEWARE_SERVER_APISERVER_H_

#include <cstdint>
#include <mutex>
#include <vector>

#include "KCSmartPtr.h"
#include "KCString.h"
#include "NXApiTypes.h"
#include "registry/APIBase.h"
#include "session/APISession.h"

class APIManager;
class APIMeta;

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

    // ---- Administration of the server's databases.  Codes: 0, the API's
    // negative codes, or the server's own.
    virtual int CreateNewDB(NXMETA_HDLS* meta, const KCString& file, const KCString& language) = 0;
    virtual int CreateNewDB2(NXMETA_HDLS* meta, const KCString& file) = 0;
    virtual int DestroyDB(const KCString& database) = 0;
    virtual int ShutdownDB(const KCString& database, LONG timeout, bool force) = 0;
    virtual int RestoreDBFromArchive(NXMETA_HDLS* meta, const KCString& file) = 0;
    virtual int RestoreDBFromAsciiFile(NXMETA_HDLS* meta, const KCString& scriptFile,
                                       const KCString& databaseFile) = 0;
    virtual int SaveDBToArchive(const KCString& database) = 0;
    virtual int SaveDBToAsciiFile(const KCString& database, const KCString& scriptFile) = 0;
    virtual int CloneDB(const KCString& database, const KCString& file) = 0;
    // The empty text when the database or its language is not to be had.
    virtual KCString GetDBLanguage(const KCString& database) = 0;
    // The records stay valid until the next of these two calls on this
    // server; the out-parameters are untouched on failure.
    virtual int GetDeltaInfoV(const KCString& database, int* count, const DeltaInfo** deltas) = 0;
    virtual int GetSessionInfoV(const KCString& database, UINT* count,
                                const NXSessionInfo** sessions) = 0;
    virtual int KillSession(const KCString& database, const KCString& session, LONG timeout,
                            bool force) = 0;
    virtual int CreateDBFromRDBMS(NXMETA_HDLS* meta, const KCString& file,
                                  const KCString& journalPath, const KCString& connectName) = 0;
    virtual int EnableJournal(const KCString& database, const KCString& journalPath) = 0;
    virtual int DisableJournal(const KCString& database, const KCString& journalPath) = 0;
    // -1 when the database is not found or the server refuses.
    virtual LONG GetMemoryUsage(const KCString& database) = 0;
    virtual KCString CheckDatabaseIntegrity(const KCString& database, bool fix) = 0;

    // ---- What the server caches and hands out.  Each array stays valid
    // until the next request of its kind on this server.

    // The handles of the server's metas, the same array and handles while
    // no meta of the process is released; null and 0 when it has none.
    NXMETA_HDLS** GetAvailableMetas(UINT& count);
    const NXChar** GetAvailableDatabases(UINT& count, NXMETA_HDLS* meta);
    // Distinct and sorted; loaded once per server, whatever the meta.
    const NXChar** GetAvailableServices(UINT& count, bool skipPrivate, NXMETA_HDLS* meta);
    const NXChar** GetAvailableTransactions(UINT& count, const KCString& database,
                                            bool versionOnly);
    // Loaded once; kept for the server's life.
    const NXPlugInInfo* GetServerComponents(int& count);

    // The process-wide text of an API code; the empty text for a code
    // without one.  The language is not used.
    static const NXChar* FormatGlobalMessage(int code, const KCString& language);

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

    // Gives the server a handle of its own, never given before, and
    // registers it.
    void MarkAsValid();

    // One loaded component with its own copies.
    struct Component {
        KCString name;
        SHORT status = 0;
        INT run = 0;
        INT threaded = 0;
        std::vector<KCString> dependants;
    };

    // What each middleware asks its server; a failed request loads nothing.
    virtual void LoadAvailableDatabases(NXMETA_HDLS* meta, std::vector<KCString>& names) = 0;
    // Every service, then the services that are not private.
    virtual void LoadAvailableServices(NXMETA_HDLS* meta, std::vector<KCString>& all,
                                       std::vector<KCString>& nonPrivate) = 0;
    virtual void LoadAvailableMetas(std::vector<KCSmartPtr<APIMeta>>& metas) = 0;
    virtual std::vector<KCString> LoadAvailableTransactions(const KCString& database,
                                                            bool versionOnly) = 0;
    // Loads nothing here.
    virtual void LoadServerComponents(std::vector<Component>& components);

  private:
    // Pointers to `names`, kept in `array` until the next request.
    static const NXChar** PointersTo(const std::vector<KCString>& names,
                                     std::vector<const NXChar*>& array, UINT& count);

    NXSERVER_HDLS* handle_ = nullptr;
    const KCString hostName_;
    const KCString serverName_;

    mutable std::mutex sessionsLock_;
    std::vector<KCSmartPtr<APISession>> sessions_;

    // Guards everything below.  The meta cache is filled and read under it;
    // a meta's release only moves the process's meta generation.
    std::recursive_mutex cacheLock_;
    std::vector<NXMETA_HDLS*> metaCache_;
    std::uint64_t metaGeneration_ = 0;
    std::vector<KCString> databases_;
    std::vector<const NXChar*> databasesOut_;
    std::vector<KCString> services_;
    std::vector<KCString> nonPrivateServices_;
    std::vector<const NXChar*> servicesOut_;
    std::vector<KCString> transactions_;
    std::vector<const NXChar*> transactionsOut_;
    bool componentsLoaded_ = false;
    std::vector<Component> components_;
    std::vector<std::vector<const NXChar*>> componentDependants_;
    std::vector<NXPlugInInfo> componentsOut_;
};

#endif  // COMMIDDLEWARE_SERVER_APISERVER_H_
