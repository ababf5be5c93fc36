// The session's notifications: switching them on and off, subscriptions,
// reading a notification, its delivery to the callback, and the keep-alive
// thread that delivers, reads what arrives unasked and pings.
#include <memory>

#include "KCInterlocked.h"
#include "SQLCLISession.h"
#include "SQLWire.h"

namespace {

// How long the keep-alive thread gives the rest of a frame that has begun
// to arrive.
constexpr LONG kUnaskedFrameLimitMs = 1000;

}  // namespace

bool SQLCLISession::SetNotifCallBack(const KCSmartPtr<SQLNotifCallBackI>& callback,
                                     SQLErrorPtr& err) {
    if (!Supports(sqlprotocol::kVersionNotifications, err)) {
        return false;
    }
    SQLSocketBuffer frame(sqlprotocol::kRequestFrameSize, peerVersion_);
    if (callback.IsNull() != CurrentCallback().IsNull()) {
        // A refused switch leaves the session without a callback.
        StoreCallback(nullptr);
        BeginRequest(frame, MsgNotifOnOff);
        frame << !callback.IsNull();
        if (!ExchangeForError(frame, err) || !SQLCLISucceeded(err)) {
            return false;
        }
    }
    bool result = true;
    // From inside a delivery the wait would be for itself.
    if (!DeliversInline()) {
        // The ping's reply comes after every notification that the server
        // sent before it, and the wait lets the keep-alive thread finish a
        // delivery in progress: the old callback has then seen the last
        // notification meant for it.
        BeginRequest(frame, MsgPing);
        if (!SendReceive(frame, true, true)) {
            err = FailedExchangeError();
            result = false;
        }
        deliveryFree_.Wait();
    }
    StoreCallback(callback);
    return result;
}

bool SQLCLISession::Subscribe(NotifType type, const KCString& name, int flags,
                              const KCString& secondName, SQLErrorPtr& err) {
    if (!Supports(sqlprotocol::kVersionNotifications, err)) {
        return false;
    }
    SQLSocketBuffer frame(sqlprotocol::kRequestFrameSize, peerVersion_);
    BeginRequest(frame, MsgSubscribe);
    frame << static_cast<int>(type) << name << flags << secondName;
    return ExchangeForError(frame, err) && SQLCLISucceeded(err);
}

bool SQLCLISession::Unsubscribe(NotifType type, const KCString& name, const KCString& secondName,
                                SQLErrorPtr& err) {
    if (!Supports(sqlprotocol::kVersionNotifications, err)) {
        return false;
    }
    SQLSocketBuffer frame(sqlprotocol::kRequestFrameSize, peerVersion_);
    BeginRequest(frame, MsgUnsubscribe);
    frame << static_cast<int>(type) << name << secondName;
    return ExchangeForError(frame, err) && SQLCLISucceeded(err);
}

KCSmartPtr<SQLNotifCallBackI> SQLCLISession::CurrentCallback() {
    std::lock_guard<std::mutex> guard(callbackLock_);
    return callback_;
}

void SQLCLISession::StoreCallback(const KCSmartPtr<SQLNotifCallBackI>& callback) {
    KCSmartPtr<SQLNotifCallBackI> previous;
    std::lock_guard<std::mutex> guard(callbackLock_);
    // The old callback is released after the lock, in case its last release
    // runs code of its own.
    previous = callback_;
    callback_ = callback;
}

bool SQLCLISession::DeliversInline() const {
    return !keepAlive_ || KCThread::CurrentId() == keepAliveThreadId_.load();
}

SQLCLISession::NotifRead SQLCLISession::ReadNotif(SQLSocketBuffer& frame) {
    // Outside reconnect mode notifications carry no number and every one
    // passes as the next.
    ULONG number = lastNotifSeqNo_ + 1;
    if (InReconnectMode()) {
        frame >> number;
        if (!frame.ok()) {
            return NotifRead::kMalformed;
        }
    }
    if (number - lastNotifSeqNo_ != 1) {
        SendResendRequest(lastNotifSeqNo_ + 1);
        return NotifRead::kMissed;
    }
    const bool handedOver = !DeliversInline();
    if (handedOver) {
        // The slot is taken until the keep-alive thread has delivered.
        deliveryFree_.Wait();
        deliveryFree_.Reset();
    }
    // Until the values are whole the slot is this thread's to give back,
    // also when reading them runs out of memory: a request waiting for the
    // slot would wait for ever.
    const auto dropPending = [this, handedOver] {
        KCDeleteAll(pendingValues_, true);
        if (handedOver) {
            deliveryFree_.Post();
        }
    };
    bool whole = false;
    try {
        frame >> pendingId_;
        whole = frame.ok() && sqlwire::UnstreamValueList(frame, pendingValues_);
    } catch (...) {
        dropPending();
        throw;
    }
    if (!whole) {
        dropPending();
        return NotifRead::kMalformed;
    }
    if (InReconnectMode()) {
        lastNotifSeqNo_ = number;
    }
    if (handedOver) {
        notifReady_.Post();
    }
    return NotifRead::kAccepted;
}

