// A session of the client object model: one login of one user to one
// database of one server.  The login and the server calls belong to the
// session proxy (APISession_COM); this class keeps what every session has,
// the results it hands out, and delivers the session's events to its
// callbacks.
//
// Calls on one session are to come from one thread at a time: its caches and
// result areas have no lock of their own.
#ifndef COMMIDDLEWARE_SESSION_APISESSION_H_
#define COMMIDDLEWARE_SESSION_APISESSION_H_

#include <map>
#include <mutex>
#include <optional>
#include <utility>
#include <vector>

#include "KCCallback.h"
#include "KCSmartPtr.h"
#include "KCString.h"
#include "KCTimeZone.h"
#include "NXApiTypes.h"
#include "registry/APIBase.h"

class APIManager;

class APISession : public APIBaseSpecific {
  public:
    APISession(NXSERVER_HDLS* server, const KCString& database, NXMETA_HDLS* meta);
    ~APISession() override = default;

    // The server's manager makes a session and logs it in; null when the
    // server handle is unknown.  The session is registered when its handle
    // is not null.
    static KCSmartPtr<APISession> New(NXSERVER_HDLS* server, const KCString& user,
                                      const KCString& password, const KCString& database,
                                      NXMETA_HDLS* meta, const KCString& scenario,
                                      bool loadOnDemand);

    // Logs in, loads what a session keeps and registers the session; true
    // when it is registered.
    virtual bool Init(APIManager& manager, const KCString& user, const KCString& password,
                      const KCString& database, const KCString& scenario, bool loadOnDemand) = 0;

    NXSERVER_HDLS* GetServerHandle() const { return serverH_; }
    // Null until the login succeeds.
    NXSESSION_HDLS* GetSessionHandle() const { return sessionH_; }
    bool IsValid() const { return sessionH_ != nullptr; }
    const KCString& GetDatabaseName() const { return database_; }

    // The handle of the root transaction; null before the login made it.
    NXTRNHDL_HDLS* GetRootTrnE() const { return rootHandle_; }
    // The name of the root transaction, which is the session's scenario.
    const KCString& GetScenarioName() const { return rootName_; }

    // The meta of the session: the one it was opened with while that is
    // registered, else one made from the database's meta model.
    NXMETA_HDLS* GetMetaHdl() { return GetSessionMeta(); }

    // ---- Operations of the server's session.
    virtual KCString GetLanguageCode() const = 0;
    // False, the session's language unchanged, for an empty code and when
    // the server refused it.
    virtual bool SetLanguageCode(const KCString& code) = 0;
    // None when the server cannot tell it.
    virtual std::optional<KCTimeZone> GetTimeZone() = 0;
    // A new transaction handle for the server's open transaction of that
    // name, registered; null when the server has none.
    virtual NXTRNHDL_HDLS* FindTransaction(const KCString& name) = 0;
    // Empties both and fills them in parallel; true when at least one user
    // came back.
    virtual bool GetConnectedUsers(std::vector<KCString>& users, std::vector<KCString>& hosts,
                                   bool includeSelf) = 0;
    // The text of an error; valid until the calling thread's next call.
    virtual const NXChar* FormatMessageW(const ErrorInfo& error, const NXChar* uniqueCode,
                                         bool withCode) = 0;
    // Sends a message to `user`, or to every user when it is null; nothing
    // tells whether it arrived.
    virtual void PostMessageW(LONG number, const std::vector<RecordField>& values,
                              const NXChar* user) = 0;

    // ---- Trigger subscriptions.  The server hears of a class's first
    // subscription and of its last unsubscription only; the mask and flag
    // of the first stay in force.  Counts are kept by the class name as
    // given.  Each answers 0 or the mapped result of the server's call.
    int SubscribeToTableTriggers(const KCString& table, LONG mask, bool withSubclasses);
    int UnsubscribeToTableTriggers(const KCString& table);
    virtual int SubscribeToOperNotif(const KCString& operation, LONG mask) = 0;

    // The service's root and version access.  A pair the server gave
    // without error is kept under the service name and answered again with
    // 0; otherwise the server's mapped result, with what it gave.
    int GetServiceAccess(const KCString& service, NXServiceAccess& root, NXServiceAccess& version);

    // ---- Results that live until the next call of their kind on the session.

    // The zone's standard name, its bias in seconds through `offset` (when
    // not null); null, `offset` untouched, when the server cannot tell it.
    const NXChar* GetTimeZone(int* offset);
    // "user" or, with hosts, "user (host)" for each connected user; null and
    // 0 when there is nobody or the call failed.
    const NXChar** GetConnectedUsers(bool includeSelf, bool withHosts, UINT& count);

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
    virtual NXMETA_HDLS* GetSessionMeta() = 0;
    virtual int SubscribeToClassNotif(const KCString& table, LONG mask, bool withSubclasses) = 0;
    virtual int UnsubscribeToClassNotif(const KCString& table) = 0;
    // The server's answer for the service, as the mapped result.
    virtual int GetServicePrivileges(const KCString& service, NXServiceAccess& root,
                                     NXServiceAccess& version) = 0;

    void SetSessionHandle(NXSESSION_HDLS* session) { sessionH_ = session; }
    void SetMetaHandle(NXMETA_HDLS* meta) { metaH_ = meta; }
    NXMETA_HDLS* GetMetaHandle() const { return metaH_; }
    void SetRoot(NXTRNHDL_HDLS* handle, const KCString& name) {
        rootHandle_ = handle;
        rootName_ = name;
    }

    // Registers the session under its handle and puts it in its server's
    // list.
    void MarkAsValid();

  private:
    NXSERVER_HDLS* serverH_;
    NXSESSION_HDLS* sessionH_ = nullptr;
    NXMETA_HDLS* metaH_;
    KCString database_;
    NXTRNHDL_HDLS* rootHandle_ = nullptr;
    KCString rootName_;

    std::map<KCString, unsigned, KCStringCompare<KCString::kExact>> triggerCounts_;
    std::map<KCString, std::pair<NXServiceAccess, NXServiceAccess>,
             KCStringCompare<KCString::kExact>>
        serviceAccess_;

    KCString zoneName_;
    std::vector<KCString> users_;
    std::vector<const NXChar*> usersOut_;

    // Events are delivered on dispatcher threads while the owner may
    // register another callback: the pair is read and replaced whole.
    std::mutex callbackLock_;
    KCSmartPtr<KCCallback> callback_;
    UserWord callbackData_ = 0;
};

#endif  // COMMIDDLEWARE_SESSION_APISESSION_H_
