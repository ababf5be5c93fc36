// One batch of server notifications as the client keeps it between their
// arrival and their delivery: copies of the items, with every argument array
// and string they point at owned by the batch, so that the server's batch can
// be freed at once.
#ifndef COMMIDDLEWARE_EVENTS_VSNOTIFICATIONQUEUE_H_
#define COMMIDDLEWARE_EVENTS_VSNOTIFICATIONQUEUE_H_

#include <cstddef>
#include <deque>
#include <memory>
#include <vector>

#include "KCCountedObject.h"
#include "KCSmartPtr.h"
#include "records/VSRecords.h"

class VSNotificationQueue : public KCCountedObject {
  public:
    VSNotificationQueue() = default;

    // Appends a copy.  An argument array gets as many entries as the vector
    // counts; a null argument string stays a null entry, which delivery reads
    // as the empty text.  A vector that counts entries but has no array is
    // copied as empty.
    void Add(const VS_SessionNotification& notification);
    void Add(const VS_TransactionNotification& notification);

    std::size_t Size() const { return items_.size(); }
    // Takes the first item off into `item`; false when none is left.  What
    // the item points at stays valid while the batch lives.
    bool TakeFirst(VS_NotificationItem& item);

  private:
    ~VSNotificationQueue() override = default;

    OLECHAR* Keep(const OLECHAR* text);

    std::deque<VS_NotificationItem> items_;
    std::vector<std::unique_ptr<OLECHAR[]>> strings_;
    std::vector<std::unique_ptr<OLECHAR*[]>> arrays_;
};

// Which items of a server batch the client passes on.
enum class VSNotificationRoad {
    Pushed,  // session events and transaction reports
    Polled,  // the same without session event 119, which polling sessions never get
};

// A batch holding copies of `batch`'s items of the two known kinds that
// `road` passes on, in their order (possibly none).  A batch that counts items
// but has no array holds none.
KCSmartPtr<VSNotificationQueue> CopyNotifications(const VS_NotificationBatch& batch,
                                                  VSNotificationRoad road);

#endif  // COMMIDDLEWARE_EVENTS_VSNOTIFICATIONQUEUE_H_
