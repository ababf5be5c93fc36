// Administration of the server, its meta and its databases: server procedure
// calls and queries on the server's own connection.
#include <vector>

#include "core/NXResultColumn.h"
#include "core/NXSqlText.h"
#include "server/NXSERVERImpl.h"
#include "server/NXServerRequest.h"

namespace {

// Turns administrative calls into SQL text, runs it through an NXServerRequest on the server's own
// connection, and converts the answer into a code, a single value or an array. Statements that
// answer only with success or failure share one path; lists are read row by row into memory taken
// from the caller's pool, so they live as long as that pool. The component list and the meta are
// the exception: they are kept in the object and asked for again only while nothing has been
// stored. Result columns are looked up once the statement has run and are checked before a row is
// read through them.
KCString Quoted(const KCString& text) {
    return NXQuoteString(text);
}

// Gives the decimal text for a %s of NXFormatSql, which is filled with texts here. Unlike a name,
// a number goes into the statement without quotes.
KCString Number(LONG value) {
    return KCString::FromInt(value);
}

// Where the component list is read from, and the columns it needs.
struct ComponentColumns {
    // Looks the columns up in the cursor of a statement that has already run, so build it after
    // Query has succeeded.
    explicit ComponentColumns(const SQLCursorI& cursor)
        : name(cursor, KCString(u"name")),
          status(cursor, KCString(u"status")),
          run(cursor, KCString(u"run")),
          threaded(cursor, KCString(u"threaded")),
          dependant(cursor, KCString(u"dependant")) {}

    // A single missing column makes ReadComponents fail before it reads a row.
    bool AllFound() const { return NXAllFound({&name, &status, &run, &threaded, &dependant}); }

    NXResultColumn name;
    NXResultColumn status;
    NXResultColumn run;
    NXResultColumn threaded;
    NXResultColumn dependant;
};

// One component as the rows give it, before it is copied into the pool.
struct Component {
    KCString name;
    SHORT status;
    INT run;
    INT threaded;
    // Stays empty for a component that has no dependants; the closing null entry is added only in
    // the pool copy.
    std::vector<KCString> dependants;
};

}  // namespace

// The request must outlive the call to Execute, because FailureCode is asked of the same object
// when the statement fails.
LONG NXSERVERImpl::RunForCode(const KCString& sql) {
    NXServerRequest request(*connection_);
    return request.Execute(sql) ? NXRC_OK : request.FailureCode();
}

// A failure at any step returns the default array, without the request's failure code. Texts
// already copied when a row move fails stay in the caller's pool but are not handed out.
NXOutArray<const NXChar*> NXSERVERImpl::ReadTexts(NXMemPool& pool, const KCString& sql,
                                                  const KCString& columnName) {
    NXOutArray<const NXChar*> out;
    NXServerRequest request(*connection_);
    ULONG rowCount = 0;
    if (!request.Query(sql) || !request.RowCount(rowCount)) {
        return out;
    }
    NXResultColumn column(request.Cursor(), columnName);
    if (!column.Found()) {
        return out;
    }
    // The row count has to be known before the first row is read, since the array is allocated
    // once and cannot grow.
    auto* texts = pool.AllocArray<const NXChar*>(rowCount);
    ULONG read = 0;
    // The array has room for the rows counted and no more.
    if (!request.ForEachRow(rowCount, [&] { texts[read++] = pool.AllocString(column.Text()); })) {
        return out;
    }
    // The length is the number of rows really visited, not the number counted beforehand.
    return {texts, read, NXRC_OK};
}

// Only sends the request: the sessions and the connection that this object holds are left as they
// are.
LONG NXSERVERImpl::CloseServer() {
    return RunForCode(KCString(u"CALL ShutdownServer()"));
}

NXOutArray<NXPlugInInfo> NXSERVERImpl::GetLoadedComponents() {
    // A count of 0 stands for "not read yet", so a server that reports no components is asked
    // again at every call.
    if (componentsCount_ == 0 && !ReadComponents()) {
        return {};
    }
    return {componentsArray_, componentsCount_, NXRC_OK};
}

