#include "object/APIDBObject_COM.h"

#include <algorithm>

#include "core/ComInArrays.h"
#include "object/ComValueConversion.h"
#include "object/RegisteredConditions.h"
#include "registry/Shared.h"
#include "server/ComErrors.h"
#include "session/APISession_COM.h"
#include "transaction/APITransaction_COM.h"

namespace {

}  // namespace

APIDBObject_COM::APIDBObject_COM(KCSmartPtr<APITransaction> transaction, const KCString& className)
    : APIDBObject(std::move(transaction), className) {}

APIDBObject_COM::~APIDBObject_COM() = default;

KCSmartPtr<APIDBObject_COM> APIDBObject_COM::New(KCSmartPtr<APITransaction> transaction,
                                                 const KCString& className) {
    const KCSmartPtr<APISession_COM> session =
        ::GetAPIObject<APISession_COM>(transaction->GetSessionHandle());
    KCSmartPtr<APIDBObject_COM> object(new APIDBObject_COM(std::move(transaction), className));
    // An object of a class that the session does not know (none has no
    // name) can never be made: it is refused here, as the SQL road refuses
    // it, instead of failing at every later call and leaving nothing for
    // the commit to refuse.
    if (!className.empty() && session && session->Catalogue().HasTable(className)) {
        object->FinalInit();
    }
    return object;
}

int APIDBObject_COM::MakeIfNew() {
    // An object of a record id is on the server already, and a transaction
    // that has gone has nothing to make it in.
    if (recordId_ != -1 || !TransactionPtr()) {
        return 0;
    }
    return NeedCOMHdl(true);
}

KCSmartPtr<APIDBObject_COM> APIDBObject_COM::Open(KCSmartPtr<APITransaction> transaction,
                                                  LONG recordId) {
    KCSmartPtr<APIDBObject_COM> object(new APIDBObject_COM(std::move(transaction), KCString()));
    object->recordId_ = recordId;
    com::Ptr<IKvsTransaction> server = object->TransactionPtr();
    com::Ptr<IKvsObject> opened;
    const HRESULT hr = server ? ObjectResult(server->OpenObject(recordId, opened.Out()), opened)
                              : CO_E_OBJNOTCONNECTED;
    object->object_ = opened.Get();
    object->SetLastError(MapResult(hr));
    if (object->object_.HasInterface() && object->GetLastError() == 0) {
        object->FinalInit();
    }
    return object;
}

KCSmartPtr<APIDBObject_COM> APIDBObject_COM::Find(KCSmartPtr<APITransaction> transaction,
                                                  const KCString& className,
                                                  const KCString& nativeCondition) {
    KCSmartPtr<APIDBObject_COM> object(new APIDBObject_COM(std::move(transaction), className));
    com::Ptr<IKvsTransaction> server = object->TransactionPtr();
    com::Ptr<IKvsObject> found;
    ComStringRetVal foundClass;
    LONG recordId = -1;
    const HRESULT hr = server ? server->FindObject(className.c_str(), nativeCondition.c_str(),
                                                   found.Out(), foundClass.Out(), &recordId)
                              : CO_E_OBJNOTCONNECTED;
    object->object_ = found.Get();
    object->SetLastError(MapResult(hr));
    // An answer without the object found none: that is a find's answer
    // for a condition that no object meets, not a failure.
    if (object->object_.HasInterface() && object->GetLastError() == 0) {
        if (foundClass.Get() != nullptr) {
            object->SetTypeName(KCString(foundClass.Get()));
        }
        object->recordId_ = recordId;
        object->FinalInit();
    }
    return object;
}

KCSmartPtr<APIDBObject_COM> APIDBObject_COM::FromRow(KCSmartPtr<APITransaction> transaction,
                                                     const KCString& className,
                                                     const VS_Record& row,
                                                     const std::vector<KCString>& fieldNames) {
    KCSmartPtr<APIDBObject_COM> object(new APIDBObject_COM(std::move(transaction), className));
    object->recordId_ = row.recordId;
    if (row.recordId == -1) {
        return object;
    }
    // The cursor replaces or drops its rows as it moves: the object keeps its
    // own copy, and a row shorter than the field list answers only the
    // fields it holds.
    const ULONG held = row.values.data != nullptr ? row.values.count : 0;
    const std::size_t count = std::min<std::size_t>(held, fieldNames.size());
    object->cacheNames_.assign(fieldNames.begin(), fieldNames.begin() + count);
    object->cache_.resize(count);
    for (std::size_t i = 0; i < count; ++i) {
        ConvertCOMValueToAPI(object->cache_[i], row.values.data[i], object->pool_);
    }
    object->FinalInit();
    return object;
}

