#include "session/APISession_COM.h"

#include <cstdint>
#include <deque>

#include "KCHostName.h"
#include "KCTimeZoneObsolete.h"
#include "batch/APIBatchDBObject.h"
#include "core/TempMemoryPool.h"
#include "delta/APIDelta.h"
#include "object/ComValueConversion.h"
#include "object/RegisteredConditions.h"
#include "registry/APIManager.h"
#include "registry/Shared.h"
#include "server/APIMeta.h"
#include "server/APIServer_COM.h"
#include "server/ComErrors.h"
#include "signal/APISignal.h"
#include "statement/APISQLStatement.h"
#include "transaction/APITransaction_COM.h"

namespace {

// The login succeeded with a server that still wants the session's zone as
// a zone-type number.
constexpr HRESULT kLoginWantsZoneType = 0x003D2085;

// Session handles are drawn by every login that reaches the server, whether
// it succeeds or not; the server tells the session's events by the word.
LONG DrawSessionHandle() {
    return static_cast<LONG>(NewComHandleNumber());
}

// The server's form of a zone; `name` keeps the text it points to.
VS_TimeZoneInfo ZoneRecord(const KCTimeZone& zone, KCString& name) {
    const KCTimeZoneInfo& info = zone.GetInfo();
    name = zone.GetStandardName();
    VS_TimeZoneInfo record{};
    record.name = const_cast<OLECHAR*>(name.c_str());
    record.bias = -info.Bias();
    if (!zone.HasDaylight()) {
        return record;
    }
    record.daylightBias = -info.DaylightBias();
    record.standardBias = -info.StandardBias();
    const KCSystemTime& daylight = info.DaylightDate();
    record.daylightMonth = static_cast<SHORT>(daylight.month);
    record.daylightDay = static_cast<SHORT>(daylight.day);
    record.daylightDayOfWeek = static_cast<SHORT>(daylight.dayOfWeek + 1);
    record.daylightHour = static_cast<SHORT>(daylight.hour);
    record.daylightMinute = static_cast<SHORT>(daylight.minute);
    const KCSystemTime& standard = info.StandardDate();
    record.standardMonth = static_cast<SHORT>(standard.month);
    record.standardDay = static_cast<SHORT>(standard.day);
    record.standardDayOfWeek = static_cast<SHORT>(standard.dayOfWeek + 1);
    record.standardHour = static_cast<SHORT>(standard.hour);
    record.standardMinute = static_cast<SHORT>(standard.minute);
    return record;
}

KCSystemTime RuleDate(SHORT month, SHORT dayOfWeek, SHORT day, SHORT hour, SHORT minute) {
    KCSystemTime date;
    date.month = static_cast<WORD>(month);
    date.dayOfWeek = static_cast<WORD>(dayOfWeek - 1);
    date.day = static_cast<WORD>(day);
    date.hour = static_cast<WORD>(hour);
    date.minute = static_cast<WORD>(minute);
    return date;
}

KCTimeZone ZoneOf(const VS_TimeZoneInfo& record) {
    const KCString name(record.name);
    if (record.daylightBias == 0) {
        return KCTimeZone(KCTimeZoneInfo(-record.bias, name, KCSystemTime(), 0, KCString(),
                                         KCSystemTime(), 0, KCString()),
                          false);
    }
    return KCTimeZone(
        KCTimeZoneInfo(-record.bias, name,
                       RuleDate(record.standardMonth, record.standardDayOfWeek, record.standardDay,
                                record.standardHour, record.standardMinute),
                       -record.standardBias, name,
                       RuleDate(record.daylightMonth, record.daylightDayOfWeek, record.daylightDay,
                                record.daylightHour, record.daylightMinute),
                       -record.daylightBias, KCString()),
        true);
}

}  // namespace

APISession_COM::APISession_COM(NXSERVER_HDLS* server, const KCString& database, NXMETA_HDLS* meta)
    : APISession(server, database, meta) {}

