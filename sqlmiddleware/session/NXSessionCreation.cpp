// Creating a session of a server: the logon, then the opening of the
// session on the connection it got.
#include <memory>

#include "KCFormatContext.h"
#include "core/NXResultColumn.h"
#include "errors/NXErrors.h"
#include "events/NXGlobalEvents.h"
#include "server/NXSERVERImpl.h"
#include "session/NXSESSIONImpl.h"

namespace {

// The server's first database; empty when the server names none.
KCString FirstDatabase(SQLSessionI& connection, SQLErrorPtr& error) {
    KCSmartPtr<SQLCursorI> cursor =
        connection.Execute(KCString(u"CALL ListDatabases()"), nullptr, error);
    if (cursor == nullptr || cursor->End()) {
        return KCString();
    }
    return NXResultColumn(*cursor, KCString(u"DatabaseName")).Text();
}

// Gives the server's own connection back as it was: logged off, and free for
// the server's next session.
void ReleaseServerConnection(NXSERVERImpl& server) {
    SQLErrorPtr dropped;
    server.Connection().LogonDB(KCString(u"*"), KCString(), KCString(), KCFormatContext(), dropped);
    server.GiveBackOwnConnection();
}

// A connection logged on to `database`: the server's own while no other
// session runs on it, else a new one.  Null, with the cause in `error`, when
// the logon fails.
KCSmartPtr<SQLSessionI> LogOn(NXSERVERImpl& server, const KCString& database, const KCString& user,
                              const KCString& password, SQLErrorPtr& error) {
    if (!server.TakeOwnConnection()) {
        return SQLSessionI::Create(server.Host(), server.ServerName(), database, user, password,
                                   server.Options(), NXSQLMessageSource(), KCFormatContext(),
                                   error);
    }
    if (!server.Connection().LogonDB(database, user, password, KCFormatContext(), error)) {
        server.GiveBackOwnConnection();
        return nullptr;
    }
    return KCSmartPtr<SQLSessionI>(&server.Connection());
}

}  // namespace

NXSESSION_HDLS* NXSERVERImpl::NXCreateSession(const KCString& user, const KCString& password,
                                              const KCString& database, const KCString& scenario) {
    SQLErrorPtr error;
    const KCString resolved = database.empty() ? FirstDatabase(*connection_, error) : database;
    NXSESSION_HDLS* handle = nullptr;
    if (KCSmartPtr<SQLSessionI> connection = LogOn(*this, resolved, user, password, error)) {
        std::unique_ptr<NXSESSIONImpl> session;
        try {
            session = std::make_unique<NXSESSIONImpl>(*this, connection, user, resolved, scenario);
        } catch (...) {
            if (connection.get() == connection_.get()) {
                ReleaseServerConnection(*this);
            }
            throw;
        }
        // A session that fails to open logs its connection off as it goes.
        if (session->Open(error)) {
            handle = session.release()->AsHandle<NXSESSION_HDLS>();
        }
    }
    // A session that opened may have met warnings on the way; they are not
    // the cause of anything, so the last session error reads 0.
    NXLastErrors::Set(NXLastErrorSlot::SessionCreation, handle != nullptr ? nullptr : error);
    NXGlobalEvents::DispatchEvent(error);
    return handle;
}
