// SQLCLISession: one logged-on connection to the server's SQL service, the
// socket implementation of SQLSessionI.
//
// The constructor does all the connecting: it asks the server machine's
// daemon for the launcher's port, connects to the launcher, greets it to
// learn the peer's protocol version (every frame of the session is made with
// it), logs on and announces its reconnection parameters.  Every request
// after that goes through SendReceive, under the session lock.
//
// A request whose exchange fails, or whose reply cannot be read, leaves the
// byte stream in an unknown state: the session then counts as disconnected
// and every later request fails at once with error 6201, without touching
// the socket.
#ifndef SQLCLIENT_SQLCLISESSION_H_
#define SQLCLIENT_SQLCLISESSION_H_

#include <atomic>
#include <cstddef>
#include <memory>

#include "KCCriticalSection.h"
#include "KCFormatContext.h"
#include "KCMessageSource.h"
#include "KCSmartPtr.h"
#include "KCSocket.h"
#include "SQLCLIProtocol.h"
#include "SQLClient.h"
#include "SQLSocketBuffer.h"
#include "WinTypes.h"

class SQLCommandLine;

// Whether an operation that left `err` behind succeeded: no error, or a
// warning.
inline bool SQLCLISucceeded(const SQLErrorPtr& err) {
    return err.IsNull() || err->GetSeverity() == SQLErrorI::SEV_WARNING;
}

class SQLCLISession : public SQLCounted<SQLSessionI> {
  public:
    // What became of a connection; the constructor reports the first three.
    enum ConnStatus : int {
        kConnLost = 0,  // also: connected
        kDaemonUnreachable = 1,
        kLauncherUnreachable = 2,
        kServerRestarted = 3,
        kClosedByServer = 4,
        kWaitingForClient = 5,
        kReconnectNow = 6,
        kHeld = 7,
    };

    // How long the connecting steps wait: the pause before each repeated
    // attempt of the daemon lookup and of the launcher stage, and the limit of
    // each step of the daemon lookup.  Tests shorten them.
    struct ConnectPacing {
        DWORD retryPauseMs = 100;
        LONG daemonLimitMs = 2000;
    };
    static void SetConnectPacingForTesting(const ConnectPacing& pacing);

    // Connects and logs on.  On failure `err` holds the cause and `status`
    // the stage that failed (kDaemonUnreachable or kLauncherUnreachable);
    // the object must then be released.
    SQLCLISession(const KCString& host, const KCString& server, const KCString& database,
                  const KCString& user, const KCString& password, const KCString& options,
                  const KCSmartPtr<KCMessageSource>& messages, const KCFormatContext& formatContext,
                  ConnStatus& status, SQLErrorPtr& err);
    // Logs off (when the greeting was ever answered) and closes the socket.
    ~SQLCLISession() override;

    bool LogonDB(const KCString& database, const KCString& user, const KCString& password,
                 const KCFormatContext& formatContext, SQLErrorPtr& err) override;
    bool Reconnect(SQLErrorPtr& err) override;
    const KCFormatContext& GetFormatContext() const override { return formatContext_; }
    bool SetFormatContext(const KCFormatContext& formatContext) override;
    ULONG GetDefaultBatchSize() const override { return defaultBatchSize_; }
    bool SetDefaultBatchSize(ULONG size) override;
    KCSmartPtr<SQLPrepStatementI> PrepareOnly(const KCString& sql, SQLErrorPtr& err) override;
    KCSmartPtr<SQLStatementI> CreateExecStatement(const KCSmartPtr<SQLPrepStatementI>& prepared,
                                                  SQLErrorPtr& err) override;
    KCSmartPtr<SQLStatementI> Prepare(const KCString& sql, SQLErrorPtr& err) override;
    KCSmartPtr<SQLCursorI> Execute(const KCString& sql, ULONG* rowsAffected,
                                   SQLErrorPtr& err) override;
    bool SetNotifCallBack(const KCSmartPtr<SQLNotifCallBackI>& callback, SQLErrorPtr& err) override;
    bool Subscribe(NotifType type, const KCString& name, int flags, const KCString& secondName,
                   SQLErrorPtr& err) override;
    bool Unsubscribe(NotifType type, const KCString& name, const KCString& secondName,
                     SQLErrorPtr& err) override;
    KCSmartPtr<SQLSocketBuffer> CreateCustomMsgBuffer(ULONG initialSize, const KCString& name,
                                                      SQLErrorPtr& err) override;
    void ProcessCustomMsg(SQLSocketBuffer& buffer, SQLErrorPtr& err) override;

