#include "transaction/APITransaction_COM.h"

#include <atomic>
#include <cstdint>
#include <utility>

#include "records/VSRecords.h"
#include "registry/APIManager.h"
#include "registry/Shared.h"
#include "server/ComErrors.h"
#include "session/APISession_COM.h"

namespace {

constexpr int kDefaultCode = -2;
constexpr int kNotAlive = -3;

std::atomic<std::uintptr_t> lastTransactionHandle{0};

}  // namespace

NXTRNHDL_HDLS* APITransaction_COM::GetNewTrnHdl() {
    // Atomic, so that sessions logging in on several threads never share a
    // handle.
    return reinterpret_cast<NXTRNHDL_HDLS*>(lastTransactionHandle.fetch_add(4) + 4);
}

APITransaction_COM::APITransaction_COM(const APISession& session, NXTRNHDL_HDLS* handle,
                                       const OLECHAR* name)
    : APITransaction(session.GetSessionHandle(), handle,
                     name != nullptr ? KCString(name) : KCString(u"ROOT")) {}

APITransaction_COM::APITransaction_COM(KCSmartPtr<APITransaction> parent, LONG flags,
                                       const KCString& name)
    : APITransaction(std::move(parent), name) {
    auto* parentCom = dynamic_cast<APITransaction_COM*>(GetParent().get());
    com::Ptr<IKvsTransaction> parentP = parentCom != nullptr ? parentCom->GetPtr() : nullptr;
    if (!parentP) {
        StartRefused(kNotAlive);
        return;
    }
    // The server may answer its own name through the same pointer; only a
    // name it answered is its to free.
    const KCString requested = name;
    OLECHAR* inOut = const_cast<OLECHAR*>(requested.c_str());
    com::Ptr<IKvsTransaction> child;
    const HRESULT hr = parentP->StartChild(&inOut, flags, child.Out());
    if (inOut != requested.c_str()) {
        if (inOut != nullptr) {
            SetName(KCString(inOut));
        }
        CoTaskMemFree(inOut);
    }
    const int code = MapHRESULTToErrorCode(hr, kDefaultCode);
    if (!child) {
        StartRefused(code);
        return;
    }
    SetStartError(code);
    SetHandle(GetNewTrnHdl());
    SetPtr(child.Get());
}

APITransaction_COM::~APITransaction_COM() {
    KillDependents();
    dead_ = false;
    transaction_.Unlink();
}

KCSmartPtr<APITransaction_COM> APITransaction_COM::GetAPIObject(const KCString& name) {
    KCSmartPtr<APITransaction_COM> found;
    Shared::Instance().ForEach(ComHandleKind::Transaction, [&](APIBase& object) {
        auto* transaction = dynamic_cast<APITransaction_COM*>(&object);
        if (transaction != nullptr && transaction->GetName().Compare(name, KCString::kExact) == 0) {
            found = transaction;
        }
    });
    return found;
}

void APITransaction_COM::SetPtr(APIManager& manager, IKvsTransaction* transaction) {
    manager.SetApiMgrP(*this);
    SetPtr(transaction);
}

void APITransaction_COM::SetPtr(IKvsTransaction* transaction) {
    transaction_ = transaction;
    if (transaction != nullptr) {
        MarkAsValid();
    }
}

void APITransaction_COM::ReleaseTransaction() {
    if (IsValid()) {
        dead_ = false;
    }
    SetPtr(nullptr);
}

KCSmartPtr<APISession_COM> APITransaction_COM::GetSessionObj() const {
    return ::GetAPIObject<APISession_COM>(GetSessionHandle());
}

int APITransaction_COM::Rollback() {
    if (!IsAlive()) {
        return kNotAlive;
    }
    const HRESULT hr = OnTransaction([](IKvsTransaction& t) { return t.Rollback(); });
    // The transaction ends here whatever the server said, also when mapping
    // the answer raises an error event.
    KillDependents();
    SetPtr(nullptr);
    MakeErrorsFinal();
    return MapHRESULTToErrorCode(hr, kDefaultCode);
}

int APITransaction_COM::SetDescription(const KCString& text) {
    if (!IsAlive()) {
        return kNotAlive;
    }
    return MapHRESULTToErrorCode(
        OnTransaction([&](IKvsTransaction& t) { return t.SetDescription(text.c_str()); }),
        kDefaultCode);
}

LONG APITransaction_COM::GetFlags() {
    LONG flags = 0;
    const HRESULT hr = OnTransaction([&](IKvsTransaction& t) { return t.GetFlags(&flags); });
    MapHRESULTToErrorCode(hr, kDefaultCode);
    // A refused call may have written anything: only an answer is a flag
    // word.
    return FAILED(hr) ? 0 : flags;
}

int APITransaction_COM::Link(LONG recordId1, const KCString& index, LONG recordId2) {
    if (!IsAlive()) {
        return kNotAlive;
    }
    return MapHRESULTToErrorCode(OnTransaction([&](IKvsTransaction& t) {
                                     return t.Link(recordId1, index.c_str(), recordId2);
                                 }),
                                 kDefaultCode);
}

int APITransaction_COM::UnLink(LONG recordId1, const KCString& index, LONG recordId2) {
    if (!IsAlive()) {
        return kNotAlive;
    }
    return MapHRESULTToErrorCode(OnTransaction([&](IKvsTransaction& t) {
                                     return t.Unlink(recordId1, index.c_str(), recordId2);
                                 }),
                                 kDefaultCode);
}

int APITransaction_COM::Lock(APITransaction* unlockWith, UINT timeout, const KCString* table) {
    auto* other = dynamic_cast<APITransaction_COM*>(unlockWith);
    com::Ptr<IKvsTransaction> otherP = other != nullptr ? other->GetPtr() : nullptr;
    const LONG limit = static_cast<LONG>(timeout);
    const HRESULT hr = OnTransaction([&](IKvsTransaction& t) {
        return table == nullptr ? t.LockDatabase(otherP.Get(), limit)
                                : t.LockTable(otherP.Get(), limit, table->c_str());
    });
    return MapHRESULTToErrorCode(hr, kDefaultCode);
}

KCString APITransaction_COM::OnExecuteScript(const KCString& script) {
    if (!IsAlive()) {
        return KCString();
    }
    OLECHAR* answer = nullptr;
    const HRESULT hr =
        OnTransaction([&](IKvsTransaction& t) { return t.ExecuteScript(script.c_str(), &answer); });
    KCString result;
    if (SUCCEEDED(hr) && answer != nullptr) {
        result = KCString(answer);
    }
    CoTaskMemFree(answer);
    MapHRESULTToErrorCode(hr, kDefaultCode);
    return result;
}

void APITransaction_COM::LoadLastErrors() {
    if (!IsValid()) {
        return;
    }
    VS_ErrorInfoVector records{0, nullptr};
    // What the record holds decides, whatever the call answered.
    OnTransaction([&](IKvsTransaction& t) { return t.GetLastErrors(&records); });
    ConvertErrors(records);
    ComFreeV(records);
}
