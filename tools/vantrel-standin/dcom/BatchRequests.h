// The batch creations of a transaction: the objects or links a client sends
// in one call go to the store's batch insertion as one stream, all of them
// or none.  A call with a report word asks the store for its progress and
// reports it to the session's client, addressed to that word: the store's
// progress as it went, the last report completing the call with its code.
#ifndef TOOLS_VANTREL_STANDIN_DCOM_BATCHREQUESTS_H_
#define TOOLS_VANTREL_STANDIN_DCOM_BATCHREQUESTS_H_

#include "FaceContext.h"
#include "Schema.h"
#include "interfaces/VSInterfaces.h"

namespace standin::dcom {

// Each row holds one value per name and `flags` one byte per row (1:
// update the object whose key the row gives, when there is one).  A string
// given for a reference is a condition in native form that finds the
// object referred to.
HRESULT CreateObjects(const FaceSession& session, const store::Schema& schema,
                      const KCString& transaction, LPCOLESTR className,
                      const VS_StringVector* names, const VS_RowValuesVector* rows,
                      const VS_OctetVector* flags, LONG reportTo, ULONG* created);

// Links through the left class's NN link `index`, the i-th left end with
// the i-th right end.
HRESULT CreateLinksById(const FaceSession& session, const store::Schema& schema,
                        const KCString& transaction, const VS_LongVector* left, LPCOLESTR index,
                        const VS_LongVector* right, BYTE searchIfExists, LONG reportTo,
                        ULONG* created);
HRESULT CreateLinksByCondition(const FaceSession& session, const KCString& transaction,
                               const VS_StringVector* left, LPCOLESTR leftClass, LPCOLESTR index,
                               LPCOLESTR rightClass, const VS_StringVector* right,
                               BYTE searchIfExists, LONG reportTo, ULONG* created);

}  // namespace standin::dcom

#endif  // TOOLS_VANTREL_STANDIN_DCOM_BATCHREQUESTS_H_
