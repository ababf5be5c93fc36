// The SQL column of the batch rows: preparing object and link batches,
// adding objects and links, saving, the progress callback, the caller's
// word and the release.
#include "NXMiddlewareRows.h"
#include "NXStrArg.h"
#include "batch/NXBATCHImpl.h"
#include "core/NXSqlShim.h"
#include "core/NXStrArgV.h"
#include "transaction/NXTRNHDLImpl.h"

namespace {

// Passes a null batch on as a null handle, so that a preparation that gives no batch never reaches
// AsHandle through a null pointer.
NXBATCH_HDLS* HandleOf(NXBATCHImpl* batch) {
    return batch != nullptr ? batch->AsHandle<NXBATCH_HDLS>() : nullptr;
}

}  // namespace

NXBATCH_HDLS* NXBatchPrepare_SQL(NXTRNHDL_HDLS* prmTrnH, const NXChar* prmTableNameP,
                                 const NXChar* const* prmFieldNamePP, UINT prmFieldCount) {
    // Each row hands NXWithHandle the nxsqlfailure answer for the same arguments, the handle, and
    // the work to do on the object behind it. The work is a lambda that captures by reference, so
    // it must run before the row returns.
    return NXWithHandle<NXTRNHDLImpl>(
        nxsqlfailure::NXBatchPrepare(prmTrnH, prmTableNameP, prmFieldNamePP, prmFieldCount),
        prmTrnH, [&](NXTRNHDLImpl& transaction) -> NXBATCH_HDLS* {
            // The names are checked before NXStrArgV is built from the same array and count. A
            // list that does not hold them answers null and no batch is prepared.
            if (!NXHoldsNames(prmFieldNamePP, prmFieldCount)) {
                return nullptr;
            }
            return HandleOf(NXBATCHImpl::PrepareObjects(transaction, NXStrArg(prmTableNameP),
                                                        NXStrArgV(prmFieldNamePP, prmFieldCount)));
        });
}

NXBATCH_HDLS* NXBatchPrepareLinks_SQL(NXTRNHDL_HDLS* prmTrnH, const NXChar* prmLeftTableNameP,
                                      const NXChar* prmIndexNameP, const NXChar* prmRightTableNameP,
                                      int prmSearchIfExists) {
    return NXWithHandle<NXTRNHDLImpl>(
        nxsqlfailure::NXBatchPrepareLinks(prmTrnH, prmLeftTableNameP, prmIndexNameP,
                                          prmRightTableNameP, prmSearchIfExists),
        prmTrnH, [&](NXTRNHDLImpl& transaction) {
            // The search flag is an int at the API and a bool from here on: any value but 0 asks
            // for the search.
            return HandleOf(NXBATCHImpl::PrepareLinks(
                transaction, NXStrArg(prmLeftTableNameP), NXStrArg(prmIndexNameP),
                NXStrArg(prmRightTableNameP), prmSearchIfExists != 0));
        });
}

int NXReleaseBatch_SQL(NXBATCH_HDLS* prmBatchH) {
    return NXWithHandle<NXBATCHImpl>(
        nxsqlfailure::NXReleaseBatch(prmBatchH), prmBatchH, [](NXBATCHImpl& batch) {
            // Destroy can answer false, which the caller sees as an invalid handle. Both arms are
            // made int so that the lambda's result is the row's return type and not an
            // enumeration.
            return NXAbstractImpl::Destroy(batch) ? int{NXRC_OK} : int{NXRC_INVALID_HANDLE};
        });
}

int NXBatchSetProgressCallback_SQL(NXBATCH_HDLS* prmBatchH,
                                   NXProgressCallback prmProgressCallbackP) {
    return NXWithHandle<NXBATCHImpl>(
        nxsqlfailure::NXBatchSetProgressCallback(prmBatchH, prmProgressCallbackP), prmBatchH,
        [&](NXBATCHImpl& batch) {
            batch.NXBatchSetProgressCallback(prmProgressCallbackP);
            return int{NXRC_OK};
        });
}

int NXBatchNewObject_SQL(NXBATCH_HDLS* prmBatchH, const RecordField* prmFieldValP,
                         UINT prmFieldCount, int prmUpdateIfExists) {
    return NXWithHandle<NXBATCHImpl>(
        nxsqlfailure::NXBatchNewObject(prmBatchH, prmFieldValP, prmFieldCount, prmUpdateIfExists),
        prmBatchH, [&](NXBATCHImpl& batch) -> int {
            // Pointer and count travel as one array and are not checked here; the batch itself
            // refuses a null pointer or a wrong count with -2. The update flag becomes a bool, so
            // a caller's 7 is written to the stream as 1.
            return batch.NXBatchNewObject(NXArray<RecordField>{prmFieldValP, prmFieldCount},
                                          prmUpdateIfExists != 0);
        });
}

int NXBatchSaveRecords_SQL(NXBATCH_HDLS* prmBatchH, UINT* prmRetProcessCountP) {
    return NXWithHandle<NXBATCHImpl>(
        nxsqlfailure::NXBatchSaveRecords(prmBatchH, prmRetProcessCountP), prmBatchH,
        [&](NXBATCHImpl& batch) -> int { return batch.NXBatchSaveRecords(prmRetProcessCountP); });
}

int NXBatchNewLink_SQL(NXBATCH_HDLS* prmBatchH, LONG prmLeftID, LONG prmRightID) {
    return NXWithHandle<NXBATCHImpl>(
        nxsqlfailure::NXBatchNewLink(prmBatchH, prmLeftID, prmRightID), prmBatchH,
        [&](NXBATCHImpl& batch) -> int { return batch.NXBatchNewLink(prmLeftID, prmRightID); });
}

int NXBatchNewLinkWFind_SQL(NXBATCH_HDLS* prmBatchH, NXCONDITION_HDLS* prmLeftCondH,
                            NXCONDITION_HDLS* prmRightCondH) {
    return NXWithHandle<NXBATCHImpl>(
        nxsqlfailure::NXBatchNewLinkWFind(prmBatchH, prmLeftCondH, prmRightCondH), prmBatchH,
        [&](NXBATCHImpl& batch) -> int {
            // Only the batch handle is resolved in this row. The two condition handles go on as
            // they came, and the batch finds them and decides whether it takes them over.
            return batch.NXBatchNewLinkWFind(prmLeftCondH, prmRightCondH);
        });
}

int NXBatchSaveLinks_SQL(NXBATCH_HDLS* prmBatchH, UINT* prmRetProcessCountP) {
    // Links and records are saved by the same path, because the batch knows its own kind. Either
    // function therefore saves either kind of batch.
    return NXBatchSaveRecords_SQL(prmBatchH, prmRetProcessCountP);
}

void NXBatchSetUserData_SQL(NXBATCH_HDLS* prmBatchH, UserWord prmUserData) {
    // There is no result in which to report a failure, so a handle that finds no batch leaves
    // everything unchanged. The reference is held until the call on the batch is done.
    if (const NXHandleRef<NXBATCHImpl> batch = NXAbstractImpl::Find<NXBATCHImpl>(prmBatchH)) {
        batch->NXBatchSetUserData(prmUserData);
    }
}

UserWord NXBatchGetUserData_SQL(NXBATCH_HDLS* prmBatchH) {
    return NXWithHandle<NXBATCHImpl>(nxsqlfailure::NXBatchGetUserData(prmBatchH), prmBatchH,
                                     [](NXBATCHImpl& batch) { return batch.NXBatchGetUserData(); });
}
