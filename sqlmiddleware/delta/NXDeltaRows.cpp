// The SQL column of the delta rows: creating, finding, defining, starting
// and deleting a delta, its merger, and the iteration over the changed
// objects with their key and member values.
#include <algorithm>

#include "NXMiddlewareRows.h"
#include "NXStrArg.h"
#include "core/NXSqlShim.h"
#include "core/NXStrArgV.h"
#include "delta/NXDELTAImpl.h"
#include "transaction/NXTRNHDLImpl.h"

namespace {

// An array's count through `count`, and the array.
template <class T>
const T* CopyOut(const NXOutArray<T>& out, int* count) {
    // The count is written whatever out.code says, so it means something only together with the
    // code. The array is returned for the caller to store in its own out parameter.
    nxrow::Preset(count, static_cast<int>(out.count));
    return out.array;
}

}  // namespace

// Works on the transaction's handle, as there is no delta object yet. A null prmRetDeltaHP is
// passed on and refused by NXDELTAImpl::NXDeltaCreate before anything is sent.
int NXDeltaCreate_SQL(NXTRNHDL_HDLS* prmBaseTrnH, const NXChar* prmDeltaNameP,
                      NXDELTA_HDLS** prmRetDeltaHP) {
    return NXWithHandle<NXTRNHDLImpl>(
        nxsqlfailure::NXDeltaCreate(prmBaseTrnH, prmDeltaNameP, prmRetDeltaHP), prmBaseTrnH,
        [&](NXTRNHDLImpl& transaction) -> int {
            return NXDELTAImpl::NXDeltaCreate(transaction, NXStrArg(prmDeltaNameP), prmRetDeltaHP);
        });
}

// A code of 0 does not mean that the delta exists; only a handle written to prmRetDeltaHP does.
int NXDeltaFind_SQL(NXTRNHDL_HDLS* prmBaseTrnH, const NXChar* prmDeltaNameP,
                    NXDELTA_HDLS** prmRetDeltaHP) {
    return NXWithHandle<NXTRNHDLImpl>(
        nxsqlfailure::NXDeltaFind(prmBaseTrnH, prmDeltaNameP, prmRetDeltaHP), prmBaseTrnH,
        [&](NXTRNHDLImpl& transaction) -> int {
            return NXDELTAImpl::NXDeltaFind(transaction, NXStrArg(prmDeltaNameP), prmRetDeltaHP);
        });
}

// Has no code to return and, unlike NXDeltaDelete_SQL, leaves the delta itself on the server.
void NXReleaseDelta_SQL(NXDELTA_HDLS* prmDeltaH) {
    NXReleaseHandle<NXDELTAImpl>(prmDeltaH);
}

// After a successful delete the object behind prmDeltaH is destroyed, so the handle must not be
// used again. If the server refuses, the handle stays usable.
int NXDeltaDelete_SQL(NXDELTA_HDLS* prmDeltaH) {
    return NXWithHandle<NXDELTAImpl>(
        nxsqlfailure::NXDeltaDelete(prmDeltaH), prmDeltaH,
        [](NXDELTAImpl& delta) -> int { return delta.NXDeltaDelete(); });
}

int NXDeltaAddClass_SQL(NXDELTA_HDLS* prmDeltaH, const NXChar* prmClassNameP,
                        NXCONDITION_HDLS* prmCondH, int prmFieldCount,
                        const NXChar* const* prmFieldNamePP) {
    return NXWithHandle<NXDELTAImpl>(
        nxsqlfailure::NXDeltaAddClass(prmDeltaH, prmClassNameP, prmCondH, prmFieldCount,
                                      prmFieldNamePP),
        prmDeltaH, [&](NXDELTAImpl& delta) -> int {
            // A negative count is raised to 0 before the cast; -1 would otherwise turn into a huge
            // unsigned length and the name array would be read far past its end. A count of 0
            // sends no member list. The method consumes prmCondH even when the server refuses the
            // class, so the caller must not use that handle afterwards.
            return delta.NXDeltaAddClass(
                NXStrArg(prmClassNameP), prmCondH,
                NXStrArgV(prmFieldNamePP, static_cast<ULONG>(std::max(prmFieldCount, 0))));
        });
}

// Takes one operation per call, where NXDeltaAddClass_SQL takes a whole list of members.
int NXDeltaAddOper_SQL(NXDELTA_HDLS* prmDeltaH, const NXChar* prmOperNameP) {
    return NXWithHandle<NXDELTAImpl>(
        nxsqlfailure::NXDeltaAddOper(prmDeltaH, prmOperNameP), prmDeltaH,
        [&](NXDELTAImpl& delta) -> int { return delta.NXDeltaAddOper(NXStrArg(prmOperNameP)); });
}

