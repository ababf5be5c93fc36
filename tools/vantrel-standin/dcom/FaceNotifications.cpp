/*
 * Turns events and reports into notification batches and brings them to a session's client.
 * EventHub picks the sessions and copies their shared pointers under its own lock, then sends
 * after releasing it; SessionEvents pushes the batch into the sink, queues the items for Wait, or
 * drops them. A pushed batch is freed here once the sink returns, while a batch filled by Wait
 * passes to the caller. Close ends a session's queue and wakes its waiters.
 */
#include "FaceNotifications.h"

#include <iterator>

#include "FaceValues.h"

namespace standin::dcom {

namespace {

void FillEvent(VS_NotificationItem& item, const FaceEvent& event, LONG clientSession) {
    item.kind = VS_NOTIFY_SESSION_EVENT;
    VS_SessionNotification& notification = item.payload.session;
    notification.session = clientSession;
    notification.event.code = event.code;
    const std::vector<KCString>& args = event.args;
    // The count is given twice, here and in argCount; FreeBatch goes by this one to release the
    // argument texts.
    notification.event.args =
        VS_StringVector{static_cast<ULONG>(args.size()), TaskArray<OLECHAR*>(args.size())};
    for (std::size_t a = 0; a < args.size(); ++a) {
        notification.event.args.data[a] = TaskText(args[a]);
    }
    notification.event.argCount = static_cast<LONG>(args.size());
}

void FillReport(VS_NotificationItem& item, const FaceReport& report) {
    // The kind tells which payload member is filled, and FreeBatch chooses what to release by it.
    item.kind = VS_NOTIFY_TRANSACTION_REPORT;
    VS_TransactionNotification& notification = item.payload.transaction;
    notification.transaction = report.transaction;
    notification.report.percent = report.percent;
    notification.report.text = TaskText(report.text);
    notification.report.complete = report.complete ? 1 : 0;
    notification.report.result1 = report.code;
}

// A batch as the server hands it over: every text and array from the task
// allocator, released by whoever owns the batch.
template <class Items>
VS_NotificationBatch BatchOf(const Items& items, LONG clientSession) {
    VS_NotificationBatch batch{static_cast<ULONG>(items.size()),
                               TaskArray<VS_NotificationItem>(items.size())};
    std::size_t i = 0;
    for (const auto& told : items) {
        VS_NotificationItem& item = batch.data[i++];
        item = VS_NotificationItem{};
        if (const auto* event = std::get_if<FaceEvent>(&told)) {
            FillEvent(item, *event, clientSession);
        } else {
            FillReport(item, std::get<FaceReport>(told));
        }
    }
    return batch;
}

// Mirrors the two fill functions: a report owns one text, an event owns its argument texts and the
// array that holds them. A new allocation in either one needs its release here. Resetting the
// batch leaves no pointer to freed memory behind.
void FreeBatch(VS_NotificationBatch& batch) {
    for (ULONG i = 0; i < batch.count; ++i) {
        VS_NotificationItem& item = batch.data[i];
        if (item.kind == VS_NOTIFY_TRANSACTION_REPORT) {
            CoTaskMemFree(item.payload.transaction.report.text);
            continue;
        }
        VS_StringVector& args = item.payload.session.event.args;
        for (ULONG a = 0; a < args.count; ++a) {
            CoTaskMemFree(args.data[a]);
        }
        CoTaskMemFree(args.data);
    }
    CoTaskMemFree(batch.data);
    batch = VS_NotificationBatch{};
}

// These numbers serve both as the third argument of the class event and as the base of the mask
// bit in Follows, so the two must change together.
LONG KindOf(store::ChangeKind kind) {
    switch (kind) {
        case store::ChangeKind::kInsert:
            return kChangeMade;
        case store::ChangeKind::kUpdate:
            return kChangeChanged;
        case store::ChangeKind::kDelete:
            return kChangeDeleted;
    }
    return 0;
}

// The class of a changed row: the id in its last image's class column.
const store::Class* ClassOf(const store::Schema& schema, const store::RowChange& change) {
    // An empty after image falls back to the before image. The class id is read from column 1; a
    // row that is too short, or whose cell there is not a 64-bit integer, gives no class, and
    // Landed passes over it.
    const std::vector<store::Cell>& image = change.after.empty() ? change.before : change.after;
    const auto* id = image.size() > 1 ? std::get_if<std::int64_t>(&image[1]) : nullptr;
    return id != nullptr ? schema.FindClass(static_cast<LONG>(*id)) : nullptr;
}

}  // namespace

FaceEvent EventOf(const Notification& notification) {
    FaceEvent event{notification.id, {}};
    for (const SQLValue& value : notification.values) {
        event.args.push_back(value.IsNull() ? KCString(u"") : value.AsString(nullptr));
    }
    return event;
}

void SessionEvents::Send(const std::vector<FaceEvent>& events) {
    // Wrapping the events in the variant lets both kinds of item share one path and one queue.
    SendItems(std::vector<Item>(events.begin(), events.end()));
}

void SessionEvents::Send(const std::vector<FaceReport>& reports) {
    SendItems(std::vector<Item>(reports.begin(), reports.end()));
}

void SessionEvents::SendItems(std::vector<Item> items) {
    // Landed relies on this: it sends to each session even when none of the changes concerned it,
    // and the client must not get an empty batch.
    if (items.empty()) {
        return;
    }
    if (!sink_) {
        if (!keptForWait_) {
            return;
        }
        std::lock_guard lock(mutex_);
        // Tested under the lock that Close takes, so nothing can enter the queue after Close has
        // emptied it.
        if (!closed_) {
            waiting_.insert(waiting_.end(), std::make_move_iterator(items.begin()),
                            std::make_move_iterator(items.end()));
            kept_.notify_all();
        }
        return;
    }
    // Held across the sink call, so that a second sender waits until the first batch is delivered
    // and batches do not overlap. The state lock is released before the call, which leaves
    // Subscribe, Follows and Close free to run while a slow sink works.
    std::lock_guard order(pushing_);
    {
        std::lock_guard lock(mutex_);
        if (closed_) {
            return;
        }
    }
    VS_NotificationBatch batch = BatchOf(items, clientSession_);
    sink_->OnNotifications(&batch);
    FreeBatch(batch);
}

void SessionEvents::Wait(VS_NotificationBatch& batch) {
    std::vector<Item> taken;
    {
        std::unique_lock lock(mutex_);
        // Without the keptForWait_ test a session that queues nothing would wait until it is
        // closed. The condition is tested again on each wake: when two threads wait, the first
        // takes the whole queue and the other goes back to waiting.
        kept_.wait(lock, [&] { return closed_ || !keptForWait_ || !waiting_.empty(); });
        taken.assign(waiting_.begin(), waiting_.end());
        waiting_.clear();
    }
    // Built from the local copy, so allocation does not hold up senders. After Close the copy is
    // empty and the batch has a count of 0.
    batch = BatchOf(taken, clientSession_);
}

void SessionEvents::Close() {
    std::lock_guard lock(mutex_);
    // The flag is not lowered again, so later waits return at once with an empty batch.
    closed_ = true;
    waiting_.clear();
    kept_.notify_all();
}

void SessionEvents::Subscribe(const KCString& className, LONG mask, bool withSubclasses) {
    std::lock_guard lock(mutex_);
    subscriptions_[className] = Subscription{mask, withSubclasses};
}

void SessionEvents::Unsubscribe(const KCString& className) {
    std::lock_guard lock(mutex_);
    subscriptions_.erase(className);
}

bool SessionEvents::Follows(const store::Class& cls, LONG changeKind) const {
    // Kind 3 (deleted) gives 1 << 2 = 4, so a mask of 5 follows objects made and deleted but not
    // changed ones. The kind must be at least 1.
    const LONG bit = 1 << (changeKind - 1);
    std::lock_guard lock(mutex_);
    // Climbs from the class to its root. A subscription that does not fit, by mask or for lack of
    // subclasses, does not end the climb: a class subscribed only for deletions still reports a
    // change if its parent is subscribed for changes with subclasses.
    for (const store::Class* at = &cls; at != nullptr; at = at->parent) {
        const auto found = subscriptions_.find(at->name);
        if (found != subscriptions_.end() && (found->second.mask & bit) != 0 &&
            (at == &cls || found->second.withSubclasses)) {
            return true;
        }
    }
    return false;
}

void EventHub::Add(DWORD session, const KCString& user, const KCString& host,
                   std::shared_ptr<SessionEvents> events) {
    std::lock_guard lock(mutex_);
    // The events pointer must not be null, since Remove, Landed and Post call through it
    // unchecked.
    sessions_[session] = Listener{user, host, std::move(events)};
}

void EventHub::Remove(DWORD session) {
    std::shared_ptr<SessionEvents> removed;
    {
        std::lock_guard lock(mutex_);
        const auto found = sessions_.find(session);
        if (found == sessions_.end()) {
            return;
        }
        // Moved out so that Close runs without the hub's lock. A Landed or Post that copied the
        // pointer earlier keeps the object alive until it is done.
        removed = std::move(found->second.events);
        sessions_.erase(found);
    }
    removed->Close();
}

std::shared_ptr<SessionEvents> EventHub::Of(DWORD session) const {
    std::lock_guard lock(mutex_);
    const auto found = sessions_.find(session);
    return found != sessions_.end() ? found->second.events : nullptr;
}

// Runs while the store writes, under its lock: a sink only copies and
// queues what it is given and never calls the face back.
void EventHub::Landed(const store::Schema& schema,
                      const std::vector<const store::RowChange*>& changes) {
    // The pointers are copied first, so the hub's lock is not held while sinks are called and
    // sessions can come and go meanwhile.
    std::vector<std::shared_ptr<SessionEvents>> sessions;
    {
        std::lock_guard lock(mutex_);
        for (const auto& [id, listener] : sessions_) {
            sessions.push_back(listener.events);
        }
    }
    for (const auto& events : sessions) {
        // Gathered per session, so one landing reaches a client as a single batch in the order of
        // the changes.
        std::vector<FaceEvent> told;
        for (const store::RowChange* change : changes) {
            const store::Class* cls = ClassOf(schema, *change);
            const LONG kind = KindOf(change->kind);
            if (cls != nullptr && events->Follows(*cls, kind)) {
                // An update of record 17 of a class Part is told as "Part", "17", "2".
                told.push_back(FaceEvent{kEventClassChanged,
                                         {cls->name, KCString::FromUTF8(std::to_string(change->id)),
                                          KCString::FromUTF8(std::to_string(kind))}});
            }
        }
        events->Send(told);
    }
}

void EventHub::Post(DWORD from, const KCString& addressee, const FaceEvent& message) {
    KCString user = addressee;
    KCString host;
    // For "user1 (pc7)" open is 5 and close is 10, so the user is the first 5 characters and the
    // host the 3 from position 7, "pc7". Without a closing bracket the host runs to the end of the
    // text.
    if (const std::size_t open = addressee.Find(u" ("); open != KCString::npos) {
        user = addressee.Left(open);
        const std::size_t close = addressee.Find(u")", open + 2);
        host = addressee.Mid(open + 2, close == KCString::npos ? KCString::npos : close - open - 2);
    }
    std::vector<std::shared_ptr<SessionEvents>> told;
    {
        std::lock_guard lock(mutex_);
        for (const auto& [id, listener] : sessions_) {
            // An empty user or host matches anyone, so " (pc7)" reaches the sessions on that host
            // whatever their user. The poster is left out by session id, and another session of
            // the same user is still told.
            if (id != from &&
                (user.empty() || listener.user.Compare(user, KCString::kNoCase) == 0) &&
                (host.empty() || listener.host.Compare(host, KCString::kNoCase) == 0)) {
                told.push_back(listener.events);
            }
        }
    }
    // Sent without the hub's lock: a sink is the client's to run.
    for (const auto& events : told) {
        events->Send(std::vector<FaceEvent>{message});
    }
}

}  // namespace standin::dcom
