/*
 * Implements events whose posted flags are guarded by the one mutex of a process-wide hub.
 * Constructing an event creates a State or, through the hub's table of names, joins a living one.
 * The table holds weak pointers, so the events alone keep a State alive, and the last one of a
 * name removes its entry. Post sets the flag and wakes the waiters, which test their own condition
 * again under the mutex.
 */
#include "KCEventSemaphore.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <map>
#include <mutex>

struct KCEventSemaphore::State {
    bool posted = false;
};

namespace {

// Guards every event's state and the table of named events; `changed` is
// notified whenever any event is posted.
struct EventHub {
    std::mutex mutex;
    std::condition_variable changed;
    std::map<std::u16string, std::weak_ptr<KCEventSemaphore::State>, std::less<>> named;
};

EventHub& Hub() {
    // Every event touches the hub in its constructor, so the hub is
    // complete before any event and destroyed after the last static one.
    static EventHub hub;
    return hub;
}

template <typename Predicate>
bool WaitUntil(std::unique_lock<std::mutex>& lock, DWORD limitMs, Predicate ready) {
    // The largest DWORD is a marker here and must not reach wait_for, which would take it as about
    // 49.7 days. A limit of 0 simply tests the condition.
    if (limitMs == KCEventSemaphore::kInfinite) {
        Hub().changed.wait(lock, ready);
        return true;
    }
    return Hub().changed.wait_for(lock, std::chrono::milliseconds(limitMs), ready);
}

}  // namespace

KCEventSemaphore::KCEventSemaphore(std::u16string_view name, bool posted) : name_(name) {
    EventHub& hub = Hub();
    std::lock_guard<std::mutex> lock(hub.mutex);
    if (!name_.empty()) {
        auto known = hub.named.find(name_);
        if (known != hub.named.end()) {
            state_ = known->second.lock();
        }
    }
    if (!state_) {
        state_ = std::make_shared<State>();
        state_->posted = posted;
        if (!name_.empty()) {
            hub.named[name_] = state_;
        }
    }
}

KCEventSemaphore::~KCEventSemaphore() {
    EventHub& hub = Hub();
    std::lock_guard<std::mutex> lock(hub.mutex);
    // Our own reference has to go before the test below, or expired() would never be true and the
    // name would stay in the table.
    state_.reset();
    if (!name_.empty()) {
        auto known = hub.named.find(name_);
        if (known != hub.named.end() && known->second.expired()) {
            hub.named.erase(known);
        }
    }
}

void KCEventSemaphore::Post() {
    EventHub& hub = Hub();
    {
        std::lock_guard<std::mutex> lock(hub.mutex);
        state_->posted = true;
    }
    // notify_one could wake a thread waiting for a different event and leave the right one asleep.
    hub.changed.notify_all();
}

void KCEventSemaphore::Reset() {
    std::lock_guard<std::mutex> lock(Hub().mutex);
    state_->posted = false;
}

bool KCEventSemaphore::IsPosted() const {
    std::lock_guard<std::mutex> lock(Hub().mutex);
    return state_->posted;
}

bool KCEventSemaphore::Wait(DWORD limitMs) const {
    std::unique_lock<std::mutex> lock(Hub().mutex);
    return WaitUntil(lock, limitMs, [this] { return state_->posted; });
}

int KCEventSemaphore::WaitAny(std::span<KCEventSemaphore* const> events, DWORD limitMs) {
    int posted = kTimedOut;
    // Runs with the hub's mutex held, again after each wake-up, so the events must outlive the
    // wait. The lowest posted index wins.
    auto findPosted = [&] {
        for (std::size_t i = 0; i < events.size(); ++i) {
            if (events[i] != nullptr && events[i]->state_->posted) {
                posted = static_cast<int>(i);
                return true;
            }
        }
        return false;
    };
    // Without this test, an empty or all-null set would wait forever under kInfinite.
    if (std::all_of(events.begin(), events.end(), [](auto* event) { return event == nullptr; })) {
        return kTimedOut;
    }
    std::unique_lock<std::mutex> lock(Hub().mutex);
    WaitUntil(lock, limitMs, findPosted);
    return posted;
}
