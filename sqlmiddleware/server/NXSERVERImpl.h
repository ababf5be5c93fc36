// NXSERVERImpl: the SQL middleware's object behind a server handle and,
// since a server has exactly one meta, behind its meta handle too.
//
// It owns the server's own connection and keeps what all the sessions of the
// server share: the catalogue of types and services, the meta's name and
// version, the list of loaded components and the caller's user-data words.
// Everything it reads from the server is read on first need and kept for the
// server's life.
//
// Administration (NXServerAdmin.cpp) and the catalogue (NXServerCatalogue.cpp)
// run on the server's own connection.  The API expects one thread at a time
// per server for those calls; the caches they fill take no lock.
#ifndef SQLMIDDLEWARE_NXSERVERIMPL_H_
#define SQLMIDDLEWARE_NXSERVERIMPL_H_

#include <map>
#include <vector>

#include "KCCriticalSection.h"
#include "KCMessageSource.h"
#include "KCSmartPtr.h"
#include "KCString.h"
#include "NXApiTypes.h"
#include "SQLClient.h"
#include "WinTypes.h"
#include "core/NXAbstractImpl.h"
#include "core/NXMemPool.h"
#include "core/NXMruEntries.h"
#include "core/NXOutArray.h"
#include "server/NXCatalogueRecords.h"

class NXSessionBase;

class NXSERVERImpl : public NXAbstractImpl {
  public:
    static constexpr NXHandleKind kKind = NXHandleKind::Server;

    // Takes a reference to `connection`, which the server then owns; sends
    // nothing.  `options` is the SQL client's option string of the connect,
    // which every later connection of the server is opened with too.
    NXSERVERImpl(const KCSmartPtr<SQLSessionI>& connection, const KCString& host,
                 const KCString& server, const KCString& options);
    // Deletes every session with what is open under it, then lets the
    // connection go.  Sends nothing itself.
    ~NXSERVERImpl() override;

    // ---- What the server's sessions use ---------------------------------

    SQLSessionI& Connection() const { return *connection_; }
    const KCString& Host() const { return host_; }
    const KCString& ServerName() const { return server_; }
    const KCString& Options() const { return options_; }
    // The option NoCommitImplicitTrns had a non-zero value.
    bool NoCommitImplicitTrns() const { return noCommitImplicitTrns_; }

    // One session at a time logs on through the server's own connection.
    // True when the caller is now that session; false when another one
    // already is, the caller then opening a connection of its own.
    bool TakeOwnConnection();
    // Called when the session that took the server's connection ends, or
    // fails to log on through it.
    void GiveBackOwnConnection();

    // The sessions of the server, which they enter when they are made and
    // leave when they go; the list does not own them.
    void AddSession(NXSessionBase* session);
    void RemoveSession(NXSessionBase* session);
    // A copy, taken under the list's lock.
    std::vector<NXSessionBase*> Sessions() const;
    // Calls visit(NXSessionBase&) for each session in the list's order, all
    // under the list's lock, so that no session can go while it is visited.
    template <class Visit>
    void ForEachSession(Visit&& visit) const {
        KCSemLock<KCCriticalSection> lock(sessionsLock_);
        for (NXSessionBase* session : sessions_) {
            visit(*session);
        }
    }

    // Waits until every session of the server has handled the notifications
    // that the server sent it so far (session/NXSessionEvents.cpp).
    void FlushNotifQueue();

    // Logs on to `database` (the server's first database when it is empty)
    // and opens a session there (NXSessionCreation.cpp).  Null when that
    // fails; the cause is then the last session error, and a communication
    // error also reaches the process-wide event callback.
    NXSESSION_HDLS* NXCreateSession(const KCString& user, const KCString& password,
                                    const KCString& database, const KCString& scenario);

    // The object-class cache that the sessions share (object id -> class
    // id, the 4096 most recently used), and the lock that every use of it
    // holds.
    KCCriticalSection& ObjectClassLock() { return lock_; }
    NXObjectClassMru& ObjectClasses() { return objectClasses_; }

    // ---- Server, meta and database administration -----------------------
    //
    // Each runs its request on the server's connection.  A server error
    // gives its code (a warning is success); a communication error also
    // reaches the process-wide event callback.

