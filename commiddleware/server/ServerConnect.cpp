// The COM middleware's halves of NXConnectServer and NXDisconnectServer.
#include <algorithm>
#include <array>

#include "NXMiddlewareRows.h"
#include "core/ComInText.h"
#include "registry/APIManager.h"
#include "registry/Shared.h"
#include "server/APIServer.h"
#include "transaction/APITransaction_COM.h"

namespace {

// The longest name that the prefix rule looks at.
constexpr std::size_t kNameUnits = 255;

// The text after the first ':' of the name's first 255 units, when there is
// one there.
bool TakePrefix(KCString& name) {
    const std::u16string_view kept = name.view().substr(0, kNameUnits);
    const std::size_t colon = kept.find(u':');
    if (colon == std::u16string_view::npos) {
        return false;
    }
    name = KCString(std::u16string(kept.substr(colon + 1)));
    return true;
}

}  // namespace

NXSERVER_HDLS* NXConnectServer_COM(const NXChar* prmHostNameP, const NXChar* prmServerNameP) {
    const ComInText hostIn(prmHostNameP);
    const ComInText serverIn(prmServerNameP);
    APIManager_COM& manager = APIManager_COM::Instance();
    KCString host(hostIn.get());
    KCString server(serverIn.get());
    // A machine named after a prefix ("com:host"), else a server so named;
    // never both.
    if (!TakePrefix(host)) {
        TakePrefix(server);
    }
    KCSmartPtr<APIServer> made = APIServer::New(manager, host, server);
    if (made->GetHandle() == nullptr) {
        made->FreeServer();
        return nullptr;
    }
    return made->GetHandle();
}

int NXDisconnectServer_COM(NXSERVER_HDLS* prmServerH) {
    KCSmartPtr<APIServer> server = GetAPIObject<APIServer>(prmServerH);
    // Its sessions' release would wait for the callback that calls it.
    if (server && APITransaction_COM::ProgressCallbackRunsHere(prmServerH)) {
        return NXRC_COMMIT_IN_PROGRESS;
    }
    if (!server || !server->FreeServer()) {
        return NXRC_INVALID_HANDLE;
    }
    return NXRC_OK;
}
