#include "server/APIMeta.h"

#include <atomic>

#include "registry/Shared.h"

namespace {

std::atomic<std::uint64_t> glbMetaGeneration{0};

}  // namespace

APIMeta::APIMeta(const KCString& name, const KCString& version)
    : name_(name), version_(version), handle_(NewComHandle<NXMETA_HDLS>()) {
    Shared::Instance().Register(ComHandleKind::Meta, handle_, KCSmartPtr<APIBase>(this));
}

void APIMeta::FreeHandle() {
    // The generation moves first: a cache filled from now on is built after
    // this release, whatever thread fills it.
    ++glbMetaGeneration;
    Shared::Instance().Unregister(ComHandleKind::Meta, handle_);
}

std::uint64_t APIMeta::CacheGeneration() {
    return glbMetaGeneration.load();
}

void GetMetaModel(NXMETA_HDLS* meta, VS_MetaModel& model) {
    model.name = nullptr;
    model.version = nullptr;
    if (KCSmartPtr<APIMeta> found = GetAPIObject<APIMeta>(meta)) {
        // The texts stay the meta's; the server only reads them during the
        // call, while the registry keeps the meta.
        model.name = const_cast<OLECHAR*>(found->GetName().c_str());
        model.version = const_cast<OLECHAR*>(found->GetVersion().c_str());
    }
}
