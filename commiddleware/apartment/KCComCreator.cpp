/*
 * Runs one CoCreateInstanceEx on the apartment's own thread, so that the caller can stop waiting
 * while the activation still blocks. CreateInstance starts the thread, posts a registered message
 * and waits on an event. HandleMessage, on the other side, makes the object, keeps its result and
 * a global-table cookie, then signals. The caller turns that cookie into a pointer for its own
 * apartment.
 */
#include "apartment/KCComCreator.h"

namespace {

UINT CreatorMsgId() {
    static const UINT id = RegisterWindowMessageW(u"CComCreator");
    return id;
}

}  // namespace

KCComCreator::KCComCreator(REFCLSID clsid, REFIID iid, const KCString& host, DWORD timeLimitMs)
    : clsid_(clsid), iid_(iid), host_(host.view()), timeLimitMs_(timeLimitMs) {
    CreatorMsgId();
    authInfo_.dwAuthnSvc = RPC_C_AUTHN_NONE;
    authInfo_.dwAuthzSvc = RPC_C_AUTHZ_NONE;
    authInfo_.dwAuthnLevel = RPC_C_AUTHN_LEVEL_NONE;
    authInfo_.dwImpersonationLevel = RPC_C_IMP_LEVEL_IDENTIFY;
    authInfo_.dwCapabilities = EOAC_NONE;
    // A null name means this machine. Both pointers lead into members, so they hold as long as the
    // creator does.
    serverInfo_.pwszName = host.empty() ? nullptr : host_.Get();
    serverInfo_.pAuthInfo = &authInfo_;
}

KCComCreator::~KCComCreator() {
    if (doneEvent_ != INVALID_HANDLE_VALUE) {
        CloseHandle(doneEvent_);
    }
    created_.Unlink();
}

HRESULT KCComCreator::CreateInstance(com::Ptr<IUnknown>& out) {
    if (doneEvent_ == INVALID_HANDLE_VALUE) {
        doneEvent_ = CreateEventW(nullptr, FALSE, FALSE, nullptr);
    }
    if (!Start() || !PostMessageW(CreatorMsgId(), 0, 0)) {
        return E_FAIL;
    }
    if (WaitForSingleObject(doneEvent_, timeLimitMs_) != WAIT_OBJECT_0) {
        return RPC_E_TIMEOUT;
    }
    // A creation that succeeded gives nothing to a thread that cannot have
    // the object (one that never entered COM): that is its failure.
    out = created_.GetPtr();
    return ObjectResult(result_, out);
}

bool KCComCreator::HandleMessage(MSG& message) {
    if (message.message != CreatorMsgId()) {
        return false;
    }
    MULTI_QI wanted{&iid_, nullptr, S_OK};
    const HRESULT hr = CoCreateInstanceEx(
        clsid_, nullptr, CLSCTX_INPROC_SERVER | CLSCTX_LOCAL_SERVER | CLSCTX_REMOTE_SERVER,
        &serverInfo_, 1, &wanted);
    result_ = FAILED(hr) ? hr : wanted.hr;
    if (wanted.pItf != nullptr) {
        created_ = wanted.pItf;
        // The table took its own reference when the cookie was registered, so the activation's is
        // given back.
        wanted.pItf->Release();
    }
    // Signalled last: the waiter reads result_ and created_ as soon as it wakes.
    SetEvent(doneEvent_);
    return true;
}

void KCComCreator::ThreadCleanup() {
    created_.Unlink();
}
