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
    Shared::Instance();
    // Made once, also under concurrent first calls; deliberately never freed.
    static APIManager_COM* const manager = new APIManager_COM();
    return *manager;
}
