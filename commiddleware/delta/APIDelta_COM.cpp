/*
 * Forwards the calls made on a delta handle to the server's IKvsDelta and turns the HRESULT of
 * each into an API code. Open starts from a transaction and wraps the delta it gets; the other
 * operations go through Send. The merger and walk methods compare stage_ before they send and
 * update it from the answer, so the order is MergerBegin, LObjItrBegin, LObjItrNext, the reads of
 * that object, LObjItrEnd, MergerEnd. Results are copied into pool_ and the member vectors, and
 * callers get pointers into these, which later reads overwrite or free.
 */
#include "delta/APIDelta_COM.h"

#include "condition/APICondition.h"
#include "core/ComInText.h"
#include "object/ComValueConversion.h"
#include "server/ComErrors.h"

// A null `delta` gives a null handle, which lets Open pass on the result of a find without testing
// it. The object is marked valid before its handle goes out.
NXDELTA_HDLS* APIDelta_COM::Create(IKvsDelta* delta, NXSESSION_HDLS* session) {
    if (delta == nullptr) {
        return nullptr;
    }
    KCSmartPtr<APIDelta_COM> made(new APIDelta_COM(delta, session));
    made->MarkAsValid();
    return made->GetHandle();
}

int APIDelta_COM::Open(IKvsTransaction* transaction, NXSESSION_HDLS* session, const KCString& name,
                       bool make, NXDELTA_HDLS** made) {
    if (transaction == nullptr) {
        return NXRC_INVALID_HANDLE;
    }
    com::Ptr<IKvsDelta> delta;
    // A creation must hand out its delta; a find that hands out none found
    // none, which is its answer for a name the server does not know.
    const HRESULT hr =
        make ? ObjectResult(transaction->CreateDelta(name.c_str(), delta.Out()), delta)
             : transaction->FindDelta(name.c_str(), delta.Out());
    const int code = MapHRESULTToErrorCode(hr, NXRC_UNDEFINED_ERROR);
    // A find without a match has a success code and an empty pointer, so Create writes a null
    // handle. After an error *made keeps its old value, and with a null `made` no proxy is built.
    if (code == NXRC_OK && made != nullptr) {
        *made = Create(delta.Get(), session);
    }
    return code;
}

APIDelta_COM::APIDelta_COM(IKvsDelta* delta, NXSESSION_HDLS* session)
    : APIDelta(session), delta_(delta) {}

APIDelta_COM::~APIDelta_COM() {
    delta_.Unlink();
}

// `call` must return an HRESULT. It has run by the time Send returns, so the lambdas may capture
// locals by reference, and the local pointer holds the interface for as long as the call takes.
template <class Call>
int APIDelta_COM::Send(Call&& call) {
    com::Ptr<IKvsDelta> delta = delta_.GetPtr();
    if (!delta) {
        return NXRC_INVALID_HANDLE;
    }
    return MapHRESULTToErrorCode(call(*delta.Get()), NXRC_UNDEFINED_ERROR);
}

// The copy lasts until LObjItrNext empties the pool, whatever becomes of the server's own buffer.
const NXChar* APIDelta_COM::Keep(const OLECHAR* text) {
    return pool_.AllocateString(text != nullptr ? text : u"");
}

int APIDelta_COM::Delete() {
    return Send([](IKvsDelta& delta) { return delta.Delete(); });
}

// The filter text is taken from the condition first, because the condition's handle is freed
// before the method returns its code.
int APIDelta_COM::AddClass(const KCString& className, const KCSmartPtr<APICondition>& condition,
                           int memberCount, const NXChar* const* members) {
    const KCString filter = condition ? condition->GetKCCondition().ToString(true) : KCString();
    std::vector<ComInText> names;
    std::vector<OLECHAR*> memberNames;
    // Names are checked before any is converted: with a count of 2 and {"age", null}, the second
    // entry makes the list unreadable and the server is not called. A count of 0 needs no array.
    bool readable = memberCount <= 0 || members != nullptr;
    for (int i = 0; readable && i < memberCount; ++i) {
        readable = members[i] != nullptr;
    }
    if (readable && memberCount > 0) {
        // memberNames holds pointers obtained from the elements of `names`. Reserving the full
        // count keeps those elements from being moved while the rest are added.
        names.reserve(static_cast<std::size_t>(memberCount));
        for (int i = 0; i < memberCount; ++i) {
            memberNames.push_back(const_cast<OLECHAR*>(names.emplace_back(members[i]).get()));
        }
    }
    // Without members the server gets count 0 and a null array. The vector only points at locals,
    // so it is good for this one call.
    const VS_StringVector memberVector{static_cast<ULONG>(memberNames.size()),
                                       memberNames.empty() ? nullptr : memberNames.data()};
    const int code = readable ? Send([&](IKvsDelta& delta) {
        return delta.AddClass(className.c_str(), filter.c_str(), &memberVector);
    })
                              : NXRC_UNDEFINED_ERROR;
    // The caller gave the condition away with the call.
    if (condition) {
        // Reached for unreadable names and for an error code from the server as well as for
        // success.
        condition->FreeHandle();
    }
    return code;
}

