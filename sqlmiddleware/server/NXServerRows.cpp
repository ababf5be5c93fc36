// The SQL column of the rows of servers, metas, databases, the service list,
// the delta list and the server's and meta's user data.
#include "NXMiddlewareRows.h"
#include "NXStrArg.h"
#include "core/NXSqlShim.h"
#include "server/NXSERVERImpl.h"

namespace {

// A meta handle that a server accepts: none, or its own, since a server's
// meta handle is its server handle.
bool IsOwnMeta(NXMETA_HDLS* meta, NXSERVER_HDLS* server) {
    // The two handle types are unrelated, so the numbers behind them are compared. Equal numbers
    // do not prove that the server exists: an unknown handle passed as both server and meta gets
    // through here, and the lookup in NXWithHandle has to catch it.
    return meta == nullptr || NXAbstractImpl::NumberOf(meta) == NXAbstractImpl::NumberOf(server);
}

// Hands an array to the caller: its first element as the result, its size
// through `count`.
template <class T, class Count>
T* CopyOut(const NXOutArray<T>& out, Count* count) {
    // The cast serves callers whose counters differ in type: int for components and deltas, UINT
    // for the other lists.
    nxrow::Preset(count, static_cast<Count>(out.count));
    return out.array;
}

}  // namespace

NXMiddleware NXGetMiddlewareInUse_SQL() {
    return NXMW_SQL;
}

int NXCloseServer_SQL(NXSERVER_HDLS* prmServerH) {
    // The pattern of nearly all rows here: the first argument is the answer for a handle that
    // finds no server, the lambda gives the answer for one that does. Arguments are evaluated
    // before the call, so the failure function runs on success too, and whatever the lambda writes
    // through an out-pointer is written after it.
    return NXWithHandle<NXSERVERImpl>(nxsqlfailure::NXCloseServer(prmServerH), prmServerH,
                                      [](NXSERVERImpl& server) { return server.CloseServer(); });
}

const NXPlugInInfo* NXGetLoadedComponents_SQL(NXSERVER_HDLS* prmServerH, int* prmRetCountP) {
    return NXWithHandle<NXSERVERImpl>(nxsqlfailure::NXGetLoadedComponents(prmServerH, prmRetCountP),
                                      prmServerH, [&](NXSERVERImpl& server) -> const NXPlugInInfo* {
                                          // No pool is handed in, unlike the other lists of text:
                                          // the array belongs to the server object, and a second
                                          // call returns the same pointer without asking the
                                          // server again.
                                          return CopyOut(server.GetLoadedComponents(),
                                                         prmRetCountP);
                                      });
}

NXMETA_HDLS** NXGetAvailableMetas_SQL(NXSERVER_HDLS* prmServerH, UINT* prmRetCountP) {
    return NXWithHandle<NXSERVERImpl>(
        nxsqlfailure::NXGetAvailableMetas(prmServerH, prmRetCountP), prmServerH,
        [&](NXSERVERImpl& server) { return CopyOut(server.GetAvailableMetas(), prmRetCountP); });
}

NXMETA_HDLS* NXSearchMeta_SQL(NXSERVER_HDLS* prmServerH, const NXChar* prmNameP,
                              const NXChar* prmVersionP) {
    // A null result covers an unknown server as well as a name or version that does not match. The
    // handle found is the server's own number under the meta type.
    return NXWithHandle<NXSERVERImpl>(nxsqlfailure::NXSearchMeta(prmServerH, prmNameP, prmVersionP),
                                      prmServerH, [&](NXSERVERImpl& server) {
                                          return server.SearchMeta(NXStrArg(prmNameP),
                                                                   NXStrArg(prmVersionP));
                                      });
}

const NXChar* NXGetMetaName_SQL(NXMETA_HDLS* prmMetaH) {
    // Static, so that the returned text outlives the call. The pool is local to this function, so
    // calls of the other getters do not draw on it, and the lambda can use it without a capture.
    static NXMemPoolV glbMemPoolV(kNXResultRingSize);
    // The meta handle is looked up directly as a server object, which works because both handles
    // carry the same number.
    return NXWithHandle<NXSERVERImpl>(
        nxsqlfailure::NXGetMetaName(prmMetaH), prmMetaH,
        [](NXSERVERImpl& server) { return glbMemPoolV.PickOne().AllocString(server.MetaName()); });
}

