#include "StandinProtocol.h"

namespace standin {

namespace {

// The first version that knows each message; -1 for codes without a message.
int FirstVersion(int code) {
    switch (code) {
        case kMsgLogonDB:
            return 4;
        case kMsgNotifOnOff:
        case kMsgSubscribe:
        case kMsgUnsubscribe:
            return 5;
        case kMsgReconnectParams:
            return 10;
        case kMsgCustom:
            return 13;
        default:
            return (code >= kMsgLogon && code <= kMsgNotifResend) ? 0 : -1;
    }
}

}  // namespace

bool IsKnownMessage(int code, int version) {
    const int first = FirstVersion(code);
    return first >= 0 && version >= first;
}

bool ExpectsReply(int code, int version) {
    switch (code) {
        case kMsgNotifResend:
            return false;
        case kMsgLogoff:
        case kMsgPing:
        case kMsgReleasePrep:
        case kMsgReleaseStmt:
            return version >= 5;
        default:
            return true;
    }
}

bool HasReplyPrefix(int code, int version) {
    return CanNotify(version) && code != kMsgLogon && code != kMsgHello &&
           ExpectsReply(code, version);
}

}  // namespace standin