    LONG CloseServer();
    // Read from the server at the first call that finds it; every later call
    // gives the same array, which lives as long as the server.
    NXOutArray<NXPlugInInfo> GetLoadedComponents();
    // The server's one meta, as an array of one handle that lives as long as
    // the server.  The meta is read at the first call that finds it.
    NXOutArray<NXMETA_HDLS*> GetAvailableMetas();
    // The meta handle when both texts equal the meta's (letter case aside);
    // else null.
    NXMETA_HDLS* SearchMeta(const KCString& name, const KCString& version);
    // Empty until the meta has been read.
    const KCString& MetaName() const { return metaName_; }
    const KCString& MetaVersion() const { return metaVersion_; }
    NXOutArray<const NXChar*> GetAvailableDatabases(NXMemPool& pool);
    LONG CreateEmptyDB(const KCString& fileName);
    LONG RestoreDBFromArchive(const KCString& fileName);
    LONG CloneDB(const KCString& database, const KCString& fileName);
    LONG ShutdownDB(const KCString& database, LONG timeout, int force);
    LONG DestroyDB(const KCString& database);
    LONG SaveDBToAsciiFile(const KCString& database, const KCString& scriptFileName);
    LONG CreateDBFromAsciiFile(const KCString& databaseFileName, const KCString& scriptFileName);
    // An empty database name means the server's first database.
    NXOutArray<const NXChar*> GetAvailableTransactions(NXMemPool& pool, const KCString& database,
                                                       int versionOnly);
    // -1 on failure.
    LONG GetDBMemoryUsage(const KCString& database);
    // The server's report, or the text of the error that stopped it; the
    // empty text when there is neither.
    const NXChar* CheckDatabaseIntegrity(NXMemPool& pool, const KCString& database, int fix);
    NXOutArray<NXSessionInfo> GetSessionInfo(NXMemPool& pool, const KCString& database);
    // -2 when the server answers that the session was not ended.
    LONG KillSession(const KCString& database, const KCString& session, LONG timeout, int force);

    // ---- The catalogue of types and services ------------------------------
    //
    // Each download runs once per server and is true when its part of the
    // catalogue is there.  A download that fails midway keeps nothing of
    // what it read, so the next call asks again.  Downloads run one at a
    // time: service calls of several threads download what they need of
    // the catalogue, and they share its prepared statement.

    bool DownloadTypes();
    // Downloads the types first.
    bool DownloadServices();
    // The arguments of one service; downloads the services first.  False
    // for a service the server does not have.
    bool DownloadServiceArgs(const KCString& serviceName);

    // Null when the catalogue has no such type or service.
    NXType* FindType(LONG uniqueNo) const;
    NXService* FindService(const KCString& serviceName) const;

    // The services' names in the catalogue's order (letter case aside),
    // without the private ones when `skipPrivate` is not 0.
    NXOutArray<const NXChar*> GetAvailableServices(NXMemPool& pool, int skipPrivate);
    // The deltas of a database with their operations and classes.
    NXOutArray<DeltaInfo> GetDeltaInfo(NXMemPool& pool, const KCString& database);

    // ---- The caller's words -----------------------------------------------

    UserWord GetServerUserData() const { return serverUserData_; }
    void SetServerUserData(UserWord word) { serverUserData_ = word; }
    UserWord GetMetaUserData() const { return metaUserData_; }
    void SetMetaUserData(UserWord word) { metaUserData_ = word; }

    // ---- Names that the process makes -----------------------------------

    // "<host>:<process id>:<n>", n counting the names of the process from 1.
    static KCString GenerateTrnName();
    // "SQLTable_<n>", n counting from 1.
    static KCString GenerateSQLTableName();

  protected:
    // Ends the sessions while the server's handle still answers.
    void FinishPendingWork() override;

  private:
    using TypeMap = std::map<LONG, KCSmartPtr<NXType>>;
    using ServiceMap =
        std::map<KCString, KCSmartPtr<NXService>, KCStringCompare<KCString::kNoCase>>;

    // A session of the list whose end the calling thread has claimed; null
    // when every one is claimed.
    NXSessionBase* ClaimNextSession();
    // Ends every session whose end no other thread has claimed.
    void EndSessions();
    // Reads the meta when it has not been read; false when that fails.
    bool ReadMeta();
    // Reads the component list into `pool_`; false when that fails.
    bool ReadComponents();
    // Runs a statement whose answer is a code.
    LONG RunForCode(const KCString& sql);
    // A list of one text column, one element per row.
    NXOutArray<const NXChar*> ReadTexts(NXMemPool& pool, const KCString& sql,
                                        const KCString& column);
    // Reads every service argument of `service`.
    bool ReadServiceArgs(NXService& service);

    KCSmartPtr<SQLSessionI> connection_;
    const KCString host_;
    const KCString server_;
    LONG logonCount_ = 0;
    const KCString options_;
    bool noCommitImplicitTrns_;

    mutable KCCriticalSection sessionsLock_;
    std::vector<NXSessionBase*> sessions_;

    UserWord serverUserData_ = 0;
    UserWord metaUserData_ = 0;
    KCCriticalSection lock_;
    NXObjectClassMru objectClasses_{kNXObjectClassMruSize};

    // The component list lives here; nothing else does.
    NXMemPool pool_;
    NXPlugInInfo* componentsArray_ = nullptr;
    ULONG componentsCount_ = 0;

    // Null until the meta has been read; then this server's own handle.
    NXMETA_HDLS* metaHandle_ = nullptr;
    KCString metaName_;
    KCString metaVersion_;

    KCCriticalSection catalogueLock_;
    TypeMap types_;
    ServiceMap services_;
    KCSmartPtr<SQLStatementI> serviceArgsStatement_;
};

// The message source of the SQL client's own messages: this library's
// string table, which holds them.  Every connection of the middleware is
// opened with it.
const KCSmartPtr<KCMessageSource>& NXSQLMessageSource();

#endif  // SQLMIDDLEWARE_NXSERVERIMPL_H_
