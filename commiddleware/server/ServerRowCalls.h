// The rows of servers, metas, databases and their administration: each one
// call of the server object (or the meta) that the handle names.
#ifndef COMMIDDLEWARE_SERVER_SERVERROWCALLS_H_
#define COMMIDDLEWARE_SERVER_SERVERROWCALLS_H_

#include "NXStrArg.h"
#include "core/ComFrame.h"
#include "core/CvtOut.h"
#include "server/APIMeta.h"
#include "server/APIServer.h"

// The timeout that NXShutdownDB gives the shutdown.
inline constexpr LONG kShutdownDBTimeout = 1640995200;

template <>
struct ComRowCall<NXRow::NXCloseServer> {
    using Object = APIServer;
    // A row takes the pool, the object that the handle names, and then the public call's own
    // parameters. The handle stays in the list unnamed, because the object already stands for it.
    static int Call(TempMemoryPool&, APIServer& server, NXSERVER_HDLS*) {
        // Nothing from this call is turned into a code: once it returns, the row answers NXRC_OK.
        server.CloseServer();
        return NXRC_OK;
    }
};

template <>
struct ComRowCall<NXRow::NXGetLoadedComponents> {
    using Object = APIServer;
    static const NXPlugInInfo* Call(TempMemoryPool& pool, APIServer& server, NXSERVER_HDLS*,
                                    int* prmRetCountP) {
        // The count goes into a local first, because the caller may pass a null pointer for it
        // while the conversion below needs it in either case.
        int count = 0;
        const NXPlugInInfo* records = server.GetServerComponents(count);
        if (prmRetCountP != nullptr) {
            *prmRetCountP = count;
        }
        // The conversion gets the address of the local count, and the caller's count was written
        // before it. Whatever the conversion does to the local therefore does not reach the
        // caller.
        return CvtOutN(pool, records, &count);
    }
};

template <>
struct ComRowCall<NXRow::NXGetAvailableMetas> {
    using Object = APIServer;
    static NXMETA_HDLS** Call(TempMemoryPool&, APIServer& server, NXSERVER_HDLS*,
                              UINT* prmRetCountP) {
        UINT count = 0;
        // Unlike the component records, the array of handles goes back just as the server gave it,
        // without passing through the pool.
        NXMETA_HDLS** handles = server.GetAvailableMetas(count);
        if (prmRetCountP != nullptr) {
            *prmRetCountP = count;
        }
        return handles;
    }
};

// Looks the meta up through the public entry points, as a caller would.
template <>
struct ComRowCall<NXRow::NXSearchMeta> {
    using Object = void;
    // With void as its Object this row gets no resolved object, only the server's handle, which it
    // hands on to NXGetAvailableMetas.
    static NXMETA_HDLS* Call(TempMemoryPool&, NXSERVER_HDLS* server, const NXChar* name,
                             const NXChar* version) {
        UINT count = 0;
        NXMETA_HDLS** handles = NXGetAvailableMetas(server, &count);
        // A null list ends the loop before its first round, whatever the count says, so the search
        // then answers null like one without a match.
        for (UINT i = 0; handles != nullptr && i < count; ++i) {
            // Name and version must both match, without regard to case: "kb" with "1.0" finds a
            // meta "KB" of version "1.0" but not one of "1.1". The version is asked for only once
            // the name has matched, and the first match in the server's order wins.
            if (NXStrArg(NXGetMetaName(handles[i])).Compare(KCString(name), KCString::kNoCase) ==
                    0 &&
                NXStrArg(NXGetMetaVersion(handles[i]))
                        .Compare(KCString(version), KCString::kNoCase) == 0) {
                return handles[i];
            }
        }
        return nullptr;
    }
};

template <>
struct ComRowCall<NXRow::NXGetMetaName> {
    using Object = APIMeta;
    static const NXChar* Call(TempMemoryPool& pool, APIMeta& meta, NXMETA_HDLS*) {
        return CvtOut_CSTR(pool, meta.GetName().c_str(), false);
    }
};

