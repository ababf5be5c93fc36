// SQLCLISession: one logged-on connection to the server's SQL service, the
// socket implementation of SQLSessionI.
//
// The constructor does all the connecting: it asks the server machine's
// daemon for the launcher's port, connects to the launcher, greets it to
// learn the peer's protocol version (every frame of the session is made with
// it), logs on, announces its reconnection parameters and starts the
// session's keep-alive thread.  Every request after that goes through
// SendReceive, under the session lock.
//
// A request whose exchange fails, or whose reply cannot be read, leaves the
// byte stream in an unknown state: the session then counts as disconnected
// and every later request fails at once with error 6201, without touching
// the socket, until a reconnection succeeds.
//
// The reconnect timeout decides what a failed exchange does.  0: nothing
// more.  Negative (notify-only): the notification callback hears once, as
// notification 123, what became of the connection.  Positive (reconnect
// mode, in seconds): requests travel numbered in an envelope, and the
// callback is told of the loss, with the seconds left, until it moves the
// session's server-side connection onto a new socket (the public Reconnect)
// or the time runs out; the request is then sent again.
//
// The keep-alive thread wakes every tick: it delivers the notifications that
// a request thread read, reads the ones that arrive unasked while the session
// is idle and delivers them itself, and pings a server that heard nothing for
// 300 ticks.  Callbacks run on it; a callback must not make requests on the
// session that delivers it, nor release the session's last reference.
#ifndef SQLCLIENT_SQLCLISESSION_H_
#define SQLCLIENT_SQLCLISESSION_H_

#include <atomic>
#include <cstddef>
#include <memory>
#include <mutex>

