// The rules of the SQL service's replies, as the server side applies them;
// the message codes are the client's own (SQLCLIMsgCode).
#ifndef TOOLS_VANTREL_STANDIN_STANDINPROTOCOL_H_
#define TOOLS_VANTREL_STANDIN_STANDINPROTOCOL_H_

#include "SQLCLIProtocol.h"
#include "WinTypes.h"

namespace standin {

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
