/*
 * Answers daemon lookups on one thread, one connection after another: it reads the name asked for,
 * puts the same question to the real daemon, and replies with the proxy's port if a launcher's
 * port came back, else with 0.
 */
#include "LookupRedirect.h"

#include <optional>

#include "DaemonLookup.h"
#include "KCString.h"
#include "Listening.h"
#include "SQLCLIDaemonLookup.h"

namespace fault_proxy {

namespace {

constexpr LONG kLookupLimitMs = 2000;

}  // namespace

LookupRedirect::LookupRedirect(WORD daemonPort, WORD proxyPort)
    : daemonPort_(daemonPort), proxyPort_(proxyPort), thread_([this] { Serve(); }) {}

LookupRedirect::~LookupRedirect() {
    Stop();
}

bool LookupRedirect::Start(std::string* error) {
    return ListenAndAccept(listener_, thread_, "the redirect", error);
}

void LookupRedirect::Stop() {
    // The signal is for a lookup being read, the shut listener for the wait in Accept; both must
    // come before the join. A question already put to the daemon can hold the join up to its own
    // limit.
    stop_.Raise();
    listener_.Shutdown();
    thread_.Join();
    listener_.Close();
}

void LookupRedirect::Serve() {
    for (;;) {
        KCSocket connection;
        // Fails for good once Stop shuts the listener.
        if (listener_.Accept(connection, -1) != KCSocket::kOk) {
            return;
        }
        Answer(connection);
    }
}

void LookupRedirect::Answer(KCSocket& connection) {
    const std::optional<KCString> asked = standin::ReadLookup(connection, stop_);
    if (!asked) {
        return;
    }
    const SQLCLIDaemonAnswer real =
        SQLCLIAskDaemon(KCString(u"127.0.0.1"), daemonPort_, *asked, kLookupLimitMs);
    // The daemon's own answer, with the proxy's port for the launcher's.
    standin::AnswerLookup(connection, *asked, *asked, real.launcherPort != 0 ? proxyPort_ : 0);
}

}  // namespace fault_proxy
