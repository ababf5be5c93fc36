// NXSORTHDLImpl: the SQL middleware's object behind a sort handle, a sort
// sort order that a client builds, hands to the creation of a cursor
// (which copies it) and releases.
//
// Sort handles are entered in the handle table like every other handle,
// without a parent: an unknown or released sort handle, or a handle of
// another kind, is then answered with the row's failure value instead of
// being taken for a sort order wherever it points.
#ifndef SQLMIDDLEWARE_NXSORTHDLIMPL_H_
#define SQLMIDDLEWARE_NXSORTHDLIMPL_H_

#include "KCString.h"
#include "NXApiTypes.h"
#include "NXRowMacros.h"
#include "core/NXAbstractImpl.h"
#include "sort/NXSortOrder.h"

class NXSORTHDLImpl : public NXAbstractImpl {
  public:
    static constexpr NXHandleKind kKind = NXHandleKind::Sort;

    // An empty sort order.
    NXSORTHDLImpl() : NXAbstractImpl(kKind, nullptr) {}
    ~NXSORTHDLImpl() override { DeleteChildren(); }

    const NXSortOrder& Sorting() const { return sorting_; }

    // A direction of 0 is ascending, any other descending.
    void NXSetIndexSortDirection(NXSortDirection direction);
    void NXAddSortField(const KCString& name, NXSortDirection direction);
    void NXAddDistinctField(const KCString& name);
    // The condition becomes the filter and its handle is consumed; a null
    // condition handle leaves no filter.  -3, the filter kept, for a
    // condition handle no one holds.
    LONG NXSetFilterCondition(NXCONDITION_HDLS* condition);

  private:
    NXSortOrder sorting_;
};

#endif  // SQLMIDDLEWARE_NXSORTHDLIMPL_H_
