#include "SQLCLISession.h"

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <vector>

#include "KCHostName.h"
#include "KCInterlocked.h"
#include "SQLCLIConnMessages.h"
#include "SQLCLICursor.h"
#include "SQLCLIDaemonLookup.h"
#include "SQLCLIError.h"
#include "SQLCLIPrepStatement.h"
#include "SQLCLIStatement.h"
#include "SQLCommandLine.h"
#include "SQLWire.h"
#include "WinServices.h"

namespace {

constexpr int kConnectAttempts = 6;
constexpr WORD kDefaultDaemonPort = 4521;
constexpr LONG kNoTimeLimit = 2147483647;
// Where the daemon is looked for when no host is given.
constexpr char16_t kLoopbackHost[] = u"localhost";

std::mutex gPacingLock;
SQLCLISession::ConnectPacing gPacing;

SQLCLISession::ConnectPacing CurrentPacing() {
    std::lock_guard<std::mutex> guard(gPacingLock);
    return gPacing;
}

// Numbers the reconnect names of the process.
LONG glbReconnectSeqNo = 0;

// Whether the last request this thread gave SendReceive was refused as too
// long to go out.  Set for each request, and read back for that request's
// error before the thread sends another: a session's requests from other
// threads set their own, never this one's.
thread_local bool tlsRequestTooLong = false;

// What the destructor takes from the idle ticks to end the keep-alive thread.
constexpr LONG kStopTicks = -1000000;

// An option that the session reads as a number, and the numbers it takes.
struct NumberOption {
    const char16_t* key;
    std::int64_t lowest;
    std::int64_t highest;
    const char16_t* takes;
};

// A time limit of 0 would fail every request at once; a port is 16 bits, 0
// meaning the daemon's well-known one.
constexpr NumberOption kTimeoutOption = {u"Timeout", 1, kNoTimeLimit,
                                         u"milliseconds from 1 to 2147483647"};
constexpr NumberOption kPortOption = {u"Port", 0, 65535, u"a port number from 0 to 65535"};
constexpr NumberOption kReconnectTimeoutOption = {u"ReconnectTimeout", -2147483648LL, 2147483647,
                                                  u"a whole number of seconds"};

}  // namespace

KCSmartPtr<SQLSessionI> SQLSessionI::Create(const KCString& host, const KCString& server,
                                            const KCString& database, const KCString& user,
                                            const KCString& password, const KCString& options,
                                            const KCSmartPtr<KCMessageSource>& messages,
                                            const KCFormatContext& formatContext,
                                            SQLErrorPtr& err) {
    SQLCLISession::ConnStatus status = SQLCLISession::kConnLost;
    KCSmartPtr<SQLSessionI> session(new SQLCLISession(
        host, server, database, user, password, options, messages, formatContext, status, err));
    if (!err.IsNull()) {
        return nullptr;
    }
    return session;
}

void SQLCLISession::SetConnectPacingForTesting(const ConnectPacing& pacing) {
    std::lock_guard<std::mutex> guard(gPacingLock);
    gPacing = pacing;
}

void SQLCLISession::SetTimeoutForTesting(LONG milliseconds) {
    KCSemLock<KCCriticalSection> lock(sessionLock_);
    timeout_ = milliseconds;
}

SQLCLISession::SQLCLISession(const KCString& host, const KCString& server, const KCString& database,
                             const KCString& user, const KCString& password,
                             const KCString& options, const KCSmartPtr<KCMessageSource>& messages,
                             const KCFormatContext& formatContext, ConnStatus& status,
                             SQLErrorPtr& err)
    : messages_(messages),
      formatContext_(formatContext),
      socket_(std::make_unique<KCSocket>()),
      timeout_(kNoTimeLimit),
      host_(host),
      server_(server),
      database_(database),
      user_(user),
      password_(password),
      options_(options),
      pacing_(CurrentPacing()) {
    err = nullptr;
    status = kConnLost;
    const SQLCommandLine args(options);
    const KCString lookupHost = host.empty() ? KCString(kLoopbackHost) : host;
    if (!OptionNumbersFit(args, err)) {
        return;
    }
    timeout_ = args.GetArg(KCString(u"Timeout"), kNoTimeLimit);

    WORD launcherPort = 0;
    if (!FindLauncher(args, lookupHost, launcherPort, err)) {
        status = kDaemonUnreachable;
        return;
    }
    if (!OpenLauncherConnection(args, lookupHost, launcherPort, err)) {
        status = kLauncherUnreachable;
        return;
    }
    StartKeepAlive();
}