const NXChar* NXGetMetaVersion_SQL(NXMETA_HDLS* prmMetaH) {
    static NXMemPoolV glbMemPoolV(kNXResultRingSize);
    return NXWithHandle<NXSERVERImpl>(
        nxsqlfailure::NXGetMetaVersion(prmMetaH), prmMetaH, [](NXSERVERImpl& server) {
            return glbMemPoolV.PickOne().AllocString(server.MetaVersion());
        });
}

// A meta handle is its server's: there is nothing to release.
void NXReleaseMeta_SQL(NXMETA_HDLS*) {}

const NXChar** NXGetAvailableDatabases_SQL(NXSERVER_HDLS* prmServerH, NXMETA_HDLS* prmMetaH,
                                           UINT* prmRetDBCountP) {
    static NXMemPoolV glbMemPoolV(kNXResultRingSize);
    // Computed before the meta check because two paths need it: a foreign meta returns it at once,
    // and an unknown server returns it through NXWithHandle.
    const NXChar** failure =
        nxsqlfailure::NXGetAvailableDatabases(prmServerH, prmMetaH, prmRetDBCountP);
    // A meta of another server ends the call here, before the server object is touched, so no
    // request goes out.
    if (!IsOwnMeta(prmMetaH, prmServerH)) {
        return failure;
    }
    return NXWithHandle<NXSERVERImpl>(failure, prmServerH, [&](NXSERVERImpl& server) {
        return CopyOut(server.GetAvailableDatabases(glbMemPoolV.PickOne()), prmRetDBCountP);
    });
}

// The SQL road keeps no language per database: the call goes on without it,
// as a call of the entry point of its own, logged and counted as one.
int NXCreateEmptyDB_SQL(NXSERVER_HDLS* prmServerH, NXMETA_HDLS* prmMetaH,
                        const NXChar* prmSvrFileNameP, const NXChar* /*prmLanguageCodeP*/) {
    return NXCreateEmptyDB2(prmServerH, prmMetaH, prmSvrFileNameP);
}

int NXCreateEmptyDB2_SQL(NXSERVER_HDLS* prmServerH, NXMETA_HDLS* prmMetaH,
                         const NXChar* prmSvrFileNameP) {
    const int failure = nxsqlfailure::NXCreateEmptyDB2(prmServerH, prmMetaH, prmSvrFileNameP);
    // A foreign meta gets the same code as an unknown server, -3. A null meta passes, and so does
    // the server handle cast to the meta type.
    if (!IsOwnMeta(prmMetaH, prmServerH)) {
        return failure;
    }
    return NXWithHandle<NXSERVERImpl>(failure, prmServerH, [&](NXSERVERImpl& server) {
        return server.CreateEmptyDB(NXStrArg(prmSvrFileNameP));
    });
}

int NXRestoreDBFromArchive_SQL(NXSERVER_HDLS* prmServerH, NXMETA_HDLS* prmMetaH,
                               const NXChar* prmSvrFileNameP) {
    // Same order as in the other rows that take a meta: failure value, meta check, then handle
    // lookup.
    const int failure = nxsqlfailure::NXRestoreDBFromArchive(prmServerH, prmMetaH, prmSvrFileNameP);
    if (!IsOwnMeta(prmMetaH, prmServerH)) {
        return failure;
    }
    return NXWithHandle<NXSERVERImpl>(failure, prmServerH, [&](NXSERVERImpl& server) {
        return server.RestoreDBFromArchive(NXStrArg(prmSvrFileNameP));
    });
}

// Saving is cloning into the database's own file: a call of the entry point
// NXCloneDB, logged and counted as one.
int NXSaveDB_SQL(NXSERVER_HDLS* prmServerH, const NXChar* prmDBNameP) {
    // For the database Main this ends in a SaveDB request with DatabaseName "Main" and
    // ServerFileName "". The empty file name is what tells a save from a clone.
    return NXCloneDB(prmServerH, prmDBNameP, kNXEmptyText);
}

