// StandinServer: a stand-in of the Vantrel server's daemon, launcher and SQL
// service, speaking their protocol over loopback TCP.  Tests start it in
// their own process on free ports, register the statements it answers,
// drive a client against it and read back what the client sent.
//
//     standin::StandinServer server;            // version 13, name "Vantrel"
//     server.Engine().Register(u"SELECT 1", statement);
//     server.Start();
//     ... connect a client to server.DaemonPort() ...
//     server.Log().StatementTexts();
//
// Every thread it starts is joined by Stop (and by the destructor).
#ifndef TOOLS_VANTREL_STANDIN_STANDINSERVER_H_
#define TOOLS_VANTREL_STANDIN_STANDINSERVER_H_

#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "FaultHooks.h"
#include "KCSocket.h"
#include "KCString.h"
#include "RequestLog.h"
#include "ScriptedEngine.h"
#include "ServerContext.h"
#include "StandinTypes.h"
#include "WinTypes.h"

namespace standin {

class Listener;
class Workers;

class StandinServer {
  public:
    enum class Port { kDaemon, kLauncher };

    explicit StandinServer(StandinOptions options = {});
    ~StandinServer();
    StandinServer(const StandinServer&) = delete;
    StandinServer& operator=(const StandinServer&) = delete;

    // Opens both ports and starts serving, once.  False, with the cause in
    // *error when given, for a protocol version outside 2 to 13, a port that
    // cannot be had, a second start or a start after a stop.
    bool Start(std::string* error = nullptr);
    // Closes both ports and every connection and joins every thread; held
    // sessions end.  Takes a few milliseconds.
    void Stop();

    WORD DaemonPort() const;
    WORD LauncherPort() const;
    const StandinOptions& Options() const { return context_->options; }

    ScriptedEngine& Engine() { return context_->engine; }
    RequestLog& Log() { return context_->log; }
    FaultHooks& Faults() { return context_->faults; }
    // The services the server runs (ServiceRuns.h).
    ServiceRuns& Services() { return context_->services; }

    // While refusing, the port is closed: connecting fails as it does when no
    // server runs.  Returns once the port is closed or open again.
    void RefuseConnections(Port port, bool refuse);
    // Forces the answer to connection-status inquiries (1 reconnect now, 2
    // held and waiting, 3 held, anything else closed); nullopt lets the
    // server answer from its sessions again.
    void ForceConnStatus(std::optional<int> answer);

    // The names that daemon lookups asked for, in order.
    std::vector<KCString> DaemonLookups() const;
    std::vector<DWORD> SessionIds() const { return context_->sessions.Ids(); }
    // The session's subscriptions and notification switch; empty and false
    // for an unknown session.
    std::vector<Subscription> Subscriptions(DWORD sessionId) const;
    bool NotificationsOn(DWORD sessionId) const;

    // Sends a notification to the session now, unasked.  False when the
    // session is unknown or cannot be reached (no connection, or a protocol
    // version below 5).
    bool PushNotification(DWORD sessionId, const Notification& notification);
    // Sends a notification before the session's next reply that can carry
    // one.  False for an unknown session.
    bool QueueNotification(DWORD sessionId, Notification notification);
    // The session's next notification is lost on the way: numbered and kept
    // for a resend, but never sent.  False for an unknown session.
    bool LoseNextNotification(DWORD sessionId);

  private:
    void ServeDaemon(KCSocket& socket);
    void ServeLauncher(KCSocket& socket);

    std::unique_ptr<ServerContext> context_;
    std::unique_ptr<Workers> workers_;
    std::unique_ptr<Listener> daemon_;
    std::unique_ptr<Listener> launcher_;
    bool started_ = false;
    bool stopped_ = false;

    mutable std::mutex lookupsMutex_;
    std::vector<KCString> lookups_;
};

}  // namespace standin

#endif  // TOOLS_VANTREL_STANDIN_STANDINSERVER_H_
