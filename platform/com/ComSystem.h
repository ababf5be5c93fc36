// The environment and the debugger, as the system asks for them.
#ifndef PLATFORM_COM_COMSYSTEM_H_
#define PLATFORM_COM_COMSYSTEM_H_

#include <functional>
#include <string_view>

#include "ComTypes.h"

// The value of an environment variable as wide text, null when it is not
// set or its value is not UTF-8.  The text stays valid as long as the
// process (one copy per name and value).
COM_API const char16_t* _wgetenv(const char16_t* name);

// Whether a debugger (any tracer) is attached to the process, or what a
// test set (com::SetDebuggerPresentForTesting).
COM_API BOOL IsDebuggerPresent();
// Hands the text to the debug output: standard error, or what a test set.
COM_API void OutputDebugStringW(LPCWSTR text);
// Counted (com::DebugBreaks); stops the process in the debugger (SIGTRAP)
// only when a tracer is really attached, so that a process without one,
// or a test that only claims one, goes on.
COM_API void DebugBreak();

namespace com {

using DebugOutput = std::function<void(std::u16string_view text)>;
// Replaces the debug output; an empty function restores standard error.
COM_API void SetDebugOutput(DebugOutput output);

enum class DebuggerClaim { kAsTraced, kPresent, kAbsent };
// Makes IsDebuggerPresent answer as a test wants (kAsTraced: the truth).
COM_API void SetDebuggerPresentForTesting(DebuggerClaim claim);
// The DebugBreak calls of the process so far.
COM_API ULONG DebugBreaks();

}  // namespace com

#endif  // PLATFORM_COM_COMSYSTEM_H_
