#include "server/APIServer_COM.h"

#include <iostream>

#include "ComThreads.h"
#include "KCComFlyweightFactory.h"
#include "registry/Shared.h"
#include "server/ComErrors.h"

namespace {

// The code of a connect that fails without a COM result of its own.
constexpr int kInvalidHostOrServer = -8;
constexpr int kWrongServerVersion = -7;

}  // namespace

bool FindVSLauncher(const KCString& host, const KCString& server) {
    return host.empty() && FindAtomW(server.c_str()) != 0;
}

APIServer_COM::APIServer_COM(const KCString& host, const KCString& server)
    : APIServer(host, server) {
    Connect();
}

APIServer_COM::~APIServer_COM() {
    manager_.Unlink();
    manager2_.Unlink();
}

void APIServer_COM::CloseServer() {
    if (com::Ptr<IKvsDatabaseManager> manager = GetDatabaseManagerP()) {
        manager->Close();
    }
}

void APIServer_COM::Fail(HRESULT hr) {
    Shared::Instance().SetLastError(ComLastError::Connect,
                                    MapHRESULTToErrorCode(hr, kInvalidHostOrServer));
}

com::Ptr<IUnknown> APIServer_COM::FindManager(HRESULT* hr) {
    KCString host = GetHostName();
    // "&" before the machine's name asks for its launcher.
    const bool launcherMode = host.view().starts_with(u'&');
    if (launcherMode) {
        host = host.Mid(1);
    }
    if (FindVSLauncher(host, GetServerName())) {
        com::Ptr<IUnknown> made = com::Ptr<IUnknown>::Attach(
            KCComFlyweightFactory::CreateFlyweight(kVSDatabaseManagerClass, nullptr));
        // A process that names the server but makes no manager is told as a
        // class that is not registered, not followed into a null object.
        *hr = made ? S_OK : REGDB_E_CLASSNOTREG;
        return made;
    }
    // The daemon's and the launcher's roads are not open yet.
    *hr = REGDB_E_CLASSNOTREG;
    return nullptr;
}

void APIServer_COM::Connect() {
    HRESULT hr = S_OK;
    com::Ptr<IUnknown> unknown = FindManager(&hr);
    if (FAILED(hr)) {
        Fail(hr);
        return;
    }
    com::Ptr<IKvsDatabaseManager> manager;
    hr = unknown->QueryInterface(IKvsDatabaseManager::Iid, manager.OutVoid());
    if (FAILED(hr)) {
        Fail(hr);
        return;
    }
    manager_ = manager.Get();
    manager2_ = com::Ptr<IKvsDatabaseManager2>(unknown).Get();

    double version = 0;
    hr = manager->GetInterfaceVersion(&version);
    if (FAILED(hr)) {
        // The original compares whatever the failed call left; a failure is
        // reported as the failure it is.
        Fail(hr);
        return;
    }
    if (version != kVSInterfaceVersion) {
        Shared::Instance().SetLastError(ComLastError::Connect, kWrongServerVersion);
        std::cout << "NXAPI MSG: IDL Versions doesn't match. SVR:" << version
                  << "  NXAPI:" << kVSInterfaceVersion << std::endl;
        return;
    }
    MarkAsValid();
}
