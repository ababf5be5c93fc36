#include "events/NotificationReceiver.h"

#include <exception>
#include <utility>

NotificationReceiver::NotificationReceiver(KCSmartPtr<NotificationDispatcher> dispatcher)
    : dispatcher_(std::move(dispatcher)) {}

HRESULT NotificationReceiver::QueryInterface(REFIID iid, void** object) {
    if (object == nullptr) {
        return E_INVALIDARG;
    }
    if (iid != IKvsNotification::Iid && iid != IID_IUnknown) {
        *object = nullptr;
        return E_NOINTERFACE;
    }
    *object = static_cast<IKvsNotification*>(this);
    AddRef();
    return S_OK;
}

ULONG NotificationReceiver::AddRef() {
    return ++references_;
}

ULONG NotificationReceiver::Release() {
    ULONG left = --references_;
    if (left == 0) {
        delete this;
    }
    return left;
}

HRESULT NotificationReceiver::OnNotifications(VS_NotificationBatch* batch) {
    if (!dispatcher_) {
        return E_FAIL;
    }
    if (batch == nullptr) {
        return E_POINTER;
    }
    if (batch->count == 0 || batch->data == nullptr) {
        return S_OK;
    }
    try {
        dispatcher_->QueueNotification(CopyNotifications(*batch, VSNotificationRoad::Pushed));
    } catch (...) {
        // The server's thread must not see a client's failure.
        return E_FAIL;
    }
    return S_OK;
}

HRESULT NotificationReceiver::ProcessWaitingMessages() {
    dispatcher_->FlushQueue();
    return S_OK;
}
