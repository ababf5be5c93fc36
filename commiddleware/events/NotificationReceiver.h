// The client's notification sink, handed to the server at a push-mode
// login: the server calls it with batches, which it copies and queues to its
// dispatcher.  One receiver serves every push-mode session of a server
// connection.
#ifndef COMMIDDLEWARE_EVENTS_NOTIFICATIONRECEIVER_H_
#define COMMIDDLEWARE_EVENTS_NOTIFICATIONRECEIVER_H_

#include <atomic>

#include "KCSmartPtr.h"
#include "apartment/KCComApartment.h"
#include "events/NotificationDispatcher.h"
#include "interfaces/VSInterfaces.h"

class NotificationReceiver final : public IKvsNotification {
  public:
    // Made with one reference, its creator's.  The dispatcher delivers on
    // `dispatchThread` (one reference of which the receiver takes over) when
    // there is one, else only when flushed.
    explicit NotificationReceiver(KCSmartPtr<NotificationDispatcher> dispatcher,
                                  KCComApartment* dispatchThread = nullptr);

    // E_INVALIDARG for a null `object`; the receiver for IKvsNotification
    // and IUnknown; E_NOINTERFACE for anything else.
    HRESULT QueryInterface(REFIID iid, void** object) override;
    ULONG AddRef() override;
    // The last release stops the dispatch thread, drops the dispatcher and
    // deletes the receiver.
    ULONG Release() override;

    // Queues a copy of the batch's session events and transaction reports.
    // S_OK, also for a batch without items (nothing is queued); E_POINTER
    // for no batch; E_FAIL without a dispatcher or when the copy fails.
    HRESULT OnNotifications(VS_NotificationBatch* batch) override;
    // Delivers what is queued, on the calling thread.
    HRESULT ProcessWaitingMessages() override;

    NotificationDispatcher* GetDispatcher() const { return dispatcher_.get(); }

  private:
    ~NotificationReceiver() = default;

    std::atomic<ULONG> references_{1};
    KCSmartPtr<NotificationDispatcher> dispatcher_;
    KCComApartment* dispatchThread_;
};

// The factory of a server connection's receiver, run inside the receiver's
// apartment: a receiver whose dispatcher delivers on an apartment thread of
// its own, answering `iid`.
HRESULT CreateNotificationReceiver(IUnknown* outer, REFIID iid, void** object);

#endif  // COMMIDDLEWARE_EVENTS_NOTIFICATIONRECEIVER_H_
