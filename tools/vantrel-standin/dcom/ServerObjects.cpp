#include "ServerObjects.h"

#include <algorithm>
#include <set>

#include "FaceValues.h"
#include "SessionObjects.h"
#include "StandinErrors.h"

namespace standin::dcom {

namespace {

HRESULT ServerError(LONG code) {
    return ResultOf(MakeError(code, KCString()));
}

constexpr char16_t kLauncherUser[] = u"Rerar";
constexpr char16_t kLauncherPassword[] = u"Rerar";

// The database a schema without a list of databases is known by.
constexpr char16_t kDefaultDatabase[] = u"Main";

KCString DefaultDatabase(const store::Schema& schema) {
    return schema.options.databases.empty() ? KCString(kDefaultDatabase)
                                            : schema.options.databases.front();
}

std::vector<KCString> Databases(const store::Schema& schema) {
    return schema.options.databases.empty() ? std::vector<KCString>{kDefaultDatabase}
                                            : schema.options.databases;
}

void FillMetaModel(const store::Schema& schema, VS_MetaModel& model) {
    model.name = TaskText(schema.metaName);
    model.version = TaskText(schema.metaVersion);
}

// A schema with users admits those alone, by name (letter case aside) and
// password; one without admits everybody.
bool Admits(const store::Schema& schema, const KCString& user, const KCString& password) {
    const auto& users = schema.options.users;
    return users.empty() || std::any_of(users.begin(), users.end(), [&](const User& entry) {
               return entry.name.Compare(user, KCString::kNoCase) == 0 &&
                      entry.password == password;
           });
}

}  // namespace

HRESULT ServiceObject::ServeGetServerObject(BSTR serverName, IUnknown** server) {
    if (server == nullptr) {
        return E_POINTER;
    }
    *server = nullptr;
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
    for (const KCString& known : Databases(Context().GetSchema())) {
        if (known == wanted) {
            return HandOut(new DatabaseObject(SharedContext(), known), database);
        }
    }
    return ServerError(kErrorUnknownDatabase);
}

HRESULT ManagerObject::ServeGetDatabases(const VS_MetaModel*, ULONG* count,
                                         IKvsDatabase*** databases) {
    if (count == nullptr || databases == nullptr) {
        return E_POINTER;
    }
    const auto names = Databases(Context().GetSchema());
    *databases = TaskArray<IKvsDatabase*>(names.size());
    *count = static_cast<ULONG>(names.size());
    for (std::size_t i = 0; i < names.size(); ++i) {
        (*databases)[i] = new DatabaseObject(SharedContext(), names[i]);
    }
    return S_OK;
}

HRESULT ManagerObject::ServeGetMetaModels(VS_MetaModelVector* models) {
    if (models == nullptr) {
        return E_POINTER;
    }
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
    return ServerError(kErrorNotSupported);
}

HRESULT ManagerObject::ServeCreateDatabase2(LPCOLESTR, const VS_MetaModel*) {
    return ServerError(kErrorNotSupported);
}

HRESULT ManagerObject::ServeRestoreFromArchive(LPCOLESTR, const VS_MetaModel*) {
    return ServerError(kErrorNotSupported);
}

HRESULT ManagerObject::ServeRestoreFromScript(LPCOLESTR, const VS_MetaModel*, LPCOLESTR) {
    return ServerError(kErrorNotSupported);
}

HRESULT ManagerObject::ServeCreateFromRelational(LPCOLESTR, LPCOLESTR, LPCOLESTR,
                                                 const VS_MetaModel*) {
    return ServerError(kErrorNotSupported);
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
                                   VS_NotificationSetup*, LPCOLESTR host, LONG,
                                   IKvsSession** session) {
    return LogIn(user, password, scenario, host, session);
}

HRESULT DatabaseObject::ServeLogin3(LPCOLESTR user, LPCOLESTR password, LPCOLESTR scenario,
                                    VS_NotificationSetup*, LPCOLESTR host, const VS_TimeZoneInfo*,
                                    IKvsSession** session) {
    return LogIn(user, password, scenario, host, session);
}

// The open transactions, as a session of the database would list them.
HRESULT DatabaseObject::ServeGetTransactionNames(VS_StringVector* names, BYTE versionOnly) {
    if (names == nullptr) {
        return E_POINTER;
    }
    const FaceSession asking(SharedContext(), KCString(), name_, KCString());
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

HRESULT DatabaseObject::LogIn(LPCOLESTR user, LPCOLESTR password, LPCOLESTR scenario,
                              LPCOLESTR host, IKvsSession** session) {
    if (session == nullptr) {
        return E_POINTER;
    }
    *session = nullptr;
    // Passwords travel as the logon form of their text, as on the SQL road.
    if (!Admits(Context().GetSchema(), KCString(user),
                KCString(password).Decrypt(nullptr, nullptr))) {
        return ServerError(kErrorLogonRefused);
    }
    KCString root(scenario);
    if (root.empty()) {
        root = u"Root";
    } else if (std::none_of(Context().GetSchema().scenarios.begin(),
                            Context().GetSchema().scenarios.end(),
                            [&](const KCString& known) { return known == root; })) {
        return ServerError(kErrorUnknownTransaction);
    }
    auto logged =
        std::make_shared<FaceSession>(SharedContext(), KCString(user), name_, KCString(host));
    return HandOut(new SessionObject(SharedContext(), std::move(logged), root), session);
}

}  // namespace standin::dcom
