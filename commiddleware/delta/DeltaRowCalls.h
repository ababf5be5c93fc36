// The delta rows: each one call of the delta that the handle names.
#ifndef COMMIDDLEWARE_DELTA_DELTAROWCALLS_H_
#define COMMIDDLEWARE_DELTA_DELTAROWCALLS_H_

#include "core/ComFrame.h"
#include "delta/APIDelta.h"
#include "transaction/APITransaction_COM.h"

template <bool make>
struct ComDeltaOpenCall {
    using Object = APITransaction_COM;
    static int Call(TempMemoryPool&, APITransaction_COM& transaction, NXTRNHDL_HDLS*,
                    const NXChar* prmDeltaNameP, NXDELTA_HDLS** prmRetDeltaHP);
};
template <>
struct ComRowCall<NXRow::NXDeltaCreate> : ComDeltaOpenCall<true> {};
// A name the server does not know gives 0 and a null handle.
template <>
struct ComRowCall<NXRow::NXDeltaFind> : ComDeltaOpenCall<false> {};

template <>
struct ComRowCall<NXRow::NXReleaseDelta> {
    using Object = APIDelta;
    static void Call(TempMemoryPool&, APIDelta& delta, NXDELTA_HDLS*);
};

// The handle goes even when the server refuses the deletion.
template <>
struct ComRowCall<NXRow::NXDeltaDelete> {
    using Object = APIDelta;
    static int Call(TempMemoryPool&, APIDelta& delta, NXDELTA_HDLS*);
};

// An unknown or null condition adds the class without a filter.
template <>
struct ComRowCall<NXRow::NXDeltaAddClass> {
    using Object = APIDelta;
    static int Call(TempMemoryPool&, APIDelta& delta, NXDELTA_HDLS*, const NXChar* prmClassNameP,
                    NXCONDITION_HDLS* prmCondH, int prmFieldCount,
                    const NXChar* const* prmFieldNamePP);
};

template <>
struct ComRowCall<NXRow::NXDeltaAddOper> {
    using Object = APIDelta;
    static int Call(TempMemoryPool&, APIDelta& delta, NXDELTA_HDLS*, const NXChar* prmOperNameP);
};

// The rows that answer the code of one operation without arguments.
template <int (APIDelta::*Operation)()>
struct ComDeltaCodeCall {
    using Object = APIDelta;
    static int Call(TempMemoryPool&, APIDelta& delta, NXDELTA_HDLS*) {
        return (delta.*Operation)();
    }
};
template <>
struct ComRowCall<NXRow::NXDeltaStart> : ComDeltaCodeCall<&APIDelta::Start> {};
template <>
struct ComRowCall<NXRow::NXDeltaMergerTruncate> : ComDeltaCodeCall<&APIDelta::MergerTruncate> {};
template <>
struct ComRowCall<NXRow::NXDeltaMergerEnd> : ComDeltaCodeCall<&APIDelta::MergerEnd> {};
template <>
struct ComRowCall<NXRow::NXDeltaLObjItrEnd> : ComDeltaCodeCall<&APIDelta::LObjItrEnd> {};

template <>
struct ComRowCall<NXRow::NXDeltaMergerBegin> {
    using Object = APIDelta;
    static int Call(TempMemoryPool& pool, APIDelta& delta, NXDELTA_HDLS*,
                    const NXChar** prmRetReadTrnNamePP);
};

template <>
struct ComRowCall<NXRow::NXDeltaGetOperInfoV> {
    using Object = APIDelta;
    static int Call(TempMemoryPool& pool, APIDelta& delta, NXDELTA_HDLS*, int* prmRetCountP,
                    const DeltaOperInfo** prmRetOperInfoPP);
};

template <>
struct ComRowCall<NXRow::NXDeltaLObjItrBegin> {
    using Object = APIDelta;
    static int Call(TempMemoryPool&, APIDelta& delta, NXDELTA_HDLS*, const NXChar* prmClassNameP,
                    int prmAll, int* prmRetNbP);
};

template <>
struct ComRowCall<NXRow::NXDeltaLObjItrNext> {
    using Object = APIDelta;
    static int Call(TempMemoryPool& pool, APIDelta& delta, NXDELTA_HDLS*,
                    DeltaLObjInfo* prmRetLObjInfoP);
};

template <>
struct ComRowCall<NXRow::NXDeltaLObjItrGetPrimaryValueV> {
    using Object = APIDelta;
    static int Call(TempMemoryPool& pool, APIDelta& delta, NXDELTA_HDLS*, int prmWantOld,
                    int* prmRetCountP, const RecordField** prmRetValPP);
};

template <>
struct ComRowCall<NXRow::NXDeltaLObjItrGetFieldValue> {
    using Object = APIDelta;
    static int Call(TempMemoryPool& pool, APIDelta& delta, NXDELTA_HDLS*,
                    const NXChar* prmFieldNameP, int prmWantOld, RecordField* prmRetValP);
};

template <>
struct ComRowCall<NXRow::NXDeltaLObjItrGetFieldInfoV> {
    using Object = APIDelta;
    static int Call(TempMemoryPool& pool, APIDelta& delta, NXDELTA_HDLS*, int* prmRetCountP,
                    const DeltaFieldInfo** prmRetFieldInfoPP);
};

#endif  // COMMIDDLEWARE_DELTA_DELTAROWCALLS_H_
