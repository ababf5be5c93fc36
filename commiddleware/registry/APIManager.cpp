#include "registry/APIManager.h"

#include "registry/Shared.h"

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

APIManager_COM& APIManager_COM::Instance() {
    // The registry is made first so that it outlives the manager, whose
    // destruction at unload empties it.
    Shared::Instance();
    static APIManager_COM manager;
    return manager;
}
