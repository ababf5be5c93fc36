#include "session/APISession.h"

#include <utility>

#include "events/GlobalEvents.h"
#include "registry/Shared.h"
#include "server/APIServer.h"

APISession::APISession(NXSERVER_HDLS* server, const KCString& database, NXMETA_HDLS* meta)
    : serverH_(server), metaH_(meta), database_(database) {}

void APISession::RegisterEventCallBack(KCSmartPtr<KCCallback> callback, UserWord userData) {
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

void APISession::FreeSession() {
    if (sessionH_ != nullptr) {
        Shared::Instance().Unregister(ComHandleKind::Session, sessionH_);
    }
    if (KCSmartPtr<APIServer> server = GetAPIObject<APIServer>(serverH_)) {
        server->RemoveSession(*this);
    }
}
