// The functions behind the dispatched entry points: for every row of
// NXApiRows.def, `NX<Name>_SQL` (column 0, the SQL middleware), `NX<Name>_COM`
// (column 1, the COM middleware) and `NX<Name>_LOG` (columns 2 and 3, the
// logging wrapper), each with the entry point's exact signature.  A middleware
// defines its functions against these prototypes.
//
// `nxpending::NX<Name>_SQL` and `_COM` are the placeholders of rows not built
// yet (PendingMiddlewareRows.cpp).  The logging wrappers are NXLogRows.cpp.
#ifndef NXAPI_NXMIDDLEWAREROWS_H_
#define NXAPI_NXMIDDLEWAREROWS_H_

#include "KCString.h"
#include "NXApi.h"

#define NX_ROW(row, Name, result, params, ...)                 \
    NX_RESULT_TYPE(result) Name##_SQL(NX_PARAM_DECLS(params)); \
    NX_RESULT_TYPE(result) Name##_COM(NX_PARAM_DECLS(params)); \
    NX_RESULT_TYPE(result) Name##_LOG(NX_PARAM_DECLS(params)); \
    namespace nxpending {                                      \
    NX_RESULT_TYPE(result) Name##_SQL(NX_PARAM_DECLS(params)); \
    NX_RESULT_TYPE(result) Name##_COM(NX_PARAM_DECLS(params)); \
    }
#include "NXApiRows.def"
#undef NX_ROW

// The two middlewares' registrations of event callbacks, which
// NXRegisterEventCallback calls in this order whatever middleware is in use.
// Their states follow the rule of the rows: PENDING uses the placeholder of
// PendingMiddlewareRows.cpp, which registers nothing; a middleware that builds
// its registration turns its state to BUILT.
#define NX_SQL_REGISTRATION_STATE BUILT
#define NX_COM_REGISTRATION_STATE BUILT

void NXRegisterEventCallback_SQL(NXSESSION_HDLS* session, NXEventCallback callback,
                                 UserWord userData);
void NXRegisterEventCallback_COM(NXSESSION_HDLS* session, NXEventCallback callback,
                                 UserWord userData);
namespace nxpending {
void NXRegisterEventCallback_SQL(NXSESSION_HDLS* session, NXEventCallback callback,
                                 UserWord userData);
void NXRegisterEventCallback_COM(NXSESSION_HDLS* session, NXEventCallback callback,
                                 UserWord userData);
}  // namespace nxpending

// The two middlewares' halves of NXConnectServer and NXDisconnectServer, which
// choose between them.  The SQL half takes the host, server and option string
// as the connect has parsed them; the COM half takes API strings and no
// options.  Their states follow the rule of the rows: PENDING uses the
// placeholders of PendingMiddlewareRows.cpp, which answer as for a server
// that cannot be reached and an unknown handle.
#define NX_COM_CONNECT_STATE BUILT

NXSERVER_HDLS* NXConnectServer_SQL(const KCString& host, const KCString& server,
                                   const KCString& options);
int NXDisconnectServer_SQL(NXSERVER_HDLS* prmServerH);
// Empties the SQL middleware's last connect error.
void NXClearConnectError_SQL();
NXSERVER_HDLS* NXConnectServer_COM(const NXChar* prmHostNameP, const NXChar* prmServerNameP);
int NXDisconnectServer_COM(NXSERVER_HDLS* prmServerH);
namespace nxpending {
NXSERVER_HDLS* NXConnectServer_COM(const NXChar* prmHostNameP, const NXChar* prmServerNameP);
int NXDisconnectServer_COM(NXSERVER_HDLS* prmServerH);
}  // namespace nxpending

// Whether `handle` of `kind` belongs to a session whose commit reports to a
// progress callback running on the calling thread, or, for a server, to a
// server one of whose sessions does (NXCommitCallbackCalls.h).
bool NXCommitReportsHere_SQL(NXHandleKind kind, const void* handle);
bool NXCommitReportsHere_COM(NXHandleKind kind, const void* handle);

// The causes that a road keeps of its failed creations, which
// NXGetLastSessionError, NXGetLastCursorError and
// NXGetLastSignalInstanciateError read.
enum class NXLastErrorOf { Session, Cursor, Signal };
// Keeps `code` as the cause of the failed creation `which`: a creation that
// the dispatch refused before its road saw it has a cause for its caller to
// read, as one its road refused has.
void NXKeepLastError_SQL(NXLastErrorOf which, int code);
void NXKeepLastError_COM(NXLastErrorOf which, int code);

// The function of a column in the state given: `NX_STATE_FN(PENDING, f)` is
// nxpending::f and `NX_STATE_FN(BUILT, f)` is f.
#define NX_STATE_FN(state, fn) NX_STATE_FN_(state, fn)
#define NX_STATE_FN_(state, fn) NX_STATE_FN_##state(fn)
#define NX_STATE_FN_PENDING(fn) nxpending::fn
#define NX_STATE_FN_BUILT(fn) fn

#endif  // NXAPI_NXMIDDLEWAREROWS_H_