int NXCloneDB_SQL(NXSERVER_HDLS* prmServerH, const NXChar* prmDBNameP,
                  const NXChar* prmSvrFileNameP) {
    return NXWithHandle<NXSERVERImpl>(
        nxsqlfailure::NXCloneDB(prmServerH, prmDBNameP, prmSvrFileNameP), prmServerH,
        [&](NXSERVERImpl& server) {
            return server.CloneDB(NXStrArg(prmDBNameP), NXStrArg(prmSvrFileNameP));
        });
}

int NXShutdownDB_SQL(NXSERVER_HDLS* prmServerH, const NXChar* prmDBNameP) {
    // The time limit of a shutdown that names none.
    constexpr LONG kDefaultTimeout = 1640995200;
    // Goes straight to the row below and not through the entry point NXShutdownDBEx, unlike
    // NXSaveDB_SQL, which calls NXCloneDB. The final 0 means no force and reaches the server as
    // Force: FALSE.
    return NXShutdownDBEx_SQL(prmServerH, prmDBNameP, kDefaultTimeout, 0);
}

int NXShutdownDBEx_SQL(NXSERVER_HDLS* prmServerH, const NXChar* prmDBNameP, LONG prmTimeout,
                       int prmForce) {
    return NXWithHandle<NXSERVERImpl>(
        nxsqlfailure::NXShutdownDBEx(prmServerH, prmDBNameP, prmTimeout, prmForce), prmServerH,
        [&](NXSERVERImpl& server) {
            // The limit is passed on as it is, negative values included, while the force flag
            // counts only as zero or not: -5 and 7 are sent as Timeout: -5, Force: TRUE.
            return server.ShutdownDB(NXStrArg(prmDBNameP), prmTimeout, prmForce);
        });
}

int NXDestroyDB_SQL(NXSERVER_HDLS* prmServerH, const NXChar* prmDBNameP) {
    // The code of the server object goes back unchanged: 0 on success and also after a mere
    // warning, otherwise the error's own code, such as 4711.
    return NXWithHandle<NXSERVERImpl>(
        nxsqlfailure::NXDestroyDB(prmServerH, prmDBNameP), prmServerH,
        [&](NXSERVERImpl& server) { return server.DestroyDB(NXStrArg(prmDBNameP)); });
}

int NXSaveDBToAsciiFile_SQL(NXSERVER_HDLS* prmServerH, const NXChar* prmDBNameP,
                            const NXChar* prmSvrScriptFileNameP) {
    return NXWithHandle<NXSERVERImpl>(
        nxsqlfailure::NXSaveDBToAsciiFile(prmServerH, prmDBNameP, prmSvrScriptFileNameP),
        prmServerH, [&](NXSERVERImpl& server) {
            return server.SaveDBToAsciiFile(NXStrArg(prmDBNameP), NXStrArg(prmSvrScriptFileNameP));
        });
}

int NXCreateDBFromAsciiFile_SQL(NXSERVER_HDLS* prmServerH, NXMETA_HDLS* prmMetaH,
                                const NXChar* prmSvrDBFileNameP,
                                const NXChar* prmSvrScriptFileNameP) {
    const int failure = nxsqlfailure::NXCreateDBFromAsciiFile(
        prmServerH, prmMetaH, prmSvrDBFileNameP, prmSvrScriptFileNameP);
    if (!IsOwnMeta(prmMetaH, prmServerH)) {
        return failure;
    }
    return NXWithHandle<NXSERVERImpl>(failure, prmServerH, [&](NXSERVERImpl& server) {
        // The database file comes first and the script second. Both are plain texts, so the
        // compiler would not notice a swap.
        return server.CreateDBFromAsciiFile(NXStrArg(prmSvrDBFileNameP),
                                            NXStrArg(prmSvrScriptFileNameP));
    });
}

