// The poller of a pull-mode session: it waits on the server's wait interface
// for the next batch, copies and queues it to its own dispatcher, and waits
// again, until a wait fails or answers an empty batch.
#ifndef COMMIDDLEWARE_EVENTS_NOTIFICATIONASKER_H_
#define COMMIDDLEWARE_EVENTS_NOTIFICATIONASKER_H_

#include <atomic>

#include "ComSupport.h"
#include "KCCountedObject.h"
#include "KCSmartPtr.h"
#include "events/NotificationDispatcher.h"
#include "interfaces/VSInterfaces.h"

class NotificationAsker : public KCCountedObject {
  public:
    NotificationAsker(com::Ptr<IKvsWaitForNotifications> wait,
                      KCSmartPtr<NotificationDispatcher> dispatcher);

    // One wait: a batch with items is copied without its session events
    // 119 and queued (also when nothing of it is left), and the answer is
    // true: wait again.  A failed wait, an empty batch, or a failure while
    // the copy is made and queued end the polling: false.  The server's
    // batch is freed in every case.
    bool WaitOnce();
    // False once a wait has ended the polling: nothing reaches the
    // dispatcher any more, and a caller who waits for a notification must
    // not wait for ever.
    bool Polls() const { return polls_.load(); }

    NotificationDispatcher& GetDispatcher() const { return *dispatcher_; }

  private:
    ~NotificationAsker() override = default;

    com::Ptr<IKvsWaitForNotifications> wait_;
    KCSmartPtr<NotificationDispatcher> dispatcher_;
    std::atomic<bool> polls_{true};
};

#endif  // COMMIDDLEWARE_EVENTS_NOTIFICATIONASKER_H_
