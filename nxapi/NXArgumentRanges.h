// Numbers that a call takes only within a range, judged alike by both
// middlewares before any request, so that a value no server should keep
// is refused on either road with the same answer instead of stored on one.
#ifndef NXAPI_NXARGUMENTRANGES_H_
#define NXAPI_NXARGUMENTRANGES_H_

#include <limits>

#include "WinTypes.h"

namespace nxranges {

// A signal's check interval counts seconds; a negative one is refused with
// NXRC_INVALID_ARGUMENT.
constexpr bool IsCheckInterval(LONG seconds) {
    return seconds >= 0;
}

// A fetch window of more than 2^31 rows is a negative count the caller
// made: asked of the server, it would bring the whole result in one reply.
// It is refused with NXRC_UNDEFINED_ERROR, as a window the statement cannot
// take.
constexpr bool IsFetchWindow(UINT rows) {
    return rows <= static_cast<UINT>(std::numeric_limits<LONG>::max());
}

}  // namespace nxranges

#endif  // NXAPI_NXARGUMENTRANGES_H_
