/*
 * Provides the thread services of the Windows API on top of the C++ standard library, along with
 * calls that one thread has another run. A thread gets a record on first use; others look it up by
 * number, queue work in it under its mutex and signal its condition variable. The owner empties
 * its own queues: cross calls run while it looks for messages or waits for a cross call of its
 * own, procedures run in an alertable SleepEx. Events live apart from the records, under one
 * shared mutex. When a thread ends, its record is marked, so later work is refused and waiting
 * callers are released.
 */
#include "ComThreads.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "ComText.h"
#include "ComThreadRecord.h"
#include "WinServices.h"

namespace com {
namespace detail {
namespace {

std::atomic<DWORD> gLongestWait{INFINITE};

// A finite wait as long as the test hook lets it be.
DWORD Limit(DWORD milliseconds) {
    // INFINITE is kept apart, so the bound never makes an endless wait finite. With a bound of 50,
    // a wait of 60000 becomes 50 and one of 20 stays 20.
    return milliseconds == INFINITE ? INFINITE : std::min(milliseconds, gLongestWait.load());
}

// Waits on `lock` until `ready` holds or the limit has passed; whether it
// holds.
template <typename Ready>
bool WaitUntil(std::condition_variable& changed, std::unique_lock<std::mutex>& lock,
               DWORD milliseconds, Ready ready) {
    DWORD limit = Limit(milliseconds);
    // As a plain number of milliseconds INFINITE would run out after about 49.7 days, so it takes
    // the form without a time-out.
    if (limit == INFINITE) {
        changed.wait(lock, ready);
        return true;
    }
    return changed.wait_for(lock, std::chrono::milliseconds(limit), ready);
}

// ---- Threads

struct Threads {
    // Guards `living`. It is not held while a record's mutex is taken, so the two cannot block
    // each other.
    std::mutex mutex;
    std::map<DWORD, std::shared_ptr<ThreadRecord>> living;
    // Starts at 1, which leaves 0 to mean no thread in QueueUserAPC.
    std::atomic<DWORD> nextId{1};

    static Threads& Instance() {
        static Threads* threads = new Threads();  // lives as long as the process
        return *threads;
    }
};

// Completes a cross call: its caller stops waiting.
void Finish(CrossCall& call, HRESULT result) {
    // The calling thread must not hold its own record's mutex here, or two threads finishing each
    // other's calls could lock each other out.
    std::lock_guard lock(call.caller->mutex);
    call.result = result;
    call.done = true;
    call.caller->changed.notify_all();
}

// A plain bool has no destructor, so it can still be read while the thread's other thread-local
// objects are torn down, when the holder may no longer be touched.
thread_local bool tEnding = false;

HRESULT RunBody(const std::function<HRESULT()>& body);

// Registers the thread's record on first use and, when the thread ends,
// drops its messages and tells every waiting caller that it is gone.
class ThreadHolder {
  public:
    ThreadHolder() {
        Threads& threads = Threads::Instance();
        record_ = std::make_shared<ThreadRecord>(threads.nextId.fetch_add(1));
        std::lock_guard lock(threads.mutex);
        threads.living.emplace(record_->id, record_);
    }
    // Leaves the table first, so no new lookup finds the record, then marks it ended for those who
    // already hold it.
    ~ThreadHolder() {
        tEnding = true;
        Threads& threads = Threads::Instance();
        {
            std::lock_guard lock(threads.mutex);
            threads.living.erase(record_->id);
        }
        // Taken out under the mutex but handled after its release, since Finish locks another
        // thread's record and a body may post to this one again.
        std::deque<std::shared_ptr<CrossCall>> unanswered;
        {
            std::lock_guard lock(record_->mutex);
            record_->ended = true;
            record_->messages.clear();
            record_->procedures.clear();
            unanswered.swap(record_->calls);
        }
        for (const std::shared_ptr<CrossCall>& call : unanswered) {
            if (call->caller != nullptr) {
                Finish(*call, RPC_E_DISCONNECTED);
            } else {
                RunBody(call->body);
            }
        }
    }
    const std::shared_ptr<ThreadRecord>& Record() const { return record_; }

