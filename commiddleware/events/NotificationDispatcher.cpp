/*
 * Keeps copied notification batches in arrival order and turns their items into calls on the
 * session or transaction that a handle names. QueueNotification appends and wakes;
 * DispatchNotifications and FlushQueue both drain the queue through DeliverQueued and differ only
 * in what becomes of an exception. A run holds dispatchLock_ throughout but queueLock_ just for
 * each removal, so other threads can go on queueing while callbacks run. Flushing callers form a
 * chain per thread, whose innermost entry decides which exceptions reach the flush's caller.
 */
#include "events/NotificationDispatcher.h"

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <exception>
#include <utility>

#include "KCConsole.h"
#include "registry/Shared.h"
#include "session/APISession_COM.h"

namespace {

// Notifications carry the client's handles as 32-bit words.
template <class Handle>
Handle* HandleOfWord(LONG word) {
    // The step through ULONG keeps a word with its top bit set from being sign-extended:
    // 0x80000010 becomes 0x0000000080000010 on a 64-bit build, not 0xFFFFFFFF80000010.
    return reinterpret_cast<Handle*>(static_cast<std::uintptr_t>(static_cast<ULONG>(word)));
}

void Deliver(const VS_NotificationItem& item) {
    if (item.kind == VS_NOTIFY_SESSION_EVENT) {
        const VS_SessionNotification& notification = item.payload.session;
        if (KCSmartPtr<APISession_COM> session =
                GetAPIObject<APISession_COM>(HandleOfWord<NXSESSION_HDLS>(notification.session))) {
            session->OnEvent(notification.event);
        }
    } else if (item.kind == VS_NOTIFY_TRANSACTION_REPORT) {
        const VS_TransactionNotification& notification = item.payload.transaction;
        KCSmartPtr<APIBase> found = Shared::Instance().Find(
            ComHandleKind::Transaction, HandleOfWord<NXTRNHDL_HDLS>(notification.transaction));
        // The cast of a null pointer is null, so a handle that finds nothing and an object that
        // takes no reports both end here without a call.
        if (auto* target = dynamic_cast<VSReportTarget*>(found.get())) {
            target->OnReport(notification.report);
        }
    }
}

// The Caller of this thread, innermost first.
thread_local const NotificationDispatcher::Caller* flushingCaller = nullptr;

// The tests' holds (ThreadHold).  A leaf lock: taken last, under a
// dispatcher's queue lock.
std::atomic<int> threadHolds{0};
std::mutex holdLock;
std::condition_variable heldBatchQueued;
std::size_t batchesQueuedWhileHeld = 0;

// False, and the batch counted, while a test holds the threads.
bool MayWake() {
    if (threadHolds.load() == 0) {
        return true;
    }
    std::lock_guard<std::mutex> hold(holdLock);
    ++batchesQueuedWhileHeld;
    heldBatchQueued.notify_all();
    return false;
}

}  // namespace

NotificationDispatcher::Caller::Caller(LONG session, LONG transaction)
    : session_(session), transaction_(transaction), outer_(flushingCaller) {
    // Callers nest like stack frames: each must be destroyed on the thread that made it, in
    // reverse order, or flushingCaller is left pointing at one that is gone.
    flushingCaller = this;
}

NotificationDispatcher::Caller::~Caller() {
    flushingCaller = outer_;
}

bool NotificationDispatcher::Caller::Hears(const VS_NotificationItem& item) const {
    if (item.kind == VS_NOTIFY_SESSION_EVENT) {
        return item.payload.session.session == session_;
    }
    return item.kind == VS_NOTIFY_TRANSACTION_REPORT &&
           item.payload.transaction.transaction == transaction_;
}

NotificationDispatcher::ThreadHold::ThreadHold() {
    std::lock_guard<std::mutex> hold(holdLock);
    // The counter is not reset between holds, so each hold remembers where it began: with 5
    // counted before, AwaitQueued answers true from the sixth on.
    queuedBefore_ = batchesQueuedWhileHeld;
    ++threadHolds;
}

