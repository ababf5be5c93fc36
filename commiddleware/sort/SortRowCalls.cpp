/*
 * Connects the sort-handle calls of the client API to APICursorProperty. The calls that fill or
 * release a handle get the object already looked up, so their raw handle parameter stays unnamed;
 * only a condition handle has to be looked up here.
 */
#include "sort/SortRowCalls.h"

#include "condition/APICondition.h"

NXSORTHDL_HDLS* ComRowCall<NXRow::NXGetNewSortHandle>::Call(TempMemoryPool&) {
    // The smart pointer from GetNew ends with this statement; the registration made inside GetNew
    // is what keeps the handle usable afterwards.
    return APICursorProperty::GetNew()->GetHandle();
}

int ComRowCall<NXRow::NXSetIndexSortDirection>::Call(TempMemoryPool&, APICursorProperty& sort,
                                                     NXSORTHDL_HDLS*, NXSortDirection direction) {
    sort.SetIndexSortDirection(direction);
    return 0;
}

int ComRowCall<NXRow::NXAddSortField>::Call(TempMemoryPool&, APICursorProperty& sort,
                                            NXSORTHDL_HDLS*, const NXChar* field,
                                            NXSortDirection direction) {
    sort.AddSortField(KCString(field), direction);
    return 0;
}

int ComRowCall<NXRow::NXSetFilterCondition>::Call(TempMemoryPool&, APICursorProperty& sort,
                                                  NXSORTHDL_HDLS*, NXCONDITION_HDLS* condition) {
    KCSmartPtr<APICondition> filter = APICondition::GetAPIObject(condition);
    if (!filter) {
        // Returning before AddFilter leaves the filter set earlier in place.
        return -3;
    }
    sort.AddFilter(filter);
    return 0;
}

int ComRowCall<NXRow::NXAddDistinctField>::Call(TempMemoryPool&, APICursorProperty& sort,
                                                NXSORTHDL_HDLS*, const NXChar* field) {
    sort.AddDistinctField(KCString(field));
    return 0;
}

void ComRowCall<NXRow::NXReleaseSortHandle>::Call(TempMemoryPool&, APICursorProperty& sort,
                                                  NXSORTHDL_HDLS*) {
    sort.FreeHandle();
}