int APIDelta_COM::AddOper(const KCString& operation) {
    return Send([&](IKvsDelta& delta) { return delta.AddOperation(operation.c_str()); });
}

int APIDelta_COM::Start() {
    return Send([](IKvsDelta& delta) { return delta.Start(); });
}

// A second begin on an open merger is refused. If the server refuses, the stage stays kDefined and
// the merger can be begun again.
int APIDelta_COM::MergerBegin(const NXChar** readTransaction) {
    if (stage_ != Stage::kDefined) {
        return NXRC_UNDEFINED_ERROR;
    }
    ComStringRetVal name;
    const int code = Send([&](IKvsDelta& delta) { return delta.MergerBegin(name.Out()); });
    if (code == NXRC_OK) {
        stage_ = Stage::kMerging;
        if (readTransaction != nullptr) {
            *readTransaction = Keep(name.Get());
        }
    }
    return code;
}

// Allowed during a walk too, and it leaves the stage as it was.
int APIDelta_COM::MergerTruncate() {
    if (stage_ == Stage::kDefined) {
        return NXRC_UNDEFINED_ERROR;
    }
    return Send([](IKvsDelta& delta) { return delta.MergerTruncate(); });
}

// An open walk must be closed with LObjItrEnd first. After a server error the merger still counts
// as open, so the end can be repeated.
int APIDelta_COM::MergerEnd() {
    if (stage_ != Stage::kMerging) {
        return NXRC_UNDEFINED_ERROR;
    }
    const int code = Send([](IKvsDelta& delta) { return delta.MergerEnd(); });
    if (code == NXRC_OK) {
        stage_ = Stage::kDefined;
    }
    return code;
}

// Works at each stage from MergerBegin on. The array is good until the next GetOperInfoV, but its
// names lie in pool_ and go with the next LObjItrNext.
int APIDelta_COM::GetOperInfoV(int& count, const DeltaOperInfo*& operations) {
    if (stage_ == Stage::kDefined) {
        return NXRC_UNDEFINED_ERROR;
    }
    ComRetVal<VS_DeltaOperInfoVector> read;
    const int code = Send([&](IKvsDelta& delta) { return delta.GetOperations(read.Out()); });
    if (code != NXRC_OK) {
        return code;
    }
    operations_.clear();
    // A count beyond the data holds no entry.
    const ULONG entries = read.Get().data != nullptr ? read.Get().count : 0;
    for (ULONG i = 0; i < entries; ++i) {
        operations_.push_back({Keep(read.Get().data[i].operName)});
    }
    count = static_cast<int>(operations_.size());
    operations = operations_.data();
    return code;
}

// One walk at a time: a begin during a walk is refused. The stage becomes kWalking even when the
// server counts 0 objects.
int APIDelta_COM::LObjItrBegin(const KCString& className, bool all, int* count) {
    if (stage_ != Stage::kMerging) {
        return NXRC_UNDEFINED_ERROR;
    }
    LONG objects = 0;
    const int code = Send([&](IKvsDelta& delta) {
        return delta.BeginObjects(className.c_str(), all ? 1 : 0, &objects);
    });
    if (code == NXRC_OK) {
        stage_ = Stage::kWalking;
        if (count != nullptr) {
            *count = objects;
        }
    }
    return code;
}

