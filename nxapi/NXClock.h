// The clock of the call log and the profiling report: a high-resolution
// counter with its frequency for timing calls, and the local date and time
// that the banners of both files show.  Tests install a clock of their own so
// that what the files hold does not depend on when the tests run.
#ifndef NXAPI_NXCLOCK_H_
#define NXAPI_NXCLOCK_H_

#include "KCString.h"
#include "WinTypes.h"

struct NXClock {
    // The counter, monotonic, in ticks.
    LONGLONG (*ticks)();
    // Ticks per second.
    LONGLONG (*ticksPerSecond)();
    // The current local date and time in the core library's text form.
    KCString (*localDateTime)();
};

// The clock in use: the performance counter and the core library's clock,
// unless a test installed another.
const NXClock& NXCurrentClock();

// Installs `clock`, which must outlive its use; null restores the default.
void NXSetClockForTesting(const NXClock* clock);

#endif  // NXAPI_NXCLOCK_H_