bool NXSERVERImpl::ReadComponents() {
    // Only GetLoadedComponents calls this, and only while the count is 0, so freeing the pool
    // cannot take a list with entries away from a caller. Calling it after a successful read would
    // leave earlier results dangling.
    pool_.FreeAll();
    NXServerRequest request(*connection_);
    ULONG rowCount = 0;
    if (!request.Query(KCString(u"CALL ListLoadedComponents()")) || !request.RowCount(rowCount)) {
        return false;
    }
    ComponentColumns columns(request.Cursor());
    if (!columns.AllFound()) {
        return false;
    }
    // The rows come grouped by component, one row per dependant.
    std::vector<Component> components;
    // Rows (A, empty), (B, X), (B, Y), (C, empty) give three components: A and C without
    // dependants and B with X and Y. The component list is a growing vector because the row count,
    // 4 here, is not the component count.
    const bool read = request.ForEachRow(rowCount, [&] {
        KCString name = columns.name.Text();
        // Only the previous component is compared, so the grouping of the rows matters: a name
        // that came back later would start a second entry.
        const bool starts = components.empty() || name.Compare(components.back().name) != 0;
        if (starts) {
            // Status and flags are taken from the component's first row and ignored on its further
            // rows. The mask keeps the low 16 bits of the status, so 65538 would be stored as 2.
            components.push_back({name,
                                  static_cast<SHORT>(columns.status.Long() & 0xFFFF),
                                  columns.run.Bool() ? 1 : 0,
                                  columns.threaded.Bool() ? 1 : 0,
                                  {}});
        }
        // A component without dependants comes as one row with an empty
        // dependant; every further row of a component names one.
        KCString dependant = columns.dependant.Text();
        if (!starts || !dependant.empty()) {
            components.back().dependants.push_back(dependant);
        }
    });
    // Nothing has been put in the pool or the members yet, so a failed read leaves the count at 0
    // and the next call starts over.
    if (!read) {
        return false;
    }
    auto count = static_cast<ULONG>(components.size());
    auto* records = pool_.AllocArray<NXPlugInInfo>(count);
    for (ULONG i = 0; i < count; ++i) {
        const Component& component = components[i];
        auto dependantCount = static_cast<ULONG>(component.dependants.size());
        // Ended by a null entry, which the zeroed array already holds.
        auto* dependants = pool_.AllocArray<const NXChar*>(dependantCount + 1);
        for (ULONG d = 0; d < dependantCount; ++d) {
            dependants[d] = pool_.AllocString(component.dependants[d]);
        }
        records[i] = {pool_.AllocString(component.name), component.status, component.run,
                      component.threaded, dependants};
    }
    // Array and count are set together and last, when the records are complete, because a non-zero
    // count makes GetLoadedComponents hand out the array without reading again.
    componentsArray_ = records;
    componentsCount_ = count;
    return true;
}

bool NXSERVERImpl::ReadMeta() {
    // The handle doubles as the mark that name and version are there.
    if (metaHandle_ != nullptr) {
        return true;
    }
    NXServerRequest request(*connection_);
    if (!request.QueryRow(KCString(u"SELECT GetMetaName(), GetMetaVersion()"))) {
        return false;
    }
    // The two columns are taken by position, so their order must match that of the SELECT list.
    NXResultColumn name(request.Cursor(), std::size_t{0});
    NXResultColumn version(request.Cursor(), std::size_t{1});
    if (!NXAllFound({&name, &version})) {
        return false;
    }
    metaName_ = name.Text();
    metaVersion_ = version.Text();
    // Set only after both texts, so a failure above leaves the handle null and the next call reads
    // again. The handle is made from this same object; no separate meta object exists.
    metaHandle_ = AsHandle<NXMETA_HDLS>();
    return true;
}

NXOutArray<NXMETA_HDLS*> NXSERVERImpl::GetAvailableMetas() {
    if (!ReadMeta()) {
        return {};
    }
    // The member itself serves as the one-element array, so no pool is needed and the address
    // holds while the server lives.
    return {&metaHandle_, 1, NXRC_OK};
}

NXMETA_HDLS* NXSERVERImpl::SearchMeta(const KCString& name, const KCString& version) {
    // ReadMeta has to come first in the condition, as it fills the two texts that the comparisons
    // use.
    if (!ReadMeta() || name.Compare(metaName_, KCString::kNoCase) != 0 ||
        version.Compare(metaVersion_, KCString::kNoCase) != 0) {
        return nullptr;
    }
    return metaHandle_;
}

