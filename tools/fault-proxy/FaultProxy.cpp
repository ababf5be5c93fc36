/*
 * Accepts clients on a loopback port, connects each to the target and pumps the bytes both ways,
 * each direction through its own FrameFilter. The acceptor thread makes the connections, and each
 * connection runs two pump threads. The frame counts and the fired flag belong to the proxy and
 * are shared by the filters of all its connections, so a fault's number is matched across them.
 * Connections stay in the list, ended or not, until Stop takes them out.
 */
#include "FaultProxy.h"

#include <array>

#include "FrameFilter.h"
#include "Listening.h"

namespace fault_proxy {

namespace {

constexpr LONG kTargetConnectLimitMs = 2000;
constexpr std::size_t kChunk = 64 * 1024;
// Waits need no limit: Stop shuts the sockets, which wakes them.
constexpr LONG kNoLimit = -1;

}  // namespace

// One client's connection and the target's, with a thread that pumps each
// direction.  Whichever pump ends first shuts both sockets, which ends the
// other.
class FaultProxy::Connection {
  public:
    // The filters hold references to the proxy's counters and flag, so a connection must be gone
    // before its proxy is.
    Connection(KCSocket client, KCSocket server, FaultProxy& proxy)
        : client_(std::move(client)),
          server_(std::move(server)),
          toServer_(Direction::kToServer, proxy.fault_, proxy.framesToServer_, proxy.fired_),
          toClient_(Direction::kToClient, proxy.fault_, proxy.framesToClient_, proxy.fired_),
          upstream_([this] { Pump(client_, server_, toServer_); }),
          downstream_([this] { Pump(server_, client_, toClient_); }) {}

    // The pumps wait without limit, so the sockets must be shut before the joins, or a join could
    // wait for good. This also ends the first pump when Start could not start the second.
    ~Connection() {
        End();
        upstream_.Join();
        downstream_.Join();
    }

    bool Start() { return upstream_.Start() && downstream_.Start(); }

    void End() {
        client_.Shutdown();
        server_.Shutdown();
    }

  private:
    void Pump(KCSocket& from, KCSocket& to, FrameFilter& filter) {
        std::array<unsigned char, kChunk> buffer;
        std::vector<unsigned char> passing;
        for (;;) {
            std::size_t got = 0;
            if (from.ReceiveSome(buffer.data(), buffer.size(), kNoLimit, got) != KCSocket::kOk) {
                break;
            }
            passing.clear();
            const FrameFilter::Verdict verdict = filter.Take(buffer.data(), got, passing);
            // What passes is sent before the verdict is looked at, so the half of a cut frame
            // still goes out before the close.
            if (!passing.empty() &&
                to.SendBytes(passing.data(), passing.size(), kNoLimit) != KCSocket::kOk) {
                break;
            }
            if (verdict == FrameFilter::Verdict::kClose) {
                break;
            }
            // A stalled direction goes on reading, so that a sender that
            // gives up and closes still ends the connection.
        }
        End();
    }

    KCSocket client_;
    KCSocket server_;
    FrameFilter toServer_;
    FrameFilter toClient_;
    KCThread upstream_;
    KCThread downstream_;
};

FaultProxy::FaultProxy(WORD targetPort, std::optional<Fault> fault, std::string targetHost)
    : targetPort_(targetPort),
      fault_(std::move(fault)),
      targetHost_(std::move(targetHost)),
      acceptor_([this] { AcceptLoop(); }) {}

FaultProxy::~FaultProxy() {
    Stop();
}

bool FaultProxy::Start(std::string* error) {
    return ListenAndAccept(listener_, acceptor_, "the proxy", error);
}

void FaultProxy::Stop() {
    // The acceptor is joined before the list is emptied, so no connection can be added afterwards.
    listener_.Shutdown();
    acceptor_.Join();
    std::vector<std::unique_ptr<Connection>> ending;
    {
        std::lock_guard<std::mutex> guard(connectionsLock_);
        ending.swap(connections_);
    }
    // All are ended first, so their pumps wind down together while the destructors join them one
    // by one, outside the lock.
    for (const auto& connection : ending) {
        connection->End();
    }
    ending.clear();
    listener_.Close();
}

int FaultProxy::Frames(Direction direction) const {
    return direction == Direction::kToServer ? framesToServer_.load() : framesToClient_.load();
}

void FaultProxy::AcceptLoop() {
    for (;;) {
        KCSocket client;
        // Fails for good once Stop shuts the listener.
        if (listener_.Accept(client, kNoLimit) != KCSocket::kOk) {
            return;
        }
        KCSocket server;
        if (server.Connect(targetHost_, targetPort_, kTargetConnectLimitMs) != KCSocket::kOk) {
            continue;
        }
        auto connection = std::make_unique<Connection>(std::move(client), std::move(server), *this);
        if (!connection->Start()) {
            continue;
        }
        std::lock_guard<std::mutex> guard(connectionsLock_);
        connections_.push_back(std::move(connection));
    }
}

}  // namespace fault_proxy
