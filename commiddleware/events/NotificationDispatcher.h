// The queue between the arrival of server notifications and their delivery.
// Batches are appended by whoever receives them and delivered in queue order,
// one dispatching run at a time, by whichever thread dispatches: the
// dispatcher's own or a caller's that flushes.
#ifndef COMMIDDLEWARE_EVENTS_NOTIFICATIONDISPATCHER_H_
#define COMMIDDLEWARE_EVENTS_NOTIFICATIONDISPATCHER_H_

#include <chrono>
#include <cstddef>
#include <deque>
#include <exception>
#include <functional>
#include <mutex>

#include "KCCountedObject.h"
#include "KCSmartPtr.h"
#include "events/VSNotificationQueue.h"
#include "records/VSRecords.h"

// A client transaction as the dispatcher sees it: what takes the server's
// progress reports addressed to its handle.
class VSReportTarget {
  public:
    virtual void OnReport(const VS_TransactionReport& report) = 0;

  protected:
    ~VSReportTarget() = default;
};

class NotificationDispatcher : public KCCountedObject {
  public:
    // A test's hold on every dispatching thread of the process: while one
    // lasts, a queued batch wakes no thread and waits for a caller's flush,
    // so that the test knows which thread delivers it.  A batch queued
    // during the hold and not flushed waits after it for the next wake.
    class ThreadHold {
      public:
        ThreadHold();
        ~ThreadHold();
        ThreadHold(const ThreadHold&) = delete;
        ThreadHold& operator=(const ThreadHold&) = delete;

        // Waits at most `limit` until a batch has been queued since the
        // hold began; true when one has.
        bool AwaitQueued(std::chrono::milliseconds limit) const;

      private:
        std::size_t queuedBefore_;
    };

    // `wake` is called, under the queue lock, after each batch is appended;
    // it asks the dispatching thread to run DispatchNotifications.  Without
    // one, batches wait for a flush.
    explicit NotificationDispatcher(std::function<void()> wake = {});

    // Replaces the wake (an empty one: batches wait for a flush).
    void SetWake(std::function<void()> wake);
    // Appends `batch` and wakes the dispatching thread.
    void QueueNotification(KCSmartPtr<VSNotificationQueue> batch);
    // The call that flushes on this thread while it lives: only what the
    // events of the session word `session` and the reports of the
    // transaction word `transaction` throw pass on to it.
    class Caller {
      public:
        Caller(LONG session, LONG transaction);
        ~Caller();
        Caller(const Caller&) = delete;
        Caller& operator=(const Caller&) = delete;

        // Whether what delivering `item` throws is this caller's.
        bool Hears(const VS_NotificationItem& item) const;

      private:
        LONG session_;
        LONG transaction_;
        const Caller* outer_;
    };

    // Delivers everything queued, on the calling thread, also what is
    // queued behind an item whose callback throws; then the first exception
    // a callback threw passes on to the caller (any later one is written to
    // the console stream).  Under a Caller only that caller's items' throws
    // pass on; the others' are written to the console stream.
    void FlushQueue();
    // The dispatching thread's run: delivers everything queued.  What a
    // callback throws is written to the console stream and the run goes on
    // with the next item, so that one failing callback neither loses the
    // rest of its batch nor stops the deliveries of every other session.
    void DispatchNotifications();

    std::size_t QueuedBatches() const;

  private:
    ~NotificationDispatcher() override = default;

    // Writes what a callback threw, where no caller can be told of it, to
    // the console stream.
    static void WriteThrownByCallback(std::exception_ptr thrown);

    KCSmartPtr<VSNotificationQueue> TakeFirstBatch();
    // Takes batches off the queue in order and delivers their items: session
    // events to the session of their handle, reports to the transaction of
    // theirs; an item whose handle names nothing registered is dropped, and
    // so is an item of an unknown kind.  What a delivery throws goes to
    // `thrown` with its item, and the next item follows.
    void DeliverQueued(
        const std::function<void(const VS_NotificationItem&, std::exception_ptr)>& thrown);

    std::function<void()> wake_;
    mutable std::recursive_mutex queueLock_;
    std::deque<KCSmartPtr<VSNotificationQueue>> queue_;
    // Held for a whole run, before the queue lock and the registry lock, so
    // that batches of one dispatcher never overtake each other.  Recursive:
    // a callback may flush again on the same thread.
    std::recursive_mutex dispatchLock_;
};

#endif  // COMMIDDLEWARE_EVENTS_NOTIFICATIONDISPATCHER_H_
