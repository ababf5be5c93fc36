#include "object/APIDBObject.h"

#include "registry/Shared.h"
#include "transaction/APITransaction.h"

KCSmartPtr<APIDBObject> APIDBObject::GetAPIObject(NXOBJHDL_HDLS* handle) {
    return ::GetAPIObject<APIDBObject>(handle);
}

APIDBObject::APIDBObject(KCSmartPtr<APITransaction> transaction, const KCString& typeName)
    : typeName_(typeName), transaction_(std::move(transaction)) {}

APIDBObject::~APIDBObject() = default;

void APIDBObject::FinalInit() {
    handle_ = reinterpret_cast<NXOBJHDL_HDLS*>(this);
    Shared::Instance().Register(ComHandleKind::Object, handle_, KCSmartPtr<APIBase>(this));
    if (transaction_) {
        transaction_->AddObject(this);
    }
}

void APIDBObject::FreeDBObject() {
    // The lists' references may be the last ones.
    KCSmartPtr<APIDBObject> self(this);
    if (transaction_) {
        transaction_->RemoveObject(this);
    }
    Shared::Instance().Unregister(ComHandleKind::Object, handle_);
}