SQLCLISession::~SQLCLISession() {
    ending_ = true;
    if (peerVersion_ != 0) {
        SQLSocketBuffer frame(sqlprotocol::kRequestFrameSize, peerVersion_);
        BeginRequest(frame, MsgLogoff);
        SendNotice(frame);
    }
    if (keepAlive_) {
        KCInterlockedAdd(&idleTicks_, kStopTicks);
        stop_.Post();
        keepAlive_->Join();
        keepAlive_.reset();
    }
    KCDeleteAll(pendingValues_, true);
}

bool SQLCLISession::OptionNumbersFit(const SQLCommandLine& options, SQLErrorPtr& err) const {
    std::vector<NumberOption> read = {kTimeoutOption, kPortOption};
    // With NoReconnect only the presence of ReconnectTimeout counts.
    if (!options.IsArgPresent(KCString(u"NoReconnect"))) {
        read.push_back(kReconnectTimeoutOption);
    }
    for (const NumberOption& option : read) {
        const KCString key(option.key);
        if (!options.IsArgPresent(key)) {
            continue;
        }
        const KCString text = options.GetArg(key, KCString());
        bool ok = false;
        const std::int64_t number = text.AsInt64(&ok);
        if (!ok || number < option.lowest || number > option.highest) {
            err = NewError(MsgBadOptionNumber, key, text, KCString(option.takes));
            return false;
        }
    }
    return true;
}

bool SQLCLISession::FindLauncher(const SQLCommandLine& options, const KCString& lookupHost,
                                 WORD& port, SQLErrorPtr& err) {
    // The option is a port number, checked; 0 means the daemon's well-known
    // port.
    WORD daemonPort = static_cast<WORD>(options.GetArg(KCString(u"Port"), 0));
    if (daemonPort == 0) {
        daemonPort = kDefaultDaemonPort;
    }
    // The lookup as a whole keeps the session's time limit: a port where
    // something accepts connections but never answers would otherwise hold
    // the caller for every attempt's own limits, whatever the option says.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_);
    const auto msLeft = [&deadline] {
        return std::chrono::duration_cast<std::chrono::milliseconds>(
                   deadline - std::chrono::steady_clock::now())
            .count();
    };
    bool reached = false;
    bool answered = false;
    bool resolved = false;
    for (int attempt = 0; attempt < kConnectAttempts; ++attempt) {
        if (attempt > 0) {
            if (msLeft() <= static_cast<long long>(pacing_.retryPauseMs)) {
                break;
            }
            Sleep(pacing_.retryPauseMs);
        }
        const auto limit = std::min<long long>(pacing_.daemonLimitMs, msLeft());
        if (limit <= 0) {
            break;
        }
        SQLCLIDaemonAnswer answer =
            SQLCLIAskDaemon(lookupHost, daemonPort, server_, static_cast<LONG>(limit));
        reached = reached || answer.reached;
        answered = answered || answer.answered;
        resolved = resolved || !answer.hostNotFound;
        if (answer.launcherPort != 0) {
            port = answer.launcherPort;
            return true;
        }
    }
    // A daemon that answered knows no such server; a port that took the
    // connection and said nothing is not a daemon's, or its daemon hangs:
    // no name the user could type would help there.  A host name that never
    // resolved was not looked at for a running service at all.
    err = answered ? NewError(MsgNoLauncherPort, server_, lookupHost)
          : reached
              ? NewError(MsgLookupUnanswered, server_, KCString::FromUInt(daemonPort), lookupHost)
          : resolved ? NewError(MsgDaemonUnreachable, lookupHost)
                     : NewError(MsgHostNotFound, lookupHost);
    return false;
}

bool SQLCLISession::OpenLauncherConnection(const SQLCommandLine& options,
                                           const KCString& lookupHost, WORD port,
                                           SQLErrorPtr& err) {
    for (int attempt = 0; attempt < kConnectAttempts; ++attempt) {
        if (attempt > 0) {
            Sleep(pacing_.retryPauseMs);
            socket_->Close();
        }
        err = nullptr;
        if (AttemptLogon(options, lookupHost, port, err)) {
            return true;
        }
    }
    return false;
}