int NXCreateDBFromRDBMS_SQL(NXSERVER_HDLS*, NXMETA_HDLS*, const NXChar*, const NXChar*,
                            const NXChar*) {
    // This row and the two journal rows look up no handle, so they answer -1 for an unknown server
    // too, where the other int rows would give -3.
    return NXRC_NOT_IMPLEMENTED;
}

int NXEnableJournal_SQL(NXSERVER_HDLS*, const NXChar*, const NXChar*) {
    return NXRC_NOT_IMPLEMENTED;
}

int NXDisableJournal_SQL(NXSERVER_HDLS*, const NXChar*, const NXChar*) {
    return NXRC_NOT_IMPLEMENTED;
}

const NXChar** NXGetAvailableTransactions_SQL(NXSERVER_HDLS* prmServerH, const NXChar* prmDBNameP,
                                              int prmVersionOnly, UINT* prmRetCountP) {
    static NXMemPoolV glbMemPoolV(kNXResultRingSize);
    return NXWithHandle<NXSERVERImpl>(
        nxsqlfailure::NXGetAvailableTransactions(prmServerH, prmDBNameP, prmVersionOnly,
                                                 prmRetCountP),
        prmServerH, [&](NXSERVERImpl& server) {
            // An empty database name stands for the server's first database, which costs a
            // ListDatabases request before the one for the transactions. If that first request
            // fails, the result is null and the count 0.
            return CopyOut(server.GetAvailableTransactions(glbMemPoolV.PickOne(),
                                                           NXStrArg(prmDBNameP), prmVersionOnly),
                           prmRetCountP);
        });
}

LONG NXGetDBMemoryUsage_SQL(NXSERVER_HDLS* prmServerH, const NXChar* prmDBNameP) {
    // Both an unknown handle and an answer without a row come back as -1, so a caller has to treat
    // -1 as a failure and not as an amount.
    return NXWithHandle<NXSERVERImpl>(
        nxsqlfailure::NXGetDBMemoryUsage(prmServerH, prmDBNameP), prmServerH,
        [&](NXSERVERImpl& server) { return server.GetDBMemoryUsage(NXStrArg(prmDBNameP)); });
}

const NXChar* NXCheckDatabaseIntegrity_SQL(NXSERVER_HDLS* prmServerH, const NXChar* prmDBNameP,
                                           int prmFix) {
    static NXMemPoolV glbMemPoolV(kNXResultRingSize);
    return NXWithHandle<NXSERVERImpl>(
        nxsqlfailure::NXCheckDatabaseIntegrity(prmServerH, prmDBNameP, prmFix), prmServerH,
        [&](NXSERVERImpl& server) {
            // The text is not always a finding about the database: when the check itself fails it
            // is the error's message, and when the answer has no row it is empty.
            return server.CheckDatabaseIntegrity(glbMemPoolV.PickOne(), NXStrArg(prmDBNameP),
                                                 prmFix);
        });
}

// Every database of the server speaks one language.
const NXChar* NXGetDBLanguage_SQL(NXSERVER_HDLS*, const NXChar*) {
    // The handle is not looked up, so a null or unknown server gets the same answer.
    return NXFixedText(u"ENU", "ENU");
}

int NXGetSessionInfoV_SQL(NXSERVER_HDLS* prmServerH, const NXChar* prmDBNameP, UINT* prmRetCountP,
                          const NXSessionInfo** prmRetSessionInfoPP) {
    static NXMemPoolV glbMemPoolV(kNXResultRingSize);
    return NXWithHandle<NXSERVERImpl>(
        nxsqlfailure::NXGetSessionInfoV(prmServerH, prmDBNameP, prmRetCountP, prmRetSessionInfoPP),
        prmServerH, [&](NXSERVERImpl& server) {
            NXOutArray<NXSessionInfo> out =
                server.GetSessionInfo(glbMemPoolV.PickOne(), NXStrArg(prmDBNameP));
            // CopyOut is evaluated first and stores the count, then its array goes out through the
            // pointer parameter. After a failed request the array is null and the count 0, while
            // the reason travels in the return value.
            nxrow::Preset(prmRetSessionInfoPP, CopyOut(out, prmRetCountP));
            return static_cast<int>(out.code);
        });
}

