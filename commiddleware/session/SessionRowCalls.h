// The rows of sessions: the login, the release and each one operation of
// the session that the handle names.
#ifndef COMMIDDLEWARE_SESSION_SESSIONROWCALLS_H_
#define COMMIDDLEWARE_SESSION_SESSIONROWCALLS_H_

#include <deque>
#include <vector>

#include "NXApi.h"
#include "NXDispatch.h"
#include "core/ComFrame.h"
#include "core/CvtOut.h"
#include "server/APIServer.h"
#include "server/ComErrors.h"
#include "session/APISession_COM.h"
#include "transaction/APITransaction_COM.h"

// Maps rows of the API onto session calls: a row's Call turns plain arguments into what the
// session expects, makes the call and turns the answer back. Rows whose Object is a session class
// get that session by reference with the handle behind it. Rows with a void Object get the bare
// arguments, because there is no session yet, because the row looks the handle up itself, or
// because another API function takes the handle on. Text results leave through CvtOut_CSTR or
// CvtOutN_CSTR with the pool of the call. The rows keep no state between calls.
template <>
struct ComRowCall<NXRow::NXCreateSession> {
    using Object = void;
    static NXSESSION_HDLS* Call(TempMemoryPool&, NXSERVER_HDLS* server, const NXChar* user,
                                const NXChar* password, const NXChar* database, NXMETA_HDLS* meta,
                                const NXChar* scenario) {
        // The on-demand flag is process-wide and is read at this call, so it is fixed for this
        // login by its value now.
        KCSmartPtr<APISession> session =
            APISession::New(server, KCString(user), KCString(password), KCString(database), meta,
                            KCString(scenario), glbLoadSchemaOnDemandOnly.load());
        // Only the handle leaves; the local smart pointer is dropped on return. A login that gave
        // no session answers null.
        return session ? session->GetSessionHandle() : nullptr;
    }
};

template <>
struct ComRowCall<NXRow::NXReleaseSession> {
    using Object = APISession;
    static int Call(TempMemoryPool&, APISession& session, NXSESSION_HDLS*) {
        // Must stay ahead of FreeSession: when a progress callback runs here for this session, the
        // release is refused and the session stays as it was, so the caller still has to release
        // it later.
        if (APITransaction_COM::ProgressCallbackRunsHere(session.GetSessionHandle())) {
            return NXRC_COMMIT_IN_PROGRESS;
        }
        session.FreeSession();
        // FreeSession returns nothing, so a release that passed the check above is reported as
        // done.
        return NXRC_OK;
    }
};

template <>
struct ComRowCall<NXRow::NXGetRootTrn> {
    using Object = APISession;
    static NXTRNHDL_HDLS* Call(TempMemoryPool&, APISession& session, NXSESSION_HDLS*) {
        return session.GetRootTrnE();
    }
};

template <>
struct ComRowCall<NXRow::NXFindTransaction> {
    using Object = APISession;
    static NXTRNHDL_HDLS* Call(TempMemoryPool&, APISession& session, NXSESSION_HDLS*,
                               const NXChar* name) {
        return session.FindTransaction(KCString(name));
    }
};

template <>
struct ComRowCall<NXRow::NXGetSessionServer> {
    using Object = APISession;
    static NXSERVER_HDLS* Call(TempMemoryPool&, APISession& session, NXSESSION_HDLS*) {
        return session.GetServerHandle();
    }
};

template <>
struct ComRowCall<NXRow::NXGetSessionMeta> {
    using Object = APISession;
    static NXMETA_HDLS* Call(TempMemoryPool&, APISession& session, NXSESSION_HDLS*) {
        return session.GetMetaHdl();
    }
};

template <>
struct ComRowCall<NXRow::NXGetSessionScenarioName> {
    using Object = APISession;
    static const NXChar* Call(TempMemoryPool& pool, APISession& session, NXSESSION_HDLS*) {
        return CvtOut_CSTR(pool, session.GetScenarioName().c_str(), true);
    }
};

