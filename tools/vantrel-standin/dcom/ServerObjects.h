// The face's objects above the sessions: the daemon service, which gives
// the launcher's server object of a server name; the launcher's server
// object, which after its login makes the database manager; the manager,
// which knows the interface version, the meta model and the databases of
// the schema; and a database, at which sessions log in: with a sink for
// their events (the two older logins) or with a wait interface on which
// their client polls for them (the fourth).
#ifndef TOOLS_VANTREL_STANDIN_DCOM_SERVEROBJECTS_H_
#define TOOLS_VANTREL_STANDIN_DCOM_SERVEROBJECTS_H_

#include <atomic>
#include <memory>

#include "FaceObject.h"
#include "SessionObjects.h"

namespace standin::dcom {

// A refused login has no session yet to ask for the text of its code: it
// answers with the codes whose texts the client library holds itself.
inline constexpr LONG kLoginUnknownUser = 2089;
inline constexpr LONG kLoginWrongPassword = 2090;

class ServiceObject final : public FaceObject<IVantrelService> {
  public:
    using FaceObject::FaceObject;

  protected:
    HRESULT ServeGetServerObject(BSTR serverName, IUnknown** server) override;
};

class LauncherObject final : public FaceObject<IVSServer2> {
  public:
    using FaceObject::FaceObject;

  protected:
    HRESULT ServeLogin(BSTR user, BSTR password) override;
    HRESULT ServeCreateObject(LONG classNumber, IUnknown** object) override;

  private:
    std::atomic<bool> loggedIn_{false};
};

class ManagerObject final : public FaceObject<IKvsDatabaseManager2> {
  public:
    using FaceObject::FaceObject;

  protected:
    HRESULT ServeGetInterfaceVersion(double* version) override;
    HRESULT ServeClose() override;
    HRESULT ServeGetDefaultDatabase(IKvsDatabase** database) override;
    HRESULT ServeFindDatabase(LPCOLESTR name, IKvsDatabase** database) override;
    HRESULT ServeGetDatabases(const VS_MetaModel* model, ULONG* count,
                              IKvsDatabase*** databases) override;
    HRESULT ServeGetMetaModels(VS_MetaModelVector* models) override;
    HRESULT ServeGetServiceNames(const VS_MetaModel* model, BYTE skipPrivate,
                                 VS_StringVector* names) override;
    HRESULT ServeGetLoadedComponents(VS_PlugInInfoVector* components) override;
    // A native type number is the number of one of the schema's types; its
    // field type is what a field of that type has in the catalogue.
    HRESULT ServeConvertNativeFieldType(LONG nativeType, const VS_MetaModel* model,
                                        VS_FieldType* type) override;
    // The store keeps one database of its schema: database files are not
    // made, restored or converted.
    HRESULT ServeCreateDatabase(LPCOLESTR, const VS_MetaModel*, LPCOLESTR) override;
    HRESULT ServeCreateDatabase2(LPCOLESTR, const VS_MetaModel*) override;
    HRESULT ServeRestoreFromArchive(LPCOLESTR, const VS_MetaModel*) override;
    HRESULT ServeRestoreFromScript(LPCOLESTR, const VS_MetaModel*, LPCOLESTR) override;
    HRESULT ServeCreateFromRelational(LPCOLESTR, LPCOLESTR, LPCOLESTR,
                                      const VS_MetaModel*) override;
};

class DatabaseObject final : public FaceObject<IKvsDatabase4> {
  public:
    DatabaseObject(std::shared_ptr<FaceContext> context, KCString name)
        : FaceObject(std::move(context)), name_(std::move(name)) {}

  protected:
    HRESULT ServeGetName(OLECHAR** name) override;
    HRESULT ServeGetMetaModel(VS_MetaModel* model) override;
    HRESULT ServeLogin(LPCOLESTR user, LPCOLESTR password, LPCOLESTR scenario,
                       VS_NotificationSetup* setup, LPCOLESTR host, LONG zoneType,
                       IKvsSession** session) override;
    HRESULT ServeLogin3(LPCOLESTR user, LPCOLESTR password, LPCOLESTR scenario,
                        VS_NotificationSetup* setup, LPCOLESTR host, const VS_TimeZoneInfo* zone,
                        IKvsSession** session) override;
    HRESULT ServeLogin4(LPCOLESTR user, LPCOLESTR password, LPCOLESTR scenario,
                        VS_NotificationSetup* setup, LPCOLESTR host, const VS_TimeZoneInfo* zone,
                        IKvsSession** session, IKvsWaitForNotifications** wait) override;
    HRESULT ServeGetTransactionNames(VS_StringVector* names, BYTE versionOnly) override;
    HRESULT ServeGetLanguage(OLECHAR** language) override;
    HRESULT ServeGetMemoryUsage(LONG* bytes) override;
    HRESULT ServeCheckIntegrity(OLECHAR** report, BYTE fix) override;
    HRESULT ServeGetSessionInfos(VS_SessionInfoVector* sessions) override;
    HRESULT ServeGetDeltaInfos(VS_DeltaInfoVector* deltas) override;
    // The store does no administration: refused as the SQL road refuses
    // it, while the journal tells what was asked.
    HRESULT ServeDestroy() override;
    HRESULT ServeShutdown(LONG, BYTE) override;
    HRESULT ServeSaveAsScript(LPCOLESTR) override;
    HRESULT ServeClone(LPCOLESTR) override;
    HRESULT ServeEnableJournal(LPCOLESTR) override;
    HRESULT ServeDisableJournal(LPCOLESTR) override;
    HRESULT ServeKillSession(LPCOLESTR, LONG, BYTE) override;

  private:
    // Logs a session in; its events go to the set-up's sink, or are kept
    // for a wait interface in *wait when `wait` is not null.
    HRESULT LogIn(LPCOLESTR user, LPCOLESTR password, LPCOLESTR scenario,
                  const VS_NotificationSetup* setup, LPCOLESTR host, SessionZone zone,
                  IKvsSession** session, IKvsWaitForNotifications** wait = nullptr);
    // Runs a text of the store for the database, the asking session's id
    // in *asking.
    StoreResult Ask(const KCString& text, std::vector<BoundParam> params = {},
                    DWORD* asking = nullptr) const;

    const KCString name_;
};

}  // namespace standin::dcom

#endif  // TOOLS_VANTREL_STANDIN_DCOM_SERVEROBJECTS_H_