NXOutArray<const NXChar*> NXSERVERImpl::GetAvailableDatabases(NXMemPool& pool) {
    return ReadTexts(pool, KCString(u"CALL ListDatabases()"), KCString(u"databaseName"));
}

// File and database names go through Quoted here and in the calls below, so that they reach the
// server as string literals and not as part of the statement's syntax.
LONG NXSERVERImpl::CreateEmptyDB(const KCString& fileName) {
    return RunForCode(NXFormatSql(u"CALL CreateEmptyDB( ServerFileName: %s )", {Quoted(fileName)}));
}

LONG NXSERVERImpl::RestoreDBFromArchive(const KCString& fileName) {
    return RunForCode(NXFormatSql(u"CALL LoadDB( ServerFileName: %s )", {Quoted(fileName)}));
}

LONG NXSERVERImpl::CloneDB(const KCString& database, const KCString& fileName) {
    return RunForCode(NXFormatSql(u"CALL SaveDB( DatabaseName: %s, ServerFileName: %s )",
                                  {Quoted(database), Quoted(fileName)}));
}

// The timeout is passed on as given, with no range check here.
LONG NXSERVERImpl::ShutdownDB(const KCString& database, LONG timeout, int force) {
    return RunForCode(NXFormatSql(u"CALL ShutdownDB( DatabaseName: %s, Timeout: %s, Force: %s )",
                                  {Quoted(database), Number(timeout), NXSqlBool(force)}));
}

LONG NXSERVERImpl::DestroyDB(const KCString& database) {
    return RunForCode(NXFormatSql(u"CALL DestroyDB( DatabaseName: %s )", {Quoted(database)}));
}

LONG NXSERVERImpl::SaveDBToAsciiFile(const KCString& database, const KCString& scriptFileName) {
    return RunForCode(
        NXFormatSql(u"CALL SaveDBAsScript( DatabaseName: %s, ServerScriptFileName: %s )",
                    {Quoted(database), Quoted(scriptFileName)}));
}

// Both parameters are of the same type, so swapped arguments would compile: the database file
// comes first, the script second.
LONG NXSERVERImpl::CreateDBFromAsciiFile(const KCString& databaseFileName,
                                         const KCString& scriptFileName) {
    return RunForCode(
        NXFormatSql(u"CALL LoadDBFromScript( ServerDBFileName: %s, ServerScriptFileName: %s )",
                    {Quoted(databaseFileName), Quoted(scriptFileName)}));
}

NXOutArray<const NXChar*> NXSERVERImpl::GetAvailableTransactions(NXMemPool& pool,
                                                                 const KCString& database,
                                                                 int versionOnly) {
    // A copy, because the name may have to be replaced by the one the server gives.
    KCString name = database;
    if (name.empty()) {
        // Without the first database's name there is nothing to ask about.
        NXServerRequest first(*connection_);
        if (!first.QueryRow(KCString(u"CALL ListDatabases()"))) {
            return {};
        }
        // The first database is simply the one in the first row of the list. This request ends
        // with the block, before ReadTexts starts its own on the same connection.
        NXResultColumn column(first.Cursor(), KCString(u"DatabaseName"));
        if (!column.Found()) {
            return {};
        }
        name = column.Text();
    }
    return ReadTexts(pool,
                     NXFormatSql(u"CALL ListTransactions( DatabaseName: %s, VersionOnly: %s )",
                                 {Quoted(name), NXSqlBool(versionOnly)}),
                     KCString(u"trnName"));
}

// The result shares its range with the failure value, so a caller learns from -1 that the call
// failed but not why.
LONG NXSERVERImpl::GetDBMemoryUsage(const KCString& database) {
    constexpr LONG kFailed = -1;
    NXServerRequest request(*connection_);
    if (!request.QueryRow(
            NXFormatSql(u"CALL GetDBMemoryUsage( DatabaseName: %s )", {Quoted(database)}))) {
        return kFailed;
    }
    NXResultColumn usage(request.Cursor(), KCString(u"MemoryUsage"));
    return usage.Found() ? usage.Long() : kFailed;
}

