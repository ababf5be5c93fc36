// The message codes of the SQL service's protocol and the rules of their
// replies, as the server side applies them.
#ifndef TOOLS_VANTREL_STANDIN_STANDINPROTOCOL_H_
#define TOOLS_VANTREL_STANDIN_STANDINPROTOCOL_H_

#include "WinTypes.h"

namespace standin {

enum MessageCode {
    kMsgLogon = 0,
    kMsgLogoff = 1,
    kMsgPing = 2,
    kMsgSetFormatContext = 3,
    kMsgPrepareOnly = 4,
    kMsgCreateExecStatement = 5,
    kMsgPrepare = 6,
    kMsgExecute = 7,
    kMsgReleasePrep = 8,
    kMsgReleaseStmt = 9,
    kMsgExecStmt = 10,
    kMsgFetch = 11,
    kMsgRowCount = 12,
    kMsgHello = 13,
    kMsgLogonDB = 14,
    kMsgNotifOnOff = 15,
    kMsgSubscribe = 16,
    kMsgUnsubscribe = 17,
    kMsgReconnectParams = 18,
    kMsgReconnect = 19,
    kMsgConnStatus = 20,
    kMsgNotifResend = 21,
    kMsgCustom = 23,
};

inline constexpr int kLowestVersion = 2;
inline constexpr int kHighestVersion = 13;

// Whether a server speaking `version` knows the message at all.
bool IsKnownMessage(int code, int version);
// Whether the client waits for a reply to the message.
bool ExpectsReply(int code, int version);
// Whether frames answering the message begin with the bool that tells a
// notification (true) from the reply (false): requests sent with
// notifications, to peers of version 5 and up.
bool HasReplyPrefix(int code, int version);
// Whether a server speaking `version` can send notifications at all.
inline bool CanNotify(int version) {
    return version >= 5;
}

}  // namespace standin

#endif  // TOOLS_VANTREL_STANDIN_STANDINPROTOCOL_H_
