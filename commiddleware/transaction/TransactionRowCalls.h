// The transaction rows: each looks the transaction up and makes one call of
// it; the transaction then calls its server.
#ifndef COMMIDDLEWARE_TRANSACTION_TRANSACTIONROWCALLS_H_
#define COMMIDDLEWARE_TRANSACTION_TRANSACTIONROWCALLS_H_

#include "core/ComFrame.h"
#include "transaction/APITransaction.h"

// Never sent to the server: the bit is the client's own.
inline constexpr LONG kClientOnlyStartFlag = 0x40000000;

template <>
struct ComRowCall<NXRow::NXStartTransaction> {
    using Object = APITransaction;
    static NXTRNHDL_HDLS* Call(TempMemoryPool&, APITransaction& parent, NXTRNHDL_HDLS*, LONG flags,
                               const NXChar* name);
};

template <>
struct ComRowCall<NXRow::NXGetStartTransactionError> {
    using Object = APITransaction;
    static int Call(TempMemoryPool&, APITransaction& transaction, NXTRNHDL_HDLS*) {
        return transaction.GetStartError();
    }
};

template <>
struct ComRowCall<NXRow::NXReleaseTransaction> {
    using Object = APITransaction;
    static int Call(TempMemoryPool&, APITransaction& transaction, NXTRNHDL_HDLS*) {
        transaction.FreeTransaction();
        return 0;
    }
};

template <>
struct ComRowCall<NXRow::NXSetDescription> {
    using Object = APITransaction;
    static int Call(TempMemoryPool&, APITransaction& transaction, NXTRNHDL_HDLS*,
                    const NXChar* description) {
        return transaction.SetDescription(KCString(description));
    }
};

template <>
struct ComRowCall<NXRow::NXCommit> {
    using Object = APITransaction;
    static int Call(TempMemoryPool&, APITransaction& transaction, NXTRNHDL_HDLS*,
                    NXCommitFlags flags, int async, NXProgressCallback callback,
                    UserWord userData) {
        return transaction.Commit(flags, async != 0, callback, userData);
    }
};

template <>
struct ComRowCall<NXRow::NXAsyncCommitIsFinished> {
    using Object = APITransaction;
    static int Call(TempMemoryPool&, APITransaction& transaction, NXTRNHDL_HDLS*) {
        return transaction.QueryAsyncIsFinished() ? 1 : 0;
    }
};

template <>
struct ComRowCall<NXRow::NXGetAsyncCommitReturnCode> {
    using Object = APITransaction;
    static int Call(TempMemoryPool&, APITransaction& transaction, NXTRNHDL_HDLS*) {
        return transaction.QueryAsyncReturnCode();
    }
};

// The handle goes whatever the server answers.
template <>
struct ComRowCall<NXRow::NXRollback> {
    using Object = APITransaction;
    static void Call(TempMemoryPool&, APITransaction& transaction, NXTRNHDL_HDLS*) {
        transaction.Rollback();
        transaction.FreeTransaction();
    }
};

// The answer is the calling thread's own until its next call of the row.
template <>
struct ComRowCall<NXRow::NXExecuteScript> {
    using Object = APITransaction;
    static const NXChar* Call(TempMemoryPool& pool, APITransaction& transaction, NXTRNHDL_HDLS*,
                              const NXChar* script);
};

template <>
struct ComRowCall<NXRow::NXGetLastErrors> {
    using Object = APITransaction;
    static const ErrorInfo* Call(TempMemoryPool& pool, APITransaction& transaction, NXTRNHDL_HDLS*,
                                 UINT* prmRetCountP);
};

// Both read the errors through the public entry point, as a caller would.
template <>
struct ComRowCall<NXRow::NXHasWarnings> {
    using Object = APITransaction;
    static int Call(TempMemoryPool&, APITransaction&, NXTRNHDL_HDLS* handle);
};

template <>
struct ComRowCall<NXRow::NXHasErrors> {
    using Object = APITransaction;
    static int Call(TempMemoryPool&, APITransaction&, NXTRNHDL_HDLS* handle);
};

template <>
struct ComRowCall<NXRow::NXGetTransactionName> {
    using Object = APITransaction;
    static const NXChar* Call(TempMemoryPool& pool, APITransaction& transaction, NXTRNHDL_HDLS*);
};

template <>
struct ComRowCall<NXRow::NXGetTransactionSession> {
    using Object = APITransaction;
    static NXSESSION_HDLS* Call(TempMemoryPool&, APITransaction& transaction, NXTRNHDL_HDLS*) {
        return transaction.GetSessionHandle();
    }
};

template <>
struct ComRowCall<NXRow::NXGetFlags> {
    using Object = APITransaction;
    static LONG Call(TempMemoryPool&, APITransaction& transaction, NXTRNHDL_HDLS*) {
        return transaction.GetFlags();
    }
};

// An unregistered second handle locks without one.
template <>
struct ComRowCall<NXRow::NXLockDatabase> {
    using Object = APITransaction;
    static int Call(TempMemoryPool&, APITransaction& transaction, NXTRNHDL_HDLS*,
                    NXTRNHDL_HDLS* unlockWith, UINT timeout);
};

template <>
struct ComRowCall<NXRow::NXLockTable> {
    using Object = APITransaction;
    static int Call(TempMemoryPool&, APITransaction& transaction, NXTRNHDL_HDLS*,
                    NXTRNHDL_HDLS* unlockWith, UINT timeout, const NXChar* table);
};

template <>
struct ComRowCall<NXRow::NXCreateNewLink> {
    using Object = APITransaction;
    static int Call(TempMemoryPool&, APITransaction& transaction, NXTRNHDL_HDLS*, LONG recordId1,
                    const NXChar* index, LONG recordId2) {
        return transaction.Link(recordId1, KCString(index), recordId2);
    }
};

template <>
struct ComRowCall<NXRow::NXDestroyLink> {
    using Object = APITransaction;
    static int Call(TempMemoryPool&, APITransaction& transaction, NXTRNHDL_HDLS*, LONG recordId1,
                    const NXChar* index, LONG recordId2) {
        return transaction.UnLink(recordId1, KCString(index), recordId2);
    }
};

template <>
struct ComRowCall<NXRow::NXDestroyAllLinks> {
    using Object = APITransaction;
    static int Call(TempMemoryPool&, APITransaction& transaction, NXTRNHDL_HDLS*,
                    const NXChar* table, const NXChar* index) {
        return transaction.UnLinkAll(KCString(table), KCString(index));
    }
};

#endif  // COMMIDDLEWARE_TRANSACTION_TRANSACTIONROWCALLS_H_