bool SQLCLISession::AttemptLogon(const SQLCommandLine& options, const KCString& lookupHost,
                                 WORD port, SQLErrorPtr& err) {
    if (socket_->Connect(lookupHost.AsUTF8(), port, timeout_) != KCSocket::kOk) {
        err = NewError(MsgLauncherUnreachable, server_, host_);
        return false;
    }
    // A new connection: a failed exchange of an earlier attempt broke only
    // the connection that was closed, so this attempt may talk again.  Nor
    // does an announcement that failed on the old connection hold for it: a
    // greeting in the envelope of reconnect mode is unreadable to the server,
    // and every attempt after the first would fail.
    connected_ = true;
    reconnectTimeout_ = 0;

    SQLSocketBuffer frame(sqlprotocol::kRequestFrameSize, peerVersion_);
    bool reconnectAllowed = true;
    if (!Greet(frame, err) || !LogOn(frame, reconnectAllowed, err)) {
        return false;
    }
    if (peerVersion_ >= sqlprotocol::kVersionInstanceId && !options_.empty() &&
        !options.IsArgPresent(KCString(u"NoReconnect")) && reconnectAllowed) {
        return AnnounceReconnection(options, frame, err);
    }
    if (options.IsArgPresent(KCString(u"ReconnectTimeout"))) {
        reconnectTimeout_ = -1;
    }
    return true;
}

bool SQLCLISession::Greet(SQLSocketBuffer& frame, SQLErrorPtr& err) {
    frame.Reset();
    frame << static_cast<int>(MsgHello) << sqlprotocol::kClientVersion;
    if (!SendReceive(frame, true, false)) {
        err = FailedExchangeError();
        return false;
    }
    LONG version = 0;
    frame >> version;
    // No protocol has a version below 1, and 0 would read as "never greeted"
    // later on.
    if (!frame.ok() || version <= 0) {
        err = ReplyUnreadable();
        return false;
    }
    peerVersion_ = static_cast<ULONG>(version);
    frame.SetPeerVersion(peerVersion_);
    return true;
}

bool SQLCLISession::LogOn(SQLSocketBuffer& frame, bool& reconnectAllowed, SQLErrorPtr& err) {
    frame.Reset();
    frame << static_cast<int>(MsgLogon) << KCGetHostName() << database_
          << user_.Encrypt(nullptr, nullptr) << password_.Encrypt(nullptr, nullptr)
          << formatContext_;
    if (!SendReceive(frame, true, false)) {
        err = FailedExchangeError();
        return false;
    }
    frame >> err >> sessionId_;
    KCFormatContext serverContext = formatContext_;
    if (err.IsNull()) {
        if (peerVersion_ >= sqlprotocol::kVersionLogonContext) {
            frame >> serverContext;
        }
        if (peerVersion_ >= sqlprotocol::kVersionInstanceId) {
            frame >> serverInstanceId_;
        }
        if (peerVersion_ >= sqlprotocol::kVersionAllowReconnect) {
            frame >> reconnectAllowed;
        }
    }
    if (!frame.ok()) {
        err = ReplyUnreadable();
        return false;
    }
    formatContext_ = serverContext;
    return err.IsNull();
}

bool SQLCLISession::AnnounceReconnection(const SQLCommandLine& options, SQLSocketBuffer& frame,
                                         SQLErrorPtr& err) {
    const LONG timeout = options.GetArg(KCString(u"ReconnectTimeout"), 0);
    KCString announced = options_;
    if (timeout > 0) {
        reconnectName_ = KCGetHostName();
        reconnectName_ += u':';
        reconnectName_ += KCString::FromUInt(GetCurrentProcessId());
        reconnectName_ += u':';
        reconnectName_ += KCString::FromInt(KCInterlockedIncrement(&glbReconnectSeqNo));
        announced += u";ReconnectName=";
        announced += reconnectName_;
    }
    BeginRequest(frame, MsgReconnectParams);
    frame << announced;
    const bool exchanged = ExchangeForError(frame, err);
    reconnectTimeout_ = timeout;
    return exchanged && err.IsNull();
}

void SQLCLISession::BeginRequest(SQLSocketBuffer& frame, SQLCLIMsgCode code) const {
    frame.Reset();
    frame << static_cast<int>(code) << sessionId_;
}