  private:
    std::shared_ptr<ThreadRecord> record_;
};

// All bodies run through here, so an exception neither unwinds the thread that serves the call nor
// leaves the caller without a result.
HRESULT RunBody(const std::function<HRESULT()>& body) {
    try {
        return body();
    } catch (...) {
        // The call's exception stays on its thread, as a server's fault.
        return RPC_E_SERVERFAULT;
    }
}

// Runs the cross calls waiting for the calling thread; `lock` holds its
// record's mutex and holds it again on return.
void RunWaitingCalls(ThreadRecord& self, std::unique_lock<std::mutex>& lock) {
    // Tested again after each call with the mutex held, so calls queued while a body ran are
    // served in the same pass, oldest first.
    while (!self.calls.empty()) {
        // Taken off the queue before the mutex is released: a body that waits for another thread
        // enters this function again and must not meet the same call.
        std::shared_ptr<CrossCall> call = std::move(self.calls.front());
        self.calls.pop_front();
        lock.unlock();
        HRESULT result = RunBody(call->body);
        if (call->caller != nullptr) {
            Finish(*call, result);
        }
        lock.lock();
    }
}

}  // namespace

// The first call on a thread builds the holder. The reference points into it and is good only
// while the thread lives; copy the pointer to keep the record longer.
const std::shared_ptr<ThreadRecord>& CurrentThread() {
    thread_local ThreadHolder holder;
    return holder.Record();
}

std::shared_ptr<ThreadRecord> CurrentThreadIfLiving() {
    return tEnding ? nullptr : CurrentThread();
}

// With no caller set, RunWaitingCalls drops the result. A post to the calling thread is queued as
// well and does not run inside this call.
bool PostToThread(const std::shared_ptr<ThreadRecord>& home, std::function<HRESULT()> body) {
    auto call = std::make_shared<CrossCall>();
    call->body = std::move(body);
    std::lock_guard lock(home->mutex);
    if (home->ended) {
        return false;
    }
    home->calls.push_back(std::move(call));
    home->changed.notify_all();
    return true;
}

// The thread can end right after the lookup, so whoever queues something must test `ended` again
// under the record's mutex.
std::shared_ptr<ThreadRecord> FindThread(DWORD threadId) {
    Threads& threads = Threads::Instance();
    std::lock_guard lock(threads.mutex);
    auto found = threads.living.find(threadId);
    return found == threads.living.end() ? nullptr : found->second;
}

HRESULT RunOnThread(const std::shared_ptr<ThreadRecord>& home, std::function<HRESULT()> body) {
    const std::shared_ptr<ThreadRecord>& self = CurrentThread();
    // Run directly, the body goes ahead of calls already queued. No mutex is held, so it may come
    // back in here.
    if (home == self) {
        return RunBody(body);
    }
    auto call = std::make_shared<CrossCall>();
    call->body = std::move(body);
    call->caller = self;
    {
        std::lock_guard lock(home->mutex);
        // The ending thread sets this flag and takes the queue under the same mutex. A call is
        // therefore either refused here or among those answered at the end, and none is left
        // behind.
        if (home->ended) {
            return RPC_E_DISCONNECTED;
        }
        home->calls.push_back(call);
        home->changed.notify_all();
    }
    std::unique_lock lock(self->mutex);
    // `done` is tested with this thread's mutex held, the one Finish writes it under, so no
    // wake-up is lost. If our call finishes while another's body runs here, the wait ends at once
    // because its condition already holds.
    while (!call->done) {
        RunWaitingCalls(*self, lock);
        self->changed.wait(lock, [&] { return call->done || !self->calls.empty(); });
    }
    return call->result;
}

namespace {

// ---- Messages

bool Selected(const MSG& message, UINT first, UINT last) {
    // Both ends belong to the range: 0x400 to 0x4FF takes 0x4FF but not 0x500.
    return (first == 0 && last == 0) || (message.message >= first && message.message <= last);
}

// Finds the first selected message of the calling thread, running the
// cross calls that wait for it first; `lock` holds its mutex.
std::deque<MSG>::iterator FindMessage(ThreadRecord& self, std::unique_lock<std::mutex>& lock,
                                      UINT first, UINT last) {
    // Must come before the search: it releases the mutex, and the queue may change meanwhile. The
    // iterator found afterwards holds as long as the caller keeps the lock.
    RunWaitingCalls(self, lock);
    return std::find_if(self.messages.begin(), self.messages.end(),
                        [&](const MSG& message) { return Selected(message, first, last); });
}

// A table of names to numbers from 0xC000 (atoms and registered messages).
class NameTable {
  public:
    // The number of `name`, made when absent (counted once more when
    // `count`); 0 when the numbers have run out.
    WORD Add(std::u16string_view name, bool count) {
        std::lock_guard lock(mutex_);
        std::u16string key = Key(name);
        auto found = numbers_.find(key);
        if (found != numbers_.end()) {
            found->second.references += count ? 1 : 0;
            return found->second.number;
        }
        // Takes the lowest free number, so one freed by Delete is given out again. With 0xC000 and
        // 0xC002 in use, the next name gets 0xC001.
        WORD number = kFirst;
        while (names_.count(number) != 0) {
            // Tested before the increment, as a WORD would wrap from 0xFFFF to 0. The table holds
            // at most 16384 names.
            if (number == 0xFFFF) {
                return 0;
            }
            ++number;
        }
        // The two maps change together under the mutex. Delete relies on that when it follows a
        // number to its entry without testing the result.
        numbers_.emplace(key, Entry{number, 1});
        names_.emplace(number, key);
        return number;
    }
    WORD Find(std::u16string_view name) {
        std::lock_guard lock(mutex_);
        auto found = numbers_.find(Key(name));
        return found == numbers_.end() ? 0 : found->second.number;
    }
    // Counts a number once less, removing it at 0; false when unknown.
    bool Delete(WORD number) {
        std::lock_guard lock(mutex_);
        auto name = names_.find(number);
        if (name == names_.end()) {
            return false;
        }
        auto entry = numbers_.find(name->second);
        if (--entry->second.references == 0) {
            numbers_.erase(entry);
            names_.erase(name);
        }
        return true;
    }

