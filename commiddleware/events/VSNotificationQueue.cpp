/*
 * Makes deep copies of server notifications so that they outlive the server's memory.
 * CopyNotifications filters a batch by kind and road, the Add overloads copy each item and
 * redirect its pointers to storage the new batch owns, and TakeFirst hands the items out in order.
 */
#include "events/VSNotificationQueue.h"

#include <algorithm>
#include <string_view>

namespace {

constexpr LONG kPolledSessionsSkip = 119;

}  // namespace

// The vector owns each text through its own allocation, so pointers returned earlier stay valid
// when strings_ grows.
OLECHAR* VSNotificationQueue::Keep(const OLECHAR* text) {
    if (text == nullptr) {
        return nullptr;
    }
    std::u16string_view view(text);
    auto copy = std::make_unique<OLECHAR[]>(view.size() + 1);
    std::copy(view.begin(), view.end(), copy.get());
    copy[view.size()] = u'\0';
    strings_.push_back(std::move(copy));
    return strings_.back().get();
}

void VSNotificationQueue::Add(const VS_SessionNotification& notification) {
    VS_NotificationItem item{};
    item.kind = VS_NOTIFY_SESSION_EVENT;
    VS_SessionNotification& copy = item.payload.session;
    copy = notification;
    const VS_StringVector& args = notification.event.args;
    ULONG count = args.data != nullptr ? args.count : 0;
    // The assignment above also copied the server's array pointer, which is cleared here. A vector
    // with count 3 and no array becomes count 0 and null.
    copy.event.args = VS_StringVector{count, nullptr};
    if (count != 0) {
        arrays_.push_back(std::make_unique<OLECHAR*[]>(count));
        copy.event.args.data = arrays_.back().get();
        for (ULONG i = 0; i < count; ++i) {
            copy.event.args.data[i] = Keep(args.data[i]);
        }
    }
    // Appended last, so an allocation that fails while copying leaves no half-copied item behind.
    items_.push_back(item);
}

void VSNotificationQueue::Add(const VS_TransactionNotification& notification) {
    VS_NotificationItem item{};
    item.kind = VS_NOTIFY_TRANSACTION_REPORT;
    item.payload.transaction = notification;
    item.payload.transaction.report.text = Keep(notification.report.text);
    items_.push_back(item);
}

bool VSNotificationQueue::TakeFirst(VS_NotificationItem& item) {
    if (items_.empty()) {
        return false;
    }
    item = items_.front();
    items_.pop_front();
    return true;
}

KCSmartPtr<VSNotificationQueue> CopyNotifications(const VS_NotificationBatch& batch,
                                                  VSNotificationRoad road) {
    KCSmartPtr<VSNotificationQueue> copy(new VSNotificationQueue);
    ULONG count = batch.data != nullptr ? batch.count : 0;
    for (ULONG i = 0; i < count; ++i) {
        const VS_NotificationItem& item = batch.data[i];
        if (item.kind == VS_NOTIFY_SESSION_EVENT) {
            // A polled batch of event 119 and one report yields the report alone; pushed, it
            // yields both.
            if (road == VSNotificationRoad::Polled &&
                item.payload.session.event.code == kPolledSessionsSkip) {
                continue;
            }
            copy->Add(item.payload.session);
        } else if (item.kind == VS_NOTIFY_TRANSACTION_REPORT) {
            copy->Add(item.payload.transaction);
        }
    }
    return copy;
}