bool SQLCLISession::SendReceive(SQLSocketBuffer& frame, bool expectReply,
                                bool notificationsPossible) {
    const SQLCLIRequestShare share(InReconnectMode(), pingThreadId_.load() == KCThread::CurrentId(),
                                   pacing_.pingRightPauseMs);
    KCInterlockedExchange(&idleTicks_, 0);
    KCSemLock<KCCriticalSection> lock(sessionLock_);
    // Built once: every resend after a reconnection goes under the same
    // number, so that the server answers a request it already ran from its
    // record instead of running it twice.
    ULONG number = 0;
    std::unique_ptr<SQLSocketBuffer> envelope;
    if (frame.ok() && InReconnectMode()) {
        envelope = MakeEnvelope(frame, number);
    }
    const SQLSocketBuffer& request = envelope ? *envelope : frame;
    // What goes out fails only when it would not fit the largest frame: the
    // request itself, or the envelope that numbers it.  Such a request is
    // refused here, and the connection, which has seen nothing of it, goes
    // on.
    tlsRequestTooLong = !request.ok();
    if (tlsRequestTooLong || !connected_) {
        return false;
    }
    for (;;) {
        ConnStatus status = kConnLost;
        if (Exchange(request, frame, number, expectReply, notificationsPossible, status)) {
            return true;
        }
        const bool reconnected = Reconnect(status);
        // The requests of the reconnection, its callback's among them, were
        // not this one.
        tlsRequestTooLong = false;
        if (!reconnected) {
            return false;
        }
    }
}

std::unique_ptr<SQLSocketBuffer> SQLCLISession::MakeEnvelope(const SQLSocketBuffer& request,
                                                             ULONG& number) {
    number = requestSeqNo_ + 1;
    auto envelope = std::make_unique<SQLSocketBuffer>(request.Length(), peerVersion_);
    *envelope << number << lastNotifSeqNo_;
    envelope->WritePayloadOf(request);
    // A request refused as too long takes no number: with one skipped, a
    // late reply to the request before would pass for the next one's.
    if (envelope->ok()) {
        requestSeqNo_ = number;
    }
    return envelope;
}

void SQLCLISession::SendNotice(SQLSocketBuffer& frame) {
    const bool answered = peerVersion_ >= sqlprotocol::kVersionNotifications;
    SendReceive(frame, answered, answered);
}

bool SQLCLISession::Exchange(const SQLSocketBuffer& request, SQLSocketBuffer& reply, ULONG number,
                             bool expectReply, bool notificationsPossible, ConnStatus& status) {
    const bool reconnectMode = InReconnectMode();
    const LONG limit = reconnectMode ? pacing_.reconnectLimitMs : timeout_;
    const int sent = Socket().SendFrame(request, limit);
    if (sent != KCSocket::kOk) {
        NoteFailure(sent, limit);
        if (sent == KCSocket::kTimedOut && reconnectMode) {
            status = GetConnectionStatus();
        }
        return false;
    }
    if (!expectReply) {
        return true;
    }
    for (;;) {
        const int received = ReceiveFrame(reply, status);
        if (received != KCSocket::kOk) {
            NoteFailure(received, limit);
            return false;
        }
        if (!notificationsPossible || peerVersion_ < sqlprotocol::kVersionNotifications) {
            return true;
        }
        bool notification = false;
        reply >> notification;
        if (!reply.ok()) {
            NoteFailure(KCSocket::kBadFrame, limit);
            return false;
        }
        if (notification) {
            const NotifRead read = ReadNotif(reply);
            if (read == NotifRead::kMalformed) {
                NoteFailure(KCSocket::kBadFrame, limit);
                return false;
            }
            if (read == NotifRead::kAccepted) {
                if (DeliversInline()) {
                    CallBackNotif(true);
                } else {
                    deliveryFree_.Wait();
                }
            }
            continue;
        }
        if (!reconnectMode) {
            return true;
        }
        ULONG answered = 0;
        reply >> answered;
        if (!reply.ok()) {
            NoteFailure(KCSocket::kBadFrame, limit);
            return false;
        }
        // The reply to the request before, which came too late for it; any
        // other number answers this request.
        if (answered != number - 1) {
            return true;
        }
    }
}

int SQLCLISession::ReceiveFrame(SQLSocketBuffer& frame, ConnStatus& status) {
    if (!InReconnectMode()) {
        return Socket().ReceiveFrame(frame, timeout_);
    }
    for (;;) {
        const int received = Socket().ReceiveFrame(frame, pacing_.reconnectLimitMs);
        if (received != KCSocket::kTimedOut) {
            return received;
        }
        // A slow reply is waited for while the server still holds the
        // connection.
        status = GetConnectionStatus();
        if (status != kWaitingForClient) {
            return received;
        }
        status = kConnLost;
    }
}

