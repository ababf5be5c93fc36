// The procedures about the server and its databases: what the store can
// tell (databases, sessions, components, memory, integrity) and what it
// refuses to do (the administration of database files).
#include <sqlite3.h>

#include "KCDateTime.h"
#include "ProcedureCall.h"
#include "Refusals.h"
#include "StoreFailure.h"

namespace standin::store {

namespace {

// Describes a column of kind ULONG. The cells under it must be made as ULONG too, as ListSessions
// does with SQLValue::Of for the id and percentDone.
Column Unsigned(const char16_t* name) {
    return Column{name, SQLValueI::ULONG, 0};
}

// The schema's databases; a schema that names none serves any, and lists
// the session's own.
void ListDatabases(ProcedureCall& call) {
    const std::vector<KCString>& databases = call.GetSchema().options.databases;
    if (databases.empty()) {
        // No return is needed after this row: the loop below has nothing to walk when the list is
        // empty, so the answer is one row.
        call.AddRow({SQLValue(call.Session().info.database)});
    }
    for (const KCString& database : databases) {
        call.AddRow({SQLValue(database)});
    }
}

void GetSessionID(ProcedureCall& call) {
    // Cast to int because the SessionID column is declared INT. ListSessions gives the same id as
    // ULONG, so the two answers differ in kind but not in number.
    call.AddRow({SQLValue(static_cast<int>(call.Session().info.id))});
}

// One row per dependant; a component without dependants has one row with
// none.
void ListLoadedComponents(ProcedureCall& call) {
    for (const Component& component : call.GetSchema().components) {
        // Repeats the component's four leading cells for each dependant: a component with two
        // dependants gives two rows that differ in the last cell. The two flags go out as 1 or 0
        // because their columns hold numbers.
        auto row = [&](const KCString& dependant) {
            call.AddRow({SQLValue(component.name), LongValue(component.status),
                         LongValue(component.run ? 1 : 0), LongValue(component.threaded ? 1 : 0),
                         SQLValue(dependant)});
        };
        if (component.dependants.empty()) {
            row(KCString());
        }
        for (const KCString& dependant : component.dependants) {
            row(dependant);
        }
    }
}

void ListSessions(ProcedureCall& call) {
    const KCString database = call.DatabaseArgument();
    for (const auto& [id, session] : call.Store().sessions) {
        const SessionInfo& info = session.info;
        // An empty name filters nothing, so the sessions of every database are listed.
        if (!database.empty() && !SameName(info.database, database)) {
            continue;
        }
        // The logonTime column is KCDATETIMEEX, so the session's time is converted before it goes
        // into the row.
        KCDateTimeEx logon;
        logon.FromKCDateTime(KCDateTime(info.logonTime), false);
        // The cells follow the order of the columns declared in AddServerProcedures. The last two,
        // serviceName and percentDone, are the same for each session: an empty text and 0.
        call.AddRow({SQLValue::Of<SQLValueI::ULONG>(info.id), SQLValue(info.database),
                     SQLValue(session.scenario), SQLValue(info.user), SQLValue(info.host),
                     SQLValue(logon), SQLValue(KCString()), SQLValue::Of<SQLValueI::ULONG>(0)});
    }
}

LONG PragmaNumber(SqliteDatabase& db, const char* pragma) {
    sqlite3_stmt* statement = db.Cached(std::string("PRAGMA ") + pragma);
    const bool row = StepRow(db.handle(), statement);
    const sqlite3_int64 value = row ? sqlite3_column_int64(statement, 0) : 0;
    // The value has been read by now. The statement stays in the cache, and without the reset its
    // read would remain pending.
    sqlite3_reset(statement);
    return static_cast<LONG>(value);
}

void GetDBMemoryUsage(ProcedureCall& call) {
    // The name is read but does not choose anything: the figure is for the one database behind the
    // storage.
    call.DatabaseArgument();
    SqliteDatabase& db = call.Store().storage.Db();
    // Pages times bytes a page: 25 pages of 4096 bytes give 102400.
    call.AddRow({LongValue(PragmaNumber(db, "page_count") * PragmaNumber(db, "page_size"))});
}

// SQLite's own check; the store has nothing to fix.
void CheckDBIntegrity(ProcedureCall& call) {
    call.DatabaseArgument();
    call.Flag(u"Fix");
    SqliteDatabase& db = call.Store().storage.Db();
    sqlite3_stmt* statement = db.Cached("PRAGMA integrity_check");
    std::string errors;
    while (StepRow(db.handle(), statement)) {
        const std::string line = reinterpret_cast<const char*>(sqlite3_column_text(statement, 0));
        // SQLite answers "ok" for a sound database and otherwise a row for each problem. The
        // problems are joined by line breaks, with none before the first.
        if (line != "ok") {
            errors += (errors.empty() ? "" : "\n") + line;
        }
    }
    sqlite3_reset(statement);
    // There is one row in either case; an empty text means that no problem was found.
    call.AddRow({SQLValue(KCString::FromUTF8(errors))});
}

// Takes any argument, so that whatever the text gives, the answer says
// what the store does not do.
Procedure Refused(const char16_t* name, const char* what) {
    // The lambda keeps the pointer, not a copy of the words, so they must live as long as the
    // table; the callers pass literals.
    return Procedure{name, {u"*"}, {}, [what](ProcedureCall&) { Fail(NotDone(what)); }};
}

}  // namespace

// Each entry gives a name, the parameter names, the result columns and the handler. A handler
// fills its rows by position, so a change to a column list here needs the same change in the
// handler's AddRow.
void AddServerProcedures(ProcedureTable& table) {
    table.Add({u"ListDatabases", {}, {TextColumn(u"DatabaseName")}, ListDatabases});
    table.Add({u"GetSessionID", {}, {Column{u"SessionID", SQLValueI::INT, 0}}, GetSessionID});
    table.Add({u"ListLoadedComponents",
               {},
               {TextColumn(u"name"), NumberColumn(u"status"), NumberColumn(u"run"),
                NumberColumn(u"threaded"), TextColumn(u"dependant")},
               ListLoadedComponents});
    table.Add({u"ListSessions",
               {u"DatabaseName"},
               {Unsigned(u"id"), TextColumn(u"databaseName"), TextColumn(u"scenarioName"),
                TextColumn(u"userName"), TextColumn(u"hostName"),
                Column{u"logonTime", SQLValueI::KCDATETIMEEX, 0}, TextColumn(u"serviceName"),
                Unsigned(u"percentDone")},
               ListSessions});
    table.Add(
        {u"GetDBMemoryUsage", {u"DatabaseName"}, {NumberColumn(u"MemoryUsage")}, GetDBMemoryUsage});
    table.Add({u"CheckDBIntegrity",
               {u"DatabaseName", u"Fix"},
               {TextColumn(u"Errors")},
               CheckDBIntegrity});
    table.Add(Refused(u"ShutdownServer", "shut the server down"));
    table.Add(Refused(u"CreateEmptyDB", "create databases"));
    table.Add(Refused(u"LoadDB", "load databases from archives"));
    table.Add(Refused(u"SaveDB", "save databases to files"));
    table.Add(Refused(u"ShutdownDB", "shut databases down"));
    table.Add(Refused(u"DestroyDB", "destroy databases"));
    table.Add(Refused(u"SaveDBAsScript", "save databases as scripts"));
    table.Add(Refused(u"LoadDBFromScript", "load databases from scripts"));
    table.Add(Refused(u"KillSession", "end other clients' sessions"));
}

}  // namespace standin::store
