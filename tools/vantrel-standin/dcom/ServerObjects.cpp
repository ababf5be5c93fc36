/*
 * Leads a client step by step to a session: the service object hands out a launcher, the launcher
 * a database manager once its login succeeded, the manager its databases, and a database's login a
 * session object. They all pass on one shared context, which holds the schema. Lists and reports
 * are asked of the store's SQL procedures in a session made for that one question, and the rows
 * are gathered into groups where needed before being copied into task-allocator records that the
 * client releases. Administrative calls run a procedure in the same way for the sake of its
 * refusal.
 */
#include "ServerObjects.h"

#include <algorithm>
#include <set>

#include "FaceRefusals.h"
#include "FaceValues.h"
#include "KCDateTime.h"
#include "KCTimeZone.h"
#include "Refusals.h"
#include "SessionObjects.h"
#include "StandinErrors.h"

namespace standin::dcom {

namespace {

constexpr char16_t kLauncherUser[] = u"Rerar";
constexpr char16_t kLauncherPassword[] = u"Rerar";

// The database a schema without a list of databases is known by.
constexpr char16_t kDefaultDatabase[] = u"Main";

// The first database in the schema's list is the default one, so the order of that list matters.
KCString DefaultDatabase(const store::Schema& schema) {
    return schema.options.databases.empty() ? KCString(kDefaultDatabase)
                                            : schema.options.databases.front();
}

// Falls back on the same name as DefaultDatabase, so that the default database is also one that
// ServeFindDatabase and ServeGetDatabases know.
std::vector<KCString> Databases(const store::Schema& schema) {
    return schema.options.databases.empty() ? std::vector<KCString>{kDefaultDatabase}
                                            : schema.options.databases;
}

void FillMetaModel(const store::Schema& schema, VS_MetaModel& model) {
    model.name = TaskText(schema.metaName);
    model.version = TaskText(schema.metaVersion);
}

// Administration that the store does not do: the store is asked by its
// procedure of the SQL road, so that the refusal has the same words on
// either road, and keeps them for the sessions' clients to ask for.
HRESULT Administer(const std::shared_ptr<FaceContext>& context, const KCString& database,
                   const char16_t* procedure) {
    // The session has no user or host name and ends with this call. The procedure is called
    // without arguments, so what the client passed to the Serve method plays no part in the
    // answer.
    const FaceSession asking(context, KCString(), database, KCString());
    const StoreResult refused =
        asking.Run(KCString(u"CALL ") + KCString(procedure) + KCString(u"()"));
    return context->Answer(refused.error);
}

// A schema with users admits those alone, by name (letter case aside) and
// password; one without admits everybody.
// 0 when the schema admits the user with the password, else the login's
// refusal.
LONG LoginRefusal(const store::Schema& schema, const KCString& user, const KCString& password) {
    const auto& users = schema.options.users;
    if (users.empty()) {
        return 0;
    }
    const auto known = std::find_if(users.begin(), users.end(), [&](const User& entry) {
        return entry.name.Compare(user, KCString::kNoCase) == 0;
    });
    // An unknown name and a wrong password give different codes, and LogIn passes the code on as
    // its result.
    if (known == users.end()) {
        return kLoginUnknownUser;
    }
    // The password is compared with ==, not with the kNoCase comparison that the name gets.
    return known->password == password ? 0 : kLoginWrongPassword;
}

}  // namespace

HRESULT ServiceObject::ServeGetServerObject(BSTR serverName, IUnknown** server) {
    if (server == nullptr) {
        return E_POINTER;
    }
    *server = nullptr;
    // *server is already null here, so a client that asks for another name is left with a null
    // pointer beside the error. Letter case does not matter in the name.
    if (Context().GetSchema().options.serverName.Compare(KCString(serverName), KCString::kNoCase) !=
        0) {
        return REGDB_E_CLASSNOTREG;
    }
    return HandOut(new LauncherObject(SharedContext()), server);
}

HRESULT LauncherObject::ServeLogin(BSTR user, BSTR password) {
    // The launcher admits its clients by one fixed user and password.
    if (KCString(user) != kLauncherUser || KCString(password) != kLauncherPassword) {
        return E_ACCESSDENIED;
    }
    // ServeCreateObject answers E_ACCESSDENIED until this flag is set, so the login has to come
    // first on the same launcher object.
    loggedIn_ = true;
    return S_OK;
}

HRESULT LauncherObject::ServeCreateObject(LONG classNumber, IUnknown** object) {
    if (object == nullptr) {
        return E_POINTER;
    }
    *object = nullptr;
    if (!loggedIn_) {
        return E_ACCESSDENIED;
    }
    if (classNumber != kVSDatabaseManagerClass) {
        return REGDB_E_CLASSNOTREG;
    }
    // The cast settles which interface pointer is handed out as the client's IUnknown.
    return HandOut(static_cast<IKvsDatabaseManager*>(new ManagerObject(SharedContext())), object);
}

HRESULT ManagerObject::ServeGetInterfaceVersion(double* version) {
    if (version == nullptr) {
        return E_POINTER;
    }
    *version = Context().interfaceVersion;
    return S_OK;
}

HRESULT ManagerObject::ServeClose() {
    // Changes no state, so the manager can still be used afterwards.
    return S_OK;
}

HRESULT ManagerObject::ServeGetDefaultDatabase(IKvsDatabase** database) {
    return HandOut(new DatabaseObject(SharedContext(), DefaultDatabase(Context().GetSchema())),
                   database);
}

HRESULT ManagerObject::ServeFindDatabase(LPCOLESTR name, IKvsDatabase** database) {
    if (database == nullptr) {
        return E_POINTER;
    }
    *database = nullptr;
    const KCString wanted(name);
    // Database names are matched with ==, whereas ServeGetServerObject ignores letter case in the
    // server's name.
    for (const KCString& known : Databases(Context().GetSchema())) {
        if (known == wanted) {
            return HandOut(new DatabaseObject(SharedContext(), known), database);
        }
    }
    return Context().Answer(store::UnknownDatabase(wanted));
}

HRESULT ManagerObject::ServeGetDatabases(const VS_MetaModel*, ULONG* count,
                                         IKvsDatabase*** databases) {
    if (count == nullptr || databases == nullptr) {
        return E_POINTER;
    }
    const auto names = Databases(Context().GetSchema());
    *databases = TaskArray<IKvsDatabase*>(names.size());
    *count = static_cast<ULONG>(names.size());
    // TaskArray does not clear its memory, so every slot has to be filled before the array is
    // returned. The array and the interface pointers in it both pass to the client.
    for (std::size_t i = 0; i < names.size(); ++i) {
        (*databases)[i] = new DatabaseObject(SharedContext(), names[i]);
    }
    return S_OK;
}

HRESULT ManagerObject::ServeGetMetaModels(VS_MetaModelVector* models) {
    if (models == nullptr) {
        return E_POINTER;
    }
    // The context has a single schema, so the list has exactly one entry.
    models->count = 1;
    models->data = TaskArray<VS_MetaModel>(1);
    FillMetaModel(Context().GetSchema(), models->data[0]);
    return S_OK;
}

HRESULT ManagerObject::ServeGetServiceNames(const VS_MetaModel*, BYTE skipPrivate,
                                            VS_StringVector* names) {
    if (names == nullptr) {
        return E_POINTER;
    }
    std::vector<KCString> listed;
    // The names are collected first because the array is allocated at its final size. With three
    // services, one of them private, a nonzero skipPrivate gives a count of 2 and zero gives 3.
    for (const store::Service& service : Context().GetSchema().services) {
        if (skipPrivate == 0 || !service.isPrivate) {
            listed.push_back(service.name);
        }
    }
    names->count = static_cast<ULONG>(listed.size());
    names->data = TaskArray<OLECHAR*>(listed.size());
    for (std::size_t i = 0; i < listed.size(); ++i) {
        names->data[i] = TaskText(listed[i]);
    }
    return S_OK;
}

HRESULT ManagerObject::ServeCreateDatabase(LPCOLESTR, const VS_MetaModel*, LPCOLESTR) {
    // The manager belongs to no single database, so the default one stands in as the database of
    // the asking session.
    return Administer(SharedContext(), DefaultDatabase(Context().GetSchema()), u"CreateEmptyDB");
}

HRESULT ManagerObject::ServeCreateDatabase2(LPCOLESTR, const VS_MetaModel*) {
    return Administer(SharedContext(), DefaultDatabase(Context().GetSchema()), u"CreateEmptyDB");
}

HRESULT ManagerObject::ServeRestoreFromArchive(LPCOLESTR, const VS_MetaModel*) {
    return Administer(SharedContext(), DefaultDatabase(Context().GetSchema()), u"LoadDB");
}

HRESULT ManagerObject::ServeRestoreFromScript(LPCOLESTR, const VS_MetaModel*, LPCOLESTR) {
    return Administer(SharedContext(), DefaultDatabase(Context().GetSchema()), u"LoadDBFromScript");
}

HRESULT ManagerObject::ServeCreateFromRelational(LPCOLESTR, LPCOLESTR, LPCOLESTR,
                                                 const VS_MetaModel*) {
    // Creating from a relational source asks for the same procedure as the plain creating calls,
    // and so gets the same refusal.
    return Administer(SharedContext(), DefaultDatabase(Context().GetSchema()), u"CreateEmptyDB");
}

HRESULT ManagerObject::ServeConvertNativeFieldType(LONG nativeType, const VS_MetaModel*,
                                                   VS_FieldType* type) {
    if (type == nullptr) {
        return E_POINTER;
    }
    // *type is set on both paths: an unknown number gives VS_FT_NONE together with the refusal.
    const store::Type* found = Context().GetSchema().FindType(nativeType);
    if (found == nullptr) {
        *type = VS_FT_NONE;
        return Context().Answer(store::UnknownType(nativeType));
    }
    *type = ServerTypeOf(*found);
    return S_OK;
}

// One record per component; the store lists one row per dependant, and one
// without for a component that has none.
HRESULT ManagerObject::ServeGetLoadedComponents(VS_PlugInInfoVector* components) {
    if (components == nullptr) {
        return E_POINTER;
    }
    const FaceSession asking(SharedContext(), KCString(), DefaultDatabase(Context().GetSchema()),
                             KCString());
    const StoreResult listed = asking.Run(
        u"SELECT name, status, run, threaded, dependant FROM (CALL ListLoadedComponents())");
    if (listed.Failed()) {
        return ResultOf(listed.error);
    }
    // Rows are gathered into these first, since the number of components and of dependants must be
    // known before the task-allocator arrays can be made.
    struct Listed {
        KCString name;
        LONG status;
        LONG run;
        LONG threaded;
        std::vector<KCString> dependants;
    };
    std::vector<Listed> found;
    for (const auto& row : listed.rows) {
        const KCString& name = row[0].As<SQLValueI::KCSTRING>();
        // Only the last component is compared, which relies on the rows of one component following
        // each other. Rows (A, x), (A, y), (B, empty) become A with x and y, and B with no
        // dependants; a name that came back later would start a second record.
        if (found.empty() || found.back().name != name) {
            found.push_back({name,
                             row[1].As<SQLValueI::LONG>(),
                             row[2].As<SQLValueI::LONG>(),
                             row[3].As<SQLValueI::LONG>(),
                             {}});
        }
        // An empty dependant marks the row of a component that has none, so it must not be counted
        // as a name.
        if (!row[4].As<SQLValueI::KCSTRING>().empty()) {
            found.back().dependants.push_back(row[4].As<SQLValueI::KCSTRING>());
        }
    }
    components->count = static_cast<ULONG>(found.size());
    components->data = TaskArray<VS_PlugInInfo>(found.size());
    for (std::size_t i = 0; i < found.size(); ++i) {
        // The record's memory is uninitialised, so each of its fields is set below. A component
        // without dependants gets a count of 0 and a zero-length block, which is still the
        // client's to release.
        VS_PlugInInfo& record = components->data[i];
        record.name = TaskText(found[i].name);
        // The store's whole numbers are LONG and are narrowed here to the record's smaller fields.
        record.status = static_cast<SHORT>(found[i].status);
        record.run = static_cast<BYTE>(found[i].run);
        record.threaded = static_cast<BYTE>(found[i].threaded);
        record.dependants.count = static_cast<ULONG>(found[i].dependants.size());
        record.dependants.data = TaskArray<OLECHAR*>(found[i].dependants.size());
        for (std::size_t d = 0; d < found[i].dependants.size(); ++d) {
            record.dependants.data[d] = TaskText(found[i].dependants[d]);
        }
    }
    return S_OK;
}

HRESULT DatabaseObject::ServeGetName(OLECHAR** name) {
    if (name == nullptr) {
        return E_POINTER;
    }
    *name = TaskText(name_);
    return S_OK;
}

HRESULT DatabaseObject::ServeGetMetaModel(VS_MetaModel* model) {
    if (model == nullptr) {
        return E_POINTER;
    }
    FillMetaModel(Context().GetSchema(), *model);
    return S_OK;
}

HRESULT DatabaseObject::ServeLogin(LPCOLESTR user, LPCOLESTR password, LPCOLESTR scenario,
                                   VS_NotificationSetup* setup, LPCOLESTR host, LONG zoneType,
                                   IKvsSession** session) {
    // The zone type is looked at before the user and password, so a bad type is refused even when
    // the login itself would fail too.
    const std::optional<SessionZone> zone = SessionZone::OfType(zoneType);
    if (!zone) {
        return Context().Answer(UnknownZoneType(zoneType));
    }
    return LogIn(user, password, scenario, setup, host, *zone, session);
}

HRESULT DatabaseObject::ServeLogin3(LPCOLESTR user, LPCOLESTR password, LPCOLESTR scenario,
                                    VS_NotificationSetup* setup, LPCOLESTR host,
                                    const VS_TimeZoneInfo* zone, IKvsSession** session) {
    return LogIn(user, password, scenario, setup, host, SessionZone::OfRecord(zone), session);
}

HRESULT DatabaseObject::ServeLogin4(LPCOLESTR user, LPCOLESTR password, LPCOLESTR scenario,
                                    VS_NotificationSetup* setup, LPCOLESTR host,
                                    const VS_TimeZoneInfo* zone, IKvsSession** session,
                                    IKvsWaitForNotifications** wait) {
    // LogIn takes a null `wait` to mean that the client did not ask for a wait object, so a
    // missing pointer has to be refused here. It is cleared first so that a refused login leaves
    // it null.
    if (wait == nullptr) {
        return E_POINTER;
    }
    *wait = nullptr;
    return LogIn(user, password, scenario, setup, host, SessionZone::OfRecord(zone), session, wait);
}

// The open transactions, as a session of the database would list them.
HRESULT DatabaseObject::ServeGetTransactionNames(VS_StringVector* names, BYTE versionOnly) {
    if (names == nullptr) {
        return E_POINTER;
    }
    const FaceSession asking(SharedContext(), KCString(), name_, KCString());
    // VersionOnly is bound as a truth value: a byte of 1 and one of 255 mean the same.
    const StoreResult listed =
        asking.Run(u"SELECT trnName FROM (CALL ListTransactions( VersionOnly: :VersionOnly ))",
                   {BoundParam{u"VersionOnly", SQLValue(versionOnly != 0)}});
    if (listed.Failed()) {
        return ResultOf(listed.error);
    }
    names->count = static_cast<ULONG>(listed.rows.size());
    names->data = TaskArray<OLECHAR*>(listed.rows.size());
    for (std::size_t i = 0; i < listed.rows.size(); ++i) {
        names->data[i] = TaskText(listed.rows[i][0].As<SQLValueI::KCSTRING>());
    }
    return S_OK;
}

// Runs one text in a session of this database that ends with the call; the result is returned by
// value and outlives it. The session's id goes to `asking` for a caller that must tell this
// session apart from the others, and may be left out by passing null.
StoreResult DatabaseObject::Ask(const KCString& text, std::vector<BoundParam> params,
                                DWORD* asking) const {
    const FaceSession session(SharedContext(), KCString(), name_, KCString());
    if (asking != nullptr) {
        *asking = session.Id();
    }
    return session.Run(text, std::move(params));
}

HRESULT DatabaseObject::ServeGetLanguage(OLECHAR** language) {
    if (language == nullptr) {
        return E_POINTER;
    }
    // The store's databases all speak the server's one language.
    *language = TaskText(KCString(u"ENU"));
    return S_OK;
}

HRESULT DatabaseObject::ServeGetMemoryUsage(LONG* bytes) {
    if (bytes == nullptr) {
        return E_POINTER;
    }
    // If the procedure succeeds but lists no row, the answer is 0 bytes and not an error.
    const StoreResult used =
        Ask(u"SELECT MemoryUsage FROM (CALL GetDBMemoryUsage( DatabaseName: :Name ))",
            {BoundParam{u"Name", SQLValue(name_)}});
    if (used.Failed()) {
        return ResultOf(used.error);
    }
    *bytes = used.rows.empty() ? 0 : used.rows[0][0].As<SQLValueI::LONG>();
    return S_OK;
}

HRESULT DatabaseObject::ServeCheckIntegrity(OLECHAR** report, BYTE fix) {
    if (report == nullptr) {
        return E_POINTER;
    }
    // No row means an empty report, which the client still receives as a text to release. A
    // nonzero `fix` is handed to the procedure as true.
    const StoreResult checked =
        Ask(u"SELECT Errors FROM (CALL CheckDBIntegrity( DatabaseName: :Name, Fix: :Fix ))",
            {BoundParam{u"Name", SQLValue(name_)}, BoundParam{u"Fix", SQLValue(fix != 0)}});
    if (checked.Failed()) {
        return ResultOf(checked.error);
    }
    *report =
        TaskText(checked.rows.empty() ? KCString() : checked.rows[0][0].As<SQLValueI::KCSTRING>());
    return S_OK;
}

// The sessions of the database, less the one that asks the store.
HRESULT DatabaseObject::ServeGetSessionInfos(VS_SessionInfoVector* sessions) {
    if (sessions == nullptr) {
        return E_POINTER;
    }
    // Ask opens a session in this very database, so the list would include it. Its id is fetched
    // along with the rows in order to leave that one out.
    DWORD asking = 0;
    const StoreResult listed =
        Ask(u"SELECT id, userName, hostName, logonTime, serviceName, percentDone "
            u"FROM (CALL ListSessions( DatabaseName: :Name ))",
            {BoundParam{u"Name", SQLValue(name_)}}, &asking);
    if (listed.Failed()) {
        return ResultOf(listed.error);
    }
    // These point into listed.rows, which is not changed and stays alive until the records are
    // filled.
    std::vector<const std::vector<SQLValue>*> others;
    for (const auto& row : listed.rows) {
        // With sessions 7, 8 and 9 listed and 9 asking, the client gets 7 and 8 and a count of 2.
        if (row[0].As<SQLValueI::ULONG>() != asking) {
            others.push_back(&row);
        }
    }
    sessions->count = static_cast<ULONG>(others.size());
    sessions->data = TaskArray<VS_SessionInfo>(others.size());
    for (std::size_t i = 0; i < others.size(); ++i) {
        const std::vector<SQLValue>& row = *others[i];
        VS_SessionInfo& record = sessions->data[i];
        // The id keeps its 32 bits in the signed field, so one above 2147483647 reads as negative
        // there.
        record.id = static_cast<LONG>(row[0].As<SQLValueI::ULONG>());
        record.userName = TaskText(row[1].As<SQLValueI::KCSTRING>());
        record.hostName = TaskText(row[2].As<SQLValueI::KCSTRING>());
        // The time is turned into a KCDateTime in UTC, so the raw number does not depend on the
        // zone of the server or of the client.
        record.logonTime =
            static_cast<ULONG>(row[3]
                                   .As<SQLValueI::KCDATETIMEEX>()
                                   .AsKCDateTime(KCTimeZone::GetPredefined(KCTimeZone::UTC))
                                   .Raw());
        record.serviceName = TaskText(row[4].As<SQLValueI::KCSTRING>());
        record.percentDone = static_cast<LONG>(row[5].As<SQLValueI::ULONG>());
    }
    return S_OK;
}

// One record per delta: its operations, then its classes with their
// members, as the store lists them row by row.
HRESULT DatabaseObject::ServeGetDeltaInfos(VS_DeltaInfoVector* deltas) {
    if (deltas == nullptr) {
        return E_POINTER;
    }
    const StoreResult listed =
        Ask(u"SELECT deltaName, baseTrnName, operName, className, filterCondition, fieldName "
            u"FROM (CALL ListDeltas( DatabaseName: :Name ))",
            {BoundParam{u"Name", SQLValue(name_)}});
    if (listed.Failed()) {
        return ResultOf(listed.error);
    }
    // Three levels are gathered here before copying, because the arrays of deltas, classes and
    // members are each allocated at their final size.
    struct Class {
        KCString name;
        KCString filter;
        std::vector<KCString> members;
    };
    struct Delta {
        KCString name;
        KCString base;
        std::vector<KCString> opers;
        std::vector<Class> classes;
    };
    std::vector<Delta> found;
    for (const auto& row : listed.rows) {
        const KCString& name = row[0].As<SQLValueI::KCSTRING>();
        // A new delta starts when the name differs from the last one, so the rows of a delta must
        // follow each other. The base transaction is taken from the first of them.
        if (found.empty() || found.back().name != name) {
            found.push_back({name, row[1].As<SQLValueI::KCSTRING>(), {}, {}});
        }
        // Taken after the push_back above, which may move the vector's elements; the reference is
        // good for this row only.
        Delta& delta = found.back();
        // A row may carry an operation, a class or both, and an empty column means there is none.
        // Rows with operation p, then class C with member m, then class C with member n give one
        // delta with operation p and class C holding m and n.
        if (const KCString& oper = row[2].As<SQLValueI::KCSTRING>(); !oper.empty()) {
            delta.opers.push_back(oper);
        }
        if (const KCString& cls = row[3].As<SQLValueI::KCSTRING>(); !cls.empty()) {
            // Classes are grouped like the deltas, by comparison with the last one, and the filter
            // condition comes from the first row of the class.
            if (delta.classes.empty() || delta.classes.back().name != cls) {
                delta.classes.push_back({cls, row[4].As<SQLValueI::KCSTRING>(), {}});
            }
            // A class whose member column is empty is still listed, with no members.
            if (const KCString& member = row[5].As<SQLValueI::KCSTRING>(); !member.empty()) {
                delta.classes.back().members.push_back(member);
            }
        }
    }
    deltas->count = static_cast<ULONG>(found.size());
    deltas->data = TaskArray<VS_DeltaInfo>(found.size());
    for (std::size_t i = 0; i < found.size(); ++i) {
        // From here down the records mirror the gathered vectors. An empty vector gives a count of
        // 0, so the client must go by the counts and not by the data pointers.
        VS_DeltaInfo& record = deltas->data[i];
        record.deltaName = TaskText(found[i].name);
        record.baseTrnName = TaskText(found[i].base);
        record.opers.count = static_cast<ULONG>(found[i].opers.size());
        record.opers.data = TaskArray<VS_DeltaAddedOper>(found[i].opers.size());
        for (std::size_t o = 0; o < found[i].opers.size(); ++o) {
            record.opers.data[o].operName = TaskText(found[i].opers[o]);
        }
        record.classes.count = static_cast<ULONG>(found[i].classes.size());
        record.classes.data = TaskArray<VS_DeltaAddedClass>(found[i].classes.size());
        for (std::size_t c = 0; c < found[i].classes.size(); ++c) {
            const Class& from = found[i].classes[c];
            VS_DeltaAddedClass& to = record.classes.data[c];
            to.className = TaskText(from.name);
            to.filterCondition = TaskText(from.filter);
            to.memberNames.count = static_cast<ULONG>(from.members.size());
            to.memberNames.data = TaskArray<OLECHAR*>(from.members.size());
            for (std::size_t m = 0; m < from.members.size(); ++m) {
                to.memberNames.data[m] = TaskText(from.members[m]);
            }
        }
    }
    return S_OK;
}

HRESULT DatabaseObject::ServeDestroy() {
    return Administer(SharedContext(), name_, u"DestroyDB");
}

HRESULT DatabaseObject::ServeShutdown(LONG, BYTE) {
    return Administer(SharedContext(), name_, u"ShutdownDB");
}

HRESULT DatabaseObject::ServeSaveAsScript(LPCOLESTR) {
    return Administer(SharedContext(), name_, u"SaveDBAsScript");
}

HRESULT DatabaseObject::ServeClone(LPCOLESTR) {
    return Administer(SharedContext(), name_, u"SaveDB");
}

HRESULT DatabaseObject::ServeEnableJournal(LPCOLESTR) {
    // Answered directly, without asking the store by a procedure as the calls around it do.
    return Context().Answer(store::NotDone("keep journals"));
}

HRESULT DatabaseObject::ServeDisableJournal(LPCOLESTR) {
    return Context().Answer(store::NotDone("keep journals"));
}

HRESULT DatabaseObject::ServeKillSession(LPCOLESTR, LONG, BYTE) {
    // The session named by the client is not passed on, so the answer is the same whichever one
    // was meant.
    return Administer(SharedContext(), name_, u"KillSession");
}

// The shared end of the three logins. It checks the user, then the scenario, then opens the
// session and names its scenario in the store, and only then makes the objects the client gets. A
// refusal at one step returns before the later ones, with *session null.
HRESULT DatabaseObject::LogIn(LPCOLESTR user, LPCOLESTR password, LPCOLESTR scenario,
                              const VS_NotificationSetup* setup, LPCOLESTR host, SessionZone zone,
                              IKvsSession** session, IKvsWaitForNotifications** wait) {
    if (session == nullptr) {
        return E_POINTER;
    }
    *session = nullptr;
    // Passwords travel as the logon form of their text under the login's
    // key.
    const KCString key(kVSLoginKey);
    // The client's password is turned back into plain text first, since the schema's entry is
    // compared with that text.
    const LONG refusal = LoginRefusal(Context().GetSchema(), KCString(user),
                                      KCString(password).Decrypt(&key, nullptr));
    if (refusal != 0) {
        // This refusal carries a code with an empty text and is not passed through
        // Context().Answer, unlike the unknown scenario below.
        return ResultOf(MakeError(refusal, KCString()));
    }
    KCString root(scenario);
    if (root.empty()) {
        // An absent scenario means Root, which is taken without a look at the schema's list; a
        // name the client gives must be in it.
        root = u"Root";
    } else if (std::none_of(Context().GetSchema().scenarios.begin(),
                            Context().GetSchema().scenarios.end(),
                            [&](const KCString& known) { return known == root; })) {
        return Context().Answer(store::UnknownTransaction(root));
    }
    // The sink is the client's: it is called from whichever thread tells
    // of an event, and the proxy it came as carries the call to the
    // client's apartment.
    com::Ptr<IKvsNotification> sink;
    // The sink is used only when no wait object was asked for, so a client of ServeLogin4 gets its
    // events through the wait object even if its setup names a sink.
    if (wait == nullptr && setup != nullptr && setup->sink != nullptr) {
        sink = com::Ptr<IKvsNotification>(setup->sink);
    }
    // Shared because the session and the wait object both hold it. Without a setup the client's
    // session number is 0, and the last argument tells whether a wait object will collect the
    // events.
    auto events = std::make_shared<SessionEvents>(
        std::move(sink), setup != nullptr ? setup->clientSession : 0, wait != nullptr);
    auto logged = std::make_shared<FaceSession>(SharedContext(), KCString(user), name_,
                                                KCString(host), events);
    // The store lists the session in its scenario, as the SQL road's
    // session names it at its logon.
    const StoreResult named =
        logged->Run(u"PRAGMA SetSessionScenarioName :Name", {BoundParam{u"Name", SQLValue(root)}});
    // On a failure the session has not been handed out, so it goes away with this function's last
    // reference to it.
    if (named.Failed()) {
        return ResultOf(named.error);
    }
    // Made only after the last step that can refuse the login, so that a refused client is not
    // left with a wait object for a session it never got.
    if (wait != nullptr) {
        *wait = new WaitObject(SharedContext(), events);
    }
    return HandOut(new SessionObject(SharedContext(), std::move(logged), root, std::move(zone)),
                   session);
}

}  // namespace standin::dcom
