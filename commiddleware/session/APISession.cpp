/*
 * Keeps the side of a session that needs no server protocol: its registration, its counted table
 * subscriptions, its cached service access and the results it hands out as raw pointers. What must
 * be asked of the server goes through virtual methods that the derived session supplies. A derived
 * session sets its handle first and then calls MarkAsValid; FreeSession takes back both entries
 * made there. Only the event callback and its user data are guarded by a lock, since events may
 * come on other threads.
 */
#include "session/APISession.h"

#include <tuple>
#include <utility>

#include "events/GlobalEvents.h"
#include "registry/APIManager.h"
#include "registry/Shared.h"
#include "server/APIServer.h"

APISession::APISession(NXSERVER_HDLS* server, const KCString& database, NXMETA_HDLS* meta)
    : serverH_(server), metaH_(meta), database_(database) {}

KCSmartPtr<APISession> APISession::New(NXSERVER_HDLS* server, const KCString& user,
                                       const KCString& password, const KCString& database,
                                       NXMETA_HDLS* meta, const KCString& scenario,
                                       bool loadOnDemand) {
    KCSmartPtr<APIServer> found = GetAPIObject<APIServer>(server);
    if (!found || found->GetApiMgrP() == nullptr) {
        return nullptr;
    }
    return found->GetApiMgrP()->NewSession(server, user, password, database, meta, scenario,
                                           loadOnDemand);
}

void APISession::MarkAsValid() {
    Shared::Instance().Register(ComHandleKind::Session, sessionH_, KCSmartPtr<APIBase>(this));
    // A session that its server cannot list is not kept registered either:
    // no one would ever free it, and it would keep its server session
    // logged in.
    try {
        // A server handle that is no longer registered is no failure here: the session then stays
        // registered without being listed.
        if (KCSmartPtr<APIServer> server = GetAPIObject<APIServer>(serverH_)) {
            server->AddSession(KCSmartPtr<APISession>(this));
        }
    } catch (...) {
        Shared::Instance().Unregister(ComHandleKind::Session, sessionH_);
        throw;
    }
}

const NXChar* APISession::GetTimeZone(int* offset) {
    const std::optional<KCTimeZone> zone = GetTimeZone();
    if (!zone) {
        return nullptr;
    }
    // The name is copied into the session because the returned pointer must outlive the local
    // zone.
    zoneName_ = zone->GetStandardName();
    // The bias is in minutes, so a bias of -60 is handed out as -3600 seconds.
    if (offset != nullptr) {
        *offset = zone->GetBias() * 60;
    }
    return zoneName_.c_str();
}

const NXChar** APISession::GetConnectedUsers(bool includeSelf, bool withHosts, UINT& count) {
    std::vector<KCString> hosts;
    users_.clear();
    usersOut_.clear();
    count = 0;
    if (!GetConnectedUsers(users_, hosts, includeSelf)) {
        users_.clear();
        return nullptr;
    }
    for (std::size_t i = 0; withHosts && i < users_.size(); ++i) {
        users_[i] += KCString(u" (") + (i < hosts.size() ? hosts[i] : KCString()) + KCString(u")");
    }
    // Pointers are collected only once every name is final, since appending a host can move a
    // string's text.
    for (const KCString& user : users_) {
        usersOut_.push_back(user.c_str());
    }
    count = static_cast<UINT>(usersOut_.size());
    return usersOut_.data();
}

int APISession::GetServiceAccess(const KCString& service, NXServiceAccess& root,
                                 NXServiceAccess& version) {
    // No service bears an empty name: refused as a name that no service
    // bears, without asking the server.
    if (service.empty()) {
        return NXRC_UNDEFINED_ERROR;
    }
    // An entry stays for the session's life, so access changed on the server later is not seen
    // here. Failed answers are not kept and are asked again.
    if (const auto cached = serviceAccess_.find(service); cached != serviceAccess_.end()) {
        std::tie(root, version) = cached->second;
        return 0;
    }
    const int result = GetServicePrivileges(service, root, version);
    if (result == 0) {
        serviceAccess_.emplace(service, std::make_pair(root, version));
    }
    return result;
}

int APISession::SubscribeToTableTriggers(const KCString& table, LONG mask, bool withSubclasses) {
    const auto found = triggerCounts_.find(table);
    // Two subscriptions to one table call the server once and leave a count of 2. A refused first
    // call leaves the count alone, so the next attempt asks the server again.
    const int result = found == triggerCounts_.end() || found->second == 0
                           ? SubscribeToClassNotif(table, mask, withSubclasses)
                           : 0;
    if (result == 0) {
        ++triggerCounts_[table];
    }
    return result;
}

int APISession::UnsubscribeToTableTriggers(const KCString& table) {
    const auto found = triggerCounts_.find(table);
    if (found != triggerCounts_.end() && found->second > 1) {
        --found->second;
        return 0;
    }
    // Reached for the last subscription and also for a table never counted, where the server's
    // answer decides. If the server refuses, the count stays at 1 and the call can be repeated.
    const int result = UnsubscribeToClassNotif(table);
    if (result == 0 && found != triggerCounts_.end()) {
        triggerCounts_.erase(found);
    }
    return result;
}

void APISession::RegisterEventCallBack(KCSmartPtr<KCCallback> callback, UserWord userData) {
    // Declared outside the locked block so that the old callback's reference is dropped after the
    // lock is released.
    KCSmartPtr<KCCallback> replaced;
    {
        std::lock_guard<std::mutex> hold(callbackLock_);
        replaced = std::exchange(callback_, callback);
        callbackData_ = userData;
    }
    Shared::Instance().RegisterGlobalEventCallBackIfNone(std::move(callback), userData);
}

bool APISession::DispatchEvent(NXEvent* event) {
    KCSmartPtr<KCCallback> callback;
    UserWord userData = 0;
    {
        // The copied reference keeps the callback alive while it runs, even if another is
        // registered meanwhile.
        std::lock_guard<std::mutex> hold(callbackLock_);
        callback = callback_;
        userData = callbackData_;
    }
    if (callback) {
        RunEventCallback(true, *callback, userData, event);
        return true;
    }
    if (!Shared::Instance().Find(ComHandleKind::Server, serverH_)) {
        return false;
    }
    return DispatchGlobalEvent(event);
}

// The registry and the server's list may give up their references here, so the caller needs its
// own: the derived FreeSession still uses the object afterwards.
void APISession::FreeSession() {
    if (sessionH_ != nullptr) {
        Shared::Instance().Unregister(ComHandleKind::Session, sessionH_);
    }
    if (KCSmartPtr<APIServer> server = GetAPIObject<APIServer>(serverH_)) {
        server->RemoveSession(*this);
    }
}
