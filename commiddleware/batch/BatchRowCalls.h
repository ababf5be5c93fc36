// The batch rows: a batch is prepared in a registered transaction without
// asking the server, filled on the client, and saved through the
// transaction.  The link rows
// look the handle up as a link batch, so that an object batch, which has no
// link ends, answers them as an unknown handle.
#ifndef COMMIDDLEWARE_BATCH_BATCHROWCALLS_H_
#define COMMIDDLEWARE_BATCH_BATCHROWCALLS_H_

#include "batch/APIBatchDBObject.h"
#include "batch/APIBatchLink.h"
#include "core/ComFrame.h"
#include "registry/UserDataRowCalls.h"

// Null for an unregistered transaction, and when no field name is left
// once the empty ones are left out.
COM_ROW_CALL(NXBatchPrepare, void);

template <>
struct ComRowCall<NXRow::NXReleaseBatch> {
    using Object = APIBatchDBObject;
    static int Call(TempMemoryPool&, APIBatchDBObject& batch, NXBATCH_HDLS*) {
        batch.FreeHandle();
        return 0;
    }
};

template <>
struct ComRowCall<NXRow::NXBatchSetProgressCallback> {
    using Object = APIBatchDBObject;
    static int Call(TempMemoryPool&, APIBatchDBObject& batch, NXBATCH_HDLS*,
                    NXProgressCallback callback) {
        return batch.SetProgressHook(callback);
    }
};

template <>
struct ComRowCall<NXRow::NXBatchNewObject> {
    using Object = APIBatchDBObject;
    static int Call(TempMemoryPool&, APIBatchDBObject& batch, NXBATCH_HDLS*,
                    const RecordField* values, UINT count, int updateIfExists) {
        return batch.AddToBatch(values, count, updateIfExists != 0);
    }
};

// Either save saves the batch as its kind requires.
struct ComSaveBatchCall {
    using Object = APIBatchDBObject;
    static int Call(TempMemoryPool&, APIBatchDBObject& batch, NXBATCH_HDLS*, UINT* count);
};
template <>
struct ComRowCall<NXRow::NXBatchSaveRecords> : ComSaveBatchCall {};
template <>
struct ComRowCall<NXRow::NXBatchSaveLinks> : ComSaveBatchCall {};

COM_ROW_CALL(NXBatchPrepareLinks, void);

template <>
struct ComRowCall<NXRow::NXBatchNewLink> {
    using Object = APIBatchLink;
    static int Call(TempMemoryPool&, APIBatchLink& batch, NXBATCH_HDLS*, LONG left, LONG right) {
        return batch.AddToBatch(left, right);
    }
};

// An unknown condition on either side answers -3 and adds nothing.
COM_ROW_CALL(NXBatchNewLinkWFind, APIBatchLink);

template <>
struct ComRowCall<NXRow::NXBatchSetUserData> : ComSetUserDataCall<APIBatchDBObject> {};
template <>
struct ComRowCall<NXRow::NXBatchGetUserData> : ComGetUserDataCall<APIBatchDBObject> {};

#endif  // COMMIDDLEWARE_BATCH_BATCHROWCALLS_H_
