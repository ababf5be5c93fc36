// NXSortOrder: how a cursor is to order, filter and group its rows: the
// direction in which its index's order applies, sort fields with their
// directions, distinct fields and a filter condition.
//
// A cursor keeps a copy of the sort order it was made with, so later
// changes to a sort handle, and its release, leave existing cursors alone;
// copies share the filter's tree.
#ifndef SQLMIDDLEWARE_NXSORTORDER_H_
#define SQLMIDDLEWARE_NXSORTORDER_H_

#include <vector>

#include "KCSmartPtr.h"
#include "KCString.h"
#include "condition/NXCExpr.h"

struct NXSortOrder {
    struct SortField {
        KCString name;
        bool ascending = true;
    };

    // Appended to the cursor's WHERE clause; none by default.
    KCSmartPtr<NXCExpr> filter;
    // With neither sort nor distinct fields, the cursor's index orders by
    // its fields' own directions, or by all of them reversed.
    bool indexAscending = true;
    // When not empty, the order, in the order added.
    std::vector<SortField> sortFields;
    // When not empty, the rows are grouped by these fields and every other
    // column is the smallest value of its group.
    std::vector<KCString> distinctFields;
};

#endif  // SQLMIDDLEWARE_NXSORTORDER_H_
