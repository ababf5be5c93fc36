// The SQL column of the rows that create and release sessions and of the
// session rows that are neither catalogue nor message texts.
#include "NXMiddlewareRows.h"
#include "NXStrArg.h"
#include "core/NXSqlShim.h"
#include "server/NXSERVERImpl.h"
#include "session/NXSESSIONImpl.h"
#include "session/NXSessionShim.h"
#include "transaction/NXTRNHDLImpl.h"

namespace {

// A text result, copied into the next pool of the calling row's ring.
const NXChar* Copy(NXMemPoolV& ring, const KCString& text) {
    // `text` is complete before a pool is picked, so a getter that throws while producing it uses
    // up no place in the ring. The pointer returned refers to the pool's copy, because `text` is
    // often a temporary that dies with the calling expression.
    return ring.PickOne().AllocString(text);
}

}  // namespace

// Checks the meta handle, then finds the server, and leaves logon and opening to
// NXSERVERImpl::NXCreateSession. Both early exits and NXCatchAll share one failure value.
NXSESSION_HDLS* NXCreateSession_SQL(NXSERVER_HDLS* prmServerH, const NXChar* prmUserNameP,
                                    const NXChar* prmPwdP, const NXChar* prmDBNameP,
                                    NXMETA_HDLS* prmMetaH, const NXChar* prmScenarioNameP) {
    // Computed before NXCatchAll is entered, so it is ready for each exit inside the lambda, which
    // captures it by reference.
    NXSESSION_HDLS* failure = nxsqlfailure::NXCreateSession(prmServerH, prmUserNameP, prmPwdP,
                                                            prmDBNameP, prmMetaH, prmScenarioNameP);
    return NXCatchAll(failure, [&]() -> NXSESSION_HDLS* {
        // A server's meta handle is its server handle.
        if (prmMetaH != nullptr &&
            NXAbstractImpl::NumberOf(prmMetaH) != NXAbstractImpl::NumberOf(prmServerH)) {
            // A null meta handle passes the test. Otherwise the numbers must agree: meta number 7
            // with server number 5 ends here, before any text is converted or any logon is tried.
            return failure;
        }
        const NXStrArg user(prmUserNameP);
        const NXStrArg password(prmPwdP);
        const NXStrArg database(prmDBNameP);
        const NXStrArg scenario(prmScenarioNameP);
        // The reference stays in scope until the creation call has returned, so the server is held
        // through the whole logon.
        const NXHandleRef<NXSERVERImpl> server = NXAbstractImpl::Find<NXSERVERImpl>(prmServerH);
        if (!server) {
            return failure;
        }
        // An empty database name is resolved there to the first one the server lists. A logon or
        // opening that fails comes back as null, with its cause already stored as the last session
        // creation error and dispatched to the global events.
        return server->NXCreateSession(user, password, database, scenario);
    });
}

// Answers with one of three codes: the commit check comes first and ends nothing, and only the
// caller whose Destroy succeeds gets NXRC_OK.
int NXReleaseSession_SQL(NXSESSION_HDLS* prmSessionH) {
    return NXWithSession(
        nxsqlfailure::NXReleaseSession(prmSessionH), prmSessionH, [](NXSESSIONImpl& session) {
            // A commit that cannot be waited for keeps the session.
            if (session.CommitBlocksRelease(nullptr)) {
                // Returned before Destroy is reached, so the handle stays usable and the caller
                // can release it again once the commit is over.
                return NXRC_COMMIT_IN_PROGRESS;
            }
            // A session that its server's disconnect, or another release,
            // is ending is theirs to end.
            return NXAbstractImpl::Destroy(session) ? NXRC_OK : NXRC_INVALID_HANDLE;
        });
}

int NXSubscribeToTableTriggers_SQL(NXSESSION_HDLS* prmSessionH, const NXChar* prmTableNameP,
                                   LONG prmNotifMask, int prmHier) {
    return NXWithSession(
        nxsqlfailure::NXSubscribeToTableTriggers(prmSessionH, prmTableNameP, prmNotifMask, prmHier),
        prmSessionH, [&](NXSESSIONImpl& session) {
            // The converted name is a temporary that lives until the member call has returned; the
            // session must copy it to keep it longer.
            return session.NXSubscribeToTableTriggers(NXStrArg(prmTableNameP), prmNotifMask,
                                                      prmHier);
        });
}

