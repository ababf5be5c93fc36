// The message codes of the server's SQL service and the frame sizes and
// protocol versions that decide what a session sends and reads.
#ifndef SQLCLIENT_SQLCLIPROTOCOL_H_
#define SQLCLIENT_SQLCLIPROTOCOL_H_

#include <cstddef>

#include "WinTypes.h"

// The first field of every request frame.  Code 22 is not used.
enum SQLCLIMsgCode : int {
    MsgLogon = 0,
    MsgLogoff = 1,
    MsgPing = 2,
    MsgSetFormatContext = 3,
    MsgPrepareOnly = 4,
    MsgCreateExecStatement = 5,
    MsgPrepare = 6,
    MsgExecute = 7,
    MsgReleasePrep = 8,
    MsgReleaseStmt = 9,
    MsgExecStmt = 10,
    MsgFetch = 11,
    MsgRowCount = 12,
    MsgHello = 13,
    MsgLogonDB = 14,
    MsgNotifOnOff = 15,
    MsgSubscribe = 16,
    MsgUnsubscribe = 17,
    MsgReconnectParams = 18,
    MsgReconnect = 19,
    MsgConnStatus = 20,
    MsgNotifResend = 21,
    MsgCustom = 23,
};

namespace sqlprotocol {

// The version this client speaks, sent in the greeting.
inline constexpr int kClientVersion = 13;

// Initial frame sizes: one request and its reply; a cursor's window and its
// statement's executions; a batch's rows.
inline constexpr std::size_t kRequestFrameSize = 1016;
inline constexpr std::size_t kWindowFrameSize = 4088;

// First peer versions that know a message or carry a field.
inline constexpr ULONG kVersionBatches = 3;  // batches, row counts of executions
inline constexpr ULONG kVersionLogonDB = 4;
inline constexpr ULONG kVersionNotifications = 5;  // reply prefix, notifications, release replies
inline constexpr ULONG kVersionLogonContext = 6;   // the server's format context at logon
inline constexpr ULONG kVersionCursorInExec = 8;   // cursor id in executions, has-rows flag
inline constexpr ULONG kVersionPrefetch = 9;       // first window inside an execution's reply
inline constexpr ULONG kVersionInstanceId = 10;    // server instance id, reconnection parameters
inline constexpr ULONG kVersionAllowReconnect = 11;
inline constexpr ULONG kVersionCustomMessages = 13;

// Rows per fetch and per batch when nobody chose.
inline constexpr ULONG kDefaultBatchSize = 100;

}  // namespace sqlprotocol

#endif  // SQLCLIENT_SQLCLIPROTOCOL_H_
