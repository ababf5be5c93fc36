// The question a client asks the server machine's daemon: on which port does
// the launcher of a server listen?
#ifndef SQLCLIENT_SQLCLIDAEMONLOOKUP_H_
#define SQLCLIENT_SQLCLIDAEMONLOOKUP_H_

#include "KCString.h"
#include "WinTypes.h"

struct SQLCLIDaemonAnswer {
    // The host's name resolved to no address.
    bool hostNotFound = false;
    // The daemon accepted the connection, whatever it answered.
    bool reached = false;
    // It sent its answer, a port or 0.
    bool answered = false;
    // 0 when the daemon knows no launcher of that server or did not answer.
    WORD launcherPort = 0;
};

// One lookup on a connection of its own: the server name's length in 16-bit
// units (4 bytes), the units themselves, and the 2-byte port in answer, all
// little-endian.  `limitMs` bounds each step.
SQLCLIDaemonAnswer SQLCLIAskDaemon(const KCString& host, WORD daemonPort, const KCString& server,
                                   LONG limitMs);

#endif  // SQLCLIENT_SQLCLIDAEMONLOOKUP_H_
