#include "apartment/KCComGitPtr.h"

IGlobalInterfaceTable* KCComGitPtrBase::Table() {
    // The original makes the table lazily without a lock, so two first
    // connects at once could each make one and lose a reference; a local
    // static is made exactly once and released when the library unloads.
    static const com::Ptr<IGlobalInterfaceTable> table = [] {
        com::Ptr<IGlobalInterfaceTable> made;
        CoCreateInstance(CLSID_StdGlobalInterfaceTable, nullptr, CLSCTX_INPROC_SERVER,
                         IID_IGlobalInterfaceTable, made.OutVoid());
        return made;
    }();
    return table.Get();
}

void KCComGitPtrBase::Unlink() {
    if (cookie_ == kNoCookie) {
        return;
    }
    if (IGlobalInterfaceTable* table = Table()) {
        table->RevokeInterfaceFromGlobal(cookie_);
    }
    cookie_ = kNoCookie;
}

HRESULT KCComGitPtrBase::Assign(IUnknown* object, REFIID iid) {
    Unlink();
    if (object == nullptr) {
        return S_OK;
    }
    IGlobalInterfaceTable* table = Table();
    if (table == nullptr) {
        return E_FAIL;
    }
    DWORD cookie = kNoCookie;
    const HRESULT hr = table->RegisterInterfaceInGlobal(object, iid, &cookie);
    if (SUCCEEDED(hr)) {
        cookie_ = cookie;
    }
    return hr;
}

void* KCComGitPtrBase::GetP(REFIID iid) const {
    if (cookie_ == kNoCookie) {
        return nullptr;
    }
    IGlobalInterfaceTable* table = Table();
    void* object = nullptr;
    if (table == nullptr || FAILED(table->GetInterfaceFromGlobal(cookie_, iid, &object))) {
        return nullptr;
    }
    return object;
}
