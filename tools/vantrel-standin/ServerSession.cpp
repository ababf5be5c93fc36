/*
 * Ties a logon to whichever connection serves it now and sends notifications over that connection.
 * The outbox is held weakly, so a session can outlive its connection and be attached to a new one.
 * In reconnect mode Notify numbers and keeps each frame, and Resend posts the kept ones again.
 * Where both locks are needed, the session's is taken before the outbox's.
 */
#include "ServerSession.h"

#include <ctime>
#include <optional>
#include <utility>

#include "ServerFrames.h"
#include "StandinProtocol.h"

namespace standin {

ServerSession::ServerSession(DWORD id, int version, KCString user, KCString database, KCString host)
    : user(std::move(user)),
      database(std::move(database)),
      host(std::move(host)),
      logonTime(static_cast<LONG>(std::time(nullptr))),
      id_(id),
      version_(version) {}

// Takes no lock, so the caller should hold Mutex(): user and database can change.
SessionInfo ServerSession::Info() const {
    return SessionInfo{
        .id = id_, .user = user, .database = database, .host = host, .logonTime = logonTime};
}

void ServerSession::Attach(const std::shared_ptr<Outbox>& outbox) {
    std::lock_guard<std::mutex> guard(outboxMutex_);
    // Attaching the same outbox again must not close it.
    if (const std::shared_ptr<Outbox> old = outbox_.lock(); old && old != outbox) {
        old->RequestClose();
    }
    outbox_ = outbox;
}

bool ServerSession::Detach(const Outbox* outbox) {
    std::lock_guard<std::mutex> guard(outboxMutex_);
    // A replaced connection that detaches late gets false and leaves its successor attached.
    if (outbox_.lock().get() != outbox) {
        return false;
    }
    outbox_.reset();
    return true;
}

bool ServerSession::IsAttached() const {
    return CurrentOutbox() != nullptr;
}

std::shared_ptr<Outbox> ServerSession::CurrentOutbox() const {
    std::lock_guard<std::mutex> guard(outboxMutex_);
    return outbox_.lock();
}

bool ServerSession::Notify(const Notification& notification) {
    std::lock_guard<std::recursive_mutex> guard(mutex_);
    if (!CanNotify(version_)) {
        return false;
    }
    std::optional<DWORD> number;
    if (reconnectMode) {
        number = ++notificationNumber_;
    }
    FrameBytes frame = NotificationFrame(version_, number, notification);
    if (number) {
        // Kept before the connection is looked up, so a notification raised while disconnected
        // returns false yet can be resent. The 257th pushes out the oldest.
        kept_.emplace_back(*number, frame);
        if (kept_.size() > kKeptNotifications) {
            kept_.pop_front();
        }
    }
    const std::shared_ptr<Outbox> outbox = CurrentOutbox();
    if (!outbox) {
        return false;
    }
    // The flag is used up only when a connection exists; true is returned as if the frame had been
    // posted.
    if (std::exchange(loseNext_, false)) {
        return true;
    }
    outbox->Post(std::move(frame));
    return true;
}

void ServerSession::LoseNextNotification() {
    std::lock_guard<std::recursive_mutex> guard(mutex_);
    loseNext_ = true;
}

// Posts oldest first and removes nothing, so a resend can be repeated. With first 0xFFFFFFFF,
// number 1 is at distance 2 and goes out, while 0xFFFFFFFE is at distance 0xFFFFFFFF and does not.
void ServerSession::Resend(DWORD first) {
    std::lock_guard<std::recursive_mutex> guard(mutex_);
    const std::shared_ptr<Outbox> outbox = CurrentOutbox();
    if (!outbox) {
        return;
    }
    for (const auto& [number, frame] : kept_) {
        // Numbers wrap; "from first on" is the distance in 32-bit arithmetic.
        if (static_cast<DWORD>(number - first) < 0x80000000u) {
            outbox->Post(frame);
        }
    }
}

}  // namespace standin