int NXUnsubscribeToTableTriggers_SQL(NXSESSION_HDLS* prmSessionH, const NXChar* prmTableNameP) {
    return NXWithSession(nxsqlfailure::NXUnsubscribeToTableTriggers(prmSessionH, prmTableNameP),
                         prmSessionH, [&](NXSESSIONImpl& session) {
                             return session.NXUnsubscribeToTableTriggers(NXStrArg(prmTableNameP));
                         });
}

int NXSubscribeToOperTriggers_SQL(NXSESSION_HDLS* prmSessionH, const NXChar* prmOperNameP,
                                  LONG prmNotifMask) {
    return NXWithSession(
        nxsqlfailure::NXSubscribeToOperTriggers(prmSessionH, prmOperNameP, prmNotifMask),
        prmSessionH, [&](NXSESSIONImpl& session) {
            return session.NXSubscribeToOperTriggers(NXStrArg(prmOperNameP), prmNotifMask);
        });
}

NXTRNHDL_HDLS* NXFindTransaction_SQL(NXSESSION_HDLS* prmSessionH, const NXChar* prmTrnNameP) {
    // The failure value is an argument, so it is worked out before the handle is looked up, in
    // this row as in the others built on NXWithSession.
    return NXWithSession(
        nxsqlfailure::NXFindTransaction(prmSessionH, prmTrnNameP), prmSessionH,
        [&](NXSESSIONImpl& session) { return session.NXFindTransaction(NXStrArg(prmTrnNameP)); });
}

NXTRNHDL_HDLS* NXGetRootTrn_SQL(NXSESSION_HDLS* prmSessionH) {
    return NXWithSession(nxsqlfailure::NXGetRootTrn(prmSessionH), prmSessionH,
                         [](NXSESSIONImpl& session) -> NXTRNHDL_HDLS* {
                             // A session without a root transaction is no failure of the lookup:
                             // it answers null from here, as AsHandle may not be called on a null
                             // pointer.
                             NXTRNHDLImpl* root = session.RootTransaction();
                             return root != nullptr ? root->AsHandle<NXTRNHDL_HDLS>() : nullptr;
                         });
}

NXSERVER_HDLS* NXGetSessionServer_SQL(NXSESSION_HDLS* prmSessionH) {
    return NXWithSession(
        nxsqlfailure::NXGetSessionServer(prmSessionH), prmSessionH,
        [](NXSESSIONImpl& session) { return session.Server().AsHandle<NXSERVER_HDLS>(); });
}

NXMETA_HDLS* NXGetSessionMeta_SQL(NXSESSION_HDLS* prmSessionH) {
    return NXWithSession(nxsqlfailure::NXGetSessionMeta(prmSessionH), prmSessionH,
                         [](NXSESSIONImpl& session) { return session.NXGetSessionMeta(); });
}

const NXChar* NXGetSessionScenarioName_SQL(NXSESSION_HDLS* prmSessionH) {
    // Each text row has a static ring of its own, so calls to other rows do not use up its pools.
    // It is built on the first call and shared by all sessions and threads that call this row;
    // being static, it needs no capture in the lambda.
    static NXMemPoolV glbMemPoolV(kNXResultRingSize);
    return NXWithSession(
        nxsqlfailure::NXGetSessionScenarioName(prmSessionH), prmSessionH,
        [](NXSESSIONImpl& session) { return Copy(glbMemPoolV, session.ScenarioName()); });
}

const NXChar* NXGetSessionDatabaseName_SQL(NXSESSION_HDLS* prmSessionH) {
    static NXMemPoolV glbMemPoolV(kNXResultRingSize);
    return NXWithSession(
        nxsqlfailure::NXGetSessionDatabaseName(prmSessionH), prmSessionH,
        [](NXSESSIONImpl& session) { return Copy(glbMemPoolV, session.DatabaseName()); });
}

// The two posting rows catch nothing: what building the statement throws
// reaches the caller.
void NXPostMessageToUser_SQL(NXSESSION_HDLS* prmSessionH, int prmMsgID, const RecordField* prmArgP,
                             UINT prmArgC, const NXChar* prmToUserP) {
    // The reference lives to the end of the if statement and so holds the session while the
    // message is posted. A handle that yields no session posts nothing, and the void result tells
    // the caller nothing of it.
    if (const NXHandleRef<NXSESSIONImpl> session = NXSESSIONImpl::FromHandle(prmSessionH)) {
        session->NXPostMessageToUser(prmMsgID, prmArgP, prmArgC, NXStrArg(prmToUserP));
    }
}

