/*
 * Runs the report as a straight line of steps, where a step that fails ends the run with a message
 * and status 1. The event watch is set up before the connect and outlives the session guard, so it
 * still listens while the handles are given back. It is asked after the logon and again after the
 * close, because a broken connection may show there without showing in a call's own answer.
 */
#include "CatalogueRun.h"

#include <optional>
#include <string>

#include "ApiText.h"
#include "CatalogueReport.h"
#include "CommFailureWatch.h"
#include "NXApi.h"

namespace catalogue_example {

namespace {

// What the report needs open, given back in any case.
class OpenSession {
  public:
    OpenSession(NXSERVER_HDLS* server, NXSESSION_HDLS* session)
        : server_(server), session_(session) {}
    OpenSession(const OpenSession&) = delete;
    OpenSession& operator=(const OpenSession&) = delete;
    ~OpenSession() { Close(); }

    // The first code of the two that was not 0.
    int Close() {
        int code = 0;
        // The session goes before the server it was opened on. Both pointers are cleared, so the
        // destructor's call after an explicit Close releases nothing a second time.
        if (session_ != nullptr) {
            code = NXReleaseSession(session_);
            session_ = nullptr;
        }
        if (server_ != nullptr) {
            const int disconnected = NXDisconnectServer(server_);
            // The server is disconnected even when the release failed, and the earlier code wins:
            // 5 then 7 gives 5, 0 then 7 gives 7.
            code = code != 0 ? code : disconnected;
            server_ = nullptr;
        }
        return code;
    }

  private:
    NXSERVER_HDLS* server_;
    NXSESSION_HDLS* session_;
};

int Failed(std::ostream& err, const std::string& message) {
    err << "nx-catalogue: " << message << "\n";
    return 1;
}

}  // namespace

int RunCatalogue(const CatalogueSettings& settings, std::ostream& out, std::ostream& err) {
    const CommFailureWatch watch;
    const std::string where = settings.host + ", port " + std::to_string(settings.port);
    NXSERVER_HDLS* server = NXConnectServer(Api(settings.HostArgument()), Api(settings.server));
    if (server == nullptr) {
        const int code = NXGetLastConnectError();
        return Failed(err, "cannot reach server " + settings.server + " at " + where + " (" +
                               Cause(code) + ")");
    }
    NXSESSION_HDLS* session = NXCreateSession(server, Api(settings.user), Api(settings.password),
                                              Api(settings.database), nullptr, Api(""));
    if (session == nullptr) {
        const int code = NXGetLastSessionError();
        // No guard holds the server yet, so it is given back by hand, after the error code was
        // read so that this call cannot disturb it.
        NXDisconnectServer(server);
        return Failed(err, "cannot open a session as " + settings.user + " (" + Cause(code) + ")");
    }
    OpenSession open(server, session);

    const std::string database = Text(NXGetSessionDatabaseName(session));
    // Nothing has gone to `out` before this check, so a run that fails up to here leaves the
    // output empty.
    if (const std::optional<std::string> broken = watch.Failure()) {
        return Failed(err, "the connection failed after the logon (" + *broken + ")");
    }
    out << "Catalogue of database " << database << " on server " << settings.server << " (" << where
        << "), user " << settings.user << "\n\n";
    CatalogueReport report(server, session, watch, out);
    if (!report.WriteClasses() || !report.WriteServices() || !report.WriteSignals()) {
        // Pushes out the part already written, ahead of the message on `err`.
        out.flush();
        return Failed(err, report.Failure());
    }
    // Closed here and not left to the destructor, which would drop the code.
    if (const int code = open.Close(); code != 0) {
        return Failed(err, "cannot close the session (" + Cause(code) + ")");
    }
    if (const std::optional<std::string> broken = watch.Failure()) {
        return Failed(err, "the connection failed while closing (" + *broken + ")");
    }
    return 0;
}

}  // namespace catalogue_example