int APIDelta_COM::LObjItrNext(DeltaLObjInfo& object) {
    if (stage_ != Stage::kWalking && stage_ != Stage::kOnObject) {
        return NXRC_UNDEFINED_ERROR;
    }
    // Ends the texts handed out so far, including the reader's name and the operation names. It
    // happens before the server is asked, so they are gone even if no object follows.
    pool_.FreeAll();
    ComRetVal<VS_DeltaLObjInfo> read;
    const int code = Send([&](IKvsDelta& delta) { return delta.NextObject(read.Out()); });
    // Past the last object, or refused, the walk stands on none.
    stage_ = code == NXRC_OK ? Stage::kOnObject : Stage::kWalking;
    if (code == NXRC_OK) {
        object = {read.Get().objId, Keep(read.Get().className), read.Get().status};
    }
    return code;
}

// Old and new values share primaryValues_, so a second read for the same object replaces the array
// of the first.
int APIDelta_COM::LObjItrGetPrimaryValueV(bool wantOld, int& count, const RecordField*& values) {
    if (stage_ != Stage::kOnObject) {
        return NXRC_UNDEFINED_ERROR;
    }
    ComRetVal<VS_FieldValueVector> read;
    const int code =
        Send([&](IKvsDelta& delta) { return delta.GetPrimaryValues(wantOld ? 1 : 0, read.Out()); });
    if (code != NXRC_OK) {
        return code;
    }
    primaryValues_.clear();
    const ULONG entries = read.Get().data != nullptr ? read.Get().count : 0;
    // Clearing before resizing gives value-initialised entries, with nothing left from the
    // previous read. A server count of 5 with null data gives 0 entries here.
    primaryValues_.resize(entries);
    for (ULONG i = 0; i < entries; ++i) {
        ConvertCOMValueToAPI(primaryValues_[i], read.Get().data[i], pool_);
    }
    count = static_cast<int>(primaryValues_.size());
    values = primaryValues_.data();
    return code;
}

// Writes straight into the caller's field, so several values of one object can be held together
// until the next LObjItrNext.
int APIDelta_COM::LObjItrGetFieldValue(const KCString& field, bool wantOld, RecordField& value) {
    if (stage_ != Stage::kOnObject) {
        return NXRC_UNDEFINED_ERROR;
    }
    ComRetVal<_VS_FieldValue> read;
    const int code = Send([&](IKvsDelta& delta) {
        return delta.GetFieldValue(field.c_str(), wantOld ? 1 : 0, read.Out());
    });
    if (code == NXRC_OK) {
        ConvertCOMValueToAPI(value, read.Get(), pool_);
    }
    return code;
}

int APIDelta_COM::LObjItrGetFieldInfoV(int& count, const DeltaFieldInfo*& fields) {
    if (stage_ != Stage::kOnObject) {
        return NXRC_UNDEFINED_ERROR;
    }
    ComRetVal<VS_DeltaFieldInfoVector> read;
    const int code = Send([&](IKvsDelta& delta) { return delta.GetChangedFields(read.Out()); });
    if (code != NXRC_OK) {
        return code;
    }
    fields_.clear();
    const ULONG entries = read.Get().data != nullptr ? read.Get().count : 0;
    fields_.resize(entries);
    // `item` refers to the server's data, which `read` holds just for this call; the name and both
    // values are therefore converted with pool_ before it ends.
    for (ULONG i = 0; i < entries; ++i) {
        const VS_DeltaFieldInfo& item = read.Get().data[i];
        fields_[i].fieldName = Keep(item.fieldName);
        ConvertCOMValueToAPI(fields_[i].oldValue, item.oldValue, pool_);
        ConvertCOMValueToAPI(fields_[i].newValue, item.newValue, pool_);
    }
    count = static_cast<int>(fields_.size());
    fields = fields_.data();
    return code;
}

// Accepted with or without a current object. A failed end leaves the stage alone, so the walk goes
// on and MergerEnd stays refused.
int APIDelta_COM::LObjItrEnd() {
    if (stage_ != Stage::kWalking && stage_ != Stage::kOnObject) {
        return NXRC_UNDEFINED_ERROR;
    }
    const int code = Send([](IKvsDelta& delta) { return delta.EndObjects(); });
    if (code == NXRC_OK) {
        stage_ = Stage::kMerging;
    }
    return code;
}