int NXKillSession_SQL(NXSERVER_HDLS* prmServerH, const NXChar* prmDBNameP,
                      const NXChar* prmSessionNameP, LONG prmTimeout, int prmForce) {
    return NXWithHandle<NXSERVERImpl>(
        nxsqlfailure::NXKillSession(prmServerH, prmDBNameP, prmSessionNameP, prmTimeout, prmForce),
        prmServerH, [&](NXSERVERImpl& server) {
            // The server answers with a flag of its own: true gives 0, and false without an error
            // gives -2. A reported error gives its own code.
            return server.KillSession(NXStrArg(prmDBNameP), NXStrArg(prmSessionNameP), prmTimeout,
                                      prmForce);
        });
}

const NXChar** NXGetAvailableServices_SQL(NXSERVER_HDLS* prmServerH, NXMETA_HDLS* prmMetaH,
                                          UINT* prmRetCountP, int prmSkipPrivate) {
    static NXMemPoolV glbMemPoolV(kNXResultRingSize);
    const NXChar** failure =
        nxsqlfailure::NXGetAvailableServices(prmServerH, prmMetaH, prmRetCountP, prmSkipPrivate);
    if (!IsOwnMeta(prmMetaH, prmServerH)) {
        return failure;
    }
    return NXWithHandle<NXSERVERImpl>(failure, prmServerH, [&](NXSERVERImpl& server) {
        // The private-service flag is passed on untouched; what is skipped is decided in the
        // server object.
        return CopyOut(server.GetAvailableServices(glbMemPoolV.PickOne(), prmSkipPrivate),
                       prmRetCountP);
    });
}

int NXGetDeltaInfoV_SQL(NXSERVER_HDLS* prmServerH, const NXChar* prmDBNameP, int* prmRetCountP,
                        const DeltaInfo** prmRetDeltaInfoPP) {
    static NXMemPoolV glbMemPoolV(kNXResultRingSize);
    return NXWithHandle<NXSERVERImpl>(
        nxsqlfailure::NXGetDeltaInfoV(prmServerH, prmDBNameP, prmRetCountP, prmRetDeltaInfoPP),
        prmServerH, [&](NXSERVERImpl& server) {
            NXOutArray<DeltaInfo> out =
                server.GetDeltaInfo(glbMemPoolV.PickOne(), NXStrArg(prmDBNameP));
            // Works as in NXGetSessionInfoV_SQL, but with an int counter, which CopyOut's cast
            // provides for.
            nxrow::Preset(prmRetDeltaInfoPP, CopyOut(out, prmRetCountP));
            return static_cast<int>(out.code);
        });
}

void NXServerSetUserData_SQL(NXSERVER_HDLS* prmServerH, UserWord prmUserData) {
    // With no return value there is no failure to report, so an unknown handle is ignored. The
    // reference is declared in the condition and therefore lasts until the assignment is done.
    if (const NXHandleRef<NXSERVERImpl> server = NXAbstractImpl::Find<NXSERVERImpl>(prmServerH)) {
        server->SetServerUserData(prmUserData);
    }
}

UserWord NXServerGetUserData_SQL(NXSERVER_HDLS* prmServerH) {
    return NXWithHandle<NXSERVERImpl>(
        nxsqlfailure::NXServerGetUserData(prmServerH), prmServerH,
        [](NXSERVERImpl& server) { return server.GetServerUserData(); });
}

void NXMetaSetUserData_SQL(NXMETA_HDLS* prmMetaH, UserWord prmUserData) {
    // The meta handle finds the same object as the server handle, so the method called, not the
    // handle, decides whose word is set.
    if (const NXHandleRef<NXSERVERImpl> server = NXAbstractImpl::Find<NXSERVERImpl>(prmMetaH)) {
        server->SetMetaUserData(prmUserData);
    }
}

UserWord NXMetaGetUserData_SQL(NXMETA_HDLS* prmMetaH) {
    return NXWithHandle<NXSERVERImpl>(
        nxsqlfailure::NXMetaGetUserData(prmMetaH), prmMetaH,
        [](NXSERVERImpl& server) { return server.GetMetaUserData(); });
}
