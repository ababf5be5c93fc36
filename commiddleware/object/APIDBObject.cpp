#include "object/APIDBObject.h"

#include <cstdint>

#include "registry/Shared.h"
#include "transaction/APITransaction.h"

KCSmartPtr<APIDBObject> APIDBObject::GetAPIObject(NXOBJHDL_HDLS* handle) {
    return ::GetAPIObject<APIDBObject>(handle);
}

APIDBObject::APIDBObject(KCSmartPtr<APITransaction> transaction, const KCString& typeName)
    : typeName_(typeName), transactionH_(transaction ? transaction->GetHandle() : nullptr) {}

APIDBObject::~APIDBObject() = default;

KCSmartPtr<APITransaction> APIDBObject::GetTransaction() const {
    return APITransaction::GetAPIObject(transactionH_);
}

void APIDBObject::FinalInit() {
    handle_ = NewComHandle<NXOBJHDL_HDLS>();
    Shared::Instance().Register(ComHandleKind::Object, handle_, KCSmartPtr<APIBase>(this));
    // Registered and listed by its transaction, or neither: an object that
    // stayed registered after its listing ran out of memory would outlive
    // the transaction's end under a handle that no caller was given.  Its
    // maker holds a reference, so the registry's is not the last.
    try {
        if (KCSmartPtr<APITransaction> transaction = GetTransaction()) {
            transaction->AddObject(this);
        }
    } catch (...) {
        Shared::Instance().Unregister(ComHandleKind::Object, handle_);
        handle_ = nullptr;
        throw;
    }
}

void APIDBObject::FreeDBObject() {
    // The lists' references may be the last ones.
    KCSmartPtr<APIDBObject> self(this);
    if (KCSmartPtr<APITransaction> transaction = GetTransaction()) {
        transaction->RemoveObject(this);
    }
    Shared::Instance().Unregister(ComHandleKind::Object, handle_);
}
