// FaultProxy: a TCP proxy on a free loopback port that forwards every
// connection made to it to a target port, and does one thing wrong to the
// frames on the way (Fault.h): it closes the connection after a frame, cuts
// a frame in half, changes a byte of one, or stalls.  Without a fault every
// byte passes unchanged.
//
//     fault_proxy::FaultProxy proxy(standin.LauncherPort(), fault);
//     proxy.Start();
//     ... clients connect to proxy.Port() ...
//     proxy.Frames(fault_proxy::Direction::kToClient);
//
// A client that connects to the proxy is connected to the target at once;
// when the target cannot be reached the client's connection is closed.
// Every thread it starts is joined by Stop (and by the destructor).
#ifndef TOOLS_FAULT_PROXY_FAULTPROXY_H_
#define TOOLS_FAULT_PROXY_FAULTPROXY_H_

#include <atomic>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "Fault.h"
#include "KCSocket.h"
#include "KCThread.h"
#include "WinTypes.h"

namespace fault_proxy {

class FaultProxy {
  public:
    explicit FaultProxy(WORD targetPort, std::optional<Fault> fault = std::nullopt,
                        std::string targetHost = "127.0.0.1");
    ~FaultProxy();
    FaultProxy(const FaultProxy&) = delete;
    FaultProxy& operator=(const FaultProxy&) = delete;

    // Listens on a free loopback port and starts forwarding, once.  False,
    // with the cause in *error when given, when no port or thread can be had.
    bool Start(std::string* error = nullptr);
    // Closes the port and every connection, a stalled one too, and joins
    // every thread.
    void Stop();

    WORD Port() const { return listener_.Port(); }
    // The frames that reached the proxy in `direction` so far, whether they
    // passed or not.
    int Frames(Direction direction) const;
    // Whether the fault's frame came.
    bool Fired() const { return fired_.load(); }

  private:
    class Connection;

    void AcceptLoop();

    const WORD targetPort_;
    const std::optional<Fault> fault_;
    const std::string targetHost_;

    KCListeningSocket listener_;
    KCThread acceptor_;
    std::atomic<int> framesToServer_{0};
    std::atomic<int> framesToClient_{0};
    std::atomic<bool> fired_{false};

    std::mutex connectionsLock_;
    std::vector<std::unique_ptr<Connection>> connections_;
};

}  // namespace fault_proxy

#endif  // TOOLS_FAULT_PROXY_FAULTPROXY_H_
