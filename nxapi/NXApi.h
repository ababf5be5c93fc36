// The NX client API: a flat interface of free functions over opaque handles.
//
// 243 entry points.  237 are dispatched: each hands its call unchanged to the
// SQL middleware, the COM middleware or the logging wrapper, as the
// process-wide implementation index says.  The other six are declared first.
//
// Strings and arrays that an entry point returns belong to the library and
// stay valid at least until the next call of the same entry point; records and
// arrays that the caller passes in stay the caller's.
#ifndef NXAPI_NXAPI_H_
#define NXAPI_NXAPI_H_

#include "NXApiTypes.h"
#include "NXRowMacros.h"

// Chooses the form of every API string from now on: UTF-16 when prmWide is
// nonzero, bytes otherwise (the state at load).
void NXUseWideStrings(int prmWide);

// Registers the event callback and its user data with both middlewares, for
// one session or, with a null session, for the whole process.  A middleware
// that does not know the session ignores it; a null callback unregisters.
void NXRegisterEventCallback(NXSESSION_HDLS* session, NXEventCallback callback, UserWord userData);

// Sets the flag that every later session of the COM middleware receives.
void NXLoadSchemaOnDemandOnly(int prmOnDemand);

// Opens a connection to a server and, at the first success, chooses the
// middleware; null on failure (the cause: NXGetLastConnectError).
NXSERVER_HDLS* NXConnectServer(const NXChar* prmHostNameP, const NXChar* prmServerNameP);

// Closes a connection opened by NXConnectServer: 0, or -3 for a handle that is
// not an open server of the middleware in use.
int NXDisconnectServer(NXSERVER_HDLS* prmServerH);

// Sets options of the form "Key=Value;Key=Value"; calls accumulate.
void NXSetOptions(const NXChar* prmOptionsP);

// The dispatched entry points.
#define NX_ROW(row, Name, result, params, ...) NX_RESULT_TYPE(result) Name(NX_PARAM_DECLS(params));
#include "NXApiRows.def"
#undef NX_ROW

#endif  // NXAPI_NXAPI_H_
