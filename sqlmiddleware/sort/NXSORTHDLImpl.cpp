#include "sort/NXSORTHDLImpl.h"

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
    if (NXCONDITIONImpl::IsUnheld(condition)) {
        return NXRC_INVALID_HANDLE;
    }
    sorting_.filter = NXCONDITIONImpl::Consume(condition);
    return NXRC_OK;
}
