// KCEventSemaphore: a manual-reset event.  Once posted it stays posted, and
// every wait passes, until it is reset.
//
// All events share one mutex and one condition variable, which is what lets
// a thread wait on several events at once (WaitAny).  Events are few and
// posted rarely here, so waking every waiter on a post costs little.
#ifndef PLATFORM_KESTRIN_KCEVENTSEMAPHORE_H_
#define PLATFORM_KESTRIN_KCEVENTSEMAPHORE_H_

#include <memory>
#include <span>
#include <string>
#include <string_view>

#include "WinTypes.h"

class KCEventSemaphore {
  public:
    // The name of an unnamed event.
    static constexpr std::u16string_view defaultValue{};
    // A wait limit that never runs out.
    static constexpr DWORD kInfinite = 0xFFFFFFFF;
    // WaitAny's answer when the limit ran out.
    static constexpr int kTimedOut = -1;

    // An empty name makes a private event.  Events of the same non-empty
    // name in one process are one event: the first one made decides the
    // initial state, later ones join it as it stands.
    explicit KCEventSemaphore(std::u16string_view name = defaultValue, bool posted = false);
    ~KCEventSemaphore();
    KCEventSemaphore(const KCEventSemaphore&) = delete;
    KCEventSemaphore& operator=(const KCEventSemaphore&) = delete;

    void Post();
    void Reset();
    bool IsPosted() const;

    // Waits until the event is posted or `limitMs` milliseconds have gone
    // by; true when it was posted.
    bool Wait(DWORD limitMs = kInfinite) const;

    // Waits until one of `events` is posted or the limit runs out.  Gives
    // the index of the first posted event, or kTimedOut.  Null entries are
    // never posted; a set without any event times out at once.
    static int WaitAny(std::span<KCEventSemaphore* const> events, DWORD limitMs = kInfinite);

    // Opaque; shared by the events of one name.
    struct State;

  private:
    std::u16string name_;
    std::shared_ptr<State> state_;
};

#endif  // PLATFORM_KESTRIN_KCEVENTSEMAPHORE_H_
