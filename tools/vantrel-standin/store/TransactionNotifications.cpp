#include "TransactionNotifications.h"

namespace standin::store {

namespace {

SQLValue Number(LONG value) {
    return SQLValue::Of<SQLValueI::LONG>(value);
}

}  // namespace

Notification ProgressionNotification(const KCString& transaction, LONG percent,
                                     const KCString& text) {
    return Notification{kNotifyProgression,
                        {SQLValue(transaction), Number(percent), SQLValue(text)}};
}

Notification LockStatusNotification(const KCString& transaction, LONG status,
                                    const KCString& text) {
    return Notification{kNotifyLockStatus, {SQLValue(transaction), Number(status), SQLValue(text)}};
}

Notification ErrorAddedNotification(const KCString& transaction, const TransactionError& error) {
    return Notification{
        kNotifyErrorAdded,
        {SQLValue(transaction), Number(error.number), Number(error.code), SQLValue(error.message),
         Number(error.severity), SQLValue(error.uniqueCode), Number(error.objectId)}};
}

Notification ErrorDeletedNotification(const KCString& transaction, LONG number) {
    return Notification{kNotifyErrorDeleted, {SQLValue(transaction), Number(number)}};
}

Notification RunStatusNotification(const KCString& transaction, LONG status) {
    return Notification{kNotifyRunStatus, {SQLValue(transaction), Number(status)}};
}

}  // namespace standin::store
