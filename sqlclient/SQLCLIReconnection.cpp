// The session's reconnection: the automatic reconnection after a failed
// exchange with its reports to the callback, the inquiry into what became of
// a lost connection, and the public reconnection that moves the server-side
// connection onto a new socket.
#include <iterator>
#include <utility>

#include "KCCriticalSection.h"
#include "SQLCLIConnMessages.h"
#include "SQLCLISession.h"
#include "SQLValue.h"
#include "SQLWire.h"
#include "WinServices.h"

namespace {

// What an auxiliary session adds to its session's options: it must not
// announce a reconnection of its own, and must not wait without end.
constexpr char16_t kAuxiliaryOptions[] = u";NoReconnect;Timeout=45000";

// The message that reports each state of a lost connection.
constexpr LONG glbConnMsgIdV[] = {
    MsgConnectionLost, MsgDaemonLost,        MsgLauncherLost,      MsgServerRestarted,
    MsgClosedByServer, MsgConnectionWaiting, MsgConnectionWaiting, MsgConnectionWaiting,
};

// Answers of the server to a connection-status inquiry.
constexpr int kAnswerReconnectNow = 1;
constexpr int kAnswerWaiting = 2;
constexpr int kAnswerHeld = 3;

// Serialises the automatic reconnections of all sessions of the process.
// Taken while the failing request holds its session's lock, never the other
// way round.
KCCriticalSection& ReconnectionLock() {
    static KCCriticalSection glbCS;
    return glbCS;
}

// Closes the attempt of the reconnect loop however the loop ends, also when
// the callback throws: an attempt left open would silence every later loss.
class AttemptCloser {
  public:
    explicit AttemptCloser(std::atomic<bool>& open) : open_(open) {}
    ~AttemptCloser() { open_ = false; }
    AttemptCloser(const AttemptCloser&) = delete;
    AttemptCloser& operator=(const AttemptCloser&) = delete;

  private:
    std::atomic<bool>& open_;
};

// The values of a notification that the client makes itself, freed however
// the call ends.
class OwnedValues {
  public:
    OwnedValues() = default;
    ~OwnedValues() { KCDeleteAll(values_, true); }
    OwnedValues(const OwnedValues&) = delete;
    OwnedValues& operator=(const OwnedValues&) = delete;

    void Add(const SQLValue& value) {
        values_.reserve(values_.size() + 1);
        values_.push_back(new SQLValue(value));
    }
    const KCPointerVector<SQLValueI*>& Values() const { return values_; }

  private:
    KCPointerVector<SQLValueI*> values_;
};

}  // namespace

bool SQLCLISession::Reconnect(ConnStatus status) {
    {
        std::lock_guard<std::mutex> guard(replacementLock_);
        // Another thread reconnected this session while the exchange ran, and
        // the exchange failed on the socket that was left behind: the
        // request goes again on the new one.
        if (replacement_) {
            return true;
        }
        connected_ = false;
    }
    // Without a report to make there is nothing to serialise.
    if (ending_ || reconnectTimeout_ == 0 || CurrentCallback().IsNull()) {
        return false;
    }
    KCSemLock<KCCriticalSection> serialised(ReconnectionLock());
    const KCSmartPtr<SQLNotifCallBackI> callback = CurrentCallback();
    if (connected_ || callback.IsNull()) {
        return connected_;
    }
    if (reconnectTimeout_ < 0) {
        ReportLoss(*callback, 1, StatusText(GetConnectionStatus()));
        return connected_;
    }

    const bool waiting = status == kWaitingForClient;
    if (status == kConnLost) {
        status = GetConnectionStatus();
    }
    const AttemptCloser closer(attemptOpen_);
    const DWORD timeout = static_cast<DWORD>(reconnectTimeout_);
    DWORD start = GetTickCount();
    while (!connected_ && !attemptOpen_) {
        const DWORD elapsed = (GetTickCount() - start) / 1000;
        if (elapsed + 1 >= timeout) {
            break;
        }
        attemptOpen_ = true;
        if (waiting) {
            status = GetConnectionStatus();
            while (status == kWaitingForClient) {
                Sleep(pacing_.heldPauseMs);
                status = GetConnectionStatus();
                start = GetTickCount();
            }
        }
        // The callback is expected to call the public Reconnect, which
        // closes the attempt; one that does not try ends the loop.
        ReportLoss(*callback, timeout - elapsed,
                   status == kReconnectNow ? KCString() : StatusText(status));
    }
    return connected_;
}