template <>
struct ComRowCall<NXRow::NXGetMetaVersion> {
    using Object = APIMeta;
    static const NXChar* Call(TempMemoryPool& pool, APIMeta& meta, NXMETA_HDLS*) {
        return CvtOut_CSTR(pool, meta.GetVersion().c_str(), false);
    }
};

template <>
struct ComRowCall<NXRow::NXReleaseMeta> {
    using Object = APIMeta;
    // The meta frees its own handle. The row gives no result, so the caller gets no code to check.
    static void Call(TempMemoryPool&, APIMeta& meta, NXMETA_HDLS*) { meta.FreeHandle(); }
};

// A list of names of the server, with its count.
template <class GetList>
const NXChar** ServerNames(TempMemoryPool& pool, UINT* prmRetCountP, GetList getList) {
    // Starts at zero so that a getList that leaves the count alone yields an empty count rather
    // than an undefined one.
    UINT count = 0;
    // Called exactly once, before the caller's count is written, since this call is what fills the
    // count.
    const NXChar** names = getList(count);
    if (prmRetCountP != nullptr) {
        *prmRetCountP = count;
    }
    // The caller's count is already set here, so a change that the conversion makes to the local
    // count would not show in it.
    return CvtOutN_CSTR(pool, names, &count);
}

template <>
struct ComRowCall<NXRow::NXGetAvailableDatabases> {
    using Object = APIServer;
    static const NXChar** Call(TempMemoryPool& pool, APIServer& server, NXSERVER_HDLS*,
                               NXMETA_HDLS* meta, UINT* prmRetDBCountP) {
        // Capturing by reference is sound because ServerNames runs the lambda before it returns,
        // while the row's parameters still exist. The lambda must not be stored for later use. It
        // also turns the order round: the server wants the count first and the meta second.
        return ServerNames(pool, prmRetDBCountP,
                           [&](UINT& count) { return server.GetAvailableDatabases(count, meta); });
    }
};

template <>
struct ComRowCall<NXRow::NXGetAvailableServices> {
    using Object = APIServer;
    static const NXChar** Call(TempMemoryPool& pool, APIServer& server, NXSERVER_HDLS*,
                               NXMETA_HDLS* meta, UINT* prmRetCountP, int prmSkipPrivate) {
        return ServerNames(pool, prmRetCountP, [&](UINT& count) {
            // Any nonzero value counts as true, so 2 or -1 skips private services just as 1 does.
            return server.GetAvailableServices(count, prmSkipPrivate != 0, meta);
        });
    }
};

template <>
struct ComRowCall<NXRow::NXGetAvailableTransactions> {
    using Object = APIServer;
    static const NXChar** Call(TempMemoryPool& pool, APIServer& server, NXSERVER_HDLS*,
                               const NXChar* database, int prmVersionOnly, UINT* prmRetCountP) {
        return ServerNames(pool, prmRetCountP, [&](UINT& count) {
            // The temporary KCString lives until the server's call has returned, which is as long
            // as the call can refer to it as an argument.
            return server.GetAvailableTransactions(count, KCString(database), prmVersionOnly != 0);
        });
    }
};

template <>
struct ComRowCall<NXRow::NXCreateEmptyDB> {
    using Object = APIServer;
    static int Call(TempMemoryPool&, APIServer& server, NXSERVER_HDLS*, NXMETA_HDLS* meta,
                    const NXChar* file, const NXChar* language) {
        // The server's code is the row's result unchanged. The rows below that create, restore,
        // save or clone a database do the same.
        return server.CreateNewDB(meta, KCString(file), KCString(language));
    }
};

template <>
struct ComRowCall<NXRow::NXCreateEmptyDB2> {
    using Object = APIServer;
    static int Call(TempMemoryPool&, APIServer& server, NXSERVER_HDLS*, NXMETA_HDLS* meta,
                    const NXChar* file) {
        return server.CreateNewDB2(meta, KCString(file));
    }
};

template <>
struct ComRowCall<NXRow::NXRestoreDBFromArchive> {
    using Object = APIServer;
    static int Call(TempMemoryPool&, APIServer& server, NXSERVER_HDLS*, NXMETA_HDLS* meta,
                    const NXChar* file) {
        return server.RestoreDBFromArchive(meta, KCString(file));
    }
};

