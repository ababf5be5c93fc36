// What a manager of the layer answers over a store of business objects
// (BusinessStore.h): a show operation the first object whose members hold
// its operands' values, a list operation an enumeration of all of them
// (operands "from" and "to" followed by a member's name bound a range), a
// library call a new object of its result class with the values of the
// operands its members are named after, a library list (a library call
// with the operands "SetSize", "CallID" and "SetComplete") the objects of
// its element class in batches (LibraryLists.h); "add", "remove", "synchronize" and
// "releaseAll" work on the manager's session.
//
// A NetChange operation (one with a "SubscriptionID" operand) answers the
// changes of its result class that its "RequestNumber" numbers in the
// store's change log, and notes the walk (BusinessStore::NoteWalk).  The
// subscriptions manager closes the open request
// with its library call "retrievenewrequest" (SubscriptionID,
// PreviousRequestNumber; the result's NewRequestNumber, NewCommitTimeFrom
// and NewCommitTimeTo give the closed request and its period) and tells a
// subscription's last request through "retrieveLastRequestNumber" (an
// object whose "getLastRequestNumber" gives it).  A subscription the store
// does not know makes each of them throw a Java exception.
#ifndef TOOLS_TIVANO_STANDIN_STOREANSWERS_H_
#define TOOLS_TIVANO_STANDIN_STOREANSWERS_H_

#include <map>
#include <memory>
#include <string>

#include "BusinessStore.h"
#include "FakeDispatch.h"
#include "MetadataModel.h"

namespace tivano {

extern const char16_t kSubscriptionsManagerType[];  // "SubscriptionsManager"
extern const char16_t kLastRequestMethod[];         // "retrieveLastRequestNumber"

// The bodies of the methods and operations that the store answers, by
// name.
std::map<std::u16string, FakeDispatch::Body> StoreAnswers(const ManagerDescription& manager,
                                                          std::shared_ptr<StoreSession> session);

}  // namespace tivano

#endif  // TOOLS_TIVANO_STANDIN_STOREANSWERS_H_
