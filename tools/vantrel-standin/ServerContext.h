// What the connections of one stand-in server share: its options, its
// engines, its record of requests, its fault hooks, its sessions and its
// stop.
#ifndef TOOLS_VANTREL_STANDIN_SERVERCONTEXT_H_
#define TOOLS_VANTREL_STANDIN_SERVERCONTEXT_H_

#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include "EngineChain.h"
#include "FaultHooks.h"
#include "KCFormatContext.h"
#include "KCString.h"
#include "RequestLog.h"
#include "ScriptedEngine.h"
#include "ServiceRuns.h"
#include "SessionTable.h"
#include "StatementEngine.h"
#include "StopSignal.h"
#include "WinTypes.h"

namespace standin {

struct User {
    KCString name;
    KCString password;
};

struct StandinOptions {
    // 0 lets the system choose a free port.
    WORD daemonPort = 0;
    WORD launcherPort = 0;
    // The name under which the daemon knows the launcher; compared exactly.
    KCString serverName = u"Vantrel";
    // The protocol version the server speaks, 2 to 13.
    int protocolVersion = 13;
    // The identity of the running server, sent at logon from version 10.
    ULONG instanceId = 1;
    // Sent at logon from version 11.
    bool allowReconnect = true;
    // Logons are checked against these when there are any (names ignore
    // letter case, passwords do not); without any, every logon passes.  A
    // logon to the database "*" (a connection without a database) is never
    // checked.
    std::vector<User> users;
    // The databases a logon may name; without any, every name passes.
    std::vector<KCString> databases;
    // The server's format context, sent at logon and at a change of database;
    // without one the server sends back the client's own.
    std::optional<KCFormatContext> formatContext;
    // The object store, which answers what the scripted engine's
    // registrations do not; none: the scripted engine alone.
    std::shared_ptr<StatementEngine> store;
    // False: the store answers everything and registrations are passed over.
    bool scripted = true;
};

struct ServerContext {
    explicit ServerContext(StandinOptions options)
        : options(std::move(options)),
          engines(engine, services, this->options.store, this->options.scripted),
          sessions(this->options.protocolVersion,
                   [this](DWORD sessionId) { engines.SessionEnded(sessionId); }) {}

    // The answer to a connection-status inquiry, when a test forces one.
    std::optional<int> ForcedConnStatus() const {
        std::lock_guard<std::mutex> guard(mutex);
        return forcedConnStatus;
    }

    const StandinOptions options;
    // The scripted engine, which tests and scripts register with.
    ScriptedEngine engine;
    EngineChain engines;
    RequestLog log;
    FaultHooks faults;
    SessionTable sessions;
    ServiceRuns services{sessions};
    StopSignal stop;

    mutable std::mutex mutex;
    std::optional<int> forcedConnStatus;
};

}  // namespace standin

#endif  // TOOLS_VANTREL_STANDIN_SERVERCONTEXT_H_