template <>
struct ComRowCall<NXRow::NXSaveDB> {
    using Object = APIServer;
    static int Call(TempMemoryPool&, APIServer& server, NXSERVER_HDLS*, const NXChar* database) {
        return server.SaveDBToArchive(KCString(database));
    }
};

template <>
struct ComRowCall<NXRow::NXCloneDB> {
    using Object = APIServer;
    static int Call(TempMemoryPool&, APIServer& server, NXSERVER_HDLS*, const NXChar* database,
                    const NXChar* file) {
        return server.CloneDB(KCString(database), KCString(file));
    }
};

// The shutdown of NXShutdownDBEx with a fixed timeout, without force.
template <>
struct ComRowCall<NXRow::NXShutdownDB> {
    using Object = APIServer;
    static int Call(TempMemoryPool&, APIServer& server, NXSERVER_HDLS*, const NXChar* database) {
        return server.ShutdownDB(KCString(database), kShutdownDBTimeout, false);
    }
};

template <>
struct ComRowCall<NXRow::NXShutdownDBEx> {
    using Object = APIServer;
    static int Call(TempMemoryPool&, APIServer& server, NXSERVER_HDLS*, const NXChar* database,
                    LONG timeout, int force) {
        // Any nonzero force becomes true, so 2 forces here although it does not in NXKillSession.
        // The timeout passes through as it came, with no range check in this row.
        return server.ShutdownDB(KCString(database), timeout, force != 0);
    }
};

template <>
struct ComRowCall<NXRow::NXDestroyDB> {
    using Object = APIServer;
    static int Call(TempMemoryPool&, APIServer& server, NXSERVER_HDLS*, const NXChar* database) {
        return server.DestroyDB(KCString(database));
    }
};

template <>
struct ComRowCall<NXRow::NXSaveDBToAsciiFile> {
    using Object = APIServer;
    static int Call(TempMemoryPool&, APIServer& server, NXSERVER_HDLS*, const NXChar* database,
                    const NXChar* scriptFile) {
        return server.SaveDBToAsciiFile(KCString(database), KCString(scriptFile));
    }
};

template <>
struct ComRowCall<NXRow::NXCreateDBFromAsciiFile> {
    using Object = APIServer;
    static int Call(TempMemoryPool&, APIServer& server, NXSERVER_HDLS*, NXMETA_HDLS* meta,
                    const NXChar* databaseFile, const NXChar* scriptFile) {
        // The two files change places: the public call names the database file first, while the
        // server's call takes the script first. Both are KCString, so the compiler would not
        // notice if they were swapped back.
        return server.RestoreDBFromAsciiFile(meta, KCString(scriptFile), KCString(databaseFile));
    }
};

template <>
struct ComRowCall<NXRow::NXCreateDBFromRDBMS> {
    using Object = APIServer;
    static int Call(TempMemoryPool&, APIServer& server, NXSERVER_HDLS*, NXMETA_HDLS* meta,
                    const NXChar* journalPath, const NXChar* connectName, const NXChar* file) {
        // The database file is the caller's last argument but comes right after the meta here,
        // while the journal path and the connection name keep their order. All three have the same
        // type, so only the order tells them apart.
        return server.CreateDBFromRDBMS(meta, KCString(file), KCString(journalPath),
                                        KCString(connectName));
    }
};

template <>
struct ComRowCall<NXRow::NXEnableJournal> {
    using Object = APIServer;
    static int Call(TempMemoryPool&, APIServer& server, NXSERVER_HDLS*, const NXChar* database,
                    const NXChar* journalPath) {
        return server.EnableJournal(KCString(database), KCString(journalPath));
    }
};

template <>
struct ComRowCall<NXRow::NXDisableJournal> {
    using Object = APIServer;
    static int Call(TempMemoryPool&, APIServer& server, NXSERVER_HDLS*, const NXChar* database,
                    const NXChar* journalPath) {
        return server.DisableJournal(KCString(database), KCString(journalPath));
    }
};

