/*
 * Runs two listeners over one shared context: a daemon connection is told the launcher's port, and
 * a launcher connection is served by a LauncherConnection until it ends. Start works once and Stop
 * is final, so a stopped server cannot be started again. The calls that tests use to read or steer
 * a session look it up in the context and lock its own mutex or leave the locking to the session,
 * while the recorded lookups have a mutex here.
 */
#include "StandinServer.h"

#include <cstring>
#include <utility>

#include "DaemonLookup.h"
#include "LauncherConnection.h"
#include "Listener.h"
#include "StandinProtocol.h"
#include "Workers.h"

namespace standin {

// The listeners take references to the stop signal and the workers, so both are built first; the
// order of the members in the class decides this, not the order written here.
StandinServer::StandinServer(StandinOptions options)
    : context_(std::make_unique<ServerContext>(std::move(options))),
      workers_(std::make_unique<Workers>()),
      daemon_(std::make_unique<Listener>(context_->stop, *workers_,
                                         [this](KCSocket& socket) { ServeDaemon(socket); })),
      launcher_(std::make_unique<Listener>(context_->stop, *workers_,
                                           [this](KCSocket& socket) { ServeLauncher(socket); })) {}

// The lookup list and its mutex are destroyed before the listeners, whose callbacks use them, so
// the threads must be joined before any member goes.
StandinServer::~StandinServer() {
    Stop();
}

bool StandinServer::Start(std::string* error) {
    auto fail = [error](std::string cause) {
        if (error != nullptr) {
            *error = std::move(cause);
        }
        return false;
    };
    const StandinOptions& options = context_->options;
    if (started_ || stopped_) {
        return fail("the server was started before");
    }
    if (options.protocolVersion < kLowestVersion || options.protocolVersion > kHighestVersion) {
        return fail("protocol version " + std::to_string(options.protocolVersion) +
                    " is outside 2 to 13");
    }
    // The launcher opens first, because ServeDaemon hands out its port in each answer.
    if (const int result = launcher_->Open(options.launcherPort); result != KCSocket::kOk) {
        return fail("cannot listen at launcher port " + std::to_string(options.launcherPort) +
                    ": " + std::strerror(result));
    }
    if (const int result = daemon_->Open(options.daemonPort); result != KCSocket::kOk) {
        return fail("cannot listen at daemon port " + std::to_string(options.daemonPort) + ": " +
                    std::strerror(result));
    }
    // Set before the threads start, so a start that fails from here on cannot be repeated either;
    // Stop below then ends whichever listener did start.
    started_ = true;
    if (!launcher_->Start() || !daemon_->Start()) {
        Stop();
        return fail("no thread for a listener");
    }
    return true;
}

void StandinServer::Stop() {
    if (stopped_) {
        return;
    }
    stopped_ = true;
    // The signal goes up before the first join, since the threads joined below watch it to know
    // when to end.
    context_->stop.Raise();
    // Calls that run inside a request end before their connections are
    // waited for.
    context_->services.StopAll();
    daemon_->Join();
    launcher_->Join();
    workers_->JoinAll();
    // Sessions go last, when the threads that served them have been joined.
    context_->sessions.Clear();
}

WORD StandinServer::DaemonPort() const {
    return daemon_->Port();
}

WORD StandinServer::LauncherPort() const {
    return launcher_->Port();
}

void StandinServer::RefuseConnections(Port port, bool refuse) {
    (port == Port::kDaemon ? daemon_ : launcher_)->SetRefusing(refuse);
}

void StandinServer::ForceConnStatus(std::optional<int> answer) {
    std::lock_guard<std::mutex> guard(context_->mutex);
    context_->forcedConnStatus = answer;
}

std::vector<KCString> StandinServer::DaemonLookups() const {
    std::lock_guard<std::mutex> guard(lookupsMutex_);
    return lookups_;
}

std::vector<Subscription> StandinServer::Subscriptions(DWORD sessionId) const {
    // The shared pointer keeps the session alive for this call even if it leaves the table
    // meanwhile.
    const std::shared_ptr<ServerSession> session = context_->sessions.Find(sessionId);
    if (!session) {
        return {};
    }
    std::lock_guard<std::recursive_mutex> guard(session->Mutex());
    return session->subscriptions;
}

bool StandinServer::NotificationsOn(DWORD sessionId) const {
    const std::shared_ptr<ServerSession> session = context_->sessions.Find(sessionId);
    if (!session) {
        return false;
    }
    std::lock_guard<std::recursive_mutex> guard(session->Mutex());
    return session->notificationsOn;
}

bool StandinServer::PushNotification(DWORD sessionId, const Notification& notification) {
    const std::shared_ptr<ServerSession> session = context_->sessions.Find(sessionId);
    return session && session->Notify(notification);
}

bool StandinServer::QueueNotification(DWORD sessionId, Notification notification) {
    const std::shared_ptr<ServerSession> session = context_->sessions.Find(sessionId);
    if (!session) {
        return false;
    }
    std::lock_guard<std::recursive_mutex> guard(session->Mutex());
    session->queued.push_back(std::move(notification));
    return true;
}

bool StandinServer::LoseNextNotification(DWORD sessionId) {
    const std::shared_ptr<ServerSession> session = context_->sessions.Find(sessionId);
    if (!session) {
        return false;
    }
    session->LoseNextNotification();
    return true;
}

void StandinServer::ServeDaemon(KCSocket& socket) {
    const std::optional<KCString> asked = ReadLookup(socket, context_->stop);
    if (!asked) {
        return;
    }
    {
        // The name is recorded before the answer goes out, so a client that has its answer finds
        // the name in DaemonLookups. The lock ends before the socket is written, so a slow client
        // does not hold up readers of the list.
        std::lock_guard<std::mutex> guard(lookupsMutex_);
        lookups_.push_back(*asked);
    }
    AnswerLookup(socket, *asked, context_->options.serverName, launcher_->Port());
}

void StandinServer::ServeLauncher(KCSocket& socket) {
    LauncherConnection connection(*context_, std::move(socket));
    connection.Serve();
}

}  // namespace standin
