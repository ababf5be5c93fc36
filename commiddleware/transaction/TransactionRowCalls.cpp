/*
 * Carries out the handle-based transaction calls that need more than a single forwarded line:
 * starting, releasing, running scripts, reading errors and the name, and locking. Each Call
 * receives the transaction object already resolved, along with its raw handle, which only the two
 * severity tests use. Texts and error arrays go out through the memory pool, as the objects they
 * are read from may not outlast the call. The lock calls resolve their second handle themselves.
 */
#include "transaction/TransactionRowCalls.h"

#include "NXApi.h"
#include "core/CvtOut.h"
#include "registry/Shared.h"
#include "session/APISession.h"

// Starts a child under the given parent. The client's own bit is cleared first, so flags of
// 0x40000001 are passed on as 1. A child that is missing or not valid gives a null handle.
NXTRNHDL_HDLS* ComRowCall<NXRow::NXStartTransaction>::Call(TempMemoryPool&, APITransaction& parent,
                                                           NXTRNHDL_HDLS*, LONG flags,
                                                           const NXChar* name) {
    KCSmartPtr<APITransaction> child = APITransaction::New(
        KCSmartPtr<APITransaction>(&parent), flags & ~kClientOnlyStartFlag, KCString(name));
    return child && child->IsValid() ? child->GetHandle() : nullptr;
}

int ComRowCall<NXRow::NXReleaseTransaction>::Call(TempMemoryPool&, APITransaction_COM& transaction,
                                                  NXTRNHDL_HDLS*) {
    KCSmartPtr<APISession> session = GetAPIObject<APISession>(transaction.GetSessionHandle());
    // The root is recognised by comparing handles, and this must come before the release. If no
    // session is found, the comparison is skipped and the release goes ahead.
    if (session && session->GetRootTrnE() == transaction.GetHandle()) {
        return NXRC_INVALID_HANDLE;
    }
    return transaction.ReleaseHandle();
}

const NXChar* ComRowCall<NXRow::NXExecuteScript>::Call(TempMemoryPool& pool,
                                                       APITransaction& transaction, NXTRNHDL_HDLS*,
                                                       const NXChar* script) {
    const KCString answer = transaction.OnExecuteScript(KCString(script));
    // The answer is a local string that ends with this call, so the caller gets a pointer made by
    // the conversion, not one into the string.
    return CvtOut_CSTR(pool, answer.c_str(), true);
}

const ErrorInfo* ComRowCall<NXRow::NXGetLastErrors>::Call(TempMemoryPool& pool,
                                                          APITransaction& transaction,
                                                          NXTRNHDL_HDLS*, UINT* prmRetCountP) {
    // Counted in a local because the caller may pass null for the count, while the conversion
    // below needs it either way.
    UINT count = 0;
    const ErrorInfo* errors = transaction.GetLastErrors(count, false);
    if (prmRetCountP != nullptr) {
        *prmRetCountP = count;
    }
    return CvtOutN(pool, errors, &count);
}

namespace {

// Whether an error of the transaction has a severity that `wanted` accepts.
template <class Wanted>
int AnyError(NXTRNHDL_HDLS* handle, Wanted wanted) {
    UINT count = 0;
    const ErrorInfo* errors = NXGetLastErrors(handle, &count);
    for (UINT i = 0; errors != nullptr && i < count; ++i) {
        if (wanted(errors[i].severity)) {
            return 1;
        }
    }
    return 0;
}

}  // namespace

// Severity 0 counts as a warning and any other value as an error, so each entry satisfies exactly
// one of the two tests.
int ComRowCall<NXRow::NXHasWarnings>::Call(TempMemoryPool&, APITransaction&,
                                           NXTRNHDL_HDLS* handle) {
    return AnyError(handle, [](SHORT severity) { return severity == 0; });
}

int ComRowCall<NXRow::NXHasErrors>::Call(TempMemoryPool&, APITransaction&, NXTRNHDL_HDLS* handle) {
    return AnyError(handle, [](SHORT severity) { return severity != 0; });
}

const NXChar* ComRowCall<NXRow::NXGetTransactionName>::Call(TempMemoryPool& pool,
                                                            APITransaction& transaction,
                                                            NXTRNHDL_HDLS*) {
    return CvtOut_CSTR(pool, transaction.GetName().c_str(), false);
}

int ComRowCall<NXRow::NXLockDatabase>::Call(TempMemoryPool&, APITransaction& transaction,
                                            NXTRNHDL_HDLS*, NXTRNHDL_HDLS* unlockWith,
                                            UINT timeout) {
    KCSmartPtr<APITransaction> other = APITransaction::GetAPIObject(unlockWith);
    if (!other) {
        return NXRC_INVALID_HANDLE;
    }
    // The null table name asks for the whole database; the table lock passes a name instead.
    return transaction.Lock(other.get(), timeout, nullptr);
}

int ComRowCall<NXRow::NXLockTable>::Call(TempMemoryPool&, APITransaction& transaction,
                                         NXTRNHDL_HDLS*, NXTRNHDL_HDLS* unlockWith, UINT timeout,
                                         const NXChar* table) {
    KCSmartPtr<APITransaction> other = APITransaction::GetAPIObject(unlockWith);
    if (!other) {
        return NXRC_INVALID_HANDLE;
    }
    // Passed by address, so it has to live until Lock returns.
    const KCString name(table);
    return transaction.Lock(other.get(), timeout, &name);
}
