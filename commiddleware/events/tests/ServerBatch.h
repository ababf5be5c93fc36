// Server notification batches built as the server hands them over: every
// block from the task allocator, released with ComFree.
#ifndef COMMIDDLEWARE_EVENTS_TESTS_SERVERBATCH_H_
#define COMMIDDLEWARE_EVENTS_TESTS_SERVERBATCH_H_

#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "records/VSRecords.h"

namespace comtest {

// Builds notification batches item by item for tests, so that code which consumes and frees server
// answers can be run without a server. Event, Report and UnknownKind each append one item and
// return the builder for chaining; texts and argument arrays are allocated from the task allocator
// at that moment, while the items wait in a vector. Take copies the items into a block of their
// own and passes ownership of everything to the caller. What was never taken is freed by the
// destructor, through the same Take.
inline OLECHAR* TaskString(const std::u16string& text) {
    auto* copy = static_cast<OLECHAR*>(CoTaskMemAlloc((text.size() + 1) * sizeof(OLECHAR)));
    std::memcpy(copy, text.c_str(), (text.size() + 1) * sizeof(OLECHAR));
    return copy;
}

// A session event's arguments; nullopt stands for a null string.
using EventArgs = std::vector<std::optional<std::u16string>>;

class ServerBatch {
  public:
    // Not copyable, because the items hold raw pointers to task memory and two builders would free
    // the same blocks.
    ServerBatch() = default;
    ServerBatch(const ServerBatch&) = delete;
    ServerBatch& operator=(const ServerBatch&) = delete;
    ~ServerBatch() { Free(); }

    // A session event whose count word is the number of arguments unless
    // given.
    ServerBatch& Event(LONG session, LONG code, const EventArgs& args,
                       std::optional<LONG> countWord = std::nullopt, LONG ownerId = 0) {
        VS_NotificationItem item{};
        item.kind = VS_NOTIFY_SESSION_EVENT;
        VS_SessionNotification& notification = item.payload.session;
        notification.session = session;
        notification.event.code = code;
        notification.event.ownerId = ownerId;
        // The count word and the array's own count are set apart, so a test can make them
        // disagree: one argument with a countWord of 5 gives argCount 5 beside args.count 1.
        notification.event.argCount = countWord.value_or(static_cast<LONG>(args.size()));
        notification.event.args.count = static_cast<ULONG>(args.size());
        if (!args.empty()) {
            notification.event.args.data =
                static_cast<OLECHAR**>(CoTaskMemAlloc(sizeof(OLECHAR*) * args.size()));
            for (std::size_t i = 0; i < args.size(); ++i) {
                notification.event.args.data[i] = args[i] ? TaskString(*args[i]) : nullptr;
            }
        }
        items_.push_back(item);
        return *this;
    }

    ServerBatch& Report(LONG transaction, SHORT percent, const std::optional<std::u16string>& text,
                        bool complete = false) {
        VS_NotificationItem item{};
        item.kind = VS_NOTIFY_TRANSACTION_REPORT;
        VS_TransactionNotification& notification = item.payload.transaction;
        notification.transaction = transaction;
        notification.report.percent = percent;
        notification.report.text = text ? TaskString(*text) : nullptr;
        notification.report.complete = complete ? 1 : 0;
        items_.push_back(item);
        return *this;
    }

    ServerBatch& UnknownKind(LONG kind) {
        VS_NotificationItem item{};
        item.kind = static_cast<VS_NotificationKind>(kind);
        items_.push_back(item);
        return *this;
    }

    // The batch as the server hands it over; the caller frees it with
    // ComFree.  The builder is empty afterwards.
    VS_NotificationBatch Take() {
        VS_NotificationBatch batch{static_cast<ULONG>(items_.size()), nullptr};
        if (!items_.empty()) {
            batch.data = static_cast<VS_NotificationItem*>(
                CoTaskMemAlloc(sizeof(VS_NotificationItem) * items_.size()));
            // A shallow copy: the strings and argument arrays now belong to the batch, so clearing
            // the vector below drops only the item structs and frees none of them.
            std::memcpy(static_cast<void*>(batch.data), items_.data(),
                        sizeof(VS_NotificationItem) * items_.size());
        }
        items_.clear();
        return batch;
    }

  private:
    void Free() {
        // After an earlier Take this is a batch of count 0 with null data, so nothing handed over
        // is freed again.
        VS_NotificationBatch batch = Take();
        ComFree(batch);
    }

    std::vector<VS_NotificationItem> items_;
};

}  // namespace comtest

#endif  // COMMIDDLEWARE_EVENTS_TESTS_SERVERBATCH_H_
