#include "server/APIServer.h"

#include <algorithm>
#include <cstdint>

#include "registry/APIManager.h"
#include "registry/Shared.h"
#include "server/APIMeta.h"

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
    // A number never given before, not the address: a server connected after
    // another was disconnected may take its memory, and the old handle would
    // reach it.
    handle_ = NewComHandle<NXSERVER_HDLS>();
    Shared::Instance().Register(ComHandleKind::Server, handle_, KCSmartPtr<APIBase>(this));
}

const NXChar** APIServer::PointersTo(const std::vector<KCString>& names,
                                     std::vector<const NXChar*>& array, UINT& count) {
    array.clear();
    for (const KCString& name : names) {
        array.push_back(name.c_str());
    }
    count = static_cast<UINT>(array.size());
    return array.empty() ? nullptr : array.data();
}

NXMETA_HDLS** APIServer::GetAvailableMetas(UINT& count) {
    std::lock_guard lock(cacheLock_);
    // The original empties the cache under the registry's lock while it
    // fills it without; here a release only moves the generation, and the
    // cache is renewed and read under its own lock.
    const std::uint64_t generation = APIMeta::CacheGeneration();
    if (!metaCache_.empty() && metaGeneration_ != generation) {
        metaCache_.clear();
    }
    if (metaCache_.empty()) {
        std::vector<KCSmartPtr<APIMeta>> metas;
        LoadAvailableMetas(metas);
        for (const KCSmartPtr<APIMeta>& meta : metas) {
            metaCache_.push_back(meta->GetHandle());
        }
        metaGeneration_ = generation;
    }
    count = static_cast<UINT>(metaCache_.size());
    return metaCache_.empty() ? nullptr : metaCache_.data();
}

const NXChar** APIServer::GetAvailableDatabases(UINT& count, NXMETA_HDLS* meta) {
    std::lock_guard lock(cacheLock_);
    databasesOut_.clear();
    databases_.clear();
    LoadAvailableDatabases(meta, databases_);
    return PointersTo(databases_, databasesOut_, count);
}

const NXChar** APIServer::GetAvailableServices(UINT& count, bool skipPrivate, NXMETA_HDLS* meta) {
    std::lock_guard lock(cacheLock_);
    servicesOut_.clear();
    if (services_.empty() && nonPrivateServices_.empty()) {
        LoadAvailableServices(meta, services_, nonPrivateServices_);
    }
    std::vector<KCString> distinct = skipPrivate ? nonPrivateServices_ : services_;
    std::sort(distinct.begin(), distinct.end(),
              [](const KCString& a, const KCString& b) { return a.Compare(b) < 0; });
    distinct.erase(std::unique(distinct.begin(), distinct.end()), distinct.end());
    // Pointers into the server's own lists, one per distinct name.
    const std::vector<KCString>& listed = skipPrivate ? nonPrivateServices_ : services_;
    for (const KCString& name : distinct) {
        servicesOut_.push_back(std::find(listed.begin(), listed.end(), name)->c_str());
    }
    count = static_cast<UINT>(servicesOut_.size());
    return servicesOut_.empty() ? nullptr : servicesOut_.data();
}

const NXChar** APIServer::GetAvailableTransactions(UINT& count, const KCString& database,
                                                   bool versionOnly) {
    std::vector<KCString> names = LoadAvailableTransactions(database, versionOnly);
    std::lock_guard lock(cacheLock_);
    transactionsOut_.clear();
    transactions_ = std::move(names);
    return PointersTo(transactions_, transactionsOut_, count);
}

const NXPlugInInfo* APIServer::GetServerComponents(int& count) {
    std::lock_guard lock(cacheLock_);
    if (!componentsLoaded_) {
        LoadServerComponents(components_);
        componentsLoaded_ = !components_.empty();
        for (const Component& component : components_) {
            std::vector<const NXChar*>& dependants = componentDependants_.emplace_back();
            for (const KCString& name : component.dependants) {
                dependants.push_back(name.c_str());
            }
            dependants.push_back(nullptr);
            componentsOut_.push_back(NXPlugInInfo{component.name.c_str(), component.status,
                                                  component.run, component.threaded,
                                                  dependants.data()});
        }
    }
    count = static_cast<int>(componentsOut_.size());
    return componentsOut_.empty() ? nullptr : componentsOut_.data();
}

void APIServer::LoadServerComponents(std::vector<Component>&) {}

const NXChar* APIServer::FormatGlobalMessage(int code, const KCString&) {
    // Constant texts: the original rewrites one process-wide string at every
    // call, which concurrent callers would read while it changes.
    switch (code) {
        case 0:
            return u"Successful completion.";
        case 2089:
            return u"Unknown user.";
        case 2090:
            return u"Incorrect password.";
        case 2125:
            return u"Logins are not allowed.";
        case 2126:
            return u"A database cannot be created or saved when in NoSave mode.";
        case -1:
            return u"Not implemented.";
        case -2:
            return u"Undefined error.";
        case -3:
            return u"Invalid handle.";
        case -7:
            return u"Incorrect server version. The Client library doesn't match the Server's API.";
        case -8:
            return u"Invalid Host or COM server name.";
        case -9:
            return u"Invalid database name or there is no default database in the server.";
        case -10:
            return u"Commit already in progress.";
        default:
            return u"";
    }
}
