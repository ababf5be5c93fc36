// The session as the receiver of its connection's notifications.
#include <vector>

#include "core/NXMemPool.h"
#include "core/NXSqlValueRead.h"
#include "events/NXGlobalEvents.h"
#include "server/NXSERVERImpl.h"
#include "session/NXSESSIONImpl.h"
#include "transaction/NXTRNHDLImpl.h"

namespace {

constexpr SQLNotifCallBackI::NotifID kProgression = 108;
constexpr SQLNotifCallBackI::NotifID kLockStatus = 119;
constexpr SQLNotifCallBackI::NotifID kErrorAdded = 120;
constexpr SQLNotifCallBackI::NotifID kErrorDeleted = 121;
constexpr SQLNotifCallBackI::NotifID kRunStatus = 122;
// A message of the server, or of the SQL client itself, about the connection.
constexpr SQLNotifCallBackI::NotifID kServerMessage = 123;

// Below this level a server message may not ask for reconnection.
constexpr ULONG kReconnectLevel = 2;

// The values of one notification as numbers and texts, whatever kinds the
// server chose for them; a null value reads as 0 or the empty text.
class NotifValues {
  public:
    explicit NotifValues(const KCPointerVector<SQLValueI*>& values) : values_(values) {}

    // Whether the notification carries at least `count` values.
    bool Has(std::size_t count) const { return values_.size() >= count; }
    const SQLValueI* At(std::size_t i) const { return values_[i]; }
    std::int64_t Integer(std::size_t i) const {
        const SQLValueI* value = values_[i];
        return value == nullptr || value->IsNull() ? 0 : nxsqlvalue::IntegerOf(*value);
    }
    KCString Text(std::size_t i) const {
        const SQLValueI* value = values_[i];
        return value == nullptr || value->IsNull() ? KCString() : nxsqlvalue::TextOf(*value);
    }

  private:
    const KCPointerVector<SQLValueI*>& values_;
};

// How many values each notification about a transaction carries, its
// transaction's name first.
std::size_t TransactionValueCount(SQLNotifCallBackI::NotifID id) {
    switch (id) {
        case kProgression:
        case kLockStatus:
            return 3;
        case kErrorAdded:
            return 7;
        case kErrorDeleted:
        case kRunStatus:
            return 2;
        default:
            return 0;
    }
}

// Hands a notification about `transaction` to it; the progress report to
// deliver once the session's lock is left.
NXProgressReport Hand(NXTRNHDLImpl& transaction, SQLNotifCallBackI::NotifID id,
                      const NotifValues& read) {
    switch (id) {
        case kProgression:
            return transaction.OnProgression(static_cast<SHORT>(read.Integer(1)), read.Text(2));
        case kLockStatus:
            transaction.OnLockStatus(static_cast<NXSvcLockStatus>(read.Integer(1)), read.Text(2));
            break;
        case kErrorAdded:
            transaction.OnErrorAddedInTrn(static_cast<LONG>(read.Integer(2)),
                                          static_cast<INT>(read.Integer(1)), read.Text(3),
                                          static_cast<SQLErrorI::Severity>(read.Integer(4)),
                                          read.Text(5), static_cast<LONG>(read.Integer(6)));
            break;
        case kErrorDeleted:
            transaction.OnErrorDeletedFromTrn(static_cast<INT>(read.Integer(1)));
            break;
        case kRunStatus:
            transaction.OnRunStatus(static_cast<NXSvcStatus>(read.Integer(1)));
            break;
        default:
            break;
    }
    return {};
}

// Serialises the ordinary deliveries of the whole process, so that a
// callback never sees two notifications at once.
KCCriticalSection& DeliveryLock() {
    static KCCriticalSection glbCS;
    return glbCS;
}

}  // namespace

void NXSESSIONImpl::NotifReceiver::OnCall(NotifID id, const KCPointerVector<SQLValueI*>& values) {
    KCSemLock<KCCriticalSection> lock(lock_);
    if (session_ != nullptr) {
        session_->OnCall(id, values);
    }
}

void NXSESSIONImpl::NotifReceiver::Detach() {
    KCSemLock<KCCriticalSection> lock(lock_);
    session_ = nullptr;
}

void NXSESSIONImpl::NotifReceiver::AwaitDelivery() {
    KCSemLock<KCCriticalSection> lock(lock_);
}

void NXSESSIONImpl::FlushNotifQueue() {
    SQLErrorPtr dropped;
    RenewNotifRegistration(dropped);
}

bool NXSESSIONImpl::RenewNotifRegistration(SQLErrorPtr& error) {
    // Registering the same receiver again switches nothing, but returns only
    // once every notification sent before it has been delivered.
    return ReceiveNotificationsOf(*connection_, error);
}

bool NXSESSIONImpl::ReceiveNotificationsOf(SQLSessionI& connection, SQLErrorPtr& error) {
    return connection.SetNotifCallBack(KCSmartPtr<SQLNotifCallBackI>(notifReceiver_.get()), error);
}

