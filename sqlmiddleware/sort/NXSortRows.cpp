// The SQL column of the sort rows.
#include "NXMiddlewareRows.h"
#include "NXStrArg.h"
#include "core/NXSqlShim.h"
#include "sort/NXSORTHDLImpl.h"

namespace {

// Runs `work` on the sort order behind `handle` and answers 0;
// `failure` for an unknown handle.
template <class Work>
int WithSorting(int failure, NXSORTHDL_HDLS* handle, Work&& work) {
    return NXWithHandle<NXSORTHDLImpl>(failure, handle, [&](NXSORTHDLImpl& sort) {
        work(sort);
        return 0;
    });
}

}  // namespace

// Nothing but memory can fail here, and that gives null like any other
// failure.
NXSORTHDL_HDLS* NXGetNewSortHandle_SQL() {
    return NXCatchAll(nxsqlfailure::NXGetNewSortHandle(),
                      [] { return (new NXSORTHDLImpl)->AsHandle<NXSORTHDL_HDLS>(); });
}

int NXSetIndexSortDirection_SQL(NXSORTHDL_HDLS* prmSortH, NXSortDirection prmSortDir) {
    return WithSorting(nxsqlfailure::NXSetIndexSortDirection(prmSortH, prmSortDir), prmSortH,
                       [&](NXSORTHDLImpl& sort) { sort.NXSetIndexSortDirection(prmSortDir); });
}

int NXAddSortField_SQL(NXSORTHDL_HDLS* prmSortH, const NXChar* prmFieldNameP,
                       NXSortDirection prmSortDir) {
    return WithSorting(
        nxsqlfailure::NXAddSortField(prmSortH, prmFieldNameP, prmSortDir), prmSortH,
        [&](NXSORTHDLImpl& sort) { sort.NXAddSortField(NXStrArg(prmFieldNameP), prmSortDir); });
}

int NXSetFilterCondition_SQL(NXSORTHDL_HDLS* prmSortH, NXCONDITION_HDLS* prmCondH) {
    return NXWithHandle<NXSORTHDLImpl>(
        nxsqlfailure::NXSetFilterCondition(prmSortH, prmCondH), prmSortH,
        [&](NXSORTHDLImpl& sort) -> int { return sort.NXSetFilterCondition(prmCondH); });
}

int NXAddDistinctField_SQL(NXSORTHDL_HDLS* prmSortH, const NXChar* prmFieldNameP) {
    return WithSorting(
        nxsqlfailure::NXAddDistinctField(prmSortH, prmFieldNameP), prmSortH,
        [&](NXSORTHDLImpl& sort) { sort.NXAddDistinctField(NXStrArg(prmFieldNameP)); });
}

void NXReleaseSortHandle_SQL(NXSORTHDL_HDLS* prmSortH) {
    NXReleaseHandle<NXSORTHDLImpl>(prmSortH);
}
