/*
 * Implements the delta rows: each takes the caller's raw arguments, calls one operation of the
 * delta and hands the result out. Texts and arrays from the delta belong to it and change with
 * later reads, so they pass through the CvtOut functions with the pool of the call. Results are
 * first read into locals and reach the caller's pointers on code 0, and then just where a pointer
 * was given. The two rows that end a handle must not touch the delta after FreeHandle.
 */
#include "delta/DeltaRowCalls.h"

#include "condition/APICondition.h"
#include "core/CvtOut.h"
#include "delta/APIDelta_COM.h"
#include "server/ComErrors.h"

namespace {

// Hands an array out through the caller's count and array pointers, each
// when given.
template <class T>
void HandOut(TempMemoryPool& pool, int count, const T* array, int* countOut, const T** arrayOut) {
    if (countOut != nullptr) {
        *countOut = count;
    }
    // &count is the address of this function's own copy, so what the conversion does with it
    // cannot reach the caller's count.
    if (arrayOut != nullptr) {
        *arrayOut = CvtOutN(pool, array, &count);
    }
}

}  // namespace

// Create and find differ just in `make`, which Open receives as an ordinary argument.
template <bool make>
int ComDeltaOpenCall<make>::Call(TempMemoryPool&, APITransaction_COM& transaction, NXTRNHDL_HDLS*,
                                 const NXChar* prmDeltaNameP, NXDELTA_HDLS** prmRetDeltaHP) {
    // The temporary from GetPtr lives to the end of the full expression, so the transaction's
    // interface is held while Open runs. A null one comes back as NXRC_INVALID_HANDLE.
    return APIDelta_COM::Open(transaction.GetPtr().Get(), transaction.GetSessionHandle(),
                              KCString(prmDeltaNameP), make, prmRetDeltaHP);
}
// The body of Call is in this source file, so both forms are instantiated here for the rows that
// derive from them in the header.
template struct ComDeltaOpenCall<true>;
template struct ComDeltaOpenCall<false>;

// Gives up the handle without calling Delete, so the delta is not removed by this row.
void ComRowCall<NXRow::NXReleaseDelta>::Call(TempMemoryPool&, APIDelta& delta, NXDELTA_HDLS*) {
    delta.FreeHandle();
}

// The code is kept in a local because the delta is not to be used once its handle is freed. A
// refusal with 4711 frees the handle and still answers 4711.
int ComRowCall<NXRow::NXDeltaDelete>::Call(TempMemoryPool&, APIDelta& delta, NXDELTA_HDLS*) {
    int code = 0;
    try {
        code = delta.Delete();
    } catch (...) {
        // A refusal thrown as an error event frees the handle too.
        delta.FreeHandle();
        throw;
    }
    delta.FreeHandle();
    return code;
}

// A null prmCondH means no filter. With a condition that is held, the delta's AddClass also uses
// up its handle.
int ComRowCall<NXRow::NXDeltaAddClass>::Call(TempMemoryPool&, APIDelta& delta, NXDELTA_HDLS*,
                                             const NXChar* prmClassNameP,
                                             NXCONDITION_HDLS* prmCondH, int prmFieldCount,
                                             const NXChar* const* prmFieldNamePP) {
    // Null comes back both for a null handle and for one that names nothing, so the test below
    // must look at prmCondH as well.
    KCSmartPtr<APICondition> condition = APICondition::GetAPIObject(prmCondH);
    // A filter no one holds is no "no filter": the delta would follow the
    // whole class.
    if (prmCondH != nullptr && !condition) {
        return NXRC_INVALID_HANDLE;
    }
    return delta.AddClass(KCString(prmClassNameP), condition, prmFieldCount, prmFieldNamePP);
}

int ComRowCall<NXRow::NXDeltaAddOper>::Call(TempMemoryPool&, APIDelta& delta, NXDELTA_HDLS*,
                                            const NXChar* prmOperNameP) {
    return delta.AddOper(KCString(prmOperNameP));
}