template <>
struct ComRowCall<NXRow::NXGetSessionDatabaseName> {
    using Object = APISession;
    static const NXChar* Call(TempMemoryPool& pool, APISession& session, NXSESSION_HDLS*) {
        return CvtOut_CSTR(pool, session.GetDatabaseName().c_str(), true);
    }
};

// Every user is the empty name.
template <>
struct ComRowCall<NXRow::NXPostMessage> {
    using Object = void;
    static void Call(TempMemoryPool&, NXSESSION_HDLS* session, int number,
                     const RecordField* values, UINT count) {
        // Handle and values go on unconverted, since the row of NXPostMessageToUser makes the wide
        // copies; converting here as well would do it twice.
        NXPostMessageToUser(session, number, values, count, nullptr);
    }
};

// The caller's values are not changed: texts of narrow callers travel as
// wide copies.
template <>
struct ComRowCall<NXRow::NXPostMessageToUser> {
    using Object = APISession;
    static void Call(TempMemoryPool&, APISession& session, NXSESSION_HDLS*, int number,
                     const RecordField* values, UINT count, const NXChar* user) {
        // Both containers must live until PostMessageW returns, because the copied records point
        // into the texts.
        std::vector<RecordField> copied;
        // A deque, because adding at its end leaves the earlier elements where they are; a vector
        // could move them when it grows, and pointers already taken with get() might then dangle.
        std::deque<ComInText> texts;
        // A null array counts as no values whatever count says, so the message is then posted with
        // an empty list.
        for (UINT i = 0; values != nullptr && i < count; ++i) {
            RecordField value = values[i];
            if (value.type == NXFT_STRING) {
                // The old pointer is read before it is overwritten, and only in the local copy.
                // For an int 7 followed by a text, the int is copied as it is and the text's
                // record points into texts[0].
                value.value.text = texts.emplace_back(value.value.text).get();
            }
            copied.push_back(value);
        }
        session.PostMessageW(number, copied, user);
    }
};

template <>
struct ComRowCall<NXRow::NXGetConnectedUsers> {
    using Object = APISession;
    static const NXChar** Call(TempMemoryPool& pool, APISession& session, NXSESSION_HDLS*,
                               int includeSelf, int withHosts, UINT* prmRetCountP) {
        UINT count = 0;
        const NXChar** users = session.GetConnectedUsers(includeSelf != 0, withHosts != 0, count);
        // The caller's count is optional and is taken from the session's answer before the
        // conversion, which gets the address of the local count and not the caller's.
        if (prmRetCountP != nullptr) {
            *prmRetCountP = count;
        }
        return CvtOutN_CSTR(pool, users, &count);
    }
};

template <>
struct ComRowCall<NXRow::NXGetSessionLanguage> {
    using Object = APISession;
    static const NXChar* Call(TempMemoryPool& pool, APISession& session, NXSESSION_HDLS*) {
        // GetLanguageCode returns its string by value, so the pointer from c_str() lasts only to
        // the end of this statement; the conversion has to happen within it.
        return CvtOut_CSTR(pool, session.GetLanguageCode().c_str(), true);
    }
};

template <>
struct ComRowCall<NXRow::NXChangeSessionLanguage> {
    using Object = APISession;
    static int Call(TempMemoryPool&, APISession& session, NXSESSION_HDLS*, const NXChar* code) {
        // The answer is a truth value, 1 when the session took the language, and not an NXRC code.
        return session.SetLanguageCode(KCString(code)) ? 1 : 0;
    }
};

template <>
struct ComRowCall<NXRow::NXGetSessionTimeZone> {
    using Object = APISession;
    static const NXChar* Call(TempMemoryPool& pool, APISession& session, NXSESSION_HDLS*,
                              int* offset) {
        // A zone the server could not tell is null in either string mode.
        const NXChar* zone = session.GetTimeZone(offset);
        return zone != nullptr ? CvtOut_CSTR(pool, zone, false) : nullptr;
    }
};

