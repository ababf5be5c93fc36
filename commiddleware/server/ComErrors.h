// The error path that every COM call of the middleware shares: a failed COM
// result becomes an API code and, unless it is the server's own code, an
// error event for the process-wide callback (thrown to the caller when
// there is none).
#ifndef COMMIDDLEWARE_SERVER_COMERRORS_H_
#define COMMIDDLEWARE_SERVER_COMERRORS_H_

#include <string_view>

#include "ComTypes.h"
#include "NXApiTypes.h"

// 0 for success; the server's code for a result of its own facility; else
// `fallback`, after an error event that names the result.
int MapHRESULTToErrorCode(HRESULT hr, int fallback);

// MapHRESULTToErrorCode with the undefined error as the fallback, as most
// calls of the middleware want.
int MapResult(HRESULT hr);

// Whether a failed result carries the server's own code, which
// MapHRESULTToErrorCode gives without an event.
bool IsServerCode(HRESULT hr);

// `code`, except that the server's refusal of a name that its schema does
// not have is -2: the answer of the calls that take such a name for an
// invalid argument, as the SQL road does when its catalogue lacks it.
int UnknownNameAsInvalid(int code);

// Raises an error event whose one argument is `text` (at most 255 units
// kept).  The process-wide callback receives it; without one the event is
// thrown as an NXEvent.  The event's text stays valid until the same thread
// has raised four more events.
void SendErrorEvent(NXEventType type, INT number, std::u16string_view text);

#endif  // COMMIDDLEWARE_SERVER_COMERRORS_H_
