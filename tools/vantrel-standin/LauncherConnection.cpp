/*
 * Serves one client connection: a loop reads request frames, runs them against the connection's
 * session and the scripted statements, and sends what gathers in the outbox. HandleFrame does what
 * requests have in common (numbering, replay, faults, the reply prefix) and Dispatch picks the
 * handler, which reads its fields, records the request and writes its answer. A handler returns
 * false for a malformed request, which ends the connection; refusals travel as errors inside the
 * reply. Prepared texts, statements and cursors live in the session, not here, so they survive a
 * change of connection when the client has announced reconnection.
 */
#include "LauncherConnection.h"

#include <algorithm>
#include <exception>
#include <mutex>
#include <utility>

#include "GeneratedRows.h"
#include "SQLCLIDefinitions.h"
#include "SQLCommandLine.h"
#include "SQLWire.h"
#include "ServerFrames.h"
#include "StandinErrors.h"
#include "StandinProtocol.h"

namespace standin {

namespace {

// How long the connection thread waits for a request before it looks at the
// outbox and the stop again.
constexpr LONG kLauncherSliceMs = 10;
// How long the rest of a frame or a send may take once begun.
constexpr LONG kTransferLimitMs = 5000;
// More rows in one execution frame are taken for a corrupt request: a
// statement without parameters would otherwise run once per counted row
// without a byte to read.
constexpr ULONG kMaxRowsPerFrame = 100000;

// The answers of OnConnStatus: a held session free to be taken over, one still attached to a
// connection, and no session under the name.
constexpr int kConnStatusReconnectNow = 1;
constexpr int kConnStatusWaiting = 2;
constexpr int kConnStatusClosed = 4;

ULONG AsUlong(std::size_t n) {
    return static_cast<ULONG>(n);
}

// The count goes first, so the reader knows how many definitions follow; a statement without
// parameters writes just the 0.
void WriteParamDefs(SQLSocketBuffer& out, const std::vector<ParamDef>& params) {
    out << AsUlong(params.size());
    for (const ParamDef& param : params) {
        const SQLCLIParamDef definition(param.name, param.kind);
        // The cast to the interface pointer selects the stream operator for a parameter
        // definition.
        out << static_cast<const SQLParamDefI*>(&definition);
    }
}

Error UnknownSession() {
    return MakeError(kErrorUnknownSession, u"Unknown session.");
}

// No error for a request of the connection's own session.
Error SessionCheck(const ServerSession* session) {
    return session != nullptr ? Error{} : UnknownSession();
}

// Whether `rowBytes` of rows fit the reply `out` behind a window's head: ok,
// no error, the count.
bool WindowFits(const SQLSocketBuffer& out, std::size_t rowBytes) {
    // The head is written to a scratch buffer of the same peer version, so its size is measured
    // rather than assumed. The scratch buffer's own frame header is taken off again, because
    // out.Length() already counts one.
    SQLSocketBuffer head(kFrameSize, out.GetPeerVersion());
    head << true;
    WriteError(head, Error{});
    head << ULONG{0};
    const std::size_t used = out.Length() + head.Length() - KCSocketBuffer::kHeaderSize;
    // `used` is compared first: if it were past the limit, the unsigned subtraction after it would
    // wrap to a huge number and let the rows through.
    return used <= KCSocketBuffer::kMaxFrameSize &&
           rowBytes <= KCSocketBuffer::kMaxFrameSize - used;
}

KCString Quoted(const KCString& text) {
    return u"'" + text + u"'";
}

// The encoded rows of an execution: the reply's own, else the statement's
// generated rows.
std::shared_ptr<const RowBlock> BlockOf(const Reply& reply, const PreparedText& prepared) {
    if (reply.block) {
        return reply.block;
    }
    // May be null, in which case the cursor serves its rows from plain values.
    return prepared.statement->generated;
}

}  // namespace

// The outbox is shared because a session gets it through Attach and keeps using it from there, and
// its address tells Detach which connection is letting go.
LauncherConnection::LauncherConnection(ServerContext& server, KCSocket socket)
    : server_(server), socket_(std::move(socket)), outbox_(std::make_shared<Outbox>()) {}

// Each pass first sends what waits in the outbox and then looks for a request, so a reply posted
// by HandleFrame goes out at the start of the next pass. On an idle connection a notification
// waits about one slice of 10 ms at most. However the loop ends, Finish runs.
void LauncherConnection::Serve() {
    while (!server_.stop.IsRaised() && !outbox_->CloseRequested()) {
        if (!Flush()) {
            break;
        }
        const int ready = socket_.ReadyToRead(kLauncherSliceMs);
        if (ready == KCSocket::kTimedOut) {
            continue;
        }
        if (ready != KCSocket::kOk) {
            break;
        }
        // The buffer carries the connection's protocol version, which the stream operators can go
        // by when they read the fields.
        SQLSocketBuffer frame(kFrameSize, static_cast<ULONG>(Version()));
        const int received = socket_.ReceiveFrame(frame, kTransferLimitMs);
        // The code of a bad frame could not be read, so it is recorded as -1. The connection then
        // ends as for any other failed receive.
        if (received == KCSocket::kBadFrame) {
            RecordMalformed(-1);
        }
        if (received != KCSocket::kOk || !HandleFrame(frame)) {
            break;
        }
    }
    Finish();
}

// Sends the frames in the order TakeAll hands them out. The first failed send gives up the rest,
// and Serve then ends the connection.
bool LauncherConnection::Flush() {
    for (const FrameBytes& frame : outbox_->TakeAll()) {
        if (socket_.SendBytes(frame.data(), frame.size(), kTransferLimitMs) != KCSocket::kOk) {
            return false;
        }
    }
    return true;
}

void LauncherConnection::Finish() {
    // The session lets go of the connection before the client can see it
    // close, so that a client asking at once finds the session held.
    if (session_) {
        // The lock keeps the check and the closing together with respect to others that use the
        // session. Detach is told this connection's outbox because a reconnection may have
        // attached another one meanwhile; when it returns false, the session is left alone.
        std::lock_guard<std::recursive_mutex> guard(session_->Mutex());
        // A session that announced reconnection is held for the client's
        // return; any other ends with its connection.
        if (session_->Detach(outbox_.get()) && !session_->reconnectMode) {
            server_.sessions.Close(session_->Id());
        }
    }
    socket_.Close();
}

// Unwraps the envelope, reads the code, asks the fault hooks, then either replays the stored reply
// or dispatches, and at last applies the reply's faults and posts it. Returns false when the
// connection is to end.
bool LauncherConnection::HandleFrame(SQLSocketBuffer& request) {
    // This copy keeps the session and its mutex alive through the request: a handler may end or
    // replace session_ while `lock` still holds that mutex. It is declared before `lock` so that
    // it is destroyed after it.
    const std::shared_ptr<ServerSession> session = session_;
    std::unique_lock<std::recursive_mutex> lock;
    if (session) {
        lock = std::unique_lock<std::recursive_mutex>(session->Mutex());
    }
    // Settled once per frame, from the mode before the handler runs, so that one request is read
    // and answered in the same form throughout.
    numbered_ = session && session->reconnectMode;
    requestNumber_ = 0;
    // In numbered mode two numbers come ahead of the code. The second is read only to get past it.
    if (numbered_) {
        ULONG lastNotification = 0;
        request >> requestNumber_ >> lastNotification;
    }
    int code = -1;
    request >> code;
    if (!request.ok()) {
        RecordMalformed(code);
        return false;
    }
    const FaultHooks::Action action = server_.faults.OnMessage(code);
    // A dropped request ends the connection before it runs, so the session's last request number
    // stays as it was and a repeat after reconnecting runs normally.
    if (action.drop) {
        return false;
    }

    FrameBytes reply;
    // Say request 7 ran, its reply was stored and the connection broke: a second 7 skips Dispatch
    // and gets the same bytes. An empty stored reply, as left by a request that expects none, does
    // not count, so such a request runs again.
    if (numbered_ && requestNumber_ == session->lastRequestNumber && !session->lastReply.empty()) {
        // The client sent the request again after a reconnection: it gets the
        // reply it missed, and the request does not run twice.
        reply = session->lastReply;
    } else {
        if (!IsKnownMessage(code, Version())) {
            RecordMalformed(code);
            return false;
        }
        SQLSocketBuffer out(kFrameSize, static_cast<ULONG>(Version()));
        // The prefix goes ahead of whatever the handler writes: a false and, in numbered mode, the
        // request's own number.
        if (HasReplyPrefix(code, Version())) {
            out << false;
            if (numbered_) {
                out << static_cast<ULONG>(requestNumber_);
            }
            if (session) {
                // The list is swapped for an empty one before the loop, so that anything Notify
                // puts back into `queued` cannot disturb the iteration. This comes before the
                // handler runs, so these notifications are handed on ahead of the reply.
                for (const Notification& notification : std::exchange(session->queued, {})) {
                    session->Notify(notification);
                }
            }
        }
        // Read by OnFetch. It is set anew for every dispatched request, so one request's fault
        // does not reach the next.
        fetchFrom_ = action.fetchFrom;
        if (!Dispatch(code, request, out)) {
            RecordMalformed(code);
            return false;
        }
        if (ExpectsReply(code, Version())) {
            reply = BytesOf(out);
        }
        // Stored through the local `session`, since the handler may have changed session_. It
        // happens before the reply faults below, so a reply that is then lost or mangled on
        // purpose is still kept whole for a repeat.
        if (numbered_) {
            session->lastRequestNumber = requestNumber_;
            session->lastReply = reply;
        }
    }
    // Released before the hook and the delay, so that neither holds up others who need the
    // session.
    if (lock.owns_lock()) {
        lock.unlock();
    }
    // The request has run by now and only its answer is lost; in numbered mode the repeat gets it
    // from the stored copy.
    if (action.dropReply) {
        return false;
    }
    if (action.beforeReply) {
        action.beforeReply();
    }

    // The delay waits on the stop instead of sleeping, so that shutting down need not sit it out.
    if (action.delayMs != 0 && server_.stop.WaitFor(action.delayMs)) {
        return false;
    }
    if (action.malformed) {
        reply = MalformedForm(*action.malformed, reply);
    }
    // Requests that expect no reply leave this empty and post nothing.
    if (!reply.empty()) {
        outbox_->Post(std::move(reply));
    }
    return true;
}

// A code without a case counts as malformed, so a new message needs a case here besides being
// known to IsKnownMessage. Handlers without `out` have no answer to write.
bool LauncherConnection::Dispatch(int code, SQLSocketBuffer& in, SQLSocketBuffer& out) {
    switch (code) {
        case MsgLogon:
            return OnLogon(in, out);
        case MsgLogoff:
            return OnLogoff(in);
        case MsgPing:
            return OnPing(in);
        case MsgSetFormatContext:
            return OnSetFormatContext(in, out);
        case MsgPrepareOnly:
            return OnPrepareOnly(in, out);
        case MsgCreateExecStatement:
            return OnCreateExecStatement(in, out);
        case MsgPrepare:
            return OnPrepare(in, out);
        case MsgExecute:
            return OnExecute(in, out);
        case MsgReleasePrep:
            return OnReleasePrep(in);
        case MsgReleaseStmt:
            return OnReleaseStmt(in);
        case MsgExecStmt:
            return OnExecStmt(in, out);
        case MsgFetch:
            return OnFetch(in, out);
        case MsgRowCount:
            return OnRowCount(in, out);
        case MsgHello:
            return OnHello(in, out);
        case MsgLogonDB:
            return OnLogonDB(in, out);
        case MsgNotifOnOff:
            return OnNotifOnOff(in, out);
        case MsgSubscribe:
            return OnSubscribe(in, out);
        case MsgUnsubscribe:
            return OnUnsubscribe(in, out);
        case MsgReconnectParams:
            return OnReconnectParams(in, out);
        case MsgReconnect:
            return OnReconnect(in, out);
        case MsgConnStatus:
            return OnConnStatus(in, out);
        case MsgNotifResend:
            return OnNotifResend(in);
        case MsgCustom:
            return OnCustom(in, out);
        default:
            return false;
    }
}

Request LauncherConnection::NewRequest(int code) const {
    Request request;
    request.code = code;
    // The id is that of the moment of the call, 0 without a session. Handlers that open or end a
    // session therefore choose with care whether they call this before or after.
    request.sessionId = session_ ? session_->Id() : 0;
    return request;
}

// Keeps just the code and the session, because the fields behind the code may not have been
// readable.
void LauncherConnection::RecordMalformed(int code) {
    Request request = NewRequest(code);
    request.malformed = true;
    Record(std::move(request));
}

// The result points into the session's cursor map and is good only until that cursor is erased, so
// use it within the request and do not store it.
const Cursor* LauncherConnection::FindCursor(DWORD id) const {
    if (!session_) {
        return nullptr;
    }
    auto found = session_->cursors.find(id);
    return found == session_->cursors.end() ? nullptr : &found->second;
}

// Clients name their session by id in many requests. Any id but that of this connection's session
// gives null, even if another connection has a session with that id; callers answer it with
// UnknownSession().
ServerSession* LauncherConnection::OwnSession(DWORD id) const {
    return (session_ && session_->Id() == id) ? session_.get() : nullptr;
}

// Ends the session even in reconnect mode, unlike Finish: here the client has logged off, logged
// on anew or moved to a held session. session_ is reset last because the two calls before it still
// need it.
void LauncherConnection::EndSession() {
    if (!session_) {
        return;
    }
    session_->Detach(outbox_.get());
    server_.sessions.Close(session_->Id());
    session_.reset();
}

// An empty list of users or of databases turns that check off. The user comes first, so a logon
// wrong in both gets the refusal about name or password. User names match without regard to case.
Error LauncherConnection::CheckLogon(const KCString& database, const KCString& user,
                                     const KCString& password) const {
    // "*" is a connection without a database, which clients open with an
    // empty user to ask about or take over a held session.
    if (database == u"*") {
        return Error{};
    }
    const StandinOptions& options = server_.options;
    if (!options.users.empty()) {
        const auto known = std::find_if(
            options.users.begin(), options.users.end(),
            [&](const User& entry) { return entry.name.Compare(user, KCString::kNoCase) == 0; });
        if (known == options.users.end() || !(known->password == password)) {
            return MakeError(kErrorLogonRefused, u"Logon refused: wrong user name or password.");
        }
    }
    if (!options.databases.empty() && std::find(options.databases.begin(), options.databases.end(),
                                                database) == options.databases.end()) {
        return MakeError(kErrorUnknownDatabase, u"Unknown database " + Quoted(database) + u".");
    }
    return Error{};
}

// Without a server setting this returns its own argument by reference, so the result must be used
// while the argument still lives.
const KCFormatContext& LauncherConnection::ServerFormatContext(
    const KCFormatContext& client) const {
    return server_.options.formatContext ? *server_.options.formatContext : client;
}

bool LauncherConnection::OnHello(SQLSocketBuffer& in, SQLSocketBuffer& out) {
    int clientVersion = 0;
    in >> clientVersion;
    if (!in.ok()) {
        return false;
    }
    Request request = NewRequest(MsgHello);
    request.number = clientVersion;
    Record(std::move(request));
    // The client's version is recorded but does not steer the answer: that is this connection's
    // version, unless the fault hooks set another.
    out << static_cast<int>(server_.faults.GreetingVersion().value_or(Version()));
    return true;
}

// Opens the session that nearly all other requests need. The reply is the error and the session
// id; after a refusal the id is 0 and nothing follows.
bool LauncherConnection::OnLogon(SQLSocketBuffer& in, SQLSocketBuffer& out) {
    KCString host;
    KCString database;
    KCString user;
    KCString password;
    KCFormatContext context;
    in >> host >> database >> user >> password >> context;
    if (!in.ok()) {
        return false;
    }
    // Name and password arrive encrypted and must be decrypted before they are compared; the name
    // is also recorded in plain form.
    user = user.Decrypt(nullptr, nullptr);
    password = password.Decrypt(nullptr, nullptr);
    const Error error = CheckLogon(database, user, password);
    if (!error.IsSet()) {
        // The former session ends only once the new logon is accepted, so a refused second logon
        // leaves the client with the session it had.
        EndSession();
        session_ = server_.sessions.Open(user, database, host);
        session_->Attach(outbox_);
        server_.engines.SessionStarted(session_->Info());
    }
    // Made after the session is opened, so that the record carries the new session's id. The
    // password is left out of it.
    Request request = NewRequest(MsgLogon);
    request.text = database;
    request.name = user;
    Record(std::move(request));

    WriteError(out, error);
    out << static_cast<ULONG>(error.IsSet() ? 0 : session_->Id());
    if (!error.IsSet()) {
        // The fields build on one another by version and their order is part of the protocol: a
        // version 10 connection gets the format context and the instance id, but not the reconnect
        // flag.
        if (Version() >= 6) {
            out << ServerFormatContext(context);
        }
        if (Version() >= 10) {
            out << static_cast<ULONG>(server_.options.instanceId);
        }
        if (Version() >= 11) {
            out << server_.options.allowReconnect;
        }
    }
    return true;
}

bool LauncherConnection::OnLogoff(SQLSocketBuffer& in) {
    ULONG id = 0;
    in >> id;
    if (!in.ok()) {
        return false;
    }
    // Recorded before the session ends, since afterwards the record would show session 0. A logoff
    // that names another session is recorded and otherwise ignored.
    Record(NewRequest(MsgLogoff));
    if (OwnSession(id) != nullptr) {
        EndSession();
    }
    return true;
}

// The id is read to check the frame and is not compared with the session's.
bool LauncherConnection::OnPing(SQLSocketBuffer& in) {
    ULONG id = 0;
    in >> id;
    if (!in.ok()) {
        return false;
    }
    Record(NewRequest(MsgPing));
    return true;
}

bool LauncherConnection::OnSetFormatContext(SQLSocketBuffer& in, SQLSocketBuffer& out) {
    ULONG id = 0;
    KCFormatContext context;
    in >> id >> context;
    if (!in.ok()) {
        return false;
    }
    Record(NewRequest(MsgSetFormatContext));
    // The context is read to check the frame but not kept; the answer says just whether the id
    // names this connection's session.
    out << (OwnSession(id) != nullptr);
    return true;
}

// Looks up the statement for a text and works out its parameters. Callers check the session first,
// as session_ is dereferenced here. An unregistered text leaves `prepared` untouched, so its
// statement must not be used after that error. `prepared` is filled even when the statement
// carries a prepare error, because an error that is set without being a failure still lets the
// client go on.
Error LauncherConnection::Describe(const KCString& text, PreparedText& prepared) const {
    std::shared_ptr<const Statement> statement = server_.engines.Find(text, session_->Info());
    if (!statement) {
        return MakeError(kErrorNotRegistered,
                         u"Statement not registered with the stand-in: " + text);
    }
    prepared = PreparedText{text, statement, ScriptedEngine::ParamDefs(text, *statement)};
    return statement->prepareError;
}

bool LauncherConnection::OnPrepareOnly(SQLSocketBuffer& in, SQLSocketBuffer& out) {
    ULONG id = 0;
    KCString text;
    in >> id >> text;
    if (!in.ok()) {
        return false;
    }
    Request request = NewRequest(MsgPrepareOnly);
    request.text = text;

    PreparedText prepared;
    ServerSession* session = OwnSession(id);
    Error error = session != nullptr ? Describe(text, prepared) : UnknownSession();
    DWORD preparedId = 0;
    // The test is for a failure, not for any error: a mere warning is sent together with a usable
    // id.
    if (!error.IsFailure()) {
        preparedId = server_.sessions.NewObjectId();
        request.objectId = preparedId;
    }
    Record(std::move(request));

    WriteError(out, error);
    out << static_cast<ULONG>(preparedId);
    // After id 0 the reply ends. A nonzero id also means that `session` is not null, since a
    // missing session has given a failure above.
    if (preparedId != 0) {
        const std::vector<Column>& columns = prepared.statement->columns;
        out << !columns.empty();
        WriteParamDefs(out, prepared.params);
        WriteColumns(out, columns);
        // Moved into the session last, after the parameters have been written from it.
        session->prepared.emplace(preparedId, std::move(prepared));
    }
    return true;
}

// The common end of OnPrepare and OnCreateExecStatement: hands out the ids, writes the reply and
// stores the objects. On failure the reply is the error and statement id 0, and `prepared`, which
// may have no statement then, is not touched.
void LauncherConnection::AnswerStatement(SQLSocketBuffer& out, Error error, PreparedText prepared) {
    DWORD statementId = 0;
    DWORD cursorId = 0;
    if (!error.IsFailure()) {
        statementId = server_.sessions.NewObjectId();
        // Only a statement with columns gets a cursor; cursor id 0 tells the client that there is
        // no result to fetch.
        if (!prepared.statement->columns.empty()) {
            cursorId = server_.sessions.NewObjectId();
        }
    }
    WriteError(out, error);
    out << static_cast<ULONG>(statementId);
    if (statementId == 0) {
        return;
    }
    WriteParamDefs(out, prepared.params);
    out << static_cast<ULONG>(cursorId);
    if (cursorId != 0) {
        WriteColumns(out, prepared.statement->columns);
        // The cursor starts without rows and is filled by OnExecStmt. Its columns are copied
        // before `prepared` is moved away below.
        session_->cursors.emplace(cursorId, Cursor{prepared.statement->columns, {}, nullptr});
    }
    session_->statements.emplace(statementId, StatementObject{std::move(prepared), cursorId});
}

bool LauncherConnection::OnCreateExecStatement(SQLSocketBuffer& in, SQLSocketBuffer& out) {
    ULONG id = 0;
    ULONG preparedId = 0;
    in >> id >> preparedId;
    if (!in.ok()) {
        return false;
    }
    Request request = NewRequest(MsgCreateExecStatement);
    request.objectId = preparedId;

    Error error;
    PreparedText prepared;
    ServerSession* session = OwnSession(id);
    if (session == nullptr) {
        error = UnknownSession();
    } else if (auto found = session->prepared.find(preparedId); found == session->prepared.end()) {
        error = MakeError(kErrorUnknownObject, u"Unknown prepared statement.");
    } else {
        // A copy, so one prepared text can give many statements, and releasing it later does not
        // touch those made from it.
        prepared = found->second;
        request.text = prepared.text;
    }
    Record(std::move(request));
    AnswerStatement(out, std::move(error), std::move(prepared));
    return true;
}

// Prepares and creates the statement in one step. Nothing goes into the session's prepared texts,
// so there is no prepared id for the client to release.
bool LauncherConnection::OnPrepare(SQLSocketBuffer& in, SQLSocketBuffer& out) {
    ULONG id = 0;
    KCString text;
    in >> id >> text;
    if (!in.ok()) {
        return false;
    }
    Request request = NewRequest(MsgPrepare);
    request.text = text;
    Record(std::move(request));

    PreparedText prepared;
    Error error = OwnSession(id) != nullptr ? Describe(text, prepared) : UnknownSession();
    AnswerStatement(out, std::move(error), std::move(prepared));
    return true;
}

// Runs the scripted statement once for one set of parameters; used by OnExecute and, for each
// parameter row, by OnExecStmt. It needs session_ to be set.
Reply LauncherConnection::Run(const PreparedText& prepared, std::vector<BoundParam> params,
                              const std::vector<Column>& columns) {
    Call call{session_->Id(), prepared.text, std::move(params)};
    Reply reply = ScriptedEngine::Run(*prepared.statement, call);
    // Rows that do not fit the announced columns are dropped and reported as an error, because the
    // client would read their bytes by the wrong kinds. The check covers rows given as values, not
    // an encoded block.
    if (!RowsFit(columns, reply.rows)) {
        reply.rows.clear();
        reply.error = MakeError(kErrorBadReplyValue,
                                u"The registered rows do not fit the columns of: " + prepared.text);
    }
    // Handed over while the request still runs, thus before its reply is posted.
    for (const Notification& notification : reply.notifications) {
        session_->Notify(notification);
    }
    return reply;
}

// Prepares and runs a text without parameters in one request. No statement object is made; only a
// cursor, if the statement has columns, stays behind in the session.
bool LauncherConnection::OnExecute(SQLSocketBuffer& in, SQLSocketBuffer& out) {
    ULONG id = 0;
    KCString text;
    in >> id >> text;
    if (!in.ok()) {
        return false;
    }
    Request request = NewRequest(MsgExecute);
    request.text = text;

    PreparedText prepared;
    Error error = OwnSession(id) != nullptr ? Describe(text, prepared) : UnknownSession();
    if (error.IsFailure()) {
        Record(std::move(request));
        WriteError(out, error);
        // Rows affected and cursor id are written as 0 on failure too, so the reply has the same
        // fields either way.
        out << ULONG{0} << ULONG{0};
        return true;
    }
    const std::vector<Column>& columns = prepared.statement->columns;
    Reply reply = Run(prepared, {}, columns);
    // An error of the run replaces one from preparing; if the run sets none, a warning from
    // preparing still reaches the client.
    if (reply.error.IsSet()) {
        error = reply.error;
    }
    DWORD cursorId = 0;
    if (!columns.empty() && !error.IsFailure()) {
        cursorId = server_.sessions.NewObjectId();
        // The move takes only the rows out of the reply, so BlockOf can still read its block.
        session_->cursors.emplace(cursorId,
                                  Cursor{columns, std::move(reply.rows), BlockOf(reply, prepared)});
    }
    // Recorded after the run because the cursor id is not known earlier.
    request.cursorId = cursorId;
    Record(std::move(request));

    WriteError(out, error);
    out << static_cast<ULONG>(reply.rowsAffected) << static_cast<ULONG>(cursorId);
    if (cursorId != 0) {
        WriteColumns(out, columns);
    }
    return true;
}

// Without an answer to write, an unknown id goes unnoticed by the client: erasing a missing key
// does nothing.
bool LauncherConnection::OnReleasePrep(SQLSocketBuffer& in) {
    ULONG preparedId = 0;
    in >> preparedId;
    if (!in.ok()) {
        return false;
    }
    Request request = NewRequest(MsgReleasePrep);
    request.objectId = preparedId;
    Record(std::move(request));
    if (session_) {
        session_->prepared.erase(preparedId);
    }
    return true;
}

// Statement and cursor are erased by the two ids the client names. Erasing a statement does not by
// itself take its cursor along.
bool LauncherConnection::OnReleaseStmt(SQLSocketBuffer& in) {
    ULONG statementId = 0;
    ULONG cursorId = 0;
    in >> statementId >> cursorId;
    if (!in.ok()) {
        return false;
    }
    Request request = NewRequest(MsgReleaseStmt);
    request.objectId = statementId;
    request.cursorId = cursorId;
    Record(std::move(request));
    if (session_) {
        session_->statements.erase(statementId);
        session_->cursors.erase(cursorId);
    }
    return true;
}

// Runs a statement once for each parameter row in the frame. All rows are read first, then each is
// recorded and run, and the reply is written in the form of the connection's version, with the
// first window of the result from version 9 on.
bool LauncherConnection::OnExecStmt(SQLSocketBuffer& in, SQLSocketBuffer& out) {
    ULONG statementId = 0;
    // These defaults stand for what older clients do not send: below version 3 a frame is one row
    // with the flag set.
    ULONG rowCount = 1;
    bool flag = true;
    ULONG cursorId = 0;
    ULONG batchSize = 0;
    in >> statementId;
    // The request grew with the versions, so each field is read only from the version that brought
    // it. The batch size comes only when a cursor is named; reading it regardless would take bytes
    // of the first parameter instead.
    if (Version() >= 3) {
        in >> rowCount >> flag;
    }
    if (Version() >= 8) {
        in >> cursorId;
    }
    if (Version() >= 9 && cursorId != 0) {
        in >> batchSize;
    }
    // Checked before the count is used, since the vector of rows below is allocated from it.
    if (!in.ok() || rowCount > kMaxRowsPerFrame) {
        return false;
    }
    Request request = NewRequest(MsgExecStmt);
    request.objectId = statementId;
    request.cursorId = cursorId;
    request.rowCount = rowCount;
    request.batchSize = batchSize;
    request.flag = flag;

    StatementObject* statement = nullptr;
    if (session_) {
        auto found = session_->statements.find(statementId);
        statement = found == session_->statements.end() ? nullptr : &found->second;
    }
    std::vector<Error> errors;
    DWORD rowsAffected = 0;
    Cursor* cursor = nullptr;
    bool succeeded = false;
    if (statement == nullptr) {
        // Without the statement its parameters are unknown, so the rows
        // cannot be read: the whole frame gets one error.
        Record(request);
        errors.push_back(MakeError(kErrorUnknownObject, u"Unknown statement."));
    } else {
        const PreparedText& prepared = statement->prepared;
        // Every row is read before the first one runs, so a frame that breaks off in the middle
        // runs nothing at all.
        std::vector<std::vector<BoundParam>> rows(rowCount);
        for (std::vector<BoundParam>& row : rows) {
            for (const ParamDef& param : prepared.params) {
                SQLValue value;
                UnstreamSQLValueWiKind(in, value);
                // A parameter its client holds no value for stays unbound,
                // as one that a COM client names no value for.
                if (!sqlwire::IsNoValue(value)) {
                    row.push_back(BoundParam{param.name, value});
                }
            }
        }
        if (!in.ok()) {
            return false;
        }
        if (statement->cursorId != 0) {
            // The statement's one cursor is emptied and used again, so earlier rows are gone even
            // if this execution fails. The subscript makes a new cursor if the client has released
            // the old one, which is why the columns are set again.
            cursor = &session_->cursors[statement->cursorId];
            cursor->columns = prepared.statement->columns;
            cursor->rows.clear();
            cursor->block.reset();
        }
        const std::vector<Column> noColumns;
        succeeded = true;
        // A failed row does not stop the later ones, and each row adds one entry to `errors`.
        // `succeeded` tells of the last row, while the cursor keeps the result of the last row
        // that succeeded. With three rows of which the second fails, there are three entries,
        // `succeeded` is true and the cursor holds the third row's result.
        for (ULONG i = 0; i < rowCount; ++i) {
            request.text = prepared.text;
            request.row = i;
            // Copied for the record first, because Run then takes the row's parameters by move.
            request.params = rows[i];
            Record(request);
            Reply reply = Run(prepared, std::move(rows[i]), cursor ? cursor->columns : noColumns);
            rowsAffected += reply.rowsAffected;
            succeeded = !reply.error.IsFailure();
            if (cursor != nullptr && succeeded) {
                cursor->block = BlockOf(reply, prepared);
                cursor->rows = std::move(reply.rows);
            }
            errors.push_back(std::move(reply.error));
        }
    }

    if (Version() < 3) {
        // There is an entry to take: below version 3 the row count stays 1, so exactly one error
        // was added on either path.
        const Error& error = errors.front();
        out << !error.IsFailure();
        WriteError(out, error);
        if (!error.IsFailure()) {
            out << static_cast<ULONG>(rowsAffected);
        }
        return true;
    }
    out << AsUlong(errors.size());
    for (const Error& error : errors) {
        WriteError(out, error);
    }
    out << static_cast<ULONG>(rowsAffected);
    // The cursor id sent by the client decides only whether this part is written; the rows come
    // from the statement's own cursor. The first flag tells whether it has any.
    if (Version() >= 8 && cursorId != 0) {
        out << (cursor != nullptr && cursor->RowCount() != 0);
        // The extra window is left out when the last row failed or the statement has no cursor.
        if (Version() >= 9 && succeeded && cursor != nullptr) {
            // The first window comes along, framed as a fetch reply.
            out << false;
            if (numbered_) {
                out << static_cast<ULONG>(requestNumber_);
            }
            WriteWindow(out, *cursor, 0, batchSize);
        }
    }
    return true;
}

// Writes up to `batchSize` rows from row `first` on; used by OnFetch and by OnExecStmt for the
// first window. An accepted window is true, an empty error, the count and the rows; a refused one
// is false and the error.
void LauncherConnection::WriteWindow(SQLSocketBuffer& out, const Cursor& cursor, DWORD first,
                                     DWORD batchSize) {
    const std::size_t total = cursor.RowCount();
    // The comparison guards the unsigned subtraction, which would wrap for a start past the end.
    // With 10 rows, first 8 and batch size 5, 2 rows are available and sent; with first 12 there
    // are none.
    const std::size_t available = first < total ? total - first : 0;
    const std::size_t count = std::min<std::size_t>(available, batchSize);
    // Only an encoded block is measured, as Bytes gives its size without writing anything. An
    // empty window skips the check.
    if (cursor.block && count != 0 &&
        !WindowFits(out, cursor.block->Bytes(first, static_cast<DWORD>(count)))) {
        // Refused whole, in words, rather than sent torn: fewer rows at once
        // fit, as each row of a result fits a reply.
        out << false;
        WriteError(out, MakeError(kErrorNotSupported,
                                  u"The " + KCString::FromInt(static_cast<LONG>(count)) +
                                      u" rows asked at once are longer than one reply "
                                      u"carries: fetch fewer at once"));
        return;
    }
    out << true;
    WriteError(out, Error{});
    out << AsUlong(count);
    if (count == 0) {
        // A window past the end: `first` may lie anywhere beyond it.
        return;
    }
    // The block goes before the value rows, as it does in BlockOf. The clipping above keeps first
    // + count within its rows.
    if (cursor.block) {
        cursor.block->WriteRows(out, first, static_cast<DWORD>(count));
        return;
    }
    for (std::size_t i = 0; i < count; ++i) {
        WriteRow(out, cursor.rows[first + i]);
    }
}

bool LauncherConnection::OnFetch(SQLSocketBuffer& in, SQLSocketBuffer& out) {
    ULONG cursorId = 0;
    ULONG first = 0;
    ULONG batchSize = 0;
    in >> cursorId >> first >> batchSize;
    if (!in.ok()) {
        return false;
    }
    Request request = NewRequest(MsgFetch);
    request.cursorId = cursorId;
    request.row = first;
    request.batchSize = batchSize;
    Record(std::move(request));

    // A fault may have the fetch served from another cursor than the one asked for; the record
    // above keeps the id the client sent.
    const Cursor* cursor = FindCursor(fetchFrom_.value_or(cursorId));
    if (cursor == nullptr) {
        // The same form as a refused window: false, then the error.
        out << false;
        WriteError(out, MakeError(kErrorUnknownObject, u"Unknown cursor."));
        return true;
    }
    WriteWindow(out, *cursor, first, batchSize);
    return true;
}

bool LauncherConnection::OnRowCount(SQLSocketBuffer& in, SQLSocketBuffer& out) {
    ULONG cursorId = 0;
    in >> cursorId;
    if (!in.ok()) {
        return false;
    }
    Request request = NewRequest(MsgRowCount);
    request.cursorId = cursorId;
    Record(std::move(request));

    const Cursor* cursor = FindCursor(cursorId);
    WriteError(out,
               cursor != nullptr ? Error{} : MakeError(kErrorUnknownObject, u"Unknown cursor."));
    // The count is written after an error too, as 0, so the reply keeps its form.
    out << AsUlong(cursor != nullptr ? cursor->RowCount() : 0);
    return true;
}

// Changes database and user of the session in place, which keeps its id, whereas OnLogon replaces
// the whole session.
bool LauncherConnection::OnLogonDB(SQLSocketBuffer& in, SQLSocketBuffer& out) {
    ULONG id = 0;
    KCString database;
    KCString user;
    KCString password;
    KCFormatContext context;
    in >> id >> database >> user >> password >> context;
    if (!in.ok()) {
        return false;
    }
    user = user.Decrypt(nullptr, nullptr);
    password = password.Decrypt(nullptr, nullptr);
    Request request = NewRequest(MsgLogonDB);
    request.text = database;
    request.name = user;
    Record(std::move(request));

    ServerSession* session = OwnSession(id);
    // The session is checked first; for a foreign id the name and password are not looked at.
    const Error error =
        session != nullptr ? CheckLogon(database, user, password) : UnknownSession();
    WriteError(out, error);
    if (!error.IsSet()) {
        // A logon to another database (or to none, "*") ends what the
        // session did under the former logon.
        server_.engines.SessionEnded(session->Id());
        // Changed between the two engine calls, so that the start is announced with the new logon.
        session->database = database;
        session->user = user;
        server_.engines.SessionStarted(session->Info());
        out << ServerFormatContext(context);
    }
    return true;
}

bool LauncherConnection::OnNotifOnOff(SQLSocketBuffer& in, SQLSocketBuffer& out) {
    ULONG id = 0;
    bool on = false;
    in >> id >> on;
    if (!in.ok()) {
        return false;
    }
    Request request = NewRequest(MsgNotifOnOff);
    request.flag = on;
    Record(std::move(request));

    ServerSession* session = OwnSession(id);
    if (session != nullptr) {
        // Set only for the connection's own session; a foreign id changes nothing and gets an
        // error.
        session->notificationsOn = on;
    }
    WriteError(out, SessionCheck(session));
    return true;
}

bool LauncherConnection::OnSubscribe(SQLSocketBuffer& in, SQLSocketBuffer& out) {
    ULONG id = 0;
    Subscription subscription;
    in >> id >> subscription.type >> subscription.name >> subscription.flags >>
        subscription.secondName;
    if (!in.ok()) {
        return false;
    }
    Request request = NewRequest(MsgSubscribe);
    request.number = subscription.type;
    request.text = subscription.name;
    request.flags = subscription.flags;
    request.name = subscription.secondName;
    Record(std::move(request));

    ServerSession* session = OwnSession(id);
    Error refusal = SessionCheck(session);
    // The engines are asked only after the session check has passed, since the call dereferences
    // `session`.
    if (!refusal.IsSet()) {
        refusal =
            server_.engines.Subscription(subscription.type, subscription.name, session->Info());
    }
    if (!refusal.IsSet()) {
        // Kept once per request: subscribing twice to the same thing gives two entries, and one
        // withdrawal removes both.
        session->subscriptions.push_back(std::move(subscription));
    }
    WriteError(out, refusal);
    return true;
}

bool LauncherConnection::OnUnsubscribe(SQLSocketBuffer& in, SQLSocketBuffer& out) {
    ULONG id = 0;
    int type = 0;
    KCString name;
    KCString secondName;
    in >> id >> type >> name >> secondName;
    if (!in.ok()) {
        return false;
    }
    Request request = NewRequest(MsgUnsubscribe);
    request.number = type;
    request.text = name;
    request.name = secondName;
    Record(std::move(request));

    // What no subscription can name, no withdrawal can either.
    ServerSession* session = OwnSession(id);
    Error refusal = SessionCheck(session);
    if (!refusal.IsSet()) {
        refusal = server_.engines.Subscription(type, name, session->Info());
    }
    if (!refusal.IsSet()) {
        // Matches by type and both names; the flags are not compared. Finding nothing to remove is
        // no error.
        std::erase_if(session->subscriptions, [&](const Subscription& entry) {
            return entry.type == type && entry.name == name && entry.secondName == secondName;
        });
    }
    WriteError(out, refusal);
    return true;
}

bool LauncherConnection::OnReconnectParams(SQLSocketBuffer& in, SQLSocketBuffer& out) {
    ULONG id = 0;
    KCString options;
    in >> id >> options;
    if (!in.ok()) {
        return false;
    }
    Request request = NewRequest(MsgReconnectParams);
    request.text = options;
    Record(std::move(request));

    ServerSession* session = OwnSession(id);
    if (session != nullptr) {
        const SQLCommandLine parsed(options);
        // The envelope begins with the next request: this one's reply still
        // goes out unnumbered.
        if (parsed.GetArg(u"ReconnectTimeout", 0) > 0) {
            session->reconnectMode = true;
            server_.sessions.SetReconnectName(id, parsed.GetArg(u"ReconnectName", KCString()));
        }
    }
    WriteError(out, SessionCheck(session));
    return true;
}

// Lets a client that lost its connection take back its held session. It first logs on over a new
// connection, which gives it an auxiliary session, and then asks for the held one by name. The
// last reply is kept in the held session, so a request repeated after this can be answered from
// there.
bool LauncherConnection::OnReconnect(SQLSocketBuffer& in, SQLSocketBuffer& out) {
    ULONG auxiliaryId = 0;
    KCString name;
    in >> auxiliaryId >> name;
    if (!in.ok()) {
        return false;
    }
    Request request = NewRequest(MsgReconnect);
    request.text = name;
    Record(std::move(request));

    Error error;
    std::shared_ptr<ServerSession> held = server_.sessions.FindByReconnectName(name);
    if (OwnSession(auxiliaryId) == nullptr) {
        error = UnknownSession();
    } else if (!held || held == session_) {
        error =
            MakeError(kErrorNotHeld, u"No session is held under the name " + Quoted(name) + u".");
    } else {
        // The held session moves onto this connection, and the auxiliary
        // session that asked for it ends.
        held->Attach(outbox_);
        EndSession();
        session_ = std::move(held);
    }
    WriteError(out, error);
    return true;
}

// Needs no session, so a client can ask before it logs on. A forced status goes before the real
// one.
bool LauncherConnection::OnConnStatus(SQLSocketBuffer& in, SQLSocketBuffer& out) {
    KCString name;
    in >> name;
    if (!in.ok()) {
        return false;
    }
    Request request = NewRequest(MsgConnStatus);
    request.text = name;
    Record(std::move(request));

    int answer = kConnStatusClosed;
    if (const std::optional<int> forced = server_.ForcedConnStatus()) {
        answer = *forced;
    } else if (const std::shared_ptr<ServerSession> held =
                   server_.sessions.FindByReconnectName(name)) {
        // A session that is still attached has not been let go by its old connection yet; once
        // detached, it can be taken over.
        answer = held->IsAttached() ? kConnStatusWaiting : kConnStatusReconnectNow;
    }
    out << answer;
    return true;
}

bool LauncherConnection::OnNotifResend(SQLSocketBuffer& in) {
    ULONG id = 0;
    ULONG next = 0;
    in >> id >> next;
    if (!in.ok()) {
        return false;
    }
    Request request = NewRequest(MsgNotifResend);
    // The number asked for is recorded in the row field.
    request.row = next;
    Record(std::move(request));
    if (ServerSession* session = OwnSession(id)) {
        session->Resend(next);
    }
    return true;
}

// Passes a named message to its registered handler, which reads its own fields from the rest of
// `in`.
bool LauncherConnection::OnCustom(SQLSocketBuffer& in, SQLSocketBuffer& out) {
    ULONG id = 0;
    KCString name;
    in >> id >> name;
    if (!in.ok()) {
        return false;
    }
    Request request = NewRequest(MsgCustom);
    request.text = name;
    Record(std::move(request));

    Error error;
    // The handler writes to a buffer of its own because the error goes first in the reply and is
    // known only once the handler is done.
    SQLSocketBuffer payload(kFrameSize, static_cast<ULONG>(Version()));
    StatementEngine::CustomHandler handler;
    // The lookup needs the session's information, so without a session `handler` stays empty; the
    // id check below answers that case first.
    if (session_) {
        handler = server_.engines.FindCustom(name, session_->Info());
    }
    if (OwnSession(id) == nullptr) {
        error = UnknownSession();
    } else if (!handler) {
        error = MakeError(kErrorUnknownCustom,
                          u"Custom message not registered with the stand-in: " + name);
    } else {
        // An exception from the handler becomes an error in the reply instead of leaving the
        // connection's loop.
        try {
            error = handler(in, payload);
        } catch (const std::exception& failure) {
            error = MakeError(kErrorHandlerFailed, u"The custom message's handler failed: " +
                                                       KCString::FromUTF8(failure.what()));
        }
        // Checked after the handler, since only then is it known whether its fields were all
        // there.
        if (!in.ok()) {
            return false;
        }
    }
    WriteError(out, error);
    out.WritePayloadOf(payload);
    return true;
}

}  // namespace standin
