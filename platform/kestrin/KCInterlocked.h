// Interlocked operations on 32-bit words, for counters that sit in plain
// LONG fields (reference counts, tick counters, sequence numbers).  Every
// access to such a word from more than one thread goes through these.
#ifndef PLATFORM_KESTRIN_KCINTERLOCKED_H_
#define PLATFORM_KESTRIN_KCINTERLOCKED_H_

#include <atomic>

#include "WinTypes.h"

// Arithmetic wraps around at 32 bits as on Windows; it runs on the unsigned
// form so that wrapping is defined.
inline LONG KCInterlockedAdd(LONG* target, LONG delta) {
    LONG before = std::atomic_ref<LONG>(*target).fetch_add(delta);
    return static_cast<LONG>(static_cast<ULONG>(before) + static_cast<ULONG>(delta));
}

// Give the new value.
inline LONG KCInterlockedIncrement(LONG* target) {
    return KCInterlockedAdd(target, 1);
}
inline LONG KCInterlockedDecrement(LONG* target) {
    return KCInterlockedAdd(target, -1);
}

// Gives the value before the exchange.
inline LONG KCInterlockedExchange(LONG* target, LONG value) {
    return std::atomic_ref<LONG>(*target).exchange(value);
}

inline LONG KCInterlockedRead(LONG* target) {
    return std::atomic_ref<LONG>(*target).load();
}

#endif  // PLATFORM_KESTRIN_KCINTERLOCKED_H_