com::Ptr<IKvsTransaction> APIDBObject_COM::TransactionPtr() const {
    const KCSmartPtr<APITransaction> held = GetTransaction();
    auto* transaction = dynamic_cast<APITransaction_COM*>(held.get());
    return transaction != nullptr ? transaction->GetPtr() : nullptr;
}

int APIDBObject_COM::NeedCOMHdl(bool create) {
    if (object_.HasInterface()) {
        return 0;
    }
    com::Ptr<IKvsTransaction> transaction = TransactionPtr();
    com::Ptr<IKvsObject> object;
    HRESULT hr = S_OK;
    if (!transaction) {
        hr = CO_E_OBJNOTCONNECTED;
    } else if (recordId_ != -1) {
        hr = ObjectResult(transaction->OpenObject(recordId_, object.Out()), object);
    } else if (create) {
        const VS_StringVector names{0, nullptr};
        const VS_FieldValueVector values{0, nullptr};
        hr = ObjectResult(
            transaction->CreateObject(ClassToCreate().c_str(), &names, &values, 0, object.Out()),
            object);
    }
    object_ = object.Get();
    SetLastError(MapResult(hr));
    return GetLastError();
}

int APIDBObject_COM::GetFromCache(const KCString& name, RecordField& value) const {
    for (std::size_t i = 0; i < cacheNames_.size(); ++i) {
        if (cacheNames_[i].Compare(name, KCString::kNoCase) == 0) {
            value = cache_[i];
            return 0;
        }
    }
    return -2;
}

void APIDBObject_COM::DropCache() {
    cache_.clear();
    cacheNames_.clear();
}

const KCString& APIDBObject_COM::GetTypeName() {
    if (APIDBObject::GetTypeName().empty() && NeedCOMHdl(true) == 0) {
        ComStringRetVal name;
        // The name's reader gets no code, but a broken connection must still
        // reach the error callback, or an unread name would pass for none.
        MapResult(object_.Call([&](IKvsObject& o) { return o.GetClassName(name.Out()); }));
        if (name.Get() != nullptr) {
            SetTypeName(KCString(name.Get()));
        }
    }
    return APIDBObject::GetTypeName();
}

LONG APIDBObject_COM::GetID() {
    if (recordId_ == -1 && NeedCOMHdl(true) == 0) {
        LONG recordId = -1;
        // As with the type name: -1 is all the reader gets, and the error
        // callback hears why.
        const HRESULT hr = object_.Call([&](IKvsObject& o) { return o.GetRecordId(&recordId); });
        MapResult(hr);
        if (SUCCEEDED(hr)) {
            recordId_ = recordId;
        }
    }
    return recordId_;
}

int APIDBObject_COM::Destroy() {
    const int code = NeedCOMHdl(true);
    if (code != 0) {
        return code;
    }
    return MapResult(object_.Call([](IKvsObject& o) { return o.Delete(); }));
}

int APIDBObject_COM::GetValue(const KCString& name, RecordField& value) {
    if (GetFromCache(name, value) == 0) {
        return 0;
    }
    const int needed = NeedCOMHdl(true);
    if (needed != 0) {
        return needed;
    }
    ComRetVal<_VS_FieldValue> read;
    const int code = MapResult(
        object_.Call([&](IKvsObject& o) { return o.GetValue(name.c_str(), read.Out()); }));
    // A refused read gave no value: what the zeroed answer would convert to
    // (a record id 0) is a value nobody wrote, so the caller's record stays
    // as it was.
    if (code == 0) {
        ConvertCOMValueToAPI(value, read.Get(), pool_);
    }
    return code;
}