NXSESSIONImpl::NotifRegistration NXSESSIONImpl::Registration() const {
    return {connection_, KCSmartPtr<SQLNotifCallBackI>(notifReceiver_.get())};
}

void NXSERVERImpl::FlushNotifQueue() {
    // Renewed outside the list's lock: a renewal waits for a delivery in
    // progress, whose callback may need that lock.
    std::vector<NXSESSIONImpl::NotifRegistration> registrations;
    ForEachSession([&registrations](NXSessionBase& base) {
        auto* session = dynamic_cast<NXSESSIONImpl*>(&base);
        if (session != nullptr && !session->Ending()) {
            registrations.push_back(session->Registration());
        }
    });
    for (const NXSESSIONImpl::NotifRegistration& registration : registrations) {
        SQLErrorPtr dropped;
        registration.connection->SetNotifCallBack(registration.receiver, dropped);
    }
}

void NXSESSIONImpl::OnCall(NotifID id, const KCPointerVector<SQLValueI*>& values) {
    if (TransactionValueCount(id) != 0) {
        OnTransactionNotification(id, values);
    } else if (id == kServerMessage) {
        OnServerMessage(values);
    } else {
        OnOrdinaryNotification(id, values);
    }
}

void NXSESSIONImpl::OnTransactionNotification(NotifID id,
                                              const KCPointerVector<SQLValueI*>& values) {
    const NotifValues read(values);
    // A notification cut short cannot be what the server meant.
    if (!read.Has(TransactionValueCount(id))) {
        return;
    }
    // The commit's callback is called after the lock is left, so that it
    // may use the API like any other code.
    NXProgressReport progress;
    {
        // Held through the handler, so that the transaction cannot go while
        // it hears of itself: a transaction leaves the map under this lock.
        KCSemLock<KCCriticalSection> lock(transactionLock_);
        NXTRNHDLImpl* transaction = GetTrnFromName(read.Text(0));
        if (transaction == nullptr) {
            return;
        }
        progress = Hand(*transaction, id, read);
    }
    progress.Deliver();
}

void NXSESSIONImpl::OnServerMessage(const KCPointerVector<SQLValueI*>& values) {
    // The callback may release the session; the server outlives it, and the
    // kill connection is held here.
    NXSERVERImpl& server = server_;
    const KCSmartPtr<SQLSessionI> killConnection = KillConnection();
    const NXEventTarget target = NXGlobalEvents::Registration().Current();
    const NotifValues read(values);
    if (target.callback == nullptr || !read.Has(2)) {
        return;
    }
    // Set by the callback, through the event's reserved word, to ask for
    // reconnection; an empty message asks for it without a word.
    INT reconnect = 0;
    if (read.Text(1).empty()) {
        reconnect = 1;
    } else {
        NXMemPool pool;
        auto* args = pool.AllocArray<RecordField>(2);
        for (std::size_t i = 0; i < 2; ++i) {
            if (read.At(i) != nullptr) {
                pool.FillRecordFieldFromSQLValue(*read.At(i), NXFT_ANY, args[i]);
            } else {
                args[i].type = NXFT_NULL;
            }
        }
        NXEvent event{};
        event.type = NXEV_SERVER_MESSAGE;
        event.argCount = 2;
        event.args = args;
        event.reserved = reinterpret_cast<UserWord>(&reconnect);
        target.callback(&event, target.userData);
        if (static_cast<ULONG>(read.Integer(0)) < kReconnectLevel) {
            reconnect = 0;
        }
    }
    if (reconnect != 0) {
        ReconnectServer(server, killConnection);
    }
}

void NXSESSIONImpl::ReconnectServer(NXSERVERImpl& server,
                                    const KCSmartPtr<SQLSessionI>& killConnection) {
    // Counted references, taken under the list's lock: a session that goes
    // meanwhile leaves its connection alive until its reconnection is done.
    std::vector<KCSmartPtr<SQLSessionI>> connections;
    server.ForEachSession([&connections](NXSessionBase& base) {
        if (auto* session = dynamic_cast<NXSESSIONImpl*>(&base)) {
            connections.push_back(session->connection_);
        }
    });
    if (killConnection != nullptr) {
        connections.push_back(killConnection);
    }
    for (const KCSmartPtr<SQLSessionI>& connection : connections) {
        SQLErrorPtr dropped;
        connection->Reconnect(dropped);
    }
}

void NXSESSIONImpl::OnOrdinaryNotification(NotifID id, const KCPointerVector<SQLValueI*>& values) {
    NXEventTarget target;
    {
        KCSemLock<KCCriticalSection> own(EventRegistration().Lock());
        target = EventRegistration().Current();
        if (target.callback == nullptr) {
            target = NXGlobalEvents::Registration().Current();
        }
    }
    if (target.callback == nullptr) {
        return;
    }
    KCSemLock<KCCriticalSection> serialised(DeliveryLock());
    NXMemPool pool;
    NXDeliverEvent(true, target, pool.MakeEventFromSQLValues(id, values));
}
