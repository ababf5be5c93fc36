// ServerSession: one logon as the server keeps it: its prepared statements,
// statements and cursors, its notification switch and subscriptions, and,
// for a session that announced reconnection, what lets it survive the loss of
// its connection (the numbering of its notifications and its last reply; the
// session table keeps its reconnect name).
#ifndef TOOLS_VANTREL_STANDIN_SERVERSESSION_H_
#define TOOLS_VANTREL_STANDIN_SERVERSESSION_H_

#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <utility>
#include <vector>

#include "KCString.h"
#include "Outbox.h"
#include "RowBlock.h"
#include "ScriptedEngine.h"
#include "StandinTypes.h"
#include "StatementEngine.h"
#include "WinTypes.h"

namespace standin {

struct Subscription {
    int type = 0;
    KCString name;
    int flags = 0;
    KCString secondName;
};

// A text the client prepared: its registration and its parameters.
struct PreparedText {
    KCString text;
    std::shared_ptr<const Statement> statement;
    std::vector<ParamDef> params;
};

struct StatementObject {
    PreparedText prepared;
    DWORD cursorId = 0;  // 0: the statement returns no rows
};

// The rows of a cursor's last successful execution: the reply's rows, or a
// block of encoded rows (the reply's, or the statement's generated rows).
struct Cursor {
    std::vector<Column> columns;
    std::vector<Row> rows;
    std::shared_ptr<const RowBlock> block;

    std::size_t RowCount() const { return block ? block->Count() : rows.size(); }
};

class ServerSession {
  public:
    ServerSession(DWORD id, int version, KCString user, KCString database, KCString host);
    ServerSession(const ServerSession&) = delete;
    ServerSession& operator=(const ServerSession&) = delete;

    DWORD Id() const { return id_; }

    // Held by the connection thread for a whole request and by whoever
    // notifies the session.  Re-entrant, so that a statement's handler can
    // notify its own session.  Guards the public members.  No other
    // session's lock is ever taken while it is held.
    std::recursive_mutex& Mutex() { return mutex_; }

    // The connection that serves the session from now on; a connection that
    // served it before is asked to close.
    void Attach(const std::shared_ptr<Outbox>& outbox);
    // Forgets the connection when it is `outbox`; gives whether it was.
    bool Detach(const Outbox* outbox);
    bool IsAttached() const;

    // Numbers the notification (in reconnect mode, keeping it for a resend)
    // and posts it to the session's connection.  False when the server's
    // version carries no notifications or the session has no connection.
    bool Notify(const Notification& notification);
    // Posts again every kept notification from number `first` on.
    void Resend(DWORD first);
    // The next notification is numbered and kept as usual but never posted,
    // as if it were lost on the way.
    void LoseNextNotification();

    // What the engines are told of the session.
    SessionInfo Info() const;

    KCString user;
    KCString database;
    const KCString host;
    const LONG logonTime;
    bool notificationsOn = false;
    std::vector<Subscription> subscriptions;
    std::map<DWORD, PreparedText> prepared;
    std::map<DWORD, StatementObject> statements;
    std::map<DWORD, Cursor> cursors;
    // Sent before the next reply that can carry notifications.
    std::vector<Notification> queued;

    // Reconnect mode: requests come in an envelope and replies and
    // notifications carry sequence numbers.
    bool reconnectMode = false;
    // The last request answered and its reply, so that a request sent again
    // after a reconnection gets the same reply without running twice.
    DWORD lastRequestNumber = 0;
    FrameBytes lastReply;

  private:
    // Notifications kept for a resend.
    static constexpr std::size_t kKeptNotifications = 256;

    const DWORD id_;
    const int version_;
    std::recursive_mutex mutex_;
    // The connection is a leaf: its lock is taken alone or last, so that any
    // thread may attach, detach or ask for it.
    mutable std::mutex outboxMutex_;
    std::weak_ptr<Outbox> outbox_;
    std::shared_ptr<Outbox> CurrentOutbox() const;

    DWORD notificationNumber_ = 0;
    std::deque<std::pair<DWORD, FrameBytes>> kept_;
    bool loseNext_ = false;
};

}  // namespace standin

#endif  // TOOLS_VANTREL_STANDIN_SERVERSESSION_H_
