/*
 * Packs what happened to a transaction into a Notification value: its kNotify number and a bare
 * list of values, the transaction's name first. The functions send and keep nothing; the caller
 * passes the result on.
 */
#include "TransactionNotifications.h"

namespace standin::store {

namespace {

// Fixes the kind to LONG for whatever number is given, an int severity among them.
SQLValue NotificationNumber(LONG value) {
    return SQLValue::Of<SQLValueI::LONG>(value);
}

}  // namespace

Notification ProgressionNotification(const KCString& transaction, LONG percent,
                                     const KCString& text) {
    return Notification{kNotifyProgression,
                        {SQLValue(transaction), NotificationNumber(percent), SQLValue(text)}};
}

Notification LockStatusNotification(const KCString& transaction, LONG status,
                                    const KCString& text) {
    return Notification{kNotifyLockStatus,
                        {SQLValue(transaction), NotificationNumber(status), SQLValue(text)}};
}

// The values carry no names, so their order is the format: number, code, message, severity, unique
// code, object id, as ListTrnErrors orders its columns.
Notification ErrorAddedNotification(const KCString& transaction, const TransactionError& error) {
    return Notification{
        kNotifyErrorAdded,
        {SQLValue(transaction), NotificationNumber(error.number), NotificationNumber(error.code),
         SQLValue(error.message), NotificationNumber(error.severity), SQLValue(error.uniqueCode),
         NotificationNumber(error.objectId)}};
}

Notification ErrorDeletedNotification(const KCString& transaction, LONG number) {
    return Notification{kNotifyErrorDeleted, {SQLValue(transaction), NotificationNumber(number)}};
}

Notification RunStatusNotification(const KCString& transaction, LONG status) {
    return Notification{kNotifyRunStatus, {SQLValue(transaction), NotificationNumber(status)}};
}

}  // namespace standin::store
