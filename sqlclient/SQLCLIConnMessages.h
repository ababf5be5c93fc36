// The connection messages: the texts of the errors that the SQL client makes
// itself.  They belong in the deliverable's string table, where the message
// source that every session is given finds them by number; "%0:s" and
// "%1:s" stand for the error's first and second argument.
#ifndef SQLCLIENT_SQLCLICONNMESSAGES_H_
#define SQLCLIENT_SQLCLICONNMESSAGES_H_

#include <array>

#include "WinServices.h"
#include "WinTypes.h"

enum SQLCLIConnMsgId : LONG {
    kMsgConnectionLost = 6201,
    kMsgNotSupported = 6202,
    kMsgPluginMissing = 6203,
    kMsgNoLauncherPort = 6204,       // server, lookup host
    kMsgDaemonUnreachable = 6205,    // lookup host
    kMsgLauncherUnreachable = 6206,  // server, host as given
    kMsgDaemonLost = 6207,
    kMsgLauncherLost = 6208,
    kMsgServerRestarted = 6209,
    kMsgClosedByServer = 6210,
    kMsgConnectionWaiting = 6211,
};

// The entries for the deliverable's string table, in id order.
inline constexpr std::array<win::StringResource, 11> kSQLCLIConnMessages = {{
    {kMsgConnectionLost, u"Connection with the server has been lost."},
    {kMsgNotSupported, u"Not supported in this server's version."},
    {kMsgPluginMissing, u"Unable to locate Sequilor plugin in memory."},
    {kMsgNoLauncherPort,
     u"Unable to retrieve port number for server '%0:s' on host '%1:s'.  Make sure that the name "
     u"is typed correctly and that the server is registered."},
    {kMsgDaemonUnreachable,
     u"Unable to connect to VOVazozo on host '%0:s'.  Make sure that the service is running."},
    {kMsgLauncherUnreachable,
     u"Unable to connect to VSLauncher '%0:s' on host '%1:s'.  This can be due to port number "
     u"conflict or DComCnfg settings problem for VsLauncher."},
    {kMsgDaemonLost,
     u"Unable to reach VOVazozo on the server machine.  The network seems to be unstable."},
    {kMsgLauncherLost, u"Unable to reach VSLauncher on the server machine."},
    {kMsgServerRestarted,
     u"The server has closed and a new instance is running.  Reconnection is impossible."},
    {kMsgClosedByServer, u"Connection has been closed by the server.  Reconnection is impossible."},
    {kMsgConnectionWaiting,
     u"The server is still running and the connection is waiting to be re-established.  The "
     u"network seems to be unstable."},
}};

#endif  // SQLCLIENT_SQLCLICONNMESSAGES_H_
