// The threads of notification delivery, each an apartment of its own: a
// dispatcher's thread, woken for every batch queued to it, and a pull-mode
// session's poller, which waits on the server again after every batch.
// Their owners shut them down before anything they use goes.
#ifndef COMMIDDLEWARE_EVENTS_NOTIFICATIONTHREADS_H_
#define COMMIDDLEWARE_EVENTS_NOTIFICATIONTHREADS_H_

#include "KCSmartPtr.h"
#include "apartment/KCComApartment.h"
#include "events/NotificationAsker.h"
#include "events/NotificationDispatcher.h"

class DispatchThread final : public KCComApartment {
  public:
    // A running thread that `dispatcher` wakes; null when it does not start.
    static KCSmartPtr<DispatchThread> Run(KCSmartPtr<NotificationDispatcher> dispatcher);

    // The dispatcher wakes the thread no more, and the thread ends: waited
    // for, unless this is the thread itself, which ends after its current
    // message.  Batches queued later wait for a flush.
    void Shutdown();

    static UINT MessageId();

  protected:
    bool HandleMessage(MSG& message) override;

  private:
    explicit DispatchThread(KCSmartPtr<NotificationDispatcher> dispatcher)
        : dispatcher_(std::move(dispatcher)) {}
    ~DispatchThread() override = default;

    KCSmartPtr<NotificationDispatcher> dispatcher_;
};

class PollerThread final : public KCComApartment {
  public:
    // A running thread that waits for the first batch; null when it does
    // not start.
    static KCSmartPtr<PollerThread> Run(KCSmartPtr<NotificationAsker> asker);

    // Tells the thread to stop and waits until it has (a wait in progress
    // ends first), unless this is the thread itself.
    void Shutdown() { Stop(); }

    static UINT MessageId();

  protected:
    bool HandleMessage(MSG& message) override;

  private:
    explicit PollerThread(KCSmartPtr<NotificationAsker> asker) : asker_(std::move(asker)) {}
    ~PollerThread() override = default;

    KCSmartPtr<NotificationAsker> asker_;
};

#endif  // COMMIDDLEWARE_EVENTS_NOTIFICATIONTHREADS_H_
