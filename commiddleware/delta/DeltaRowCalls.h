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

COM_ROW_CALL(NXReleaseDelta, APIDelta);

// The handle goes even when the server refuses the deletion, and when the
// refusal is thrown as an error event.
COM_ROW_CALL(NXDeltaDelete, APIDelta);

// An unknown or null condition adds the class without a filter.
COM_ROW_CALL(NXDeltaAddClass, APIDelta);

COM_ROW_CALL(NXDeltaAddOper, APIDelta);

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

COM_ROW_CALL(NXDeltaMergerBegin, APIDelta);
COM_ROW_CALL(NXDeltaGetOperInfoV, APIDelta);
COM_ROW_CALL(NXDeltaLObjItrBegin, APIDelta);
COM_ROW_CALL(NXDeltaLObjItrNext, APIDelta);
COM_ROW_CALL(NXDeltaLObjItrGetPrimaryValueV, APIDelta);
COM_ROW_CALL(NXDeltaLObjItrGetFieldValue, APIDelta);
COM_ROW_CALL(NXDeltaLObjItrGetFieldInfoV, APIDelta);

#endif  // COMMIDDLEWARE_DELTA_DELTAROWCALLS_H_
