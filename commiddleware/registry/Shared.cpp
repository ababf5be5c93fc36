#include "registry/Shared.h"

#include <atomic>
#include <utility>

std::uintptr_t NewComHandleNumber() {
    // Atomic: handles of every kind are made on several threads.
    static std::atomic<std::uintptr_t> last{0};
    return ++last;
}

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
    // Objects register themselves while they are made, before their maker
    // holds a reference: a registration that runs out of memory must not
    // drop the last reference, or the object would be deleted under its
    // maker's hands.  The maker deletes it as its making unwinds.
    const APIBase* registering = object.get();
    registering->AddRef();
    try {
        std::lock_guard<std::recursive_mutex> hold(lock_);
        maps_[static_cast<std::size_t>(kind)].emplace(handle, std::move(object));
    } catch (...) {
        object = nullptr;
        registering->ReleaseKeeping();
        throw;
    }
    registering->Release();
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

std::vector<KCSmartPtr<APIBase>> Shared::Objects(ComHandleKind kind) const {
    std::vector<KCSmartPtr<APIBase>> objects;
    std::lock_guard<std::recursive_mutex> hold(lock_);
    for (const auto& [handle, object] : maps_[static_cast<std::size_t>(kind)]) {
        objects.push_back(object);
    }
    return objects;
}

void Shared::Clear(std::initializer_list<ComHandleKind> kinds) {
    std::array<Map, kComHandleKinds> dropped;
    {
        std::lock_guard<std::recursive_mutex> hold(lock_);
        for (ComHandleKind kind : kinds) {
            std::size_t index = static_cast<std::size_t>(kind);
            dropped[index].swap(maps_[index]);
        }
    }
    for (ComHandleKind kind : kinds) {
        dropped[static_cast<std::size_t>(kind)].clear();
    }
}

LONG Shared::GetLastError(ComLastError which) const {
    std::lock_guard<std::recursive_mutex> hold(lock_);
    return lastErrors_[static_cast<std::size_t>(which)];
}

void Shared::SetLastError(ComLastError which, LONG code) {
    std::lock_guard<std::recursive_mutex> hold(lock_);
    lastErrors_[static_cast<std::size_t>(which)] = code;
}

void Shared::RegisterGlobalEventCallBack(KCSmartPtr<KCCallback> callback, UserWord userData) {
    // The replaced callback dies outside the lock.
    ComGlobalCallback replaced;
    {
        std::lock_guard<std::recursive_mutex> hold(lock_);
        replaced = std::exchange(globalCallback_, ComGlobalCallback{std::move(callback), userData});
    }
}

bool Shared::RegisterGlobalEventCallBackIfNone(KCSmartPtr<KCCallback> callback, UserWord userData) {
    std::lock_guard<std::recursive_mutex> hold(lock_);
    if (globalCallback_.callback) {
        return false;
    }
    globalCallback_ = ComGlobalCallback{std::move(callback), userData};
    return true;
}

ComGlobalCallback Shared::GetGlobalEventCallBack() const {
    std::lock_guard<std::recursive_mutex> hold(lock_);
    return globalCallback_;
}