  private:
    static constexpr WORD kFirst = 0xC000;
    struct Entry {
        WORD number;
        ULONG references;
    };
    static std::u16string Key(std::u16string_view name) {
        std::u16string key(name);
        for (char16_t& unit : key) {
            unit = FoldCase(unit);
        }
        return key;
    }

    std::mutex mutex_;
    std::map<std::u16string, Entry> numbers_;
    std::map<WORD, std::u16string> names_;
};

// Separate from the atoms, so one number can stand for a message name here and an unrelated atom
// there.
NameTable& RegisteredMessages() {
    static NameTable* table = new NameTable();  // lives as long as the process
    return *table;
}

NameTable& Atoms() {
    static NameTable* table = new NameTable();  // lives as long as the process
    return *table;
}

// ---- Kernel objects: events and thread handles.

struct KernelObject {
    // Thread handles share the handle space with events but hold just the thread's number, which
    // is looked up anew at each use.
    bool isEvent = true;
    bool manualReset = false;
    bool set = false;
    DWORD threadId = 0;  // of a thread handle
};

// Every event shares one mutex and one condition variable, which is what
// lets a thread wait on several at once.
struct Kernel {
    std::mutex mutex;
    std::condition_variable changed;
    std::map<HANDLE, KernelObject> objects;
    std::uintptr_t nextHandle = 0x100;

    static Kernel& Instance() {
        static Kernel* kernel = new Kernel();  // lives as long as the process
        return *kernel;
    }

    // Handles are never reused, so a closed one stays invalid.
    HANDLE Add(KernelObject object) {
        std::lock_guard lock(mutex);
        auto handle = reinterpret_cast<HANDLE>(nextHandle);
        nextHandle += 4;
        objects.emplace(handle, object);
        return handle;
    }

    // The caller holds `mutex`, and the pointer is good only until its release, as CloseHandle may
    // erase the object. A thread handle answers null, so waits and SetEvent refuse it.
    KernelObject* Event(HANDLE handle) {
        auto found = objects.find(handle);
        return found == objects.end() || !found->second.isEvent ? nullptr : &found->second;
    }
};

}  // namespace
}  // namespace detail

// A wait already under way keeps the limit it began with.
void SetLongestWaitForTesting(DWORD milliseconds) {
    detail::gLongestWait = milliseconds;
}

}  // namespace com

using com::detail::Kernel;
using com::detail::KernelObject;
using com::detail::ThreadRecord;

UINT RegisterWindowMessageW(LPCWSTR name) {
    if (name == nullptr || *name == 0) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    WORD number = com::detail::RegisteredMessages().Add(name, false);
    if (number == 0) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    }
    return number;
}

DWORD GetCurrentThreadId() {
    return com::detail::CurrentThread()->id;
}