bool SQLCLISession::ExchangeForError(SQLSocketBuffer& frame, SQLErrorPtr& err) {
    if (!SendReceive(frame, true, true)) {
        err = FailedExchangeError();
        return false;
    }
    frame >> err;
    if (!frame.ok()) {
        err = ReplyUnreadable();
        return false;
    }
    return true;
}

SQLErrorPtr SQLCLISession::ReplyUnreadable() {
    lapsedLimitMs_ = 0;
    connected_ = false;
    return NewError(MsgConnectionLost);
}

SQLErrorPtr SQLCLISession::FailedExchangeError() const {
    if (tlsRequestTooLong) {
        return NewError(
            MsgRequestTooLong,
            KCString::FromInt(static_cast<std::int64_t>(KCSocketBuffer::kMaxFrameSize)));
    }
    const LONG lapsed = lapsedLimitMs_.load();
    return lapsed > 0 ? NewError(MsgTimedOut, KCString::FromInt(lapsed))
                      : NewError(MsgConnectionLost);
}

void SQLCLISession::NoteFailure(int result, LONG limitMs) {
    lapsedLimitMs_ = result == KCSocket::kTimedOut ? limitMs : 0;
}

bool SQLCLISession::Supports(ULONG version, SQLErrorPtr& err) const {
    if (peerVersion_ < version) {
        err = NewError(MsgNotSupported);
        return false;
    }
    err = nullptr;
    return true;
}

SQLErrorPtr SQLCLISession::NewError(LONG id) const {
    return MakeError(id, nullptr, 0);
}

SQLErrorPtr SQLCLISession::NewError(LONG id, const KCString& arg0) const {
    return MakeError(id, &arg0, 1);
}

SQLErrorPtr SQLCLISession::NewError(LONG id, const KCString& arg0, const KCString& arg1) const {
    const KCString args[] = {arg0, arg1};
    return MakeError(id, args, 2);
}

SQLErrorPtr SQLCLISession::NewError(LONG id, const KCString& arg0, const KCString& arg1,
                                    const KCString& arg2) const {
    const KCString args[] = {arg0, arg1, arg2};
    return MakeError(id, args, 3);
}

SQLErrorPtr SQLCLISession::MakeError(LONG id, const KCString* args, std::size_t count) const {
    KCSmartPtr<KCErrorWithArgs> message(new KCErrorWithArgs(messages_.get(), id, 1));
    for (std::size_t i = 0; i < count; ++i) {
        message->AddParam(args[i]);
    }
    return SQLErrorPtr(
        new SQLCLIError(id, message->AsString(formatContext_), SQLErrorI::SEV_ERROR));
}

bool SQLCLISession::LogonDB(const KCString& database, const KCString& user,
                            const KCString& password, const KCFormatContext& formatContext,
                            SQLErrorPtr& err) {
    if (!Supports(sqlprotocol::kVersionLogonDB, err)) {
        return false;
    }
    SQLSocketBuffer frame(sqlprotocol::kRequestFrameSize, peerVersion_);
    BeginRequest(frame, MsgLogonDB);
    frame << database << user.Encrypt(nullptr, nullptr) << password.Encrypt(nullptr, nullptr)
          << formatContext;
    if (!ExchangeForError(frame, err)) {
        return false;
    }
    if (err.IsNull()) {
        KCFormatContext serverContext;
        frame >> serverContext;
        if (!frame.ok()) {
            err = ReplyUnreadable();
            return false;
        }
        formatContext_ = serverContext;
    }
    return SQLCLISucceeded(err);
}

bool SQLCLISession::SetFormatContext(const KCFormatContext& formatContext) {
    SQLSocketBuffer frame(sqlprotocol::kRequestFrameSize, peerVersion_);
    BeginRequest(frame, MsgSetFormatContext);
    frame << formatContext;
    if (!SendReceive(frame, true, true)) {
        return false;
    }
    bool accepted = false;
    frame >> accepted;
    if (!frame.ok()) {
        ReplyUnreadable();
        return false;
    }
    if (accepted) {
        formatContext_ = formatContext;
    }
    return accepted;
}

bool SQLCLISession::SetDefaultBatchSize(ULONG size) {
    defaultBatchSize_ = size == 0 ? sqlprotocol::kDefaultBatchSize : size;
    return true;
}