#include "KCCriticalSection.h"
#include "KCEventSemaphore.h"
#include "KCFormatContext.h"
#include "KCMessageSource.h"
#include "KCSmartPtr.h"
#include "KCSocket.h"
#include "KCThread.h"
#include "SQLCLIPingRight.h"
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

    // The clocks of a connection: its connecting, its keep-alive and its
    // reconnection.  Tests shorten them; a session keeps the pacing that was
    // set when it was made.
    struct ConnectPacing {
        // The pause before each repeated attempt of the daemon lookup and of
        // the launcher stage, and the limit of each step of the lookup.
        DWORD retryPauseMs = 100;
        LONG daemonLimitMs = 2000;
        // The keep-alive thread's tick, and the idle ticks before a ping.
        DWORD tickMs = 100;
        LONG pingTicks = 300;
        // Reconnect mode: the limit of each send and receive, and the pause
        // between inquiries while the server holds the connection.
        LONG reconnectLimitMs = 15000;
        DWORD heldPauseMs = 5000;
        // The steps in which a reconnect-mode request waits for a keep-alive
        // thread that holds the ping right.
        DWORD pingRightPauseMs = 100;
    };
    static void SetConnectPacingForTesting(const ConnectPacing& pacing);

    // Connects and logs on.  On failure `err` holds the cause and `status`
    // the stage that failed (kDaemonUnreachable or kLauncherUnreachable; it
    // stays kConnLost when a number of the options was refused before any
    // connecting); the object must then be released.
    SQLCLISession(const KCString& host, const KCString& server, const KCString& database,
                  const KCString& user, const KCString& password, const KCString& options,
                  const KCSmartPtr<KCMessageSource>& messages, const KCFormatContext& formatContext,
                  ConnStatus& status, SQLErrorPtr& err);
    // Logs off (when the greeting was ever answered), ends the keep-alive
    // thread and closes the socket.
    ~SQLCLISession() override;

    bool LogonDB(const KCString& database, const KCString& user, const KCString& password,
                 const KCFormatContext& formatContext, SQLErrorPtr& err) override;
    // Moves this session's server-side connection onto the socket of a new
    // auxiliary session.  Meant for the notification callback during the
    // automatic reconnection, which may run for another session: it takes no
    // lock of this session, and a thread that holds that lock takes the new
    // socket at its next use of the socket.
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
    // read position behind its prefix.  A failed exchange goes to the
    // automatic reconnection, and when that restores the connection the
    // request is sent again.  False when the session is not connected or the
    // exchange failed for good; the session is then disconnected.  Also
    // false, with nothing sent and the connection as it was, for a request
    // whose frame, or envelope, is too long for a frame.  Makes no error
    // object: callers report FailedExchangeError.  An exception of the
    // callback during the reconnection passes through.
    bool SendReceive(SQLSocketBuffer& frame, bool expectReply, bool notificationsPossible);
    // Sends a request that peers from version 5 answer, with notifications
    // possible before the answer, and older peers do not; the answer is not
    // read.  For log-off, pings and the releases.
    void SendNotice(SQLSocketBuffer& frame);

    // For a reply that ended too early or held a field that cannot be: the
    // stream is out of step, so the connection counts as lost.  Gives the
    // error 6201 to report.
    SQLErrorPtr ReplyUnreadable();
    // The error of a request whose exchange failed, or that found the
    // session disconnected: 6300 when this thread's last request was too
    // long for a frame, and was not sent; 6213 with the time limit when the
    // server let it pass without an answer, else 6201, the peer gone or the
    // stream broken.
    // A time-out is told as such, so that a user looks at a slow or stalled
    // server and not at the network.
    SQLErrorPtr FailedExchangeError() const;

    // An error of the client's own, its text taken from the message source
    // with the arguments in place of "%0:s" and "%1:s".
    SQLErrorPtr NewError(LONG id) const;
    SQLErrorPtr NewError(LONG id, const KCString& arg0) const;
    SQLErrorPtr NewError(LONG id, const KCString& arg0, const KCString& arg1) const;
    SQLErrorPtr NewError(LONG id, const KCString& arg0, const KCString& arg1,
                         const KCString& arg2) const;

    // The notification that the client makes itself for a lost connection:
    // the seconds left to reconnect and the text of what became of it (empty
    // when the server expects the client back now).
    static constexpr SQLNotifCallBackI::NotifID kConnectionLossNotif = 123;

    ULONG GetPeerVersion() const { return peerVersion_; }
    ULONG GetSessionId() const { return sessionId_; }
    bool IsConnected() const { return connected_.load(); }
    // 0 no reconnection, negative notify-only, positive seconds of
    // automatic reconnection.
    LONG GetReconnectTimeout() const { return reconnectTimeout_; }
    const KCString& GetReconnectName() const { return reconnectName_; }
    // From now on the session keeps the time limit `milliseconds` in place
    // of the one its option Timeout gave it: a test connects without a
    // short limit and lets only the request that is to run out of time meet
    // one.
    void SetTimeoutForTesting(LONG milliseconds);

  protected:
    // The automatic reconnection after a failed exchange; `status` is what
    // the exchange already learnt of the loss.  Reports the loss to the
    // callback as the reconnect timeout says and gives whether the session is
    // connected again.  Serialised across all sessions of the process.
    bool Reconnect(ConnStatus status);
    // What became of the connection, asked of the server through an
    // auxiliary session.  Never fails: a failure is itself a state.
    ConnStatus GetConnectionStatus();

  private:
    // What reading a notification came to.
    enum class NotifRead {
        kAccepted,  // in the pending slot, to be delivered
        kMissed,    // a gap in the numbers: dropped, the missing ones asked for
        kMalformed,
    };

    SQLErrorPtr MakeError(LONG id, const KCString* args, std::size_t count) const;

    // Whether every number that the session will read from its options is
    // a whole number in its option's range; else `err` names the first that
    // is not.  The options' own integer reading would take any other text for
    // some number and go on with it.
    bool OptionNumbersFit(const SQLCommandLine& options, SQLErrorPtr& err) const;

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
    bool InReconnectMode() const { return reconnectTimeout_ > 0; }
    // Reconnect mode: the request wrapped in its envelope under the next
    // request number, which it takes only when the envelope fits a frame.
    std::unique_ptr<SQLSocketBuffer> MakeEnvelope(const SQLSocketBuffer& request, ULONG& number);
    // One try of an exchange; on failure `status` holds what a time-out in
    // reconnect mode learnt of the connection.
    bool Exchange(const SQLSocketBuffer& request, SQLSocketBuffer& reply, ULONG number,
                  bool expectReply, bool notificationsPossible, ConnStatus& status);
    // The socket's result: kOk, or what ended the receiving.
    int ReceiveFrame(SQLSocketBuffer& frame, ConnStatus& status);
    // Keeps what ended a failed exchange for FailedExchangeError: `limitMs`
    // when the socket's `result` is a time-out.
    void NoteFailure(int result, LONG limitMs);

    // Reads the notification whose prefix was read into the pending slot.
    NotifRead ReadNotif(SQLSocketBuffer& frame);
    // Asks the server to send again from notification `first` on; a failure
    // is left to the exchange that is reading.
    void SendResendRequest(ULONG first);
    // Hands the pending notification to the callback and frees its values.
    // Inline: on the thread that read it; otherwise on the keep-alive thread
    // for the request thread that read it and waits.
    void CallBackNotif(bool inlineDelivery);
    void Deliver(SQLNotifCallBackI::NotifID id, const KCPointerVector<SQLValueI*>& values);
    // Whether notifications read on this thread are delivered at once: on
    // the keep-alive thread, and when there is none.
    bool DeliversInline() const;
    KCSmartPtr<SQLNotifCallBackI> CurrentCallback();
    void StoreCallback(const KCSmartPtr<SQLNotifCallBackI>& callback);

    void StartKeepAlive();
    void KeepAliveProc();
    // One tick that found the session idle: reads what arrived unasked and
    // pings when the session has been idle for `idleTicks`.
    void KeepAliveTick(SQLSocketBuffer& frame, LONG idleTicks);

    // The socket, once any socket handed over by a reconnection is in
    // place.  Only under the session lock.
    KCSocket& Socket();
    // Hands over the socket of a successful reconnection (see Reconnect).
    void ReplaceSocket(std::unique_ptr<KCSocket> socket);
    // Gives up this auxiliary session's socket to the session it reconnected.
    std::unique_ptr<KCSocket> TakeSocket();
    // A session on the same server that logs on without a database, for the
    // reconnection and the inquiry; `err` tells whether it stands.
    KCSmartPtr<SQLCLISession> NewAuxiliary(ConnStatus& status, SQLErrorPtr& err) const;
    // Notification 123 with `seconds` and `text`.
    void ReportLoss(SQLNotifCallBackI& callback, ULONG seconds, const KCString& text);
    KCString StatusText(ConnStatus status) const;

    ULONG peerVersion_ = 0;
    ULONG sessionId_ = 0;
    ULONG defaultBatchSize_ = sqlprotocol::kDefaultBatchSize;
    KCSmartPtr<KCMessageSource> messages_;
    KCFormatContext formatContext_;
    // A leaf lock: the callback is read by the delivering thread and may be
    // changed at any time.
    std::mutex callbackLock_;
    KCSmartPtr<SQLNotifCallBackI> callback_;
    std::unique_ptr<KCSocket> socket_;
    // A reconnection from a thread that does not hold the session lock
    // leaves the new socket here; a leaf lock, with the connected flag set
    // under it.
    std::mutex replacementLock_;
    std::unique_ptr<KCSocket> replacement_;
    KCCriticalSection sessionLock_;
    // Under the session lock: the last request number used and the last
    // notification number accepted, in reconnect mode.
    ULONG requestSeqNo_ = 0;
    ULONG lastNotifSeqNo_ = 0;
    LONG timeout_;
    std::atomic<bool> connected_{true};
    // The time limit that the last failed exchange let pass; 0 when it
    // failed otherwise.
    std::atomic<LONG> lapsedLimitMs_{0};
    // Set while the automatic reconnection waits for the callback to try.
    std::atomic<bool> attemptOpen_{false};
    // Set by the destructor: a session that ends is not reconnected.
    std::atomic<bool> ending_{false};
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
    ConnectPacing pacing_;
    // The notification being delivered.
    SQLNotifCallBackI::NotifID pendingId_ = 0;
    KCPointerVector<SQLValueI*> pendingValues_;
    // A request thread that read a notification posts notification-ready
    // and waits for delivery-free, which the keep-alive thread posts once it
    // has delivered.  Delivery-free is posted while the pending slot is free.
    KCEventSemaphore notifReady_{KCEventSemaphore::defaultValue, false};
    KCEventSemaphore deliveryFree_{u"", true};
    KCEventSemaphore stop_{KCEventSemaphore::defaultValue, false};
    // Ticks since the last request (interlocked); driven negative to end
    // the keep-alive thread.
    LONG idleTicks_ = 0;
    // The keep-alive thread while it holds the ping right.
    std::atomic<DWORD> pingThreadId_{kNoPingThread};
    std::atomic<DWORD> keepAliveThreadId_{0};
    std::unique_ptr<KCThread> keepAlive_;
};

#endif  // SQLCLIENT_SQLCLISESSION_H_