APISession_COM::~APISession_COM() {
    // A callback that runs on the session's road is waited for, and what is
    // queued behind it still reaches its callbacks before the handles go:
    // the completing report of a commit whose callback ran is not lost.
    if (dispatchThread_) {
        dispatchThread_->Shutdown();
    }
    DeliverWaitingNotifications();
    KillDependents();
    catalogue_.ReleaseTables();
    session2_.Unlink();
    session_.Unlink();
    databaseI_.Unlink();
    // With every interface of the server's session given up, a wait in
    // progress ends, but only once the apartments that made those
    // interfaces have let them go, and this thread, waiting for the poller,
    // could be the one that keeps them from it.  The poller is told to stop
    // instead: its thread ends by itself when the wait returns, and what it
    // still queues is delivered to no one.
    pollerThread_ = nullptr;
}

void APISession_COM::FreeSession() {
    APISession::FreeSession();
    DeliverWaitingNotifications();
}

void APISession_COM::DeliverWaitingNotifications() {
    if (poller_) {
        poller_->GetDispatcher().DispatchNotifications();
    } else if (pushed_) {
        if (KCSmartPtr<APIServer_COM> server = GetAPIObject<APIServer_COM>(GetServerHandle())) {
            server->DeliverWaitingMessages();
        }
    }
}

void APISession_COM::KillDependents() {
    NXSESSION_HDLS* const session = GetSessionHandle();
    if (session == nullptr) {
        return;
    }
    // Every handle made under the session goes with it, also those the
    // caller still holds: a delta, a statement or a transaction found by
    // name holds the server's session, which the server would then never
    // end, and the poller's wait would never return.
    APISQLStatement::FreeStatementsOf(session);
    APIDelta::FreeDeltasOf(session);
    APIBatchDBObject::FreeBatchesOf(session);
    APITransaction::FreeTransactionsOf(session);
    APISignal::FreeSignalsOf(session);
}

void APISession_COM::StartPolling(com::Ptr<IKvsWaitForNotifications> wait) {
    KCSmartPtr<NotificationDispatcher> dispatcher(new NotificationDispatcher());
    dispatchThread_ = DispatchThread::Run(dispatcher);
    poller_ = new NotificationAsker(std::move(wait), std::move(dispatcher));
    pollerThread_ = PollerThread::Run(poller_);
}

void APISession_COM::ProcessWaitingNotifications() {
    if (poller_) {
        poller_->GetDispatcher().FlushQueue();
        return;
    }
    if (KCSmartPtr<APIServer_COM> server = GetAPIObject<APIServer_COM>(GetServerHandle())) {
        server->ProcessWaitingMessages();
    }
}

bool APISession_COM::NotificationsCanArrive() const {
    if (poller_) {
        return pollerThread_ && poller_->Polls();
    }
    return pushed_;
}

bool APISession_COM::Init(APIManager& manager, const KCString& user, const KCString& password,
                          const KCString& database, const KCString& scenario, bool loadOnDemand) {
    manager.SetApiMgrP(*this);
    KCSmartPtr<APIServer_COM> server = GetAPIObject<APIServer_COM>(GetServerHandle());
    if (server) {
        databaseI_ = server->GetDatabase(database).Get();
    }
    zone_ = KCTimeZone::GetPredefined(KCTimeZone::LOCAL);
    if (!databaseI_.HasInterface()) {
        Shared::Instance().SetLastError(ComLastError::Session, NXRC_INVALID_DATABASE);
        return false;
    }
    const LONG candidate = DrawSessionHandle();
    LONG scratch = 0;
    VS_NotificationSetup setup{nullptr, 0, 0, &scratch, candidate};
    const KCString key(kVSLoginKey);
    const KCString secret = password.Decrypt(nullptr, nullptr).Encrypt(&key, nullptr);
    com::Ptr<IKvsSession> session;
    const HRESULT hr =
        ObjectResult(LogIn(server.get(), user, secret, scenario, setup, session.Out()), session);
    if (FAILED(hr)) {
        Shared::Instance().SetLastError(ComLastError::Session, MapResult(hr));
        return false;
    }
    AdoptServerSession(session.Get());
    SetSessionHandle(reinterpret_cast<NXSESSION_HDLS*>(static_cast<std::uintptr_t>(candidate)));
    if (!LoadSession(manager, loadOnDemand)) {
        return false;
    }
    MarkAsValid();
    return true;
}

