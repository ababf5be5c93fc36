// The process-wide ping right: what keeps the keep-alive threads of
// reconnect-mode sessions and the requests of such sessions apart.
//
// glbIsPinging counts, while positive, the reconnect-mode requests in flight
// in the whole process.  A keep-alive thread holds the right by having taken
// 10000 from the value 0; while it does, the value is negative and every
// other thread's reconnect-mode request waits, except the requests of the
// thread that holds it (its ping, and requests of callbacks it runs).  All of
// it is interlocked; nothing here takes a lock.
#ifndef SQLCLIENT_SQLCLIPINGRIGHT_H_
#define SQLCLIENT_SQLCLIPINGRIGHT_H_

#include <atomic>

#include "KCCriticalSection.h"
#include "WinTypes.h"

// The ping thread id of a session whose keep-alive holds no ping right.
inline constexpr DWORD kNoPingThread = 0x5fffffff;

// A request's share of glbIsPinging, for as long as the request runs.  A
// disabled share (a session outside reconnect mode) counts nothing.
class SQLCLIRequestShare {
  public:
    // Waits in steps of `pauseMs` while another thread holds the ping right,
    // unless the calling thread is the one that holds it (`pingThread`).
    SQLCLIRequestShare(bool enabled, bool pingThread, DWORD pauseMs);
    ~SQLCLIRequestShare();
    SQLCLIRequestShare(const SQLCLIRequestShare&) = delete;
    SQLCLIRequestShare& operator=(const SQLCLIRequestShare&) = delete;

  private:
    LONG giveBack_ = 0;
};

// The keep-alive thread's hold on the ping right: taken only when no
// reconnect-mode request of the process is in flight and no other keep-alive
// holds it, never waited for.  While held, the session's ping thread id names
// the holder.
class ReconnectLock {
  public:
    ReconnectLock(bool enabled, std::atomic<DWORD>& pingThreadId);
    ~ReconnectLock();
    ReconnectLock(const ReconnectLock&) = delete;
    ReconnectLock& operator=(const ReconnectLock&) = delete;

    // True when disabled or when the right is held.
    bool IsLocked() const { return !enabled_ || held_; }

  private:
    bool enabled_;
    bool held_ = false;
    std::atomic<DWORD>& pingThreadId_;
};

// The keep-alive thread's hold on its session's lock, taken only when it is
// free: the keep-alive never waits for a request in progress.  Taken in every
// mode: in reconnect mode the ping right alone already keeps requests away,
// and the lock also keeps a socket that a reconnection from another thread
// hands over from being swapped in while the keep-alive reads.
class SQLCLISessionTryLock {
  public:
    explicit SQLCLISessionTryLock(KCCriticalSection& lock) : lock_(lock), held_(lock.TryLock()) {}
    ~SQLCLISessionTryLock() {
        if (held_) {
            lock_.Unlock();
        }
    }
    SQLCLISessionTryLock(const SQLCLISessionTryLock&) = delete;
    SQLCLISessionTryLock& operator=(const SQLCLISessionTryLock&) = delete;

    bool IsLocked() const { return held_; }

  private:
    KCCriticalSection& lock_;
    bool held_;
};

#endif  // SQLCLIENT_SQLCLIPINGRIGHT_H_
