// The user-data rows: each handle kind keeps one word of the caller's own,
// which the middleware stores and answers without reading it.  A set on an
// unknown handle changes nothing; a get answers the row's failure value,
// which a caller may also have stored.
#ifndef COMMIDDLEWARE_REGISTRY_USERDATAROWCALLS_H_
#define COMMIDDLEWARE_REGISTRY_USERDATAROWCALLS_H_

#include "core/ComFrame.h"
#include "cursor/APICursor.h"
#include "object/APIDBObject.h"
#include "server/APIMeta.h"
#include "server/APIServer.h"
#include "service/APIService.h"
#include "session/APISession.h"
#include "signal/APISignal.h"
#include "transaction/APITransaction.h"

// Shared body of the set rows. `Object` names the client class of the row, and `Call` takes it by
// reference, so an object must have been found before control gets here.
template <class Kind>
struct ComSetUserDataCall {
    using Object = Kind;
    // The handle's type is deduced from the argument, which lets one body serve the different
    // handle types. Neither the pool nor the handle is used: a plain word needs no string
    // conversion, and `object` already stands for the handle.
    template <class Handle>
    static void Call(TempMemoryPool&, Kind& object, Handle*, UserWord userData) {
        object.SetUserData(userData);
    }
};

// Counterpart of ComSetUserDataCall. The word goes back by value exactly as GetUserData returns
// it, so 0 is an ordinary answer here and no sign of failure.
template <class Kind>
struct ComGetUserDataCall {
    using Object = Kind;
    template <class Handle>
    static UserWord Call(TempMemoryPool&, Kind& object, Handle*) {
        return object.GetUserData();
    }
};

// Each row takes `Object` and `Call` from its base by inheritance and adds nothing. The set and
// get rows of one kind must name the same class: NXServerSetUserData and NXServerGetUserData both
// name APIServer, so the get reads from the class that the set wrote to.
template <>
struct ComRowCall<NXRow::NXServerSetUserData> : ComSetUserDataCall<APIServer> {};
template <>
struct ComRowCall<NXRow::NXServerGetUserData> : ComGetUserDataCall<APIServer> {};
template <>
struct ComRowCall<NXRow::NXSessionSetUserData> : ComSetUserDataCall<APISession> {};
template <>
struct ComRowCall<NXRow::NXSessionGetUserData> : ComGetUserDataCall<APISession> {};
template <>
struct ComRowCall<NXRow::NXServiceSetUserData> : ComSetUserDataCall<APIService> {};
template <>
struct ComRowCall<NXRow::NXServiceGetUserData> : ComGetUserDataCall<APIService> {};
template <>
struct ComRowCall<NXRow::NXSignalSetUserData> : ComSetUserDataCall<APISignal> {};
template <>
struct ComRowCall<NXRow::NXSignalGetUserData> : ComGetUserDataCall<APISignal> {};
template <>
struct ComRowCall<NXRow::NXMetaSetUserData> : ComSetUserDataCall<APIMeta> {};
template <>
struct ComRowCall<NXRow::NXMetaGetUserData> : ComGetUserDataCall<APIMeta> {};
template <>
struct ComRowCall<NXRow::NXTransactionSetUserData> : ComSetUserDataCall<APITransaction> {};
template <>
struct ComRowCall<NXRow::NXTransactionGetUserData> : ComGetUserDataCall<APITransaction> {};
template <>
struct ComRowCall<NXRow::NXCursorSetUserData> : ComSetUserDataCall<APICursor> {};
template <>
struct ComRowCall<NXRow::NXCursorGetUserData> : ComGetUserDataCall<APICursor> {};
template <>
struct ComRowCall<NXRow::NXObjectSetUserData> : ComSetUserDataCall<APIDBObject> {};
template <>
struct ComRowCall<NXRow::NXObjectGetUserData> : ComGetUserDataCall<APIDBObject> {};

#endif  // COMMIDDLEWARE_REGISTRY_USERDATAROWCALLS_H_