int NXDeltaStart_SQL(NXDELTA_HDLS* prmDeltaH) {
    return NXWithHandle<NXDELTAImpl>(
        nxsqlfailure::NXDeltaStart(prmDeltaH), prmDeltaH,
        [](NXDELTAImpl& delta) -> int { return delta.NXDeltaStart(); });
}

int NXDeltaMergerBegin_SQL(NXDELTA_HDLS* prmDeltaH, const NXChar** prmRetReadTrnNamePP) {
    // Static, because the returned name has to outlive the call. The one set of pools serves this
    // function for every delta handle and is of fixed size, so a caller that needs the name for
    // long should copy it.
    static NXMemPoolV glbMemPoolV(kNXResultRingSize);
    return NXWithHandle<NXDELTAImpl>(
        nxsqlfailure::NXDeltaMergerBegin(prmDeltaH, prmRetReadTrnNamePP), prmDeltaH,
        [&](NXDELTAImpl& delta) -> int {
            return delta.NXDeltaMergerBegin(glbMemPoolV.PickOne(), prmRetReadTrnNamePP);
        });
}

int NXDeltaMergerTruncate_SQL(NXDELTA_HDLS* prmDeltaH) {
    return NXWithHandle<NXDELTAImpl>(
        nxsqlfailure::NXDeltaMergerTruncate(prmDeltaH), prmDeltaH,
        [](NXDELTAImpl& delta) -> int { return delta.NXDeltaMergerTruncate(); });
}

// Answers NXRC_UNDEFINED_ERROR while an iteration is open, so NXDeltaLObjItrEnd_SQL has to come
// first.
int NXDeltaMergerEnd_SQL(NXDELTA_HDLS* prmDeltaH) {
    return NXWithHandle<NXDELTAImpl>(
        nxsqlfailure::NXDeltaMergerEnd(prmDeltaH), prmDeltaH,
        [](NXDELTAImpl& delta) -> int { return delta.NXDeltaMergerEnd(); });
}

int NXDeltaGetOperInfoV_SQL(NXDELTA_HDLS* prmDeltaH, int* prmRetCountP,
                            const DeltaOperInfo** prmRetOperInfoPP) {
    // Each function that returns pool data has its own set, so listing operations does not use up
    // the pools that hold transaction names from NXDeltaMergerBegin_SQL.
    static NXMemPoolV glbMemPoolV(kNXResultRingSize);
    return NXWithHandle<NXDELTAImpl>(
        nxsqlfailure::NXDeltaGetOperInfoV(prmDeltaH, prmRetCountP, prmRetOperInfoPP), prmDeltaH,
        [&](NXDELTAImpl& delta) -> int {
            const NXOutArray<DeltaOperInfo> out = delta.NXDeltaGetOperInfoV(glbMemPoolV.PickOne());
            // CopyOut runs first as the argument, so the count is written before the array
            // pointer. Both are written on a failure as well, and the caller has to look at the
            // code before using them.
            nxrow::Preset(prmRetOperInfoPP, CopyOut(out, prmRetCountP));
            return out.code;
        });
}

int NXDeltaLObjItrBegin_SQL(NXDELTA_HDLS* prmDeltaH, const NXChar* prmClassNameP, int prmAll,
                            int* prmRetNbP) {
    return NXWithHandle<NXDELTAImpl>(
        nxsqlfailure::NXDeltaLObjItrBegin(prmDeltaH, prmClassNameP, prmAll, prmRetNbP), prmDeltaH,
        [&](NXDELTAImpl& delta) -> int {
            // Any non-zero prmAll counts as true: 1 and -1 both send TRUE. The number of objects
            // reaches prmRetNbP only when the iteration was opened.
            return delta.NXDeltaLObjItrBegin(NXStrArg(prmClassNameP), prmAll != 0, prmRetNbP);
        });
}

