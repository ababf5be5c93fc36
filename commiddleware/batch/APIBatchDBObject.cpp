/*
 * Gathers rows of field values on the client and hands them to a transaction in one call. Each row
 * is checked first, then copied together with the texts and blob bytes it points at, so the caller
 * may reuse its own memory at once. The batch holds its transaction as a handle, not as a
 * reference, so the transaction may go first; the save looks it up again and empties the buffer
 * whether or not it is found.
 */
#include "batch/APIBatchDBObject.h"

#include <algorithm>
#include <cstdint>

#include "condition/APICondition.h"
#include "core/ComInText.h"
#include "object/ComValueConversion.h"
#include "registry/Shared.h"
#include "transaction/APITransaction.h"

namespace {

constexpr int kUnknown = -3;
constexpr int kWrongWidth = -2;

// What a row's values answer before the row is taken: 0, or the code of the
// first refusal, a type without a value before an unknown condition.  Type
// 17 is a field given without a value, which keeps its default.
int RowRefusal(const RecordField* values, UINT count) {
    const RecordField* const end = values + count;
    if (std::any_of(values, end,
                    [](const RecordField& field) { return !ComTypeHoldsValue(field.type); })) {
        return NXRC_INVALID_ARGUMENT;
    }
    const bool unknownCondition = std::any_of(values, end, [](const RecordField& field) {
        return field.type == NXFT_CONDITION && !APICondition::GetAPIObject(field.value.condition);
    });
    return unknownCondition ? kUnknown : NXRC_OK;
}

}  // namespace

KCSmartPtr<APIBatchDBObject> APIBatchDBObject::GetAPIObject(NXBATCH_HDLS* handle) {
    return ::GetAPIObject<APIBatchDBObject>(handle);
}

KCSmartPtr<APIBatchDBObject> APIBatchDBObject::GetNew(const APITransaction& transaction,
                                                      const KCString& className) {
    KCSmartPtr<APIBatchDBObject> made(new APIBatchDBObject(transaction, className));
    Register(*made);
    return made;
}

void APIBatchDBObject::Register(APIBatchDBObject& batch) {
    batch.handle_ = NewComHandle<NXBATCH_HDLS>();
    // The registry's own reference keeps the batch alive between calls, after the pointer returned
    // by GetNew is gone. Link batches come through here too and share the Batch kind.
    Shared::Instance().Register(ComHandleKind::Batch, batch.handle_, KCSmartPtr<APIBase>(&batch));
}

APIBatchDBObject::APIBatchDBObject(const APITransaction& transaction, const KCString& className)
    : transaction_(transaction.GetHandle()),
      sessionH_(transaction.GetSessionHandle()),
      className_(className) {}

APIBatchDBObject::~APIBatchDBObject() = default;

void APIBatchDBObject::FreeHandle() {
    Shared::Instance().Unregister(ComHandleKind::Batch, handle_);
}

void APIBatchDBObject::FreeBatchesOf(NXSESSION_HDLS* session) {
    for (const KCSmartPtr<APIBatchDBObject>& batch :
         Shared::Instance().ObjectsOfSession<APIBatchDBObject>(ComHandleKind::Batch, session)) {
        batch->FreeHandle();
    }
}

int APIBatchDBObject::SetProgressHook(NXProgressCallback callback) {
    callback_ = callback;
    return 0;
}

int APIBatchDBObject::AddToBatch(const RecordField* values, UINT count, bool updateIfExists) {
    // A batch prepared for links is given no field names, so an object row offered to it ends here
    // with -2.
    if (fieldNames_.empty() || count != fieldNames_.size() || values == nullptr) {
        return kWrongWidth;
    }
    // Checked before the first copy, so a refused row leaves nothing behind in texts_ or blobs_.
    if (const int refusal = RowRefusal(values, count); refusal != NXRC_OK) {
        return refusal;
    }
    // The copied row still points at the caller's texts and blobs; the loop below turns those
    // pointers to the batch's own copies. Appending to a deque does not move its elements, so the
    // pointers in earlier rows stay valid as later rows arrive.
    std::vector<RecordField> row(values, values + count);
    for (RecordField& field : row) {
        if (field.type == NXFT_STRING && field.value.text != nullptr) {
            field.value.text = texts_.emplace_back(ComInText(field.value.text).get()).c_str();
        } else if (field.type == NXFT_BLOB && field.value.blob != nullptr && field.length != 0) {
            const auto* bytes = static_cast<const BYTE*>(field.value.blob);
            field.value.blob = blobs_.emplace_back(bytes, bytes + field.length).data();
        }
    }
    rows_.push_back(std::move(row));
    updateFlags_.push_back(updateIfExists);
    return 0;
}

int APIBatchDBObject::ProcessBatch(ULONG& count) {
    int code = kUnknown;
    if (KCSmartPtr<APITransaction> transaction = APITransaction::GetAPIObject(transaction_)) {
        // The call is made even with no rows, unlike the save of a link batch.
        code = transaction->CreateNewObjects(className_, fieldNames_, rows_, updateFlags_,
                                             callback_, count);
    }
    // This has to follow the call, because the rows point into the copies freed here.
    Cleanup();
    return code;
}

void APIBatchDBObject::Cleanup() {
    rows_.clear();
    updateFlags_.clear();
    texts_.clear();
    blobs_.clear();
}