NotificationDispatcher::ThreadHold::~ThreadHold() {
    --threadHolds;
}

bool NotificationDispatcher::ThreadHold::AwaitQueued(std::chrono::milliseconds limit) const {
    std::unique_lock<std::mutex> hold(holdLock);
    return heldBatchQueued.wait_for(hold, limit,
                                    [this] { return batchesQueuedWhileHeld > queuedBefore_; });
}

// As a message loop writes an exception that ends it.
void NotificationDispatcher::WriteThrownByCallback(std::exception_ptr thrown) {
    try {
        std::rethrow_exception(thrown);
    } catch (const std::exception& error) {
        GlbGetCout(1) << "std::exception: " << error.what() << std::endl;
    } catch (...) {
        GlbGetCout(1) << "unhandled exception" << std::endl;
    }
}

NotificationDispatcher::NotificationDispatcher(std::function<void()> wake)
    : wake_(std::move(wake)) {}

void NotificationDispatcher::SetWake(std::function<void()> wake) {
    // The wake runs under this same lock, so once SetWake returns no other thread is still inside
    // the old one.
    std::lock_guard<std::recursive_mutex> hold(queueLock_);
    wake_ = std::move(wake);
}

void NotificationDispatcher::QueueNotification(KCSmartPtr<VSNotificationQueue> batch) {
    std::lock_guard<std::recursive_mutex> hold(queueLock_);
    queue_.push_back(std::move(batch));
    if (wake_ && MayWake()) {
        wake_();
    }
}

std::size_t NotificationDispatcher::QueuedBatches() const {
    std::lock_guard<std::recursive_mutex> hold(queueLock_);
    return queue_.size();
}

KCSmartPtr<VSNotificationQueue> NotificationDispatcher::TakeFirstBatch() {
    std::lock_guard<std::recursive_mutex> hold(queueLock_);
    if (queue_.empty()) {
        return {};
    }
    KCSmartPtr<VSNotificationQueue> batch = std::move(queue_.front());
    queue_.pop_front();
    return batch;
}

void NotificationDispatcher::DeliverQueued(
    const std::function<void(const VS_NotificationItem&, std::exception_ptr)>& thrown) {
    std::lock_guard<std::recursive_mutex> hold(dispatchLock_);
    // The queue is read afresh for each batch, so one queued while callbacks run is still
    // delivered by this run. The local pointer keeps the batch alive through the inner loop,
    // because the item's texts and arguments belong to it.
    while (KCSmartPtr<VSNotificationQueue> batch = TakeFirstBatch()) {
        VS_NotificationItem item;
        while (batch->TakeFirst(item)) {
            try {
                Deliver(item);
            } catch (...) {
                // The handler must not throw itself: that would end the run and lose the rest of
                // the batch already taken off the queue.
                thrown(item, std::current_exception());
            }
        }
    }
}

void NotificationDispatcher::DispatchNotifications() {
    DeliverQueued([](const VS_NotificationItem&, std::exception_ptr thrown) {
        WriteThrownByCallback(thrown);
    });
}

void NotificationDispatcher::FlushQueue() {
    std::exception_ptr first;
    const Caller* caller = flushingCaller;
    DeliverQueued([&first, caller](const VS_NotificationItem& item, std::exception_ptr thrown) {
        // If items A, B and C throw in turn and the caller hears only B and C, A is written, B is
        // kept and C is written because `first` is already set.
        if (first || (caller != nullptr && !caller->Hears(item))) {
            WriteThrownByCallback(thrown);
        } else {
            first = thrown;
        }
    });
    // Rethrown only after DeliverQueued has returned, when the queue has been drained and this
    // run's dispatchLock_ released.
    if (first) {
        std::rethrow_exception(first);
    }
}
