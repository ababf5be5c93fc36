/*
 * Ties services to the shared registry: marking one valid enters it under its handle, freeing it
 * removes that entry, and freeing a transaction's services picks them by transaction handle.
 */
#include "service/APIService.h"

#include "registry/Shared.h"

KCSmartPtr<APIService> APIService::GetAPIObject(NXSERVICE_HDLS* handle) {
    return ::GetAPIObject<APIService>(handle);
}

void APIService::FreeServicesOf(NXTRNHDL_HDLS* transaction) {
    for (const KCSmartPtr<APIBase>& object : Shared::Instance().Objects(ComHandleKind::Service)) {
        auto* service = static_cast<APIService*>(object.get());
        if (service->GetTransactionHandle() == transaction) {
            service->FreeService();
        }
    }
}

void APIService::FreeService() {
    Shared::Instance().Unregister(ComHandleKind::Service, handle_);
}

void APIService::MarkAsValid(NXSERVICE_HDLS* handle) {
    handle_ = handle;
    // The entry holds a counted reference, which keeps the object alive.
    Shared::Instance().Register(ComHandleKind::Service, handle, KCSmartPtr<APIBase>(this));
}
