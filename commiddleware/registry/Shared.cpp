#include "registry/Shared.h"

#include <utility>

Shared& Shared::Instance() {
    static Shared shared;
    return shared;
}

KCSmartPtr<APIBase> Shared::Find(ComHandleKind kind, const void* handle) const {
    if (handle == nullptr) {
        return {};
    }
    std::lock_guard<std::recursive_mutex> hold(lock_);
    const Map& map = maps_[static_cast<std::size_t>(kind)];
    auto found = map.find(handle);
    return found != map.end() ? found->second : KCSmartPtr<APIBase>();
}

void Shared::Register(ComHandleKind kind, const void* handle, KCSmartPtr<APIBase> object) {
    std::lock_guard<std::recursive_mutex> hold(lock_);
    maps_[static_cast<std::size_t>(kind)].emplace(handle, std::move(object));
}

bool Shared::Unregister(ComHandleKind kind, const void* handle) {
    KCSmartPtr<APIBase> dropped;
    {
        std::lock_guard<std::recursive_mutex> hold(lock_);
        Map& map = maps_[static_cast<std::size_t>(kind)];
        auto found = map.find(handle);
        if (found == map.end()) {
            return false;
        }
        dropped = std::move(found->second);
        map.erase(found);
    }
    // The object may die here, outside the lock.
    return true;
}