// The name is read even if the caller wants none; it is converted just when there is a place to
// put it.
int ComRowCall<NXRow::NXDeltaMergerBegin>::Call(TempMemoryPool& pool, APIDelta& delta,
                                                NXDELTA_HDLS*, const NXChar** prmRetReadTrnNamePP) {
    const NXChar* name = nullptr;
    const int code = delta.MergerBegin(&name);
    if (code == NXRC_OK && prmRetReadTrnNamePP != nullptr) {
        *prmRetReadTrnNamePP = CvtOut_CSTR(pool, name, false);
    }
    return code;
}

// On failure neither the count nor the array pointer of the caller is written, since HandOut is
// skipped.
int ComRowCall<NXRow::NXDeltaGetOperInfoV>::Call(TempMemoryPool& pool, APIDelta& delta,
                                                 NXDELTA_HDLS*, int* prmRetCountP,
                                                 const DeltaOperInfo** prmRetOperInfoPP) {
    int count = 0;
    const DeltaOperInfo* operations = nullptr;
    const int code = delta.GetOperInfoV(count, operations);
    if (code == NXRC_OK) {
        HandOut(pool, count, operations, prmRetCountP, prmRetOperInfoPP);
    }
    return code;
}

// The count is a plain number that needs no conversion, so the caller's pointer goes straight
// through. Any nonzero prmAll, such as 7 or -1, becomes true.
int ComRowCall<NXRow::NXDeltaLObjItrBegin>::Call(TempMemoryPool&, APIDelta& delta, NXDELTA_HDLS*,
                                                 const NXChar* prmClassNameP, int prmAll,
                                                 int* prmRetNbP) {
    return delta.LObjItrBegin(KCString(prmClassNameP), prmAll != 0, prmRetNbP);
}

int ComRowCall<NXRow::NXDeltaLObjItrNext>::Call(TempMemoryPool& pool, APIDelta& delta,
                                                NXDELTA_HDLS*, DeltaLObjInfo* prmRetLObjInfoP) {
    // Filled in a local so that the end of the walk, or an error, leaves the caller's struct
    // untouched.
    DeltaLObjInfo object{};
    const int code = delta.LObjItrNext(object);
    if (code == NXRC_OK && prmRetLObjInfoP != nullptr) {
        // Converts in place, before the copy, so the caller's struct never holds the unconverted
        // class name.
        CvtOut(pool, object);
        *prmRetLObjInfoP = object;
    }
    return code;
}

// Any nonzero prmWantOld asks for the old values.
int ComRowCall<NXRow::NXDeltaLObjItrGetPrimaryValueV>::Call(TempMemoryPool& pool, APIDelta& delta,
                                                            NXDELTA_HDLS*, int prmWantOld,
                                                            int* prmRetCountP,
                                                            const RecordField** prmRetValPP) {
    int count = 0;
    const RecordField* values = nullptr;
    const int code = delta.LObjItrGetPrimaryValueV(prmWantOld != 0, count, values);
    if (code == NXRC_OK) {
        HandOut(pool, count, values, prmRetCountP, prmRetValPP);
    }
    return code;
}

int ComRowCall<NXRow::NXDeltaLObjItrGetFieldValue>::Call(TempMemoryPool& pool, APIDelta& delta,
                                                         NXDELTA_HDLS*, const NXChar* prmFieldNameP,
                                                         int prmWantOld, RecordField* prmRetValP) {
    RecordField value{};
    // The code is mapped before it is tested, so the test and the returned value agree.
    const int code = UnknownNameAsInvalid(
        delta.LObjItrGetFieldValue(KCString(prmFieldNameP), prmWantOld != 0, value));
    if (code == NXRC_OK && prmRetValP != nullptr) {
        CvtOut(pool, value);
        *prmRetValP = value;
    }
    return code;
}

// The entries carry a name and two values each; HandOut converts them as one array.
int ComRowCall<NXRow::NXDeltaLObjItrGetFieldInfoV>::Call(TempMemoryPool& pool, APIDelta& delta,
                                                         NXDELTA_HDLS*, int* prmRetCountP,
                                                         const DeltaFieldInfo** prmRetFieldInfoPP) {
    int count = 0;
    const DeltaFieldInfo* fields = nullptr;
    const int code = delta.LObjItrGetFieldInfoV(count, fields);
    if (code == NXRC_OK) {
        HandOut(pool, count, fields, prmRetCountP, prmRetFieldInfoPP);
    }
    return code;
}
