// The SQL middleware's half of NXConnectServer and NXDisconnectServer.
#include "KCFormatContext.h"
#include "NXMiddlewareRows.h"
#include "errors/NXErrors.h"
#include "server/NXSERVERImpl.h"

NXSERVER_HDLS* NXConnectServer_SQL(const KCString& host, const KCString& server,
                                   const KCString& options) {
    // A connection without a database, user or password: sessions log on
    // later, each to its own database.
    SQLErrorPtr error;
    KCSmartPtr<SQLSessionI> connection =
        SQLSessionI::Create(host, server, KCString(u"*"), KCString(), KCString(), options,
                            NXSQLMessageSource(), KCFormatContext(), error);
    NXLastErrors::Set(NXLastErrorSlot::Connect, error);
    if (!connection) {
        return nullptr;
    }
    try {
        // The handle table owns the server from here; disconnect deletes it.
        auto* object = new NXSERVERImpl(connection, host, server, options);
        return object->AsHandle<NXSERVER_HDLS>();
    } catch (...) {
        return nullptr;
    }
}

int NXDisconnectServer_SQL(NXSERVER_HDLS* prmServerH) {
    const NXHandleRef<NXSERVERImpl> server = NXAbstractImpl::Find<NXSERVERImpl>(prmServerH);
    if (!server) {
        return NXRC_INVALID_HANDLE;
    }
    // A progress callback of a commit of one of the server's sessions runs
    // on this thread: the disconnect would end the commit under it and wait
    // for the callback, so it is refused before anything goes.
    if (NXCommitReportsHere_SQL(NXHandleKind::Server, prmServerH)) {
        return NXRC_COMMIT_IN_PROGRESS;
    }
    // Another disconnect that is ending the server answers for it.
    return NXAbstractImpl::Destroy(*server) ? NXRC_OK : NXRC_INVALID_HANDLE;
}

void NXClearConnectError_SQL() {
    NXLastErrors::Set(NXLastErrorSlot::Connect, nullptr);
}
