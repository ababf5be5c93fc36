// The custom messages about objects that the store answers:
//
//   "GetValues"   transaction name, record id, a count n and n field names
//                 (chains through references allowed); the reply holds per
//                 name a flag word (1 record id, 2 enumeration, 4 money,
//                 8 reference) and the value with its kind.
//   "FindObject"  transaction name, class name and a condition in the core
//                 library's native form (empty: none); the reply holds the
//                 record id of one matching object of the class (0: none)
//                 and its class id.  Of several matches it is the first, by
//                 record id, of the least derived class among them, so a
//                 class's own objects come before its descendants'.
//
// Both read what the transaction sees and answer the store's errors for an
// unknown transaction, class, object or field.
#ifndef TOOLS_VANTREL_STANDIN_STORE_OBJECTMESSAGES_H_
#define TOOLS_VANTREL_STANDIN_STORE_OBJECTMESSAGES_H_

#include "ProcedureCall.h"
#include "Schema.h"
#include "Transactions.h"
#include "WinTypes.h"

namespace standin::store {

class ObjectStore;

void AddObjectMessages(ObjectStore& store);

// The class of the object `id` as `transaction` sees it; null when it has
// no such object.
const Class* ClassOfObject(StoreContext& store, Transaction& transaction, LONG id);

}  // namespace standin::store

#endif  // TOOLS_VANTREL_STANDIN_STORE_OBJECTMESSAGES_H_