void APISession_COM::AdoptServerSession(IKvsSession* session) {
    session_ = session;
    session2_ = com::Ptr<IKvsSession2>(com::Ptr<IKvsSession>(session)).Get();
}

HRESULT APISession_COM::LogIn(APIServer_COM* server, const KCString& user, const KCString& secret,
                              const KCString& scenario, VS_NotificationSetup& setup,
                              IKvsSession** session) {
    const com::Ptr<IKvsDatabase> database = databaseI_.GetPtr();
    if (!database) {
        return CO_E_OBJNOTCONNECTED;
    }
    const KCString host = KCGetHostName();
    const com::Ptr<IKvsDatabase3> third(database);
    const com::Ptr<IKvsDatabase4> fourth(database);
    // The receiver of the server connection is every push-mode session's
    // sink.
    com::Ptr<IKvsNotification> receiver;
    if (server != nullptr && !fourth) {
        receiver = server->GetNotificationReceiverP();
    }
    pushed_ = !fourth && receiver;
    if (!third) {
        setup.sink = receiver.Get();
        return database->Login(user.c_str(), secret.c_str(), scenario.c_str(), &setup, host.c_str(),
                               KCTimeZoneObsolete::GetType(zone_), session);
    }
    KCString zoneName;
    const VS_TimeZoneInfo zone = ZoneRecord(zone_, zoneName);
    HRESULT hr = S_OK;
    if (fourth) {
        com::Ptr<IKvsWaitForNotifications> wait;
        hr = fourth->Login4(user.c_str(), secret.c_str(), scenario.c_str(), &setup, host.c_str(),
                            &zone, session, wait.Out());
        if (SUCCEEDED(hr) && wait) {
            StartPolling(std::move(wait));
        }
    } else {
        setup.sink = receiver.Get();
        hr = third->Login3(user.c_str(), secret.c_str(), scenario.c_str(), &setup, host.c_str(),
                           &zone, session);
    }
    if (hr == kLoginWantsZoneType && *session != nullptr) {
        (*session)->SetZoneType(KCTimeZoneObsolete::GetType(zone_));
    }
    return hr;
}

bool APISession_COM::LoadSession(APIManager& manager, bool loadOnDemand) {
    const com::Ptr<IKvsSession> session = session_.GetPtr();
    if (!session) {
        return false;
    }
    if (!loadOnDemand) {
        // A short list does not stop the login: an empty one is loaded
        // again at its first use.
        catalogue_.RetrieveTableInfo();
    }
    // The server's records go with their holders, also when keeping them
    // runs out of memory.
    ComRetVal<VS_ValueListVector> lists;
    const int listed = MapResult(session->GetValueLists(lists.Out()));
    if (listed == 0) {
        catalogue_.SetValueLists(lists.Get());
    }
    if (listed != 0) {
        return false;
    }

    com::Ptr<IKvsTransaction> root;
    ComStringRetVal name;
    const int rootResult =
        MapResult(ObjectResult(session->GetRootTransaction(root.Out(), name.Out()), root));
    if (rootResult != 0) {
        Shared::Instance().SetLastError(ComLastError::Session, rootResult);
    } else {
        // A root that the server left unnamed is named "ROOT" by the
        // transaction itself.
        KCSmartPtr<APITransaction_COM> made(
            new APITransaction_COM(*this, APITransaction_COM::GetNewTrnHdl(), name.Get()));
        made->SetPtr(manager, root.Get());
        SetRoot(made->GetHandle(), made->GetName());
    }
    return GetRootTrnE() != nullptr;
}

