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
    MsgConnectionLost = 6201,
    MsgNotSupported = 6202,
    MsgPluginMissing = 6203,
    MsgNoLauncherPort = 6204,       // server, lookup host
    MsgDaemonUnreachable = 6205,    // lookup host
    MsgLauncherUnreachable = 6206,  // server, host as given
    MsgDaemonLost = 6207,
    MsgLauncherLost = 6208,
    MsgServerRestarted = 6209,
    MsgClosedByServer = 6210,
    MsgConnectionWaiting = 6211,
    MsgBadOptionNumber = 6212,   // key, its text, what it takes
    MsgTimedOut = 6213,          // the time limit in milliseconds
    MsgLookupUnanswered = 6214,  // server, daemon port, lookup host
    MsgHostNotFound = 6215,      // lookup host
    // Not a failure of the connection, which goes on: outside 6200 to 6299.
    MsgRequestTooLong = 6300,  // the most bytes of a frame
};

// The entries for the deliverable's string table, in id order.
inline constexpr std::array<win::StringResource, 16> kSQLCLIConnMessages = {{
    {MsgConnectionLost, u"Connection with the server has been lost."},
    {MsgNotSupported, u"Not supported in this server's version."},
    {MsgPluginMissing, u"Unable to locate Sequilor plugin in memory."},
    {MsgNoLauncherPort,
     u"Unable to retrieve port number for server '%0:s' on host '%1:s'.  Make sure that the name "
     u"is typed correctly and that the server is registered."},
    {MsgDaemonUnreachable,
     u"Unable to connect to VOVazozo on host '%0:s'.  Make sure that the service is running."},
    {MsgLauncherUnreachable,
     u"Unable to connect to VSLauncher '%0:s' on host '%1:s'.  This can be due to port number "
     u"conflict or DComCnfg settings problem for VsLauncher."},
    {MsgDaemonLost,
     u"Unable to reach VOVazozo on the server machine.  The network seems to be unstable."},
    {MsgLauncherLost, u"Unable to reach VSLauncher on the server machine."},
    {MsgServerRestarted,
     u"The server has closed and a new instance is running.  Reconnection is impossible."},
    {MsgClosedByServer, u"Connection has been closed by the server.  Reconnection is impossible."},
    {MsgConnectionWaiting,
     u"The server is still running and the connection is waiting to be re-established.  The "
     u"network seems to be unstable."},
    {MsgBadOptionNumber, u"The option %0:s cannot have the value '%1:s': it takes %2:s."},
    {MsgTimedOut,
     u"The server did not answer within the time limit of %0:s ms; the connection was given up."},
    {MsgLookupUnanswered,
     u"Nothing answered the lookup of server '%0:s' at port %1:s of host '%2:s': what listens "
     u"there accepts connections but does not answer as VOVazozo does.  Make sure that the option "
     u"Port names the daemon's port."},
    {MsgHostNotFound,
     u"The host name '%0:s' cannot be resolved to an address.  Make sure that it is typed "
     u"correctly."},
    {MsgRequestTooLong,
     u"The request is longer than the %0:s bytes that one message to the server may hold, and "
     u"was not sent; the connection goes on."},
}};

#endif  // SQLCLIENT_SQLCLICONNMESSAGES_H_
