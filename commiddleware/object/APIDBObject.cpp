#include "object/APIDBObject.h"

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
    handle_ = reinterpret_cast<NXOBJHDL_HDLS*>(this);
    Shared::Instance().Register(ComHandleKind::Object, handle_, KCSmartPtr<APIBase>(this));
    if (KCSmartPtr<APITransaction> transaction = GetTransaction()) {
        transaction->AddObject(this);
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
