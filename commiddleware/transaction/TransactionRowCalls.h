// The transaction rows: each looks the transaction up and makes one call of
// it; the transaction then calls its server.
#ifndef COMMIDDLEWARE_TRANSACTION_TRANSACTIONROWCALLS_H_
#define COMMIDDLEWARE_TRANSACTION_TRANSACTIONROWCALLS_H_

#include "core/ComFrame.h"
#include "server/ComErrors.h"
#include "transaction/APITransaction_COM.h"

// Never sent to the server: the bit is the client's own.
inline constexpr LONG kClientOnlyStartFlag = 0x40000000;

COM_ROW_CALL(NXStartTransaction, APITransaction);

template <>
struct ComRowCall<NXRow::NXGetStartTransactionError> {
    using Object = APITransaction;
    static int Call(TempMemoryPool&, APITransaction& transaction, NXTRNHDL_HDLS*) {
        return transaction.GetStartError();
    }
};

// -3 for the session's root, which lives as long as the session: released,
// it would take every transaction of the session with it.  A transaction
// whose commit runs goes as APITransaction_COM::ReleaseHandle says.
COM_ROW_CALL(NXReleaseTransaction, APITransaction_COM);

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

template <>
struct ComRowCall<NXRow::NXRollback> {
    using Object = APITransaction_COM;
    static void Call(TempMemoryPool&, APITransaction_COM& transaction, NXTRNHDL_HDLS*) {
        transaction.RollbackAndRelease();
    }
};

// The answer is the calling thread's own until its next call of the row.
COM_ROW_CALL(NXExecuteScript, APITransaction);

COM_ROW_CALL(NXGetLastErrors, APITransaction);

// Both read the errors through the public entry point, as a caller would.
COM_ROW_CALL(NXHasWarnings, APITransaction);

COM_ROW_CALL(NXHasErrors, APITransaction);
COM_ROW_CALL(NXGetTransactionName, APITransaction);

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

// The transaction that lifts the lock is required: an unregistered one is
// refused with -3, as the first handle is, before the server is asked.
COM_ROW_CALL(NXLockDatabase, APITransaction);

COM_ROW_CALL(NXLockTable, APITransaction);

template <>
struct ComRowCall<NXRow::NXCreateNewLink> {
    using Object = APITransaction;
    static int Call(TempMemoryPool&, APITransaction& transaction, NXTRNHDL_HDLS*, LONG recordId1,
                    const NXChar* index, LONG recordId2) {
        return UnknownNameAsInvalid(transaction.Link(recordId1, KCString(index), recordId2));
    }
};

template <>
struct ComRowCall<NXRow::NXDestroyLink> {
    using Object = APITransaction;
    static int Call(TempMemoryPool&, APITransaction& transaction, NXTRNHDL_HDLS*, LONG recordId1,
                    const NXChar* index, LONG recordId2) {
        return UnknownNameAsInvalid(transaction.UnLink(recordId1, KCString(index), recordId2));
    }
};

template <>
struct ComRowCall<NXRow::NXDestroyAllLinks> {
    using Object = APITransaction;
    static int Call(TempMemoryPool&, APITransaction& transaction, NXTRNHDL_HDLS*,
                    const NXChar* table, const NXChar* index) {
        return UnknownNameAsInvalid(transaction.UnLinkAll(KCString(table), KCString(index)));
    }
};

#endif  // COMMIDDLEWARE_TRANSACTION_TRANSACTIONROWCALLS_H_