bool APISession_COM::SetLanguageCode(const KCString& code) {
    // No code names no language: the session keeps the one it has, and the
    // server is not asked to take none.
    if (code.empty()) {
        return false;
    }
    // Kept only once the server took it, so that the session never tells a
    // language its server refused.
    if (OnSession([&](IKvsSession& session) { return session.SetLanguage(code.c_str()); }) != 0) {
        return false;
    }
    languageCode_ = code;
    return true;
}

std::optional<KCTimeZone> APISession_COM::GetTimeZone() {
    // A refused question leaves the record as it was: no zone of the
    // server's, and none is made up.
    if (session2_.HasInterface()) {
        VS_TimeZoneInfo record{};
        const int code = MapResult(
            session2_.Call([&](IKvsSession2& second) { return second.GetTimeZone(&record); }));
        std::optional<KCTimeZone> zone;
        if (code == 0) {
            zone = ZoneOf(record);
        }
        ComFree(record.name);
        return zone;
    }
    LONG type = 0;
    if (OnSession([&](IKvsSession& session) { return session.GetZoneType(&type); }) != 0) {
        return std::nullopt;
    }
    return KCTimeZoneObsolete::GetTimeZone(type);
}

NXTRNHDL_HDLS* APISession_COM::FindTransaction(const KCString& name) {
    const com::Ptr<IKvsSession> session = session_.GetPtr();
    com::Ptr<IKvsTransaction> found;
    if (!session || MapResult(session->FindTransaction(name.c_str(), found.Out())) != 0 || !found) {
        return nullptr;
    }
    // Found transactions have no parent, as the root.
    KCSmartPtr<APITransaction_COM> made(
        new APITransaction_COM(*this, APITransaction_COM::GetNewTrnHdl(), name.c_str()));
    made->SetPtr(*GetApiMgrP(), found.Get());
    return made->GetHandle();
}

bool APISession_COM::GetConnectedUsers(std::vector<KCString>& users, std::vector<KCString>& hosts,
                                       bool includeSelf) {
    users.clear();
    hosts.clear();
    const com::Ptr<IKvsSession> session = session_.GetPtr();
    VS_ConnectedUserVector found{};
    if (!session || MapResult(session->GetConnectedUsers(includeSelf ? 1 : 0, &found)) != 0) {
        ComFreeV(found);
        return false;
    }
    for (ULONG i = 0; found.data != nullptr && i < found.count; ++i) {
        users.emplace_back(found.data[i].userName);
        hosts.emplace_back(found.data[i].hostName);
    }
    ComFreeV(found);
    return !users.empty();
}

const NXChar* APISession_COM::FormatMessageW(const ErrorInfo& error, const NXChar* uniqueCode,
                                             bool withCode) {
    // Each thread keeps its own text, so that a caller's text stays whole
    // while other threads format theirs.
    static char key;
    const KCString global = APIServer::FormatGlobalMessage(error.code, KCString());
    if (!global.empty()) {
        return KeepThreadText(&key, global.c_str());
    }
    VS_ErrorInfo record{};
    record.code = error.code;
    record.number = error.number;
    record.uniqueCode = const_cast<OLECHAR*>(uniqueCode != nullptr ? uniqueCode : u"");
    record.id = -1;
    OLECHAR* answer = nullptr;
    HRESULT hr = CO_E_OBJNOTCONNECTED;
    if (const com::Ptr<IKvsSession2> second = session2_.GetPtr()) {
        hr = second->FormatMessage2(&record, withCode ? 1 : 0, &answer);
    } else if (const com::Ptr<IKvsSession> session = session_.GetPtr()) {
        hr = session->FormatMessage(record, withCode ? 1 : 0, &answer);
    }
    MapResult(hr);
    const NXChar* kept = KeepThreadText(&key, KCString(answer).c_str());
    ComFree(answer);
    return kept;
}

