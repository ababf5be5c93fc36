// The SQL column of the link rows and of the mass deletion: they work on a
// transaction without an object handle.
#include "NXMiddlewareRows.h"
#include "NXStrArg.h"
#include "core/NXSqlShim.h"
#include "link/NXLinkOperations.h"
#include "transaction/NXTRNHDLImpl.h"

// The failure value is an argument and is therefore computed before the transaction handle is
// looked up. The NXLinkOperations object is a temporary that lives for this one call, so no state
// passes from one call to the next.
int NXCreateNewLink_SQL(NXTRNHDL_HDLS* prmTrnH, LONG prmObj1ID, const NXChar* prmObj1IndexNameP,
                        LONG prmObj2ID) {
    return NXWithHandle<NXTRNHDLImpl>(
        nxsqlfailure::NXCreateNewLink(prmTrnH, prmObj1ID, prmObj1IndexNameP, prmObj2ID), prmTrnH,
        [&](NXTRNHDLImpl& transaction) -> int {
            return NXLinkOperations(transaction)
                .NXCreateNewLink(prmObj1ID, NXStrArg(prmObj1IndexNameP), prmObj2ID);
        });
}

int NXDestroyLink_SQL(NXTRNHDL_HDLS* prmTrnH, LONG prmObj1ID, const NXChar* prmObj1IndexNameP,
                      LONG prmObj2ID) {
    return NXWithHandle<NXTRNHDLImpl>(
        nxsqlfailure::NXDestroyLink(prmTrnH, prmObj1ID, prmObj1IndexNameP, prmObj2ID), prmTrnH,
        [&](NXTRNHDLImpl& transaction) -> int {
            return NXLinkOperations(transaction)
                .NXDestroyLink(prmObj1ID, NXStrArg(prmObj1IndexNameP), prmObj2ID);
        });
}

// Both names are converted from the caller's string form by NXStrArg before the operation sees
// them.
int NXDestroyAllLinks_SQL(NXTRNHDL_HDLS* prmTrnH, const NXChar* prmTableNameP,
                          const NXChar* prmIndexNameP) {
    return NXWithHandle<NXTRNHDLImpl>(
        nxsqlfailure::NXDestroyAllLinks(prmTrnH, prmTableNameP, prmIndexNameP), prmTrnH,
        [&](NXTRNHDLImpl& transaction) -> int {
            return NXLinkOperations(transaction)
                .NXDestroyAllLinks(NXStrArg(prmTableNameP), NXStrArg(prmIndexNameP));
        });
}

// The condition handle is taken over inside NXLinkOperations, after its check of the transaction,
// so a refused transaction leaves the condition with the caller.
int NXDestroyAll_SQL(NXTRNHDL_HDLS* prmTrnH, const NXChar* prmTableNameP,
                     NXCONDITION_HDLS* prmOptCondH, UINT* prmRetCountP) {
    // The failure call receives the count pointer too, and it runs first; the operation itself
    // writes the count only when the deletion succeeds.
    return NXWithHandle<NXTRNHDLImpl>(
        nxsqlfailure::NXDestroyAll(prmTrnH, prmTableNameP, prmOptCondH, prmRetCountP), prmTrnH,
        [&](NXTRNHDLImpl& transaction) -> int {
            return NXLinkOperations(transaction)
                .NXDestroyAll(NXStrArg(prmTableNameP), prmOptCondH, prmRetCountP);
        });
}