BOOL PostThreadMessageW(DWORD threadId, UINT message, WPARAM wParam, LPARAM lParam) {
    std::shared_ptr<ThreadRecord> thread = com::detail::FindThread(threadId);
    if (thread != nullptr) {
        std::lock_guard lock(thread->mutex);
        // A thread that expects messages must peek or get once before it passes its number on,
        // since earlier posts are refused, not kept.
        if (thread->hasQueue && !thread->ended) {
            thread->messages.push_back(MSG{nullptr, message, wParam, lParam, GetTickCount()});
            thread->changed.notify_all();
            return TRUE;
        }
    }
    SetLastError(ERROR_INVALID_THREAD_ID);
    return FALSE;
}

BOOL GetMessageW(MSG* msg, HWND window, UINT first, UINT last) {
    if (msg == nullptr || window != nullptr) {
        SetLastError(msg == nullptr ? ERROR_INVALID_PARAMETER : ERROR_INVALID_WINDOW_HANDLE);
        // This counts as true in a plain condition, so a message loop has to test for -1
        // separately.
        return -1;
    }
    ThreadRecord& self = *com::detail::CurrentThread();
    std::unique_lock lock(self.mutex);
    self.hasQueue = true;
    for (;;) {
        auto found = com::detail::FindMessage(self, lock, first, last);
        if (found != self.messages.end()) {
            *msg = *found;
            self.messages.erase(found);
            return msg->message == WM_QUIT ? FALSE : TRUE;
        }
        // Needs no condition of its own: the queues were just searched under the mutex, and any
        // wake-up leads round the loop to search again.
        self.changed.wait(lock);
    }
}

BOOL PeekMessageW(MSG* msg, HWND window, UINT first, UINT last, UINT remove) {
    if (msg == nullptr || window != nullptr) {
        SetLastError(msg == nullptr ? ERROR_INVALID_PARAMETER : ERROR_INVALID_WINDOW_HANDLE);
        return FALSE;
    }
    ThreadRecord& self = *com::detail::CurrentThread();
    std::unique_lock lock(self.mutex);
    self.hasQueue = true;
    // Cross calls are served even when no message is there, so a thread that polls this way still
    // answers its callers.
    auto found = com::detail::FindMessage(self, lock, first, last);
    if (found == self.messages.end()) {
        return FALSE;
    }
    *msg = *found;
    if ((remove & PM_REMOVE) != 0) {
        self.messages.erase(found);
    }
    return TRUE;
}

LRESULT DispatchMessageW(const MSG* /*msg*/) {
    return 0;
}

HANDLE OpenThread(DWORD /*access*/, BOOL /*inherit*/, DWORD threadId) {
    if (com::detail::FindThread(threadId) == nullptr) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    KernelObject object;
    object.isEvent = false;
    object.threadId = threadId;
    return Kernel::Instance().Add(object);
}

DWORD QueueUserAPC(PAPCFUNC function, HANDLE thread, ULONG_PTR data) {
    DWORD threadId = 0;
    {
        Kernel& kernel = Kernel::Instance();
        std::lock_guard lock(kernel.mutex);
        auto found = kernel.objects.find(thread);
        if (found != kernel.objects.end() && !found->second.isEvent) {
            threadId = found->second.threadId;
        }
    }
    std::shared_ptr<ThreadRecord> target =
        function == nullptr ? nullptr : com::detail::FindThread(threadId);
    if (target != nullptr) {
        std::lock_guard lock(target->mutex);
        if (!target->ended) {
            target->procedures.emplace_back(function, data);
            target->changed.notify_all();
            return 1;
        }
    }
    SetLastError(ERROR_INVALID_HANDLE);
    return 0;
}

DWORD SleepEx(DWORD milliseconds, BOOL alertable) {
    if (!alertable) {
        DWORD limit = com::detail::Limit(milliseconds);
        if (limit == INFINITE) {
            for (;;) {
                std::this_thread::sleep_for(std::chrono::hours(1));
            }
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(limit));
        return 0;
    }
    ThreadRecord& self = *com::detail::CurrentThread();
    std::unique_lock lock(self.mutex);
    // Messages and cross calls signal the same variable, but the condition looks at procedures
    // alone, so they neither end this wait nor run during it.
    if (!com::detail::WaitUntil(self.changed, lock, milliseconds,
                                [&] { return !self.procedures.empty(); })) {
        return 0;
    }
    // Each procedure is removed first and runs without the mutex, so it may queue another, which
    // then runs in this same loop.
    while (!self.procedures.empty()) {
        auto [function, data] = self.procedures.front();
        self.procedures.pop_front();
        lock.unlock();
        function(data);
        lock.lock();
    }
    return WAIT_IO_COMPLETION;
}