// Without a session the process-wide text of the code.
template <>
struct ComRowCall<NXRow::NXFormatMessage> {
    using Object = void;
    static const NXChar* Call(TempMemoryPool& pool, NXSESSION_HDLS* handle, int code,
                              int addUniqueCode) {
        // The handle is looked up here because having no session is a valid case for this row. The
        // smart pointer also holds the session until its text has been converted.
        KCSmartPtr<APISession> session = GetAPIObject<APISession>(handle);
        if (!session) {
            // This path has a fixed language, "enu", and does not use addUniqueCode.
            return CvtOut_CSTR(pool, APIServer::FormatGlobalMessage(code, KCString(u"enu")), false);
        }
        // The code fills both leading fields: code 5 gives {5, 5, 0, empty text, 0}. No unique
        // code goes with it, hence the null below.
        const ErrorInfo error{code, code, 0, u"", 0};
        return CvtOut_CSTR(pool, session->FormatMessageW(error, nullptr, addUniqueCode != 0), true);
    }
};

template <>
struct ComRowCall<NXRow::NXFormatError> {
    using Object = APISession;
    static const NXChar* Call(TempMemoryPool& pool, APISession& session, NXSESSION_HDLS*,
                              const ErrorInfo* error, int addUniqueCode) {
        // Tested before anything reads the record; a null error gives a null text.
        if (error == nullptr) {
            return nullptr;
        }
        // This text sits inside the caller's record, so it is converted here. The named local
        // keeps the converted text alive through the formatting call.
        const ComInText uniqueCode(error->uniqueCode);
        return CvtOut_CSTR(
            pool, session.FormatMessageW(*error, uniqueCode.get(), addUniqueCode != 0), true);
    }
};

template <>
struct ComRowCall<NXRow::NXSubscribeToTableTriggers> {
    using Object = APISession;
    static int Call(TempMemoryPool&, APISession& session, NXSESSION_HDLS*, const NXChar* table,
                    LONG mask, int withSubclasses) {
        return session.SubscribeToTableTriggers(KCString(table), mask, withSubclasses != 0);
    }
};

template <>
struct ComRowCall<NXRow::NXUnsubscribeToTableTriggers> {
    using Object = APISession;
    static int Call(TempMemoryPool&, APISession& session, NXSESSION_HDLS*, const NXChar* table) {
        return session.UnsubscribeToTableTriggers(KCString(table));
    }
};

template <>
struct ComRowCall<NXRow::NXSubscribeToOperTriggers> {
    using Object = APISession;
    static int Call(TempMemoryPool&, APISession& session, NXSESSION_HDLS*, const NXChar* operation,
                    LONG mask) {
        return session.SubscribeToOperNotif(KCString(operation), mask);
    }
};

// Object is the proxy class and not APISession, because the conversion is declared there and
// depends on the session's meta. A type the server does not know gives 0.
template <>
struct ComRowCall<NXRow::NXConvertNativeFieldType> {
    using Object = APISession_COM;
    static NXFieldType Call(TempMemoryPool&, APISession_COM& session, NXSESSION_HDLS*,
                            int nativeType) {
        return session.ConvertNativeFieldTypeToNXFieldType(nativeType);
    }
};

template <>
struct ComRowCall<NXRow::NXGetServiceAccess> {
    using Object = APISession;
    static int Call(TempMemoryPool&, APISession& session, NXSESSION_HDLS*, const NXChar* service,
                    NXServiceAccess* prmRetRootAccessP, NXServiceAccess* prmRetVersionAccessP) {
        // Both start as refused, so a call that fails without setting them reports no access.
        NXServiceAccess root = NXSA_REFUSED;
        NXServiceAccess version = NXSA_REFUSED;
        const int result =
            UnknownNameAsInvalid(session.GetServiceAccess(KCString(service), root, version));
        // Either output may be null. Both are written whatever the result is, so after a failure
        // the caller finds the refused defaults or what the session had set, not its own old
        // values.
        if (prmRetRootAccessP != nullptr) {
            *prmRetRootAccessP = root;
        }
        if (prmRetVersionAccessP != nullptr) {
            *prmRetVersionAccessP = version;
        }
        return result;
    }
};

#endif  // COMMIDDLEWARE_SESSION_SESSIONROWCALLS_H_