void NXPostMessage_SQL(NXSESSION_HDLS* prmSessionH, int prmMsgID, const RecordField* prmArgP,
                       UINT prmArgC) {
    // Goes through the row above with a null recipient, so lookup and exceptions behave the same
    // for both.
    NXPostMessageToUser_SQL(prmSessionH, prmMsgID, prmArgP, prmArgC, nullptr);
}

// The SQL road converts no native type.
NXFieldType NXConvertNativeFieldType_SQL(NXSESSION_HDLS* prmSessionH, int prmNativeNo) {
    // The handle is not looked up, so a valid session gets the same treatment as an invalid one.
    return nxsqlfailure::NXConvertNativeFieldType(prmSessionH, prmNativeNo);
}

const NXChar** NXGetConnectedUsers_SQL(NXSESSION_HDLS* prmSessionH, int prmIncludeSelf,
                                       int prmIncludeUserHostNames, UINT* prmRetCountP) {
    static NXMemPoolV glbMemPoolV(kNXResultRingSize);
    return NXWithSession(nxsqlfailure::NXGetConnectedUsers(prmSessionH, prmIncludeSelf,
                                                           prmIncludeUserHostNames, prmRetCountP),
                         prmSessionH, [&](NXSESSIONImpl& session) -> const NXChar** {
                             // The session gets the pool itself rather than a finished text to
                             // copy, since its result is an array. A pool is picked only once the
                             // session has been found.
                             const NXOutArray<const NXChar*> users = session.NXGetConnectedUsers(
                                 glbMemPoolV.PickOne(), prmIncludeSelf, prmIncludeUserHostNames);
                             // Written after the list is built: if building it throws, this line
                             // is skipped and the count stays as the failure call, which had the
                             // pointer first, left it. With three users the caller reads 3 beside
                             // the array.
                             nxrow::Preset(prmRetCountP, static_cast<UINT>(users.count));
                             return users.array;
                         });
}

const NXChar* NXGetSessionLanguage_SQL(NXSESSION_HDLS* prmSessionH) {
    static NXMemPoolV glbMemPoolV(kNXResultRingSize);
    return NXWithSession(
        nxsqlfailure::NXGetSessionLanguage(prmSessionH), prmSessionH,
        [](NXSESSIONImpl& session) { return Copy(glbMemPoolV, session.NXGetSessionLanguage()); });
}

int NXChangeSessionLanguage_SQL(NXSESSION_HDLS* prmSessionH, const NXChar* prmNewLanguageCodeP) {
    return NXWithSession(
        nxsqlfailure::NXChangeSessionLanguage(prmSessionH, prmNewLanguageCodeP), prmSessionH,
        [&](NXSESSIONImpl& session) {
            // The session answers with a bool, which the row turns into 1 for a change made and 0
            // for one refused.
            return session.NXChangeSessionLanguage(NXStrArg(prmNewLanguageCodeP)) ? 1 : 0;
        });
}

const NXChar* NXGetSessionTimeZone_SQL(NXSESSION_HDLS* prmSessionH, int* prmRetOffsetP) {
    static NXMemPoolV glbMemPoolV(kNXResultRingSize);
    return NXWithSession(nxsqlfailure::NXGetSessionTimeZone(prmSessionH, prmRetOffsetP),
                         prmSessionH, [&](NXSESSIONImpl& session) {
                             // The offset pointer serves twice: the failure call gets it first,
                             // then the session, so what the session writes is what remains. The
                             // name is fetched, and the offset with it, before Copy picks a pool.
                             return Copy(glbMemPoolV, session.NXGetSessionTimeZone(prmRetOffsetP));
                         });
}

// Setting the word catches nothing: it cannot throw.
void NXSessionSetUserData_SQL(NXSESSION_HDLS* prmSessionH, UserWord prmUserData) {
    // With no session behind the handle the word is dropped silently, as the row has no result to
    // report it with.
    if (const NXHandleRef<NXSESSIONImpl> session = NXSESSIONImpl::FromHandle(prmSessionH)) {
        session->NXSessionSetUserData(prmUserData);
    }
}

UserWord NXSessionGetUserData_SQL(NXSESSION_HDLS* prmSessionH) {
    // The word comes back by value, so it stays usable after the session reference is gone; what
    // it may point to remains the caller's concern.
    return NXWithSession(nxsqlfailure::NXSessionGetUserData(prmSessionH), prmSessionH,
                         [](NXSESSIONImpl& session) { return session.NXSessionGetUserData(); });
}