bool SQLCLISession::Reconnect(SQLErrorPtr& err) {
    attemptOpen_ = false;
    ConnStatus status = kConnLost;
    const KCSmartPtr<SQLCLISession> auxiliary = NewAuxiliary(status, err);
    if (!err.IsNull()) {
        return connected_;
    }
    SQLSocketBuffer frame(sqlprotocol::kRequestFrameSize, peerVersion_);
    frame << static_cast<int>(MsgReconnect) << auxiliary->sessionId_ << reconnectName_;
    if (!auxiliary->SendReceive(frame, true, true)) {
        return connected_;
    }
    frame >> err;
    if (!frame.ok()) {
        err = auxiliary->ReplyUnreadable();
    } else if (SQLCLISucceeded(err)) {
        // The server moved this session's connection onto the auxiliary
        // session's socket; the auxiliary session ends without a log-off.
        ReplaceSocket(auxiliary->TakeSocket());
    }
    return connected_;
}

SQLCLISession::ConnStatus SQLCLISession::GetConnectionStatus() {
    ConnStatus status = kConnLost;
    SQLErrorPtr err;
    const KCSmartPtr<SQLCLISession> auxiliary = NewAuxiliary(status, err);
    if (!err.IsNull()) {
        return status;
    }
    if (auxiliary->serverInstanceId_ != serverInstanceId_) {
        return kServerRestarted;
    }
    SQLSocketBuffer frame(sqlprotocol::kRequestFrameSize, peerVersion_);
    frame << static_cast<int>(MsgConnStatus) << reconnectName_;
    int answer = 0;
    if (!auxiliary->SendReceive(frame, true, true) || !(frame >> answer).ok()) {
        return kLauncherUnreachable;
    }
    switch (answer) {
        case kAnswerReconnectNow:
            return kReconnectNow;
        case kAnswerWaiting:
            return kWaitingForClient;
        case kAnswerHeld:
            return kHeld;
        default:
            return kClosedByServer;
    }
}

KCSmartPtr<SQLCLISession> SQLCLISession::NewAuxiliary(ConnStatus& status, SQLErrorPtr& err) const {
    return KCSmartPtr<SQLCLISession>(new SQLCLISession(host_, server_, KCString(u"*"), KCString(),
                                                       KCString(), options_ + kAuxiliaryOptions,
                                                       messages_, formatContext_, status, err));
}

void SQLCLISession::ReportLoss(SQLNotifCallBackI& callback, ULONG seconds, const KCString& text) {
    OwnedValues values;
    values.Add(SQLValue::Of<SQLValueI::ULONG>(seconds));
    values.Add(SQLValue(text));
    callback.OnCall(kConnectionLossNotif, values.Values());
}

KCString SQLCLISession::StatusText(ConnStatus status) const {
    const auto index = static_cast<std::size_t>(status);
    const LONG id = index < std::size(glbConnMsgIdV) ? glbConnMsgIdV[index] : MsgConnectionLost;
    return NewError(id)->AsString();
}

KCSocket& SQLCLISession::Socket() {
    std::lock_guard<std::mutex> guard(replacementLock_);
    if (replacement_) {
        socket_ = std::move(replacement_);
    }
    return *socket_;
}

void SQLCLISession::ReplaceSocket(std::unique_ptr<KCSocket> socket) {
    {
        std::lock_guard<std::mutex> guard(replacementLock_);
        replacement_ = std::move(socket);
        connected_ = true;
    }
    // Taken at once when no other thread holds the session; otherwise the
    // holder takes it at its next use of the socket.
    if (sessionLock_.TryLock()) {
        Socket();
        sessionLock_.Unlock();
    }
}

std::unique_ptr<KCSocket> SQLCLISession::TakeSocket() {
    KCSemLock<KCCriticalSection> lock(sessionLock_);
    std::unique_ptr<KCSocket> taken = std::exchange(socket_, std::make_unique<KCSocket>());
    connected_ = false;
    return taken;
}
