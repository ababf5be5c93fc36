// LauncherConnection: the server's side of one connection to the launcher.
// It reads request frames, answers each as the message table says for the
// server's protocol version, and sends what others posted for it (pushed
// notifications).  Only its own thread touches the socket.
//
// A request that cannot be read (a bad frame, an unknown code, fields that
// run past the frame) closes the connection; nothing read from the wire is
// trusted further than the frame's checks allow.
#ifndef TOOLS_VANTREL_STANDIN_LAUNCHERCONNECTION_H_
#define TOOLS_VANTREL_STANDIN_LAUNCHERCONNECTION_H_

#include <memory>
#include <optional>
#include <vector>

#include "KCSocket.h"
#include "Outbox.h"
#include "SQLSocketBuffer.h"
#include "ServerContext.h"
#include "ServerSession.h"
#include "StandinTypes.h"
#include "WinTypes.h"

namespace standin {

class LauncherConnection {
  public:
    LauncherConnection(ServerContext& server, KCSocket socket);
    LauncherConnection(const LauncherConnection&) = delete;
    LauncherConnection& operator=(const LauncherConnection&) = delete;

    // Serves until the peer leaves, a fault or a malformed request closes the
    // connection, the session moves to another connection, or the server
    // stops.
    void Serve();

  private:
    // Each reads its request's fields from `in` and writes its reply's fields
    // into `out` (behind the prefix); false when the request could not be
    // read.  Nothing is acted on before the whole request has been read.
    bool OnLogon(SQLSocketBuffer& in, SQLSocketBuffer& out);
    bool OnLogoff(SQLSocketBuffer& in);
    bool OnPing(SQLSocketBuffer& in);
    bool OnSetFormatContext(SQLSocketBuffer& in, SQLSocketBuffer& out);
    bool OnPrepareOnly(SQLSocketBuffer& in, SQLSocketBuffer& out);
    bool OnCreateExecStatement(SQLSocketBuffer& in, SQLSocketBuffer& out);
    bool OnPrepare(SQLSocketBuffer& in, SQLSocketBuffer& out);
    bool OnExecute(SQLSocketBuffer& in, SQLSocketBuffer& out);
    bool OnReleasePrep(SQLSocketBuffer& in);
    bool OnReleaseStmt(SQLSocketBuffer& in);
    bool OnExecStmt(SQLSocketBuffer& in, SQLSocketBuffer& out);
    bool OnFetch(SQLSocketBuffer& in, SQLSocketBuffer& out);
    bool OnRowCount(SQLSocketBuffer& in, SQLSocketBuffer& out);
    bool OnHello(SQLSocketBuffer& in, SQLSocketBuffer& out);
    bool OnLogonDB(SQLSocketBuffer& in, SQLSocketBuffer& out);
    bool OnNotifOnOff(SQLSocketBuffer& in, SQLSocketBuffer& out);
    bool OnSubscribe(SQLSocketBuffer& in, SQLSocketBuffer& out);
    bool OnUnsubscribe(SQLSocketBuffer& in, SQLSocketBuffer& out);
    bool OnReconnectParams(SQLSocketBuffer& in, SQLSocketBuffer& out);
    bool OnReconnect(SQLSocketBuffer& in, SQLSocketBuffer& out);
    bool OnConnStatus(SQLSocketBuffer& in, SQLSocketBuffer& out);
    bool OnNotifResend(SQLSocketBuffer& in);
    bool OnCustom(SQLSocketBuffer& in, SQLSocketBuffer& out);

    // One received frame; false closes the connection.
    bool HandleFrame(SQLSocketBuffer& request);
    bool Dispatch(int code, SQLSocketBuffer& in, SQLSocketBuffer& out);
    // Sends what waits in the outbox; false when the peer is gone.
    bool Flush();
    void Finish();

    int Version() const { return server_.options.protocolVersion; }
    // The connection's session when it has the id, else null.
    ServerSession* OwnSession(DWORD id) const;
    // A cursor of the connection's session, or null.
    const Cursor* FindCursor(DWORD id) const;
    // Logs the connection's session off.
    void EndSession();
    Error CheckLogon(const KCString& database, const KCString& user,
                     const KCString& password) const;
    const KCFormatContext& ServerFormatContext(const KCFormatContext& client) const;

    // Looks a text up for a preparation: fills `prepared` and gives the error
    // to answer (the registration's own for its preparation, or the
    // stand-in's when nothing is registered).
    Error Describe(const KCString& text, PreparedText& prepared) const;
    // Makes a statement of a prepared text and writes the reply of codes 5
    // and 6 for it.
    void AnswerStatement(SQLSocketBuffer& out, Error error, PreparedText prepared);
    // Runs one execution; checks the reply's rows against `columns` and
    // sends its notifications.
    Reply Run(const PreparedText& prepared, std::vector<BoundParam> params,
              const std::vector<Column>& columns);
    // A fetch reply's body: ok, no error, up to `batchSize` rows from
    // `first`; refused (9017) when the rows do not fit the reply.
    void WriteWindow(SQLSocketBuffer& out, const Cursor& cursor, DWORD first, DWORD batchSize);

    Request NewRequest(int code) const;
    void Record(Request request) { server_.log.Add(std::move(request)); }
    void RecordMalformed(int code);

    ServerContext& server_;
    KCSocket socket_;
    const std::shared_ptr<Outbox> outbox_;
    std::shared_ptr<ServerSession> session_;
    // The request in hand came in a reconnect-mode envelope with this number.
    bool numbered_ = false;
    DWORD requestNumber_ = 0;
    // The request in hand is a fetch that a fault answers from this cursor.
    std::optional<DWORD> fetchFrom_;
};

}  // namespace standin

#endif  // TOOLS_VANTREL_STANDIN_LAUNCHERCONNECTION_H_
