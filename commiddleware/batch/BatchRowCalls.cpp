/*
 * Answers the batch calls that need more than a forward to the batch object. Preparing a batch
 * resolves the transaction, then its session, and checks the names against that session's
 * catalogue before anything is registered, so a refusal leaves no batch behind. Saving goes
 * through the virtual ProcessBatch, which lets one call serve batches of objects and of links.
 */
#include "batch/BatchRowCalls.h"

#include <algorithm>

#include "catalogue/ComCatalogue.h"
#include "core/ComInArrays.h"
#include "session/APISession_COM.h"
#include "transaction/APITransaction.h"

namespace {

// The session of the transaction, whose catalogue a batch's names are
// checked against; null once the session has gone.
KCSmartPtr<APISession_COM> SessionOf(const APITransaction& transaction) {
    return ::GetAPIObject<APISession_COM>(transaction.GetSessionHandle());
}

// Whether the catalogue has the class and each of the fields: a batch that
// names what it does not have would be refused at every save.
bool KnowsObjects(ComCatalogue& catalogue, const KCString& table,
                  const std::vector<KCString>& fields) {
    // An empty list of fields would pass here; NXBatchPrepare turns away a count of 0 beforehand.
    return catalogue.HasTable(table) &&
           std::all_of(fields.begin(), fields.end(), [&](const KCString& field) {
               return catalogue.FindField(table, field) != nullptr;
           });
}

// Whether the left class has the NN link and the link leads to the right
// class.
bool KnowsLink(ComCatalogue& catalogue, const KCString& left, const KCString& link,
               const KCString& right) {
    const FieldInfo* field = catalogue.FindField(left, link);
    // The null test on refTable has to come before a KCString is made from it. The right class is
    // tested as a descendant of the class the link refers to, so the order of the two arguments
    // matters.
    return field != nullptr && field->nnLink != 0 && field->refTable != nullptr &&
           catalogue.IsTableDescendentOf(right, KCString(field->refTable));
}

}  // namespace

NXBATCH_HDLS* ComRowCall<NXRow::NXBatchPrepare>::Call(TempMemoryPool&, NXTRNHDL_HDLS* transaction,
                                                      const NXChar* table,
                                                      const NXChar* const* fields, UINT count) {
    const KCSmartPtr<APITransaction> found = APITransaction::GetAPIObject(transaction);
    // Without field names, AddToBatch would refuse every row, so a count of 0 gives no batch.
    if (!found || count == 0 || !ComHoldsNames(fields, count)) {
        return nullptr;
    }
    std::vector<KCString> names = ComInNames(fields, count);
    const KCSmartPtr<APISession_COM> session = SessionOf(*found);
    if (!session || !KnowsObjects(session->Catalogue(), KCString(table), names)) {
        return nullptr;
    }
    KCSmartPtr<APIBatchDBObject> batch = APIBatchDBObject::GetNew(*found, KCString(table));
    batch->SetFieldNames(std::move(names));
    return batch->GetHandle();
}

int ComSaveBatchCall::Call(TempMemoryPool&, APIBatchDBObject& batch, NXBATCH_HDLS*, UINT* count) {
    // Starts at 0 because ProcessBatch may return without setting it, as when the transaction is
    // gone; the caller then reads a count of 0 beside the -3.
    ULONG processed = 0;
    const int code = batch.ProcessBatch(processed);
    // The caller may pass null when it does not want the number. Otherwise the count is written
    // whatever the code.
    if (count != nullptr) {
        *count = processed;
    }
    return code;
}

NXBATCH_HDLS* ComRowCall<NXRow::NXBatchPrepareLinks>::Call(
    TempMemoryPool&, NXTRNHDL_HDLS* transaction, const NXChar* leftClass, const NXChar* index,
    const NXChar* rightClass, int searchIfExists) {
    const KCSmartPtr<APITransaction> found = APITransaction::GetAPIObject(transaction);
    const KCSmartPtr<APISession_COM> session = found ? SessionOf(*found) : nullptr;
    // A session is found only through a transaction, so this one test covers both, and found can
    // be dereferenced below.
    if (!session || !KnowsLink(session->Catalogue(), KCString(leftClass), KCString(index),
                               KCString(rightClass))) {
        return nullptr;
    }
    return APIBatchLink::GetNewNN(*found, KCString(leftClass), KCString(index),
                                  KCString(rightClass), searchIfExists != 0)
        ->GetHandle();
}

int ComRowCall<NXRow::NXBatchNewLinkWFind>::Call(TempMemoryPool&, APIBatchLink& batch,
                                                 NXBATCH_HDLS*, NXCONDITION_HDLS* left,
                                                 NXCONDITION_HDLS* right) {
    // Both sides are looked up before either is added, so one unknown condition leaves the batch
    // as it was and the other condition registered.
    KCSmartPtr<APICondition> leftCondition = APICondition::GetAPIObject(left);
    KCSmartPtr<APICondition> rightCondition = APICondition::GetAPIObject(right);
    if (!leftCondition || !rightCondition) {
        return -3;
    }
    // If the batch holds links by record ids this answers -2. Only the references passed here are
    // dropped then; the handles stay registered for the caller.
    return batch.AddToBatch(std::move(leftCondition), std::move(rightCondition));
}
