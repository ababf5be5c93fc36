// The notifications the server sends about a transaction, each carrying the
// transaction's name first: 108 a commit's progression, 119 the status of a
// lock a service waits for, 120 an error added, 121 an error deleted, 122
// the run status of a service call.
#ifndef TOOLS_VANTREL_STANDIN_STORE_TRANSACTIONNOTIFICATIONS_H_
#define TOOLS_VANTREL_STANDIN_STORE_TRANSACTIONNOTIFICATIONS_H_

#include "KCString.h"
#include "StandinTypes.h"
#include "Transactions.h"

namespace standin::store {

inline constexpr LONG kNotifyProgression = 108;
inline constexpr LONG kNotifyLockStatus = 119;
inline constexpr LONG kNotifyErrorAdded = 120;
inline constexpr LONG kNotifyErrorDeleted = 121;
inline constexpr LONG kNotifyRunStatus = 122;

Notification ProgressionNotification(const KCString& transaction, LONG percent,
                                     const KCString& text);
Notification LockStatusNotification(const KCString& transaction, LONG status, const KCString& text);
Notification ErrorAddedNotification(const KCString& transaction, const TransactionError& error);
Notification ErrorDeletedNotification(const KCString& transaction, LONG number);
Notification RunStatusNotification(const KCString& transaction, LONG status);

}  // namespace standin::store

#endif  // TOOLS_VANTREL_STANDIN_STORE_TRANSACTIONNOTIFICATIONS_H_
