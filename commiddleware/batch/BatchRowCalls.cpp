#include "batch/BatchRowCalls.h"

#include "core/ComInArrays.h"
#include "transaction/APITransaction.h"

NXBATCH_HDLS* ComRowCall<NXRow::NXBatchPrepare>::Call(TempMemoryPool&, NXTRNHDL_HDLS* transaction,
                                                      const NXChar* table,
                                                      const NXChar* const* fields, UINT count) {
    const KCSmartPtr<APITransaction> found = APITransaction::GetAPIObject(transaction);
    if (!found) {
        return nullptr;
    }
    std::vector<KCString> names = ComInNames(fields, count);
    KCSmartPtr<APIBatchDBObject> batch = APIBatchDBObject::GetNew(*found, KCString(table));
    if (names.empty()) {
        batch->FreeHandle();
        return nullptr;
    }
    batch->SetFieldNames(std::move(names));
    return batch->GetHandle();
}

int ComSaveBatchCall::Call(TempMemoryPool&, APIBatchDBObject& batch, NXBATCH_HDLS*, UINT* count) {
    ULONG processed = 0;
    const int code = batch.ProcessBatch(processed);
    if (count != nullptr) {
        *count = processed;
    }
    return code;
}

NXBATCH_HDLS* ComRowCall<NXRow::NXBatchPrepareLinks>::Call(
    TempMemoryPool&, NXTRNHDL_HDLS* transaction, const NXChar* leftClass, const NXChar* index,
    const NXChar* rightClass, int searchIfExists) {
    const KCSmartPtr<APITransaction> found = APITransaction::GetAPIObject(transaction);
    if (!found) {
        return nullptr;
    }
    return APIBatchLink::GetNewNN(*found, KCString(leftClass), KCString(index),
                                  KCString(rightClass), searchIfExists != 0)
        ->GetHandle();
}

int ComRowCall<NXRow::NXBatchNewLinkWFind>::Call(TempMemoryPool&, APIBatchLink& batch,
                                                 NXBATCH_HDLS*, NXCONDITION_HDLS* left,
                                                 NXCONDITION_HDLS* right) {
    KCSmartPtr<APICondition> leftCondition = APICondition::GetAPIObject(left);
    KCSmartPtr<APICondition> rightCondition = APICondition::GetAPIObject(right);
    if (!leftCondition || !rightCondition) {
        return -3;
    }
    return batch.AddToBatch(std::move(leftCondition), std::move(rightCondition));
}
