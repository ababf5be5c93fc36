// The kernel and user services of threads that the system calls: thread
// message queues and registered messages, asynchronous procedure calls run
// by an alertable SleepEx, events and waits, and the local atom table.
//
// Windows do not exist: every message is a thread message (no window), and
// DispatchMessageW has nothing to hand one to.  Queues, atoms and
// registered messages are process-wide, whichever module calls.
#ifndef PLATFORM_COM_COMTHREADS_H_
#define PLATFORM_COM_COMTHREADS_H_

#include "ComTypes.h"

using HANDLE = void*;
struct HWND__;
using HWND = HWND__*;
using WPARAM = std::uintptr_t;
using LPARAM = std::intptr_t;
using LRESULT = std::intptr_t;
using ATOM = WORD;

inline HANDLE const INVALID_HANDLE_VALUE = reinterpret_cast<HANDLE>(~std::uintptr_t{0});

constexpr DWORD INFINITE = 0xFFFFFFFF;
constexpr DWORD WAIT_OBJECT_0 = 0;
constexpr DWORD WAIT_IO_COMPLETION = 0xC0;
constexpr DWORD WAIT_TIMEOUT = 258;
constexpr DWORD WAIT_FAILED = 0xFFFFFFFF;
constexpr DWORD MAXIMUM_WAIT_OBJECTS = 64;

constexpr UINT WM_QUIT = 0x0012;
constexpr UINT WM_USER = 0x0400;
constexpr UINT PM_NOREMOVE = 0x0;
constexpr UINT PM_REMOVE = 0x1;

constexpr DWORD THREAD_SET_CONTEXT = 0x0010;

constexpr DWORD ERROR_INVALID_WINDOW_HANDLE = 1400;
constexpr DWORD ERROR_INVALID_THREAD_ID = 1444;

struct MSG {
    HWND hwnd;
    UINT message;
    WPARAM wParam;
    LPARAM lParam;
    DWORD time;
};

// ---- Messages.

// The number of a message name, the same for every caller in the process:
// 0xC000 upwards, one per name (compared without ASCII case).  0 with
// ERROR_INVALID_PARAMETER for a null or empty name.
COM_API UINT RegisterWindowMessageW(LPCWSTR name);
// A number that names the calling thread while it lives; never 0, never
// reused.
COM_API DWORD GetCurrentThreadId();
// Appends a message to the queue of a thread.  FALSE with
// ERROR_INVALID_THREAD_ID when the thread has no queue (it never called
// PeekMessageW or GetMessageW) or has ended; its messages end with it.
COM_API BOOL PostThreadMessageW(DWORD threadId, UINT message, WPARAM wParam, LPARAM lParam);
// Takes the calling thread's first message (of the numbers `first` to
// `last`; 0 and 0: any), waiting for one; creates the queue.  FALSE for
// WM_QUIT, TRUE for any other, -1 with the last error for a window (none
// exists) or a null `msg`.
COM_API BOOL GetMessageW(MSG* msg, HWND window, UINT first, UINT last);
// The same without waiting: FALSE when no message is there.  PM_REMOVE
// takes the message, PM_NOREMOVE leaves it.  Creates the queue.
COM_API BOOL PeekMessageW(MSG* msg, HWND window, UINT first, UINT last, UINT remove);
// A thread message has no window procedure to go to: 0.
COM_API LRESULT DispatchMessageW(const MSG* msg);

// ---- Asynchronous procedure calls.

using PAPCFUNC = void (*)(ULONG_PTR data);

// A handle of a living thread, for QueueUserAPC (closed with CloseHandle);
// null with ERROR_INVALID_PARAMETER for an unknown or ended thread.
COM_API HANDLE OpenThread(DWORD access, BOOL inherit, DWORD threadId);
// Queues `function` to run on the thread in its next alertable SleepEx;
// 0 with the last error for a handle that names no living thread.
COM_API DWORD QueueUserAPC(PAPCFUNC function, HANDLE thread, ULONG_PTR data);
// Alertable: runs the calls queued to the thread, if any, or the first that
// comes within the time, and answers WAIT_IO_COMPLETION; else 0 once the
// time has passed.  Not alertable: waits the time; queued calls stay queued.
COM_API DWORD SleepEx(DWORD milliseconds, BOOL alertable);

// ---- Events and waits.

// An unnamed event (names are not modelled: a name gives null with
// ERROR_INVALID_PARAMETER).  An auto-reset event lets one wait through and
// is reset by it; a manual-reset one stays set until ResetEvent.
COM_API HANDLE CreateEventW(void* attributes, BOOL manualReset, BOOL initialState, LPCWSTR name);
COM_API BOOL SetEvent(HANDLE event);
COM_API BOOL ResetEvent(HANDLE event);
// Closes an event or a thread handle; FALSE with ERROR_INVALID_HANDLE for
// anything else, a handle closed already included.
COM_API BOOL CloseHandle(HANDLE handle);
// WAIT_OBJECT_0, WAIT_TIMEOUT, or WAIT_FAILED with ERROR_INVALID_HANDLE
// for a handle that is no open event.
COM_API DWORD WaitForSingleObject(HANDLE handle, DWORD milliseconds);
// Any: WAIT_OBJECT_0 + the first set event's index.  All: WAIT_OBJECT_0
// once every one is set at the same time.  WAIT_FAILED with
// ERROR_INVALID_PARAMETER for 0 or more than MAXIMUM_WAIT_OBJECTS handles.
COM_API DWORD WaitForMultipleObjects(DWORD count, const HANDLE* handles, BOOL waitAll,
                                     DWORD milliseconds);

// ---- The local atom table.

// The atom of a name (0xC000 upwards, names compared without ASCII case),
// counted once more when it exists.  0 with the last error for a null,
// empty or longer than 255 units name, or when the table is full.
COM_API ATOM AddAtomW(LPCWSTR name);
// The atom of a name, 0 with ERROR_FILE_NOT_FOUND when it was not added.
COM_API ATOM FindAtomW(LPCWSTR name);
// Counts the atom once less, removing it at 0: 0, or the atom itself with
// ERROR_INVALID_HANDLE when it does not exist.
COM_API ATOM DeleteAtom(ATOM atom);

namespace com {

// Cuts every finite wait of the process (WaitForSingleObject,
// WaitForMultipleObjects, SleepEx) to at most `milliseconds`, so that a
// test reaches the time-out of a caller that waits long; INFINITE (the
// start) cuts nothing.  Waits without a limit are never cut.
COM_API void SetLongestWaitForTesting(DWORD milliseconds);

}  // namespace com

#endif  // PLATFORM_COM_COMTHREADS_H_