HANDLE CreateEventW(void* /*attributes*/, BOOL manualReset, BOOL initialState, LPCWSTR name) {
    if (name != nullptr) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    KernelObject object;
    object.manualReset = manualReset != FALSE;
    object.set = initialState != FALSE;
    return Kernel::Instance().Add(object);
}

namespace {

BOOL ChangeEvent(HANDLE event, bool set) {
    Kernel& kernel = Kernel::Instance();
    std::lock_guard lock(kernel.mutex);
    KernelObject* object = kernel.Event(event);
    if (object == nullptr) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    object->set = set;
    // Every waiter wakes, as all share one variable. The first to take the mutex consumes an
    // auto-reset event and the others wait on; with no waiter it stays set for the next wait.
    if (set) {
        kernel.changed.notify_all();
    }
    return TRUE;
}

}  // namespace

BOOL SetEvent(HANDLE event) {
    return ChangeEvent(event, true);
}

BOOL ResetEvent(HANDLE event) {
    return ChangeEvent(event, false);
}

BOOL CloseHandle(HANDLE handle) {
    Kernel& kernel = Kernel::Instance();
    std::lock_guard lock(kernel.mutex);
    if (kernel.objects.erase(handle) == 0) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    // A waiter on the closed event finds it gone.
    kernel.changed.notify_all();
    return TRUE;
}

DWORD WaitForSingleObject(HANDLE handle, DWORD milliseconds) {
    return WaitForMultipleObjects(1, &handle, FALSE, milliseconds);
}

DWORD WaitForMultipleObjects(DWORD count, const HANDLE* handles, BOOL waitAll, DWORD milliseconds) {
    if (count == 0 || count > MAXIMUM_WAIT_OBJECTS || handles == nullptr) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return WAIT_FAILED;
    }
    Kernel& kernel = Kernel::Instance();
    std::unique_lock lock(kernel.mutex);
    bool closed = false;
    DWORD signalled = WAIT_TIMEOUT;
    // On success this also consumes the events. WaitUntil stops at the first true answer, which
    // matters because a second test could consume another auto-reset event.
    auto ready = [&] {
        std::vector<KernelObject*> events;
        for (DWORD i = 0; i < count; ++i) {
            // All handles are looked up before any event changes, and again on each wake-up, since
            // one may be closed during the wait. A bad handle fails the wait even when another
            // event is set.
            KernelObject* event = kernel.Event(handles[i]);
            if (event == nullptr) {
                closed = true;
                return true;
            }
            events.push_back(event);
        }
        for (DWORD i = 0; i < count; ++i) {
            if (!waitAll && events[i]->set) {
                // A manual-reset event stays set, an auto-reset one is cleared. With handles 1 and
                // 2 of three set, the answer is WAIT_OBJECT_0 + 1 and event 2 keeps its state.
                events[i]->set = events[i]->manualReset;
                signalled = WAIT_OBJECT_0 + i;
                return true;
            }
        }
        // Nothing is reset until all are set, so a wait that times out has consumed none.
        if (waitAll && std::all_of(events.begin(), events.end(),
                                   [](const KernelObject* event) { return event->set; })) {
            for (KernelObject* event : events) {
                event->set = event->manualReset;
            }
            signalled = WAIT_OBJECT_0;
            return true;
        }
        return false;
    };
    com::detail::WaitUntil(kernel.changed, lock, milliseconds, ready);
    if (closed) {
        SetLastError(ERROR_INVALID_HANDLE);
        return WAIT_FAILED;
    }
    return signalled;
}

ATOM AddAtomW(LPCWSTR name) {
    std::u16string_view text = com::TextOf(name);
    if (text.empty() || text.size() > 255) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    ATOM atom = com::detail::Atoms().Add(text, true);
    if (atom == 0) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    }
    return atom;
}

ATOM FindAtomW(LPCWSTR name) {
    ATOM atom = com::detail::Atoms().Find(com::TextOf(name));
    if (atom == 0) {
        SetLastError(ERROR_FILE_NOT_FOUND);
    }
    return atom;
}

ATOM DeleteAtom(ATOM atom) {
    if (!com::detail::Atoms().Delete(atom)) {
        SetLastError(ERROR_INVALID_HANDLE);
        return atom;
    }
    return 0;
}
