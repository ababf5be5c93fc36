#include "events/NotificationReceiver.h"

#include <exception>
#include <memory>
#include <utility>

namespace {

// The apartment thread on which a receiver's dispatcher delivers: woken by
// a posted message for each batch queued.
class ReceiverDispatchThread final : public KCComApartment {
  public:
    // Counted: a session that goes on this thread may take the receiver, and
    // the receiver's hold of the dispatcher, with it while this thread still
    // delivers through the dispatcher.
    explicit ReceiverDispatchThread(KCSmartPtr<NotificationDispatcher> dispatcher)
        : dispatcher_(std::move(dispatcher)) {}

    static UINT DispatchMessageId() {
        static const UINT id = RegisterWindowMessageW(u"VS_ASYNCH_DISPATCH_MESSAGE");
        return id;
    }

  protected:
    bool HandleMessage(MSG& message) override {
        if (message.message != DispatchMessageId()) {
            return false;
        }
        dispatcher_->DispatchNotifications();
        return true;
    }

  private:
    ~ReceiverDispatchThread() override = default;

    KCSmartPtr<NotificationDispatcher> dispatcher_;
};

}  // namespace

NotificationReceiver::NotificationReceiver(KCSmartPtr<NotificationDispatcher> dispatcher,
                                           KCComApartment* dispatchThread)
    : dispatcher_(std::move(dispatcher)), dispatchThread_(dispatchThread) {}

HRESULT CreateNotificationReceiver(IUnknown* outer, REFIID iid, void** object) {
    if (object == nullptr) {
        return E_POINTER;
    }
    *object = nullptr;
    if (outer != nullptr) {
        return CLASS_E_NOAGGREGATION;
    }
    // The dispatcher wakes its thread, which delivers through the
    // dispatcher: the thread is known to the wake before any batch can
    // arrive, and the receiver ends it before the dispatcher goes.
    auto woken = std::make_shared<KCComApartment*>(nullptr);
    KCSmartPtr<NotificationDispatcher> dispatcher(new NotificationDispatcher(
        [woken] { (*woken)->PostMessageW(ReceiverDispatchThread::DispatchMessageId(), 0, 0); }));
    auto* thread = new ReceiverDispatchThread(dispatcher);
    thread->AddRef();
    *woken = thread;
    if (!thread->Start()) {
        thread->Release();
        return E_FAIL;
    }
    auto* receiver = new NotificationReceiver(std::move(dispatcher), thread);
    const HRESULT result = receiver->QueryInterface(iid, object);
    receiver->Release();
    return result;
}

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
        if (dispatchThread_ != nullptr) {
            dispatchThread_->Stop();
            dispatchThread_->Release();
        }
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