void SQLCLISession::SendResendRequest(ULONG first) {
    SQLSocketBuffer frame(sqlprotocol::kRequestFrameSize, peerVersion_);
    BeginRequest(frame, MsgNotifResend);
    frame << first;
    ULONG number = 0;
    const std::unique_ptr<SQLSocketBuffer> envelope =
        InReconnectMode() ? MakeEnvelope(frame, number) : nullptr;
    // Sent straight on the socket, past the reconnection: when the socket has
    // failed, the exchange that is reading fails next and reconnects.
    Socket().SendFrame(envelope ? *envelope : frame,
                       InReconnectMode() ? pacing_.reconnectLimitMs : timeout_);
}

void SQLCLISession::CallBackNotif(bool inlineDelivery) {
    // No reference to the session is taken here: its destructor joins this
    // thread before anything goes, and a notification that arrives before
    // the reply to the log-off is delivered while the count is already 0.
    if (inlineDelivery) {
        // The callback may make requests that read further notifications
        // into the pending slot, so this one's values leave it first.
        KCPointerVector<SQLValueI*> values;
        if (!pendingValues_.empty()) {
            values = pendingValues_;
            pendingValues_.clear();
        }
        Deliver(pendingId_, values);
        KCDeleteAll(values, true);
        return;
    }
    notifReady_.Reset();
    Deliver(pendingId_, pendingValues_);
    KCDeleteAll(pendingValues_, false);
    deliveryFree_.Post();
}

void SQLCLISession::Deliver(SQLNotifCallBackI::NotifID id,
                            const KCPointerVector<SQLValueI*>& values) {
    const KCSmartPtr<SQLNotifCallBackI> callback = CurrentCallback();
    if (callback.IsNull()) {
        return;
    }
    try {
        callback->OnCall(id, values);
    } catch (...) {
        // A receiver's failure is its own; the session and the keep-alive
        // thread go on.
    }
}

void SQLCLISession::StartKeepAlive() {
    keepAlive_ = std::make_unique<KCThread>([this] { KeepAliveProc(); });
    if (!keepAlive_->Start()) {
        // Without the thread, notifications are delivered on the thread
        // that reads them, and nobody pings.
        keepAlive_.reset();
    }
}

void SQLCLISession::KeepAliveProc() {
    keepAliveThreadId_ = KCThread::CurrentId();
    // Made inside the loop's handler: a thread that ended for want of memory
    // would leave every handed-over notification, and the request waiting
    // for its delivery, stranded.
    std::unique_ptr<SQLSocketBuffer> frame;
    KCEventSemaphore* const events[] = {&notifReady_, &stop_};
    for (;;) {
        const int woke = KCEventSemaphore::WaitAny(events, pacing_.tickMs);
        try {
            if (woke == 0) {
                CallBackNotif(false);
                continue;
            }
            const LONG idleTicks = KCInterlockedIncrement(&idleTicks_);
            // The stop event also ends the thread should a ping have reset
            // the ticks after the destructor drove them negative.
            if (idleTicks < 0 || woke == 1) {
                return;
            }
            if (!frame) {
                frame =
                    std::make_unique<SQLSocketBuffer>(sqlprotocol::kRequestFrameSize, peerVersion_);
            }
            KeepAliveTick(*frame, idleTicks);
        } catch (...) {
            // Whatever failed in this tick, the next one starts afresh; a
            // request thread may be waiting for this thread's deliveries.
        }
    }
}

void SQLCLISession::KeepAliveTick(SQLSocketBuffer& frame, LONG idleTicks) {
    const SQLCLISessionTryLock sessionLock(sessionLock_);
    const ReconnectLock pingRight(InReconnectMode(), pingThreadId_);
    if (!sessionLock.IsLocked() || !pingRight.IsLocked()) {
        return;
    }
    while (Socket().ReadyToRead(0) == KCSocket::kOk) {
        if (Socket().ReceiveFrame(frame, kUnaskedFrameLimitMs) != KCSocket::kOk) {
            break;
        }
        bool notification = false;
        frame >> notification;
        // A late reply, or a frame too short to tell, is dropped.
        if (frame.ok() && notification && ReadNotif(frame) == NotifRead::kAccepted) {
            CallBackNotif(true);
        }
    }
    if (idleTicks >= pacing_.pingTicks) {
        BeginRequest(frame, MsgPing);
        SendNotice(frame);
        KCInterlockedExchange(&idleTicks_, 0);
    }
}
