#include "server/APIServer.h"

#include <algorithm>

#include "registry/APIManager.h"
#include "registry/Shared.h"

KCSmartPtr<APIServer> APIServer::New(APIManager& manager, const KCString& host,
                                     const KCString& server) {
    return manager.NewServer(host, server);
}

APIServer::APIServer(const KCString& host, const KCString& server)
    : hostName_(host), serverName_(server) {}

APIServer::~APIServer() {
    KillDependents();
    // Nothing when the handle is gone already; a registered server is never
    // destroyed, since the registry holds it.
    if (handle_ != nullptr) {
        Shared::Instance().Unregister(ComHandleKind::Server, handle_);
    }
}

void APIServer::AddSession(KCSmartPtr<APISession> session) {
    std::lock_guard lock(sessionsLock_);
    sessions_.push_back(std::move(session));
}

void APIServer::RemoveSession(const APISession& session) {
    KCSmartPtr<APISession> removed;
    std::lock_guard lock(sessionsLock_);
    auto found = std::find_if(sessions_.begin(), sessions_.end(),
                              [&](const KCSmartPtr<APISession>& s) { return s.get() == &session; });
    if (found != sessions_.end()) {
        // The session may die with this reference: after the lock is left.
        removed = std::move(*found);
        sessions_.erase(found);
    }
}

std::size_t APIServer::SessionCount() const {
    std::lock_guard lock(sessionsLock_);
    return sessions_.size();
}

void APIServer::KillDependents() {
    for (;;) {
        KCSmartPtr<APISession> first;
        {
            std::lock_guard lock(sessionsLock_);
            if (sessions_.empty()) {
                return;
            }
            first = sessions_.front();
        }
        first->FreeSession();
        // A session that did not leave the list itself is taken out here,
        // so that the loop always ends.
        RemoveSession(*first);
    }
}

bool APIServer::FreeServer() {
    KillDependents();
    return handle_ != nullptr && Shared::Instance().Unregister(ComHandleKind::Server, handle_);
}

int APIServer::GetLastErrorCode() {
    return Shared::Instance().GetLastError(ComLastError::Connect);
}

void APIServer::MarkAsValid() {
    handle_ = reinterpret_cast<NXSERVER_HDLS*>(this);
    Shared::Instance().Register(ComHandleKind::Server, handle_, KCSmartPtr<APIBase>(this));
}