void APISession_COM::PostMessageW(LONG number, const std::vector<RecordField>& values,
                                  const NXChar* user) {
    const com::Ptr<IKvsSession> session = session_.GetPtr();
    if (!session) {
        return;
    }
    TempMemoryPool pool;
    // A condition given twice is sent twice and released once, after the
    // call.
    ComConditionList conditions(RegisteredConditions::Instance(),
                                ComConditionList::Release::AfterCall);
    std::vector<_VS_FieldValue> converted(values.size());
    bool sendable = true;
    for (std::size_t i = 0; i < values.size(); ++i) {
        sendable &= ConvertValueIntoCOM(converted[i], values[i].type, values[i].value, &conditions,
                                        nullptr, pool);
    }
    // A message reports nothing to its sender: one that cannot be sent as
    // given is not sent.
    if (!sendable) {
        return;
    }
    const VS_FieldValueVector vector{static_cast<ULONG>(converted.size()), converted.data()};
    session->PostMessage(user != nullptr ? user : u"", number, &vector);
}

NXMETA_HDLS* APISession_COM::GetSessionMeta() {
    if (GetAPIObject<APIMeta>(GetMetaHandle())) {
        return GetMetaHandle();
    }
    const com::Ptr<IKvsDatabase> database = databaseI_.GetPtr();
    VS_MetaModel model{};
    if (!database || MapResult(database->GetMetaModel(&model)) != 0) {
        ComFree(model);
        return nullptr;
    }
    const APIMeta* made = new APIMeta(KCString(model.name), KCString(model.version));
    ComFree(model);
    SetMetaHandle(made->GetHandle());
    return made->GetHandle();
}

template <class Call>
int APISession_COM::OnSession(Call call) const {
    const com::Ptr<IKvsSession> session = session_.GetPtr();
    return MapResult(session ? call(*session.Get()) : CO_E_OBJNOTCONNECTED);
}

int APISession_COM::SubscribeToClassNotif(const KCString& table, LONG mask, bool withSubclasses) {
    return OnSession([&](IKvsSession& session) {
        return session.SubscribeToClass(table.c_str(), mask, withSubclasses ? 1 : 0);
    });
}

int APISession_COM::UnsubscribeToClassNotif(const KCString& table) {
    return OnSession(
        [&](IKvsSession& session) { return session.UnsubscribeFromClass(table.c_str()); });
}

int APISession_COM::GetServicePrivileges(const KCString& service, NXServiceAccess& root,
                                         NXServiceAccess& version) {
    BYTE rootGranted = 0;
    BYTE versionGranted = 0;
    const int result = OnSession([&](IKvsSession& session) {
        return session.GetServicePrivileges(service.c_str(), &rootGranted, &versionGranted);
    });
    root = rootGranted != 0 ? NXSA_GRANTED : NXSA_REFUSED;
    version = versionGranted != 0 ? NXSA_GRANTED : NXSA_REFUSED;
    return result;
}

int APISession_COM::SubscribeToOperNotif(const KCString& operation, LONG mask) {
    return OnSession([&](IKvsSession& session) {
        return session.SubscribeToOperation(operation.c_str(), mask);
    });
}

NXFieldType APISession_COM::ConvertNativeFieldTypeToNXFieldType(int nativeType) {
    VS_FieldType type = VS_FT_NONE;
    KCSmartPtr<APIServer_COM> server = GetAPIObject<APIServer_COM>(GetServerHandle());
    const com::Ptr<IKvsDatabaseManager> manager =
        server ? server->GetDatabaseManagerP() : com::Ptr<IKvsDatabaseManager>();
    if (manager) {
        VS_MetaModel model{};
        GetMetaModel(GetMetaHandle(), model);
        MapResult(manager->ConvertNativeFieldType(nativeType, &model, &type));
    }
    return ConvertCOMTypeToAPI(type);
}