int NXDeltaLObjItrNext_SQL(NXDELTA_HDLS* prmDeltaH, DeltaLObjInfo* prmRetLObjInfoP) {
    static NXMemPoolV glbMemPoolV(kNXResultRingSize);
    return NXWithHandle<NXDELTAImpl>(nxsqlfailure::NXDeltaLObjItrNext(prmDeltaH, prmRetLObjInfoP),
                                     prmDeltaH, [&](NXDELTAImpl& delta) -> int {
                                         // The step fills a local, which is copied out only on
                                         // NXRC_OK. At the end of the objects this lambda
                                         // therefore leaves the caller's structure alone, and the
                                         // code is what ends a reading loop.
                                         DeltaLObjInfo info = kNXNoDeltaObject;
                                         const LONG code =
                                             delta.NXDeltaLObjItrNext(glbMemPoolV.PickOne(), info);
                                         // The class name in info points into the pool picked for
                                         // this step, not into the object, so it does not depend
                                         // on the iteration staying open.
                                         if (code == NXRC_OK) {
                                             nxrow::Preset(prmRetLObjInfoP, info);
                                         }
                                         return code;
                                     });
}

int NXDeltaLObjItrGetPrimaryValueV_SQL(NXDELTA_HDLS* prmDeltaH, int prmWantOld, int* prmRetCountP,
                                       const RecordField** prmRetValPP) {
    static NXMemPoolV glbMemPoolV(kNXResultRingSize);
    return NXWithHandle<NXDELTAImpl>(nxsqlfailure::NXDeltaLObjItrGetPrimaryValueV(
                                         prmDeltaH, prmWantOld, prmRetCountP, prmRetValPP),
                                     prmDeltaH, [&](NXDELTAImpl& delta) -> int {
                                         // The values are converted anew on each call, so asking
                                         // for the old and then the new side gives two separate
                                         // arrays, each in the pool picked for its call.
                                         const NXOutArray<RecordField> out =
                                             delta.NXDeltaLObjItrGetPrimaryValueV(
                                                 glbMemPoolV.PickOne(), prmWantOld != 0);
                                         nxrow::Preset(prmRetValPP, CopyOut(out, prmRetCountP));
                                         return out.code;
                                     });
}

int NXDeltaLObjItrGetFieldValue_SQL(NXDELTA_HDLS* prmDeltaH, const NXChar* prmFieldNameP,
                                    int prmWantOld, RecordField* prmRetValP) {
    static NXMemPoolV glbMemPoolV(kNXResultRingSize);
    return NXWithHandle<NXDELTAImpl>(
        nxsqlfailure::NXDeltaLObjItrGetFieldValue(prmDeltaH, prmFieldNameP, prmWantOld, prmRetValP),
        prmDeltaH, [&](NXDELTAImpl& delta) -> int {
            // There is nowhere to put the value.
            if (prmRetValP == nullptr) {
                return NXRC_UNDEFINED_ERROR;
            }
            // The method takes the field by reference, so the null check has to come before the
            // pointer is dereferenced here. A name the object has no member for gives the same
            // code as having no current object.
            return delta.NXDeltaLObjItrGetFieldValue(glbMemPoolV.PickOne(), NXStrArg(prmFieldNameP),
                                                     prmWantOld != 0, *prmRetValP);
        });
}

int NXDeltaLObjItrGetFieldInfoV_SQL(NXDELTA_HDLS* prmDeltaH, int* prmRetCountP,
                                    const DeltaFieldInfo** prmRetFieldInfoPP) {
    static NXMemPoolV glbMemPoolV(kNXResultRingSize);
    return NXWithHandle<NXDELTAImpl>(
        nxsqlfailure::NXDeltaLObjItrGetFieldInfoV(prmDeltaH, prmRetCountP, prmRetFieldInfoPP),
        prmDeltaH, [&](NXDELTAImpl& delta) -> int {
            // Gives the old and new values of all members in one array, which spares a caller two
            // NXDeltaLObjItrGetFieldValue_SQL calls, each with a search by name, for every member.
            const NXOutArray<DeltaFieldInfo> out =
                delta.NXDeltaLObjItrGetFieldInfoV(glbMemPoolV.PickOne());
            nxrow::Preset(prmRetFieldInfoPP, CopyOut(out, prmRetCountP));
            return out.code;
        });
}

// Needed after the last object too: reaching NXRC_CURSOR_EOF does not close the iteration, and
// until it is closed neither a new one can begin nor the merger end. Arrays handed out earlier lie
// in the getters' pools, not in the objects dropped here.
int NXDeltaLObjItrEnd_SQL(NXDELTA_HDLS* prmDeltaH) {
    return NXWithHandle<NXDELTAImpl>(
        nxsqlfailure::NXDeltaLObjItrEnd(prmDeltaH), prmDeltaH,
        [](NXDELTAImpl& delta) -> int { return delta.NXDeltaLObjItrEnd(); });
}
