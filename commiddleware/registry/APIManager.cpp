#include "registry/APIManager.h"

#include "ComClasses.h"
#include "KCComFlyweightFactory.h"
#include "KCCppObjectFactory.h"
#include "KCThread.h"
#include "apartment/KCComApartment.h"
#include "apartment/KCComGitPtr.h"
#include "cursor/APICursor_COM.h"
#include "interfaces/VSProxies.h"
#include "registry/Shared.h"
#include "server/APIServer_COM.h"
#include "session/APISession_COM.h"
#include "transaction/APITransaction_COM.h"

APIManager::~APIManager() {
    // Called from here, OnUnload is always this class's own.
    OnUnload();
}

void APIManager::OnUnload() {
    Shared& shared = Shared::Instance();
    shared.RegisterGlobalEventCallBack(nullptr, 0);
    shared.Clear({ComHandleKind::Object, ComHandleKind::Cursor, ComHandleKind::Service,
                  ComHandleKind::Transaction, ComHandleKind::Session, ComHandleKind::Server,
                  ComHandleKind::Delta});
}

namespace {

// How long the unload waits for the apartments still ending.
constexpr DWORD kApartmentsAtUnloadMs = 5000;

}  // namespace

APIManager_COM::APIManager_COM() {
    // The results are not checked: a thread that runs COM already keeps its
    // model, and a process whose security is set keeps it.
    CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    CoInitializeSecurity(nullptr, -1, nullptr, nullptr, RPC_C_AUTHN_LEVEL_NONE,
                         RPC_C_IMP_LEVEL_IDENTIFY, nullptr, EOAC_NONE, nullptr);
    KCThread::InitializeCOM(KCThread::kApartmentThreaded);
    KCCppObjectFactory::UseFactory();
    KCComFlyweightFactory::UseFactory();
    // The server calls the connections' notification receivers from its
    // own threads; they live in apartments of their own.
    RegisterVSProxy<IKvsNotification>();
    // Made before the manager is, the table goes after it: the handles that
    // the unload frees still give their interfaces up into it, and so do
    // the threads that it waits for.
    KCComGitPtrBase::Table();
}

APIManager_COM::~APIManager_COM() {
    // The handles go first, so that the threads their going ends are among
    // those waited for below.
    OnUnload();
    UnregisterVSProxy<IKvsNotification>();
    KCComFlyweightFactory::FreeFactory();
    KCCppObjectFactory::FreeFactory();
    // Creators end their threads shortly after a connect lets them go.
    KCComApartment::WaitForEndedThreads(kApartmentsAtUnloadMs);
}

KCSmartPtr<APIServer> APIManager_COM::NewServer(const KCString& host, const KCString& server) {
    KCSmartPtr<APIServer> made(new APIServer_COM(host, server));
    SetApiMgrP(*made);
    return made;
}

KCSmartPtr<APITransaction> APIManager_COM::NewTransaction(const KCSmartPtr<APITransaction>& parent,
                                                          LONG flags, const KCString& name) {
    KCSmartPtr<APITransaction> made(new APITransaction_COM(parent, flags, name));
    SetApiMgrP(*made);
    return made;
}

KCSmartPtr<APICursor> APIManager_COM::NewCursor(const KCSmartPtr<APITransaction>& transaction,
                                                const KCString& table, std::vector<KCString> fields,
                                                const KCString& index, NXSORTHDL_HDLS* sort) {
    KCSmartPtr<APICursor> made(
        new APICursor_COM(transaction->GetHandle(), table, std::move(fields), index, sort));
    SetApiMgrP(*made);
    return made;
}

KCSmartPtr<APISession> APIManager_COM::NewSession(NXSERVER_HDLS* server, const KCString& user,
                                                  const KCString& password,
                                                  const KCString& database, NXMETA_HDLS* meta,
                                                  const KCString& scenario, bool loadOnDemand) {
    KCSmartPtr<APISession> made(new APISession_COM(server, database, meta));
    if (!made->Init(*this, user, password, database, scenario, loadOnDemand)) {
        return nullptr;
    }
    return made;
}

APIManager_COM& APIManager_COM::Instance() {
    // The registry is made first so that it outlives the manager, whose
    // destruction at unload empties it.
    Shared::Instance();
    static APIManager_COM manager;
    return manager;
}