int APIDBObject_COM::SetValue(const KCString& name, const RecordField& value) {
    DropCache();
    if (!ComTypeWritesValue(value.type)) {
        return NXRC_INVALID_ARGUMENT;
    }
    _VS_FieldValue converted{};
    {
        ComConditionList conditions(RegisteredConditions::Instance(),
                                    ComConditionList::Release::AtOnce);
        if (!ConvertValueIntoCOM(converted, value.type, value.value, &conditions, &value.length,
                                 pool_)) {
            return NXRC_INVALID_ARGUMENT;
        }
    }
    const int needed = NeedCOMHdl(true);
    if (needed != 0) {
        return needed;
    }
    return MapResult(
        object_.Call([&](IKvsObject& o) { return o.SetValue(name.c_str(), &converted); }));
}

int APIDBObject_COM::GetNValues(const RecordField*& values, const std::vector<KCString>& names) {
    result_.assign(names.size() + 1, RecordField{});
    values = result_.data();
    if (!names.empty()) {
        std::size_t cached = 0;
        while (cached < names.size() && GetFromCache(names[cached], result_[cached]) == 0) {
            ++cached;
        }
        if (cached == names.size()) {
            return 0;
        }
    }
    const int needed = NeedCOMHdl(true);
    if (needed != 0) {
        return needed;
    }
    std::vector<OLECHAR*> texts;
    for (const KCString& name : names) {
        texts.push_back(const_cast<OLECHAR*>(name.c_str()));
    }
    const VS_StringVector asked{static_cast<ULONG>(texts.size()), texts.data()};
    ComRetVal<VS_FieldValueVector> read;
    const int code =
        MapResult(object_.Call([&](IKvsObject& o) { return o.GetValues(&asked, read.Out()); }));
    // What a refused read answered beside its refusal are no values: the
    // records stay empty.  A server that answers more values than names
    // asked is read no further than the names.
    const ULONG held = code == 0 && read.Get().data != nullptr ? read.Get().count : 0;
    const std::size_t count = std::min<std::size_t>(held, names.size());
    for (std::size_t i = 0; i < count; ++i) {
        ConvertCOMValueToAPI(result_[i], read.Get().data[i], pool_);
    }
    return code;
}

int APIDBObject_COM::SetNValues(const RecordFieldEx* values, ULONG count) {
    DropCache();
    const int needed = NeedCOMHdl(false);
    if (needed != 0) {
        return needed;
    }
    ComConditionList conditions(RegisteredConditions::Instance(),
                                ComConditionList::Release::AfterCall);
    std::vector<OLECHAR*> names(values != nullptr ? count : 0);
    std::vector<_VS_FieldValue> converted(names.size());
    bool named = true;
    bool sendable = true;
    for (std::size_t i = 0; i < names.size(); ++i) {
        names[i] = pool_.AllocateString(values[i].name);
        named &= !ComNamesNothing(values[i].name);
        sendable &= ConvertValueIntoCOM(converted[i], values[i].type, values[i].value, &conditions,
                                        &values[i].length, pool_) &&
                    ComTypeWritesValue(values[i].type);
    }
    // A value without a name is refused rather than written without it.
    if (!named) {
        return NXRC_UNDEFINED_ERROR;
    }
    if (!sendable) {
        return NXRC_INVALID_ARGUMENT;
    }
    const VS_StringVector nameVector{static_cast<ULONG>(names.size()), names.data()};
    const VS_FieldValueVector valueVector{static_cast<ULONG>(converted.size()), converted.data()};
    if (object_.HasInterface()) {
        return MapResult(
            object_.Call([&](IKvsObject& o) { return o.SetValues(&nameVector, &valueVector); }));
    }
    // A new object is created with its values in one call.
    com::Ptr<IKvsTransaction> transaction = TransactionPtr();
    if (!transaction) {
        return MapResult(CO_E_OBJNOTCONNECTED);
    }
    com::Ptr<IKvsObject> created;
    // A creation answered without the object leaves nothing to hold it by:
    // the values are not the caller's object's.
    const HRESULT hr = ObjectResult(transaction->CreateObject(ClassToCreate().c_str(), &nameVector,
                                                              &valueVector, 0, created.Out()),
                                    created);
    object_ = created.Get();
    return MapResult(hr);
}
