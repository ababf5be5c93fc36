// The sort-handle rows: a sort handle made, filled and released on the
// client's side; no call reaches the server.
#ifndef COMMIDDLEWARE_SORT_SORTROWCALLS_H_
#define COMMIDDLEWARE_SORT_SORTROWCALLS_H_

#include "core/ComFrame.h"
#include "sort/APICursorProperty.h"

COM_ROW_CALL(NXGetNewSortHandle, void);
COM_ROW_CALL(NXSetIndexSortDirection, APICursorProperty);
COM_ROW_CALL(NXAddSortField, APICursorProperty);

// The condition handle is consumed when both handles are registered.
COM_ROW_CALL(NXSetFilterCondition, APICursorProperty);

COM_ROW_CALL(NXAddDistinctField, APICursorProperty);
COM_ROW_CALL(NXReleaseSortHandle, APICursorProperty);

#endif  // COMMIDDLEWARE_SORT_SORTROWCALLS_H_
