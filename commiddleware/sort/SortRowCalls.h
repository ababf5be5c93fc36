// The sort-handle rows: a sort handle made, filled and released on the
// client's side; no call reaches the server.
#ifndef COMMIDDLEWARE_SORT_SORTROWCALLS_H_
#define COMMIDDLEWARE_SORT_SORTROWCALLS_H_

#include "core/ComFrame.h"
#include "sort/APICursorProperty.h"

template <>
struct ComRowCall<NXRow::NXGetNewSortHandle> {
    using Object = void;
    static NXSORTHDL_HDLS* Call(TempMemoryPool&);
};

template <>
struct ComRowCall<NXRow::NXSetIndexSortDirection> {
    using Object = APICursorProperty;
    static int Call(TempMemoryPool&, APICursorProperty& sort, NXSORTHDL_HDLS*,
                    NXSortDirection direction);
};

template <>
struct ComRowCall<NXRow::NXAddSortField> {
    using Object = APICursorProperty;
    static int Call(TempMemoryPool&, APICursorProperty& sort, NXSORTHDL_HDLS*, const NXChar* field,
                    NXSortDirection direction);
};

// The condition handle is consumed when both handles are registered.
template <>
struct ComRowCall<NXRow::NXSetFilterCondition> {
    using Object = APICursorProperty;
    static int Call(TempMemoryPool&, APICursorProperty& sort, NXSORTHDL_HDLS*,
                    NXCONDITION_HDLS* condition);
};

template <>
struct ComRowCall<NXRow::NXAddDistinctField> {
    using Object = APICursorProperty;
    static int Call(TempMemoryPool&, APICursorProperty& sort, NXSORTHDL_HDLS*, const NXChar* field);
};

template <>
struct ComRowCall<NXRow::NXReleaseSortHandle> {
    using Object = APICursorProperty;
    static void Call(TempMemoryPool&, APICursorProperty& sort, NXSORTHDL_HDLS*);
};

#endif  // COMMIDDLEWARE_SORT_SORTROWCALLS_H_
