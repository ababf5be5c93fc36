// What the runtime keeps of each thread that touched it: its message queue,
// its asynchronous procedure calls and the calls that other threads ask it
// to run (the calls of proxies).  Internal to the library.
#ifndef PLATFORM_COM_COMTHREADRECORD_H_
#define PLATFORM_COM_COMTHREADRECORD_H_

#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <utility>

#include "ComGuid.h"
#include "ComThreads.h"

namespace com::detail {

struct ThreadRecord;

// One call that a thread runs for another, which waits for it (or, without
// a caller, does not).  `done` and `result` are guarded by the caller's
// mutex.
struct CrossCall {
    std::function<HRESULT()> body;
    std::shared_ptr<ThreadRecord> caller;
    bool done = false;
    HRESULT result = S_OK;
};

struct ThreadRecord {
    explicit ThreadRecord(DWORD threadId) : id(threadId) {}

    const DWORD id;
    std::mutex mutex;
    // Signalled for a message, a procedure call, a cross call or the end
    // of a cross call this thread waits for.
    std::condition_variable changed;
    bool hasQueue = false;
    bool ended = false;
    std::deque<MSG> messages;
    std::deque<std::pair<PAPCFUNC, ULONG_PTR>> procedures;
    std::deque<std::shared_ptr<CrossCall>> calls;
};

// The calling thread's record, made on its first use; it ends with the
// thread.
const std::shared_ptr<ThreadRecord>& CurrentThread();
// The same, null while the thread's record is being torn down at its end.
std::shared_ptr<ThreadRecord> CurrentThreadIfLiving();
// The record of a living thread, null for an unknown or ended one.
std::shared_ptr<ThreadRecord> FindThread(DWORD threadId);
// Runs `body` on the thread of `home` and waits for it, answering the
// body's result; runs it at once when `home` is the calling thread.  While
// it waits, the calling thread runs the calls that others ask of it, so two
// threads calling each other do not lock each other out.
// RPC_E_DISCONNECTED when the thread has ended before it ran the call.
HRESULT RunOnThread(const std::shared_ptr<ThreadRecord>& home, std::function<HRESULT()> body);
// Has the thread of `home` run `body` without waiting for it; a thread that
// ends first runs it as it ends.  False when the thread has ended already.
bool PostToThread(const std::shared_ptr<ThreadRecord>& home, std::function<HRESULT()> body);

// The process's global interface table, asked for `iid`.
HRESULT GlobalInterfaceTable(REFIID iid, void** object);

}  // namespace com::detail

#endif  // PLATFORM_COM_COMTHREADRECORD_H_