    // Sends the request in `frame` and, when a reply is expected, receives
    // frames into it until the reply has come, handing every notification
    // that arrives first to the callback.  The reply then stands in `frame`,
    // read position behind its prefix.  False when the session is not
    // connected or the exchange failed; the session is then disconnected.
    // Makes no error object: callers report 6201.
    bool SendReceive(SQLSocketBuffer& frame, bool expectReply, bool notificationsPossible);
    // Sends a request that peers from version 5 answer, with notifications
    // possible before the answer, and older peers do not; the answer is not
    // read.  For log-off, pings and the releases.
    void SendNotice(SQLSocketBuffer& frame);

    // For a reply that ended too early or held a field that cannot be: the
    // stream is out of step, so the connection counts as lost.  Gives the
    // error 6201 to report.
    SQLErrorPtr ReplyUnreadable();

    // An error of the client's own, its text taken from the message source
    // with the arguments in place of "%0:s" and "%1:s".
    SQLErrorPtr NewError(LONG id) const;
    SQLErrorPtr NewError(LONG id, const KCString& arg0) const;
    SQLErrorPtr NewError(LONG id, const KCString& arg0, const KCString& arg1) const;

    ULONG GetPeerVersion() const { return peerVersion_; }
    ULONG GetSessionId() const { return sessionId_; }
    bool IsConnected() const { return connected_.load(); }
    // 0 no reconnection, negative notify-only, positive seconds of
    // automatic reconnection.
    LONG GetReconnectTimeout() const { return reconnectTimeout_; }
    const KCString& GetReconnectName() const { return reconnectName_; }
    ULONG GetServerInstanceId() const { return serverInstanceId_; }

  private:
    SQLErrorPtr MakeError(LONG id, const KCString* args, std::size_t count) const;

    // The connecting stages of the constructor.
    bool FindLauncher(const SQLCommandLine& options, const KCString& lookupHost, WORD& port,
                      SQLErrorPtr& err);
    bool OpenLauncherConnection(const SQLCommandLine& options, const KCString& lookupHost,
                                WORD port, SQLErrorPtr& err);
    bool AttemptLogon(const SQLCommandLine& options, const KCString& lookupHost, WORD port,
                      SQLErrorPtr& err);
    bool Greet(SQLSocketBuffer& frame, SQLErrorPtr& err);
    bool LogOn(SQLSocketBuffer& frame, bool& reconnectAllowed, SQLErrorPtr& err);
    bool AnnounceReconnection(const SQLCommandLine& options, SQLSocketBuffer& frame,
                              SQLErrorPtr& err);

    // False, with 6202 in `err`, when the peer is older than `version`;
    // else clears `err`.
    bool Supports(ULONG version, SQLErrorPtr& err) const;
    // A request frame holding `code` and the session id.
    void BeginRequest(SQLSocketBuffer& frame, SQLCLIMsgCode code) const;
    // Sends a request whose reply begins with an error, and reads that error
    // into `err`.  False, with 6201 in `err`, when the exchange failed or the
    // error could not be read; the caller reads the rest of the reply.
    bool ExchangeForError(SQLSocketBuffer& frame, SQLErrorPtr& err);
    // Then reads the id of a new prepared statement or statement and, when it
    // is not 0, makes the object from the rest of the reply.
    template <class Made>
    KCSmartPtr<Made> ExchangeForObject(SQLSocketBuffer& frame, SQLErrorPtr& err);
    bool Transfer(SQLSocketBuffer& frame, bool expectReply, bool notificationsPossible);
    bool ReceiveReply(SQLSocketBuffer& frame, bool notificationsPossible);
    // Reads the notification whose prefix was read into the pending slot;
    // false when the frame is malformed.
    bool ReadNotif(SQLSocketBuffer& frame);
    // Hands the pending notification to the callback, which may throw
    // nothing at the session, and frees its values.
    void CallBackNotif();

    ULONG peerVersion_ = 0;
    ULONG sessionId_ = 0;
    ULONG defaultBatchSize_ = sqlprotocol::kDefaultBatchSize;
    KCSmartPtr<KCMessageSource> messages_;
    KCFormatContext formatContext_;
    KCSmartPtr<SQLNotifCallBackI> callback_;
    std::unique_ptr<KCSocket> socket_;
    KCCriticalSection sessionLock_;
    LONG timeout_;
    std::atomic<bool> connected_{true};
    LONG reconnectTimeout_ = 0;
    KCString reconnectName_;
    ULONG serverInstanceId_ = 0;
    // Kept for the auxiliary sessions of a reconnection; the host as given,
    // also when empty.
    KCString host_;
    KCString server_;
    KCString database_;
    KCString user_;
    KCString password_;
    KCString options_;
    // The notification being delivered.
    SQLNotifCallBackI::NotifID pendingId_ = 0;
    KCPointerVector<SQLValueI*> pendingValues_;
};

#endif  // SQLCLIENT_SQLCLISESSION_H_
