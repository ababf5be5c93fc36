/*
 * Answers, from a message code and a protocol version alone, whether the message exists, is
 * replied to and has its reply prefixed.
 */
#include "StandinProtocol.h"

namespace standin {

namespace {

// The first version that knows each message; -1 for codes without a message.
int FirstVersion(int code) {
    switch (code) {
        case MsgLogonDB:
            return 4;
        case MsgNotifOnOff:
        case MsgSubscribe:
        case MsgUnsubscribe:
            return 5;
        case MsgReconnectParams:
            return 10;
        case MsgCustom:
            return 13;
        default:
            // Codes in this range without a case of their own are known from version 0 on.
            return (code >= MsgLogon && code <= MsgNotifResend) ? 0 : -1;
    }
}

}  // namespace

bool IsKnownMessage(int code, int version) {
    const int first = FirstVersion(code);
    // Without the sign test, the -1 of an unknown code would pass for each version; MsgCustom
    // gives 13, so version 12 does not know it.
    return first >= 0 && version >= first;
}

bool ExpectsReply(int code, int version) {
    switch (code) {
        case MsgNotifResend:
            return false;
        case MsgLogoff:
        case MsgPing:
        case MsgReleasePrep:
        case MsgReleaseStmt:
            return version >= 5;
        default:
            return true;
    }
}

bool HasReplyPrefix(int code, int version) {
    return CanNotify(version) && code != MsgLogon && code != MsgHello &&
           ExpectsReply(code, version);
}

}  // namespace standin
