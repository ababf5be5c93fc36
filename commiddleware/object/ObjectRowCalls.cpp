#include "object/ObjectRowCalls.h"

#include <utility>
#include <vector>

#include "NXApi.h"
#include "condition/APICondition.h"
#include "condition/TakenCondition.h"
#include "core/ComInArrays.h"
#include "core/CvtOut.h"
#include "object/APIDBObject_COM.h"
#include "server/ComErrors.h"
#include "session/APISession_COM.h"
#include "transaction/APITransaction_COM.h"

namespace {

// The handle of a registered object; null for one the server refused, which
// goes with the caller's reference.
NXOBJHDL_HDLS* HandleOf(const KCSmartPtr<APIDBObject_COM>& object) {
    return object->GetHandle();
}

}  // namespace

NXOBJHDL_HDLS* ComRowCall<NXRow::NXGetNewObject>::Call(TempMemoryPool&, APITransaction& transaction,
                                                       NXTRNHDL_HDLS*, const NXChar* className) {
    // The object is made on the server by the first call that needs it; a
    // class with no name is none it could be made of, so none is handed
    // out, and the catalogue is not asked.
    if (className == nullptr || className[0] == 0) {
        return nullptr;
    }
    return HandleOf(APIDBObject_COM::New(&transaction, KCString(className)));
}

NXOBJHDL_HDLS* ComRowCall<NXRow::NXGetObject>::Call(TempMemoryPool&, APITransaction& transaction,
                                                    NXTRNHDL_HDLS*, LONG recordId) {
    return HandleOf(APIDBObject_COM::Open(&transaction, recordId));
}

NXOBJHDL_HDLS* ComRowCall<NXRow::NXFindObject>::Call(TempMemoryPool&, APITransaction& transaction,
                                                     NXTRNHDL_HDLS*, const NXChar* className,
                                                     NXCONDITION_HDLS* conditionH) {
    KCSmartPtr<APICondition> found = APICondition::GetAPIObject(conditionH);
    if (!found) {
        return nullptr;
    }
    const TakenCondition condition(std::move(found));
    const KCString text = condition->GetKCCondition().ToString(true);
    return HandleOf(APIDBObject_COM::Find(&transaction, KCString(className), text));
}

int ComRowCall<NXRow::NXDestroyAll>::Call(TempMemoryPool&, NXTRNHDL_HDLS* transactionH,
                                          const NXChar* className, NXCONDITION_HDLS* conditionH,
                                          UINT* count) {
    KCSmartPtr<APITransaction_COM> transaction = GetAPIObject<APITransaction_COM>(transactionH);
    KCSmartPtr<APICondition> condition = APICondition::GetAPIObject(conditionH);
    if (!transaction || !transaction->IsAlive() || (conditionH != nullptr && !condition)) {
        return -3;
    }
    KCString text;
    if (condition) {
        text = condition->GetKCCondition().ToString(true);
        condition->FreeHandle();
    }
    // A class that the session does not know (none bears an empty name) is
    // refused without asking the server, as over SQL; a name in the
    // condition that the server does not know is answered in its words.
    const KCString table(className);
    const KCSmartPtr<APISession_COM> session =
        ::GetAPIObject<APISession_COM>(transaction->GetSessionHandle());
    if (table.empty() || !session || !session->Catalogue().HasTable(table)) {
        if (count != nullptr) {
            *count = 0;
        }
        return -2;
    }
    com::Ptr<IKvsTransaction> server = transaction->GetPtr();
    LONG deleted = 0;
    const int code =
        MapHRESULTToErrorCode(server ? server->DeleteObjects(table.c_str(), text.c_str(), &deleted)
                                     : CO_E_OBJNOTCONNECTED,
                              -2);
    if (count != nullptr) {
        *count = code == 0 ? static_cast<UINT>(deleted) : 0;
    }
    return code;
}

int ComRowCall<NXRow::NXReleaseObject>::Call(TempMemoryPool&, APIDBObject& object, NXOBJHDL_HDLS*) {
    // A new object belongs to its transaction from the moment it is made,
    // as over SQL, also once its handle is gone: one that no call needed
    // yet is made now, so that the commit writes it or is refused for it.
    object.MakeIfNew();
    object.FreeDBObject();
    return 0;
}

const NXChar* ComRowCall<NXRow::NXGetObjectTable>::Call(TempMemoryPool& pool, APIDBObject& object,
                                                        NXOBJHDL_HDLS*) {
    return CvtOut_CSTR(pool, object.GetTypeName().c_str(), false);
}

LONG ComRowCall<NXRow::NXGetRecordID>::Call(TempMemoryPool&, APIDBObject& object, NXOBJHDL_HDLS*) {
    return object.GetID();
}

int ComRowCall<NXRow::NXDestroyObject>::Call(TempMemoryPool&, APIDBObject& object,
                                             NXOBJHDL_HDLS* handle) {
    const int code = object.Destroy();
    if (code == 0) {
        NXReleaseObject(handle);
    }
    return code;
}

int ComRowCall<NXRow::NXGetValue>::Call(TempMemoryPool& pool, APIDBObject& object, NXOBJHDL_HDLS*,
                                        const NXChar* name, RecordField* value) {
    // No field bears an empty name: refused as a field that is not known.
    if (value == nullptr || KCString(name).empty()) {
        return -2;
    }
    const int code = object.GetValue(KCString(name), *value);
    // A failed read leaves the caller's record as it came: its text, if it
    // holds one, is the caller's own, not one of ours to convert.
    if (code == 0) {
        CvtOut(pool, *value);
    }
    return code;
}

int ComRowCall<NXRow::NXSetValue>::Call(TempMemoryPool&, APIDBObject& object, NXOBJHDL_HDLS*,
                                        const NXChar* name, const RecordField* value) {
    // No field bears an empty name: refused as a field that is not known.
    if (value == nullptr || KCString(name).empty()) {
        return -2;
    }
    const RecordFieldEx named{nullptr, value->type, value->value, value->length};
    const ComInFields taken(&named, 1);
    const RecordField converted{taken.data()->type, taken.data()->value, taken.data()->length};
    return UnknownNameAsInvalid(object.SetValue(KCString(name), converted));
}

int ComRowCall<NXRow::NXGetValues>::Call(TempMemoryPool& pool, APIDBObject& object, NXOBJHDL_HDLS*,
                                         const NXChar* const* names, UINT count,
                                         const RecordField** values) {
    if (!ComHoldsNames(names, count)) {
        return NXRC_UNDEFINED_ERROR;
    }
    const RecordField* read = nullptr;
    const int code = object.GetNValues(read, ComInNames(names, count));
    auto* result = static_cast<RecordField*>(pool.Allocate(sizeof(RecordField) * (count + 1)));
    std::fill(result, result + count + 1, RecordField{});
    for (UINT i = 0; read != nullptr && i < count; ++i) {
        result[i] = read[i];
        CvtOut(pool, result[i]);
    }
    if (values != nullptr) {
        *values = result;
    }
    return code;
}

int ComRowCall<NXRow::NXSetValues>::Call(TempMemoryPool&, APIDBObject& object, NXOBJHDL_HDLS*,
                                         const RecordFieldEx* values, UINT count) {
    if (values == nullptr && count != 0) {
        return NXRC_UNDEFINED_ERROR;
    }
    const ComInFields taken(values, count);
    return UnknownNameAsInvalid(object.SetNValues(taken.data(), taken.size()));
}