template <>
struct ComRowCall<NXRow::NXGetDBMemoryUsage> {
    using Object = APIServer;
    static LONG Call(TempMemoryPool&, APIServer& server, NXSERVER_HDLS*, const NXChar* database) {
        // The answer is an amount and not a code, and it passes through as the server gives it.
        // This row has no separate way to report a failure.
        return server.GetMemoryUsage(KCString(database));
    }
};

template <>
struct ComRowCall<NXRow::NXCheckDatabaseIntegrity> {
    using Object = APIServer;
    // The answer is the text of the check, not a code. Any nonzero fix is passed on as true.
    static const NXChar* Call(TempMemoryPool& pool, APIServer& server, NXSERVER_HDLS*,
                              const NXChar* database, int fix) {
        // Kept in the row's pool rather than one process-wide text.
        return CvtOut_CSTR(
            pool, server.CheckDatabaseIntegrity(KCString(database), fix != 0).c_str(), true);
    }
};

template <>
struct ComRowCall<NXRow::NXGetDBLanguage> {
    using Object = APIServer;
    static const NXChar* Call(TempMemoryPool& pool, APIServer& server, NXSERVER_HDLS*,
                              const NXChar* database) {
        // If the server returns its string by value, that string lives only to the end of this
        // statement. The row must therefore return what the conversion gives and never the c_str()
        // pointer itself.
        return CvtOut_CSTR(pool, server.GetDBLanguage(KCString(database)).c_str(), true);
    }
};

template <>
struct ComRowCall<NXRow::NXGetSessionInfoV> {
    using Object = APIServer;
    static int Call(TempMemoryPool&, APIServer& server, NXSERVER_HDLS*, const NXChar* database,
                    UINT* prmRetCountP, const NXSessionInfo** prmRetSessionInfoPP) {
        UINT count = 0;
        const NXSessionInfo* sessions = nullptr;
        // The server writes to locals, so that the caller's variables can be left alone when the
        // call fails and either of them may be null.
        const int code = server.GetSessionInfoV(KCString(database), &count, &sessions);
        // Zero is the only code that fills the outputs. After any other code both keep what the
        // caller had put there, so a caller must look at the code before it reads them.
        if (code == 0) {
            if (prmRetCountP != nullptr) {
                *prmRetCountP = count;
            }
            // The pointer is handed on as the server gave it, with no copy into the pool, so the
            // row itself does nothing to prolong the life of the records.
            if (prmRetSessionInfoPP != nullptr) {
                *prmRetSessionInfoPP = sessions;
            }
        }
        return code;
    }
};

template <>
struct ComRowCall<NXRow::NXGetDeltaInfoV> {
    using Object = APIServer;
    static int Call(TempMemoryPool&, APIServer& server, NXSERVER_HDLS*, const NXChar* database,
                    int* prmRetCountP, const DeltaInfo** prmRetDeltaInfoPP) {
        int count = 0;
        const DeltaInfo* deltas = nullptr;
        // Works like NXGetSessionInfoV, with locals that reach the caller only on code 0, but the
        // count is a signed int here.
        const int code = server.GetDeltaInfoV(KCString(database), &count, &deltas);
        if (code == 0) {
            if (prmRetCountP != nullptr) {
                *prmRetCountP = count;
            }
            if (prmRetDeltaInfoPP != nullptr) {
                *prmRetDeltaInfoPP = deltas;
            }
        }
        return code;
    }
};

// Only a force of exactly 1 forces the kill.
template <>
struct ComRowCall<NXRow::NXKillSession> {
    using Object = APIServer;
    static int Call(TempMemoryPool&, APIServer& server, NXSERVER_HDLS*, const NXChar* database,
                    const NXChar* session, LONG timeout, int force) {
        // A force of 2 gives an unforced kill, whereas NXShutdownDBEx would take the same value as
        // true. Writing this test as `!= 0` to match the other rows would change what callers get.
        return server.KillSession(KCString(database), KCString(session), timeout, force == 1);
    }
};

#endif  // COMMIDDLEWARE_SERVER_SERVERROWCALLS_H_
