#include "events/NotificationAsker.h"

#include <utility>

#include "server/ConnectionLoss.h"

NotificationAsker::NotificationAsker(com::Ptr<IKvsWaitForNotifications> wait,
                                     KCSmartPtr<NotificationDispatcher> dispatcher)
    : wait_(std::move(wait)), dispatcher_(std::move(dispatcher)) {}

bool NotificationAsker::WaitOnce() {
    if (!wait_) {
        polls_ = false;
        return false;
    }
    VS_NotificationBatch batch{0, nullptr};
    HRESULT hr = wait_->WaitForNotifications(&batch);
    // The poller is often the first to meet a server that is gone.
    RaiseConnectionLoss(hr);
    bool again = false;
    if (hr >= 0 && batch.count != 0 && batch.data != nullptr) {
        try {
            dispatcher_->QueueNotification(CopyNotifications(batch, VSNotificationRoad::Polled));
            again = true;
        } catch (...) {
            // The copy is dropped and the session polls no more.
        }
    }
    ComFree(batch);
    if (!again) {
        polls_ = false;
    }
    return again;
}
