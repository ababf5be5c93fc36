/*
 * Builds the sort order that cursors copy: fields accumulate in call order, while index direction
 * and filter replace their earlier value.
 */
#include "sort/NXSORTHDLImpl.h"

#include <utility>

#include "condition/NXCONDITIONImpl.h"

namespace {

bool IsAscending(NXSortDirection direction) {
    return direction == NXSD_ASCENDING;
}

}  // namespace

void NXSORTHDLImpl::NXSetIndexSortDirection(NXSortDirection direction) {
    sorting_.indexAscending = IsAscending(direction);
}

void NXSORTHDLImpl::NXAddSortField(const KCString& name, NXSortDirection direction) {
    sorting_.sortFields.push_back({name, IsAscending(direction)});
}

void NXSORTHDLImpl::NXAddDistinctField(const KCString& name) {
    sorting_.distinctFields.push_back(name);
}

LONG NXSORTHDLImpl::NXSetFilterCondition(NXCONDITION_HDLS* condition) {
    NXCONDITIONImpl::Given given = NXCONDITIONImpl::Take(condition);
    // Returning before the assignment keeps the old filter; clearing it would let a cursor read
    // unfiltered rows.
    if (given.unheld) {
        return NXRC_INVALID_HANDLE;
    }
    // A null condition gives an empty expression, so this move also clears an earlier filter.
    sorting_.filter = std::move(given.expression);
    return NXRC_OK;
}
