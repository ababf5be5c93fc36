/*
 * Accepts connections in slices of 10 ms on a thread of its own, so that between two accepts it
 * notices a raised stop or a changed refusal. SetRefusing states a wish and waits, and the running
 * thread closes or reopens the port itself; mutex_ guards the flags they share. Open belongs
 * before Start, since it sets up the socket and port_ without the lock.
 */
#include "Listener.h"

#include <utility>

namespace standin {

namespace {

constexpr LONG kListenerSliceMs = 10;

}  // namespace

Listener::Listener(const StopSignal& stop, Workers& workers, Serve serve)
    : stop_(stop), workers_(workers), serve_(std::move(serve)), thread_([this] { Run(); }) {}

int Listener::Open(WORD port) {
    const int result = socket_.Listen(port);
    port_ = socket_.Port();
    return result;
}

bool Listener::Start() {
    // Held across the start, so that a thread which ends at once cannot clear accepting_ before it
    // is set here.
    std::lock_guard<std::mutex> guard(mutex_);
    accepting_ = thread_.Start();
    return accepting_;
}

void Listener::SetRefusing(bool refuse) {
    std::unique_lock<std::mutex> lock(mutex_);
    refuseWanted_ = refuse;
    if (!accepting_) {
        ApplyRefusal();
        return;
    }
    applied_.wait(lock, [this] { return refusing_ == refuseWanted_ || !accepting_; });
}

// A failed Listen leaves refusing_ set, so the accepting thread tries again on its next round.
void Listener::ApplyRefusal() {
    if (refuseWanted_ == refusing_) {
        return;
    }
    if (refuseWanted_) {
        socket_.Refuse();
        refusing_ = true;
    } else if (socket_.Listen(port_) == KCSocket::kOk) {
        refusing_ = false;
    }
    applied_.notify_all();
}

void Listener::Run() {
    while (!stop_.IsRaised()) {
        bool refusing = false;
        {
            std::lock_guard<std::mutex> guard(mutex_);
            ApplyRefusal();
            refusing = refusing_;
        }
        if (refusing) {
            stop_.WaitFor(kListenerSliceMs);
            continue;
        }
        auto connection = std::make_shared<KCSocket>();
        if (socket_.Accept(*connection, kListenerSliceMs) == KCSocket::kOk) {
            // The worker's body outlives its run until the thread is reaped,
            // so the connection is closed as soon as it has been served.
            workers_.Start([this, connection] {
                serve_(*connection);
                connection->Close();
            });
        }
    }
    std::lock_guard<std::mutex> guard(mutex_);
    socket_.Close();
    accepting_ = false;
    applied_.notify_all();
}

}  // namespace standin
