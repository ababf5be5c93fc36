// The calls that a commit's progress callback may make on the session whose
// commit reports to it, checked for every row before a middleware sees it.
//
// While a commit runs, over SQL, its exchange holds the session's one
// connection until the server has answered, and the server's reports reach
// the callback while the exchange waits for them: a request of the callback
// on that connection would wait for the exchange, which waits for the
// callback.  So from inside the callback (any of its calls, the completing
// one too) every call on the committing session, on a handle under it or on
// its server is refused at once with -10 (NXRC_COMMIT_IN_PROGRESS), on both
// roads alike, and nothing of it reaches the server; a row that answers no
// code answers as its road answers an unknown handle.  The calls that only
// hand back what the client holds of a handle still answer: the handles it
// is bound to, its name and number, the caller's word, the text of a code
// and how the commit stands.  Calls on the handles of other sessions, and on
// conditions, sort orders and metas, are not touched.
#ifndef NXAPI_NXCOMMITCALLBACKCALLS_H_
#define NXAPI_NXCOMMITCALLBACKCALLS_H_

#include <algorithm>
#include <array>
#include <type_traits>

#include "NXApi.h"
#include "NXDispatch.h"
#include "NXLogPrinters.h"

namespace nxcallback {

// The rows that hand back what the client holds of a handle: no road asks
// the server for them, so a progress callback may call them on the session
// of its commit.
constexpr std::array kFromClient = {
    // The commit's own state, and the text of a code.
    NXRow::NXAsyncCommitIsFinished,
    NXRow::NXGetAsyncCommitReturnCode,
    NXRow::NXGetStartTransactionError,
    NXRow::NXFormatMessage,
    // The handles a handle is bound to.
    NXRow::NXGetRootTrn,
    NXRow::NXGetSessionServer,
    NXRow::NXGetTransactionSession,
    NXRow::NXGetCursorTransactionHandle,
    NXRow::NXGetCursorSessionHandle,
    NXRow::NXGetSignalRootTransaction,
    // Names and numbers.
    NXRow::NXGetSessionScenarioName,
    NXRow::NXGetSessionDatabaseName,
    NXRow::NXGetTransactionName,
    NXRow::NXGetCursorTableName,
    NXRow::NXGetObjectTable,
    NXRow::NXGetRecordID,
    NXRow::NXGetSignalName,
    NXRow::NXGetSignalID,
    // The caller's words.
    NXRow::NXServerSetUserData,
    NXRow::NXServerGetUserData,
    NXRow::NXSessionSetUserData,
    NXRow::NXSessionGetUserData,
    NXRow::NXServiceSetUserData,
    NXRow::NXServiceGetUserData,
    NXRow::NXTransactionSetUserData,
    NXRow::NXTransactionGetUserData,
    NXRow::NXCursorSetUserData,
    NXRow::NXCursorGetUserData,
    NXRow::NXObjectSetUserData,
    NXRow::NXObjectGetUserData,
    NXRow::NXBatchSetUserData,
    NXRow::NXBatchGetUserData,
    NXRow::NXSignalSetUserData,
    NXRow::NXSignalGetUserData,
};

// Whether `row` answers from what the client holds, so that a progress
// callback may call it on its own session.
constexpr bool AnswersFromClient(NXRow row) {
    return std::find(kFromClient.begin(), kFromClient.end(), row) != kFromClient.end();
}

// Whether `handle` of `kind` belongs to a session (or, for a server, to a
// server one of whose sessions) whose commit reports to a progress callback
// running on this thread, as one middleware sees it
// (NXCommitReportsHere_SQL, NXCommitReportsHere_COM).
using ReportsHereFn = bool(NXHandleKind kind, const void* handle);

// The handle kinds that belong to a session or a server.
constexpr bool BelongsToSession(NXHandleKind kind) {
    return kind != NXHandleKind::Condition && kind != NXHandleKind::Sort;
}

template <typename T>
constexpr bool IsSessionHandle() {
    if constexpr (std::is_pointer_v<T>) {
        using Pointee = std::remove_cv_t<std::remove_pointer_t<T>>;
        if constexpr (NXNumberedHandle<Pointee>) {
            return BelongsToSession(NXHandleKindOf<Pointee>::value);
        }
    }
    return false;
}

// The first argument that is a handle of a session or a server.
template <typename First, typename... Rest>
bool FirstHandleReportsHere(ReportsHereFn* reportsHere, First first, Rest... rest) {
    if constexpr (IsSessionHandle<First>()) {
        using Pointee = std::remove_cv_t<std::remove_pointer_t<First>>;
        return first != nullptr && reportsHere(NXHandleKindOf<Pointee>::value, first);
    } else if constexpr (sizeof...(Rest) > 0) {
        return FirstHandleReportsHere(reportsHere, rest...);
    } else {
        return false;
    }
}

// Whether a call of `row` with `args` is refused because it comes from
// inside a progress callback of a commit of the session it would work on.
template <NXRow row, typename... Args>
bool RefusedInsideCommit(ReportsHereFn* reportsHere, Args... args) {
    if constexpr (sizeof...(Args) == 0 || AnswersFromClient(row)) {
        return false;
    } else {
        return FirstHandleReportsHere(reportsHere, args...);
    }
}

}  // namespace nxcallback

#endif  // NXAPI_NXCOMMITCALLBACKCALLS_H_
