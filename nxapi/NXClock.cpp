/*
 * Keeps one atomic pointer to the clock in use, which starts at a constant table over the
 * performance counter and the core library's local time.
 */
#include "NXClock.h"

#include <atomic>

#include "KCDateTime.h"
#include "WinServices.h"

namespace {

LONGLONG PerformanceCounter() {
    LARGE_INTEGER count;
    QueryPerformanceCounter(&count);
    return count.QuadPart;
}

LONGLONG PerformanceFrequency() {
    LARGE_INTEGER frequency;
    QueryPerformanceFrequency(&frequency);
    return frequency.QuadPart;
}

KCString LocalNow() {
    KCString text;
    KCDateTime::Now().AsString(text, KCDateTime::localTimeZone);
    return text;
}

constexpr NXClock kSystemClock{&PerformanceCounter, &PerformanceFrequency, &LocalNow};

std::atomic<const NXClock*> current{&kSystemClock};

}  // namespace

const NXClock& NXCurrentClock() {
    // Pairs with the release store, so a thread that sees a new clock also sees its function
    // pointers.
    return *current.load(std::memory_order_acquire);
}

void NXSetClockForTesting(const NXClock* clock) {
    current.store(clock != nullptr ? clock : &kSystemClock, std::memory_order_release);
}
