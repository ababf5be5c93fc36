// Stopping a service call.  The call occupies the session's own connection,
// so the kill travels over a second one, which the session keeps only while
// the kill runs.
#include "KCFormatContext.h"
#include "SQLCLIError.h"
#include "SQLCommandLine.h"
#include "WinServices.h"
#include "errors/NXErrors.h"
#include "server/NXSERVERImpl.h"
#include "service/NXSERVICEImpl.h"
#include "service/NXServiceCallText.h"
#include "session/NXSESSIONImpl.h"
#include "transaction/NXTRNHDLImpl.h"

namespace {

// How long a kill tries to open its connection: the connection's time-out.
DWORD ConnectLimitMs(const KCString& options) {
    const int timeout = SQLCommandLine(options).GetArg(KCString(u"Timeout"), 0);
    return timeout > 0 ? static_cast<DWORD>(timeout) : NXSERVICEImpl::kKillConnectLimitMs;
}

// The session lets go of the kill's connection on every way out of the kill.
class KillConnectionScope {
  public:
    KillConnectionScope(NXSESSIONImpl& session, const SQLSessionI* connection)
        : session_(session), connection_(connection) {}
    ~KillConnectionScope() { session_.DropKillConnection(connection_); }
    KillConnectionScope(const KillConnectionScope&) = delete;
    KillConnectionScope& operator=(const KillConnectionScope&) = delete;

  private:
    NXSESSIONImpl& session_;
    const SQLSessionI* connection_;
};

}  // namespace

KCSmartPtr<SQLSessionI> NXSESSIONImpl::KillConnection() const {
    KCSemLock<KCCriticalSection> lock(killLock_);
    return killConnection_;
}

void NXSESSIONImpl::SetKillConnection(const KCSmartPtr<SQLSessionI>& connection) {
    KCSemLock<KCCriticalSection> lock(killLock_);
    killConnection_ = connection;
}

void NXSESSIONImpl::DropKillConnection(const SQLSessionI* connection) {
    // Closed after the lock is left: a log-off takes a round trip.
    KCSmartPtr<SQLSessionI> dropped;
    KCSemLock<KCCriticalSection> lock(killLock_);
    if (killConnection_.get() == connection) {
        dropped = killConnection_;
        killConnection_ = nullptr;
    }
}

LONG NXSERVICEImpl::NXKillService() {
    NXSESSIONImpl& session = transaction_.Session();
    NXSERVERImpl& server = session.Server();
    NXErrorISP error;
    const DWORD limit = ConnectLimitMs(server.Options());
    const DWORD started = GetTickCount();
    KCSmartPtr<SQLSessionI> connection = session.KillConnection();
    while (connection == nullptr) {
        connection = SQLSessionI::Create(server.Host(), server.ServerName(), KCString(u"*"),
                                         KCString(), KCString(), server.Options(),
                                         NXSQLMessageSource(), KCFormatContext(), error);
        if (connection != nullptr) {
            session.SetKillConnection(connection);
            break;
        }
        const SQLErrorPtr refused = error;
        // While the session's own connection answers, the server is there
        // and the kill tries again, but no longer than the connection's
        // time-out: a server that takes no new connection would otherwise
        // keep the caller for ever.
        session.Connection().Execute(KCString(u"1+1"), nullptr, error);
        if (!IsFailure(error) && GetTickCount() - started >= limit) {
            static_cast<SQLErrorPtr&>(error) =
                IsFailure(refused) ? refused
                                   : SQLErrorPtr(new SQLCLIError(NXRC_UNDEFINED_ERROR, KCString(),
                                                                 SQLErrorI::SEV_ERROR));
        }
        if (IsFailure(error)) {
            session.DispatchEvent(error);
            return error->GetCode();
        }
    }
    const KillConnectionScope scope(session, connection.get());
    if (!session.ReceiveNotificationsOf(*connection, error) || IsFailure(error)) {
        if (IsFailure(error)) {
            session.DispatchEvent(error);
            return error->GetCode();
        }
        return NXRC_UNDEFINED_ERROR;
    }
    connection->Execute(NXKillServiceText(session.DatabaseName(), transaction_.Name()), nullptr,
                        error);
    if (IsFailure(error)) {
        session.DispatchEvent(error);
        return error->GetCode();
    }
    return NXRC_OK;
}