const NXChar* NXSERVERImpl::CheckDatabaseIntegrity(NXMemPool& pool, const KCString& database,
                                                   int fix) {
    NXServerRequest request(*connection_);
    if (request.QueryRow(NXFormatSql(u"CALL CheckDBIntegrity( DatabaseName: %s, Fix: %s )",
                                     {Quoted(database), NXSqlBool(fix)}))) {
        NXResultColumn errors(request.Cursor(), KCString(u"Errors"));
        // The report is copied into the caller's pool, since the request and its cursor end with
        // this method.
        return errors.Found() ? pool.AllocString(errors.Text()) : kNXEmptyText;
    }
    const SQLErrorI* error = request.FailureError();
    return error != nullptr ? pool.AllocString(error->AsString()) : kNXEmptyText;
}

// Unlike ReadTexts, this puts a code in the array on failure, so a caller can tell a failed call
// from a database without sessions.
NXOutArray<NXSessionInfo> NXSERVERImpl::GetSessionInfo(NXMemPool& pool, const KCString& database) {
    NXOutArray<NXSessionInfo> out;
    NXServerRequest request(*connection_);
    ULONG rowCount = 0;
    if (!request.Query(NXFormatSql(u"CALL ListSessions( DatabaseName: %s )", {Quoted(database)})) ||
        !request.RowCount(rowCount)) {
        out.code = request.FailureCode();
        return out;
    }
    const SQLCursorI& cursor = request.Cursor();
    NXResultColumn id(cursor, KCString(u"id"));
    NXResultColumn databaseName(cursor, KCString(u"databaseName"));
    NXResultColumn scenarioName(cursor, KCString(u"scenarioName"));
    NXResultColumn userName(cursor, KCString(u"userName"));
    NXResultColumn hostName(cursor, KCString(u"hostName"));
    NXResultColumn logonTime(cursor, KCString(u"logonTime"));
    NXResultColumn serviceName(cursor, KCString(u"serviceName"));
    NXResultColumn percentDone(cursor, KCString(u"percentDone"));
    if (!NXAllFound({&id, &databaseName, &scenarioName, &userName, &hostName, &logonTime,
                     &serviceName, &percentDone})) {
        // The statement itself succeeded here, so the request has no failure to report and a
        // general code is given instead.
        out.code = NXRC_UNDEFINED_ERROR;
        return out;
    }
    auto* sessions = pool.AllocArray<NXSessionInfo>(rowCount);
    ULONG read = 0;
    // The array has room for the rows counted and no more.
    const bool complete = request.ForEachRow(rowCount, [&] {
        NXSessionInfo& info = sessions[read++];
        info.id = id.ULong();
        info.userName = pool.AllocString(userName.Text());
        info.hostName = pool.AllocString(hostName.Text());
        info.logonTime = static_cast<ULONG>(logonTime.DateTime(KCDateTimeEx::localTimeZone_).Raw());
        info.serviceName = pool.AllocString(serviceName.Text());
        info.percentDone = percentDone.ULong();
        info.databaseName = pool.AllocString(databaseName.Text());
        info.scenarioName = pool.AllocString(scenarioName.Text());
    });
    // A list cut short by a failed move is not handed out, even though some of its records are
    // already filled.
    if (!complete) {
        out.code = request.FailureCode();
        return out;
    }
    return {sessions, read, NXRC_OK};
}

LONG NXSERVERImpl::KillSession(const KCString& database, const KCString& session, LONG timeout,
                               int force) {
    NXServerRequest request(*connection_);
    if (!request.QueryRow(NXFormatSql(
            u"CALL KillSession( DatabaseName: %s, SessionName: %s, Timeout: %s, Force: %s )",
            {Quoted(database), Quoted(session), Number(timeout), NXSqlBool(force)}))) {
        return request.FailureCode();
    }
    // The statement can succeed while the session lives on: a false Success, or an answer without
    // that column, counts as failure.
    NXResultColumn success(request.Cursor(), KCString(u"Success"));
    return success.Found() && success.Bool() ? NXRC_OK : NXRC_UNDEFINED_ERROR;
}
