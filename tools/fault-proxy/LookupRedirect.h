// LookupRedirect: a daemon that sends clients through a proxy.  It answers
// each daemon lookup by asking the real daemon and giving, in place of the
// launcher's port, the proxy's (0 when the real daemon knows no launcher of
// that name, or cannot be asked), so that a client that connects with the
// redirect's port reaches the launcher only through the proxy.
//
//     fault_proxy::FaultProxy proxy(standin.LauncherPort(), fault);
//     fault_proxy::LookupRedirect daemon(standin.DaemonPort(), proxy.Port());
//     ... connect with "Port=" + daemon.Port() ...
#ifndef TOOLS_FAULT_PROXY_LOOKUPREDIRECT_H_
#define TOOLS_FAULT_PROXY_LOOKUPREDIRECT_H_

#include <string>

#include "KCSocket.h"
#include "KCThread.h"
#include "StopSignal.h"
#include "WinTypes.h"

namespace fault_proxy {

class LookupRedirect {
  public:
    LookupRedirect(WORD daemonPort, WORD proxyPort);
    ~LookupRedirect();
    LookupRedirect(const LookupRedirect&) = delete;
    LookupRedirect& operator=(const LookupRedirect&) = delete;

    // Listens on a free loopback port, once.  False, with the cause in
    // *error when given, when no port or thread can be had.
    bool Start(std::string* error = nullptr);
    // Closes the port and joins the thread.
    void Stop();
    WORD Port() const { return listener_.Port(); }

  private:
    void Serve();
    void Answer(KCSocket& connection);

    const WORD daemonPort_;
    const WORD proxyPort_;
    KCListeningSocket listener_;
    standin::StopSignal stop_;
    KCThread thread_;
};

}  // namespace fault_proxy

#endif  // TOOLS_FAULT_PROXY_LOOKUPREDIRECT_H_