template <class Made>
KCSmartPtr<Made> SQLCLISession::ExchangeForObject(SQLSocketBuffer& frame, SQLErrorPtr& err) {
    if (!ExchangeForError(frame, err)) {
        return nullptr;
    }
    ULONG id = 0;
    frame >> id;
    if (!frame.ok()) {
        err = ReplyUnreadable();
        return nullptr;
    }
    if (id == 0) {
        return nullptr;
    }
    KCSmartPtr<Made> made(new Made(this, id, frame));
    if (!frame.ok()) {
        // Marked lost first, so that dropping the half-read object sends no
        // release on the broken stream.
        err = ReplyUnreadable();
        return nullptr;
    }
    return made;
}

KCSmartPtr<SQLPrepStatementI> SQLCLISession::PrepareOnly(const KCString& sql, SQLErrorPtr& err) {
    err = nullptr;
    SQLSocketBuffer frame(sqlprotocol::kRequestFrameSize, peerVersion_);
    BeginRequest(frame, MsgPrepareOnly);
    frame << sql;
    return ExchangeForObject<SQLCLIPrepStatement>(frame, err);
}

KCSmartPtr<SQLStatementI> SQLCLISession::CreateExecStatement(
    const KCSmartPtr<SQLPrepStatementI>& prepared, SQLErrorPtr& err) {
    err = nullptr;
    const auto* own = dynamic_cast<const SQLCLIPrepStatement*>(prepared.get());
    if (own == nullptr) {
        return nullptr;
    }
    SQLSocketBuffer frame(sqlprotocol::kRequestFrameSize, peerVersion_);
    BeginRequest(frame, MsgCreateExecStatement);
    frame << own->GetId();
    return ExchangeForObject<SQLCLIStatement>(frame, err);
}

KCSmartPtr<SQLStatementI> SQLCLISession::Prepare(const KCString& sql, SQLErrorPtr& err) {
    err = nullptr;
    SQLSocketBuffer frame(sqlprotocol::kRequestFrameSize, peerVersion_);
    BeginRequest(frame, MsgPrepare);
    frame << sql;
    return ExchangeForObject<SQLCLIStatement>(frame, err);
}

KCSmartPtr<SQLCursorI> SQLCLISession::Execute(const KCString& sql, ULONG* rowsAffected,
                                              SQLErrorPtr& err) {
    err = nullptr;
    if (rowsAffected != nullptr) {
        *rowsAffected = 0;
    }
    SQLSocketBuffer frame(sqlprotocol::kRequestFrameSize, peerVersion_);
    BeginRequest(frame, MsgExecute);
    frame << sql;
    if (!ExchangeForError(frame, err)) {
        return nullptr;
    }
    ULONG affected = 0;
    ULONG cursorId = 0;
    frame >> affected >> cursorId;
    if (!frame.ok()) {
        err = ReplyUnreadable();
        return nullptr;
    }
    if (rowsAffected != nullptr) {
        *rowsAffected = affected;
    }
    if (cursorId == 0) {
        return nullptr;
    }
    KCSmartPtr<SQLCLICursor> cursor(new SQLCLICursor(this, frame, cursorId, defaultBatchSize_));
    if (!frame.ok()) {
        err = ReplyUnreadable();
        return nullptr;
    }
    if (SQLCLISucceeded(err)) {
        SQLErrorPtr moveErr;
        cursor->Goto(0, moveErr);
        if (!moveErr.IsNull()) {
            if (err.IsNull()) {
                err = moveErr;
            }
            // A warning counts as success here as everywhere.
            if (!SQLCLISucceeded(moveErr)) {
                return nullptr;
            }
        }
    }
    return cursor;
}

KCSmartPtr<SQLSocketBuffer> SQLCLISession::CreateCustomMsgBuffer(ULONG initialSize,
                                                                 const KCString& name,
                                                                 SQLErrorPtr& err) {
    if (!Supports(sqlprotocol::kVersionCustomMessages, err)) {
        return nullptr;
    }
    KCSmartPtr<SQLSocketBuffer> buffer(new SQLSocketBuffer(initialSize, peerVersion_));
    BeginRequest(*buffer, MsgCustom);
    *buffer << name;
    return buffer;
}

void SQLCLISession::ProcessCustomMsg(SQLSocketBuffer& buffer, SQLErrorPtr& err) {
    if (Supports(sqlprotocol::kVersionCustomMessages, err)) {
        ExchangeForError(buffer, err);
    }
}
