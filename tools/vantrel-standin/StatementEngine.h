// StatementEngine: what answers a session's statements and custom messages.
// The scripted engine answers from registrations; the object store (store/)
// keeps what it is told.  A server asks its engines in turn (EngineChain).
#ifndef TOOLS_VANTREL_STANDIN_STATEMENTENGINE_H_
#define TOOLS_VANTREL_STANDIN_STATEMENTENGINE_H_

#include <functional>
#include <memory>

#include "KCString.h"
#include "StandinTypes.h"
#include "WinTypes.h"

class SQLSocketBuffer;

namespace standin {

// A logged-on session as the engines see it.
struct SessionInfo {
    DWORD id = 0;
    KCString user;
    KCString database;
    // The host name the client gave at logon.
    KCString host;
    // Seconds since 1970 at logon.
    LONG logonTime = 0;
};

class StatementEngine {
  public:
    // Answers one custom message: reads the client's payload from `request`
    // (positioned behind the name), writes its own payload into `reply` and
    // gives the error that goes in front of that payload (code 0: none).
    using CustomHandler = std::function<Error(SQLSocketBuffer& request, SQLSocketBuffer& reply)>;

    virtual ~StatementEngine() = default;

    // The statement that answers `text` in the session, or null when this
    // engine has nothing for it.
    virtual std::shared_ptr<const Statement> Find(const KCString& text,
                                                  const SessionInfo& session) = 0;
    // Empty when this engine answers no custom message of that name.
    virtual CustomHandler FindCustom(const KCString& name, const SessionInfo& session) = 0;
    // What refuses a session's subscription to the notifications of `type`
    // (0: a class's triggers, 1: an operation's) about `name`, or its
    // withdrawal; an error of code 0 takes it.
    virtual Error Subscription(int /*type*/, const KCString& /*name*/,
                               const SessionInfo& /*session*/) {
        return {};
    }

    // A session logged on, or logged on again (to another database, or to
    // none).
    virtual void SessionStarted(const SessionInfo& /*session*/) {}
    // A session's logon ended: it logged off, logged on again, was lost with
    // its connection, or ended with the server.  Called on the thread that
    // ends it.
    virtual void SessionEnded(DWORD /*sessionId*/) {}
};

}  // namespace standin

#endif  // TOOLS_VANTREL_STANDIN_STATEMENTENGINE_H_
