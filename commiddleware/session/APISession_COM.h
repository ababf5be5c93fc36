// The session proxy: a session whose operations are calls of the server's
// session interfaces, held as interface cookies so that any thread that
// entered COM may use the session.
#ifndef COMMIDDLEWARE_SESSION_APISESSION_COM_H_
#define COMMIDDLEWARE_SESSION_APISESSION_COM_H_

#include <deque>
#include <vector>

#include "KCSmartPtr.h"
#include "apartment/KCComGitPtr.h"
#include "catalogue/ComCatalogue.h"
#include "events/NotificationThreads.h"
#include "interfaces/VSInterfaces.h"
#include "records/VSRecords.h"
#include "session/APISession.h"

class APIServer_COM;

class APISession_COM : public APISession {
  public:
    APISession_COM(NXSERVER_HDLS* server, const KCString& database, NXMETA_HDLS* meta);
    ~APISession_COM() override;

    // Logs in by the newest form the database offers: with IKvsDatabase4 no
    // sink is sent and the session polls for its notifications; with
    // IKvsDatabase3 the server connection's receiver is the sink; with
    // neither, the oldest form that takes a zone-type number.  The password
    // arrives in its logon form and travels keyed.
    bool Init(APIManager& manager, const KCString& user, const KCString& password,
              const KCString& database, const KCString& scenario, bool loadOnDemand) override;

    KCString GetLanguageCode() const override { return languageCode_; }
    bool SetLanguageCode(const KCString& code) override;
    std::optional<KCTimeZone> GetTimeZone() override;
    using APISession::GetTimeZone;
    NXTRNHDL_HDLS* FindTransaction(const KCString& name) override;
    bool GetConnectedUsers(std::vector<KCString>& users, std::vector<KCString>& hosts,
                           bool includeSelf) override;
    using APISession::GetConnectedUsers;
    const NXChar* FormatMessageW(const ErrorInfo& error, const NXChar* uniqueCode,
                                 bool withCode) override;
    void PostMessageW(LONG number, const std::vector<RecordField>& values,
                      const NXChar* user) override;
    int SubscribeToOperNotif(const KCString& operation, LONG mask) override;
    // The server's type of a native type, as the meta of the session knows
    // it; 0 for a type the server does not know.
    NXFieldType ConvertNativeFieldTypeToNXFieldType(int nativeType);

    // Turns a session event of the server into the API's event and
    // dispatches it (DispatchEvent).  Event 110 becomes type 5 with one int
    // argument, its first argument read as a decimal number (0 when it has
    // none); any other code becomes type 3 with its arguments as strings.
    virtual void OnEvent(const VS_SessionEvent& event);

    // Also waits for the delivery in progress on the session's road, which
    // may hold the session while an event callback of it runs: the session
    // then goes once that callback has returned, on the releasing thread
    // unless the callback releases it itself.
    void FreeSession() override;

    // Delivers on the calling thread what waits on the session's road: the
    // poller's dispatcher in pull mode, else the server connection's
    // receiver, for every session of that server.
    void ProcessWaitingNotifications() override;
    // Whether the session's road can still bring notifications: a pull-mode
    // session's poller still waits on the server, a push-mode session gave
    // the server a sink at its login.
    virtual bool NotificationsCanArrive() const;

    ComCatalogue& Catalogue() { return catalogue_; }

    // ---- The catalogue's part that transactions and cursors use.
    // The class's table interface, the class found without regard to case;
    // null for a class the session does not know.
    com::Ptr<IKvsTable> FindTable(const KCString& table) { return catalogue_.FindTable(table); }
    // Converts field records into `out`, their texts kept in `texts` (see
    // ComCatalogue).  An empty class name adds nothing to the catalogue.
    void DecodeFieldDescription(std::vector<FieldInfo>& out, std::deque<KCString>& texts,
                                const VS_FieldInfoVector& records, const KCString& table) {
        catalogue_.DecodeFieldDescription(out, texts, records, table);
    }
    // The name of the class with the id; null when no class has it.  Valid
    // as long as the session.
    const NXChar* GetClassNameW(int id) { return catalogue_.GetClassNameW(id); }

    // ---- Signal instances of the session.

    // Instantiates the signal `name` with the scalar parts of the arguments
    // in the transaction `version`, or, when it is null, with the session's
    // root as the signal's transaction.  The handle of the new instance;
    // null for a version that is not registered (nothing is sent) and when
    // the server refuses, the cause then kept as the last instantiation
    // error.
    NXSIGNAL_HDLS* InstanciateSignal(const KCString& name, const SvcArgVal* arguments, UINT count,
                                     LONG interval, NXTRNHDL_HDLS* version);
    // Brings the session's signals in step with the server's instances (the
    // listing's code becomes the last session error) and answers their
    // handles, oldest first; with a version, only the signals that run in
    // it.  The array is the session's, valid until its next call.
    NXSIGNAL_HDLS** GetInstanciatedSignals(NXTRNHDL_HDLS* version, UINT& count);

    // True when the login chose pull mode.
    bool Polls() const { return poller_ != nullptr; }

  protected:
    // Takes `session`, logged in by Init or by other means, as the server's
    // session of this one; the catalogue is read through it.
    void AdoptServerSession(IKvsSession* session);

    NXMETA_HDLS* GetSessionMeta() override;
    int SubscribeToClassNotif(const KCString& table, LONG mask, bool withSubclasses) override;
    int UnsubscribeToClassNotif(const KCString& table) override;
    int GetServicePrivileges(const KCString& service, NXServiceAccess& root,
                             NXServiceAccess& version) override;

  private:
    // The login call of the form the database offers; the server's session
    // in *session.
    HRESULT LogIn(APIServer_COM* server, const KCString& user, const KCString& secret,
                  const KCString& scenario, VS_NotificationSetup& setup, IKvsSession** session);
    // Loads the schema (unless it is to be loaded on demand), reads the
    // value lists and makes the root transaction; false when the lists or
    // the root cannot be had.
    bool LoadSession(APIManager& manager, bool loadOnDemand);
    // Frees every handle made under the session: its transactions with
    // their trees, its deltas, batches, statements and signals.
    void KillDependents();
    // Delivers what waits on the session's road on the calling thread, once
    // the delivery in progress on the road's thread has ended; what a
    // callback throws is written to the console stream.
    void DeliverWaitingNotifications();
    // Polls the wait interface on threads of the session's own.
    void StartPolling(com::Ptr<IKvsWaitForNotifications> wait);
    // The mapped result of `call` on the session interface of the calling
    // apartment.
    template <class Call>
    int OnSession(Call call) const;

    KCString languageCode_;
    KCComGitPtr<IKvsSession> session_;
    KCComGitPtr<IKvsSession2> session2_;
    KCComGitPtr<IKvsDatabase> databaseI_;
    ComCatalogue catalogue_{session_};
    KCTimeZone zone_;
    // Pull mode: the poller's thread and the thread of its dispatcher.
    KCSmartPtr<NotificationAsker> poller_;
    KCSmartPtr<PollerThread> pollerThread_;
    KCSmartPtr<DispatchThread> dispatchThread_;
    // Push mode: the login gave the server a sink.
    bool pushed_ = false;
    std::vector<NXSIGNAL_HDLS*> instanciatedSignals_;
};

#endif  // COMMIDDLEWARE_SESSION_APISESSION_COM_H_
