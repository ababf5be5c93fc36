// The SQL column of the transaction rows and of the transaction's user-data
// rows.
#include "NXMiddlewareRows.h"
#include "NXStrArg.h"
#include "core/NXSqlShim.h"
#include "errors/NXMessageTexts.h"
#include "session/NXSESSIONImpl.h"
#include "transaction/NXTRNHDLImpl.h"

// Gives the transaction calls their entry points for SQL: each turns a handle into its transaction
// object and forwards the call to it. Most go through NXWithHandle, which gets a failure answer,
// the handle and a lambda holding the real work. The failure answer is an ordinary argument, so it
// is computed on every call, before the lambda can run. Text arguments are converted first and
// captured by reference. A commit started asynchronously is followed by polling until it is
// finished and only then reading its return code.
NXTRNHDL_HDLS* NXStartTransaction_SQL(NXTRNHDL_HDLS* prmParentTrnH, LONG prmFlags,
                                      const NXChar* prmTrnNameP) {
    const NXStrArg name(prmTrnNameP);
    return NXWithHandle<NXTRNHDLImpl>(
        nxsqlfailure::NXStartTransaction(prmParentTrnH, prmFlags, prmTrnNameP), prmParentTrnH,
        [&](NXTRNHDLImpl& parent) { return parent.NXStartTransaction(prmFlags, name); });
}

int NXReleaseTransaction_SQL(NXTRNHDL_HDLS* prmTrnH) {
    return NXWithHandle<NXTRNHDLImpl>(
        nxsqlfailure::NXReleaseTransaction(prmTrnH), prmTrnH, [](NXTRNHDLImpl& transaction) {
            // The root lives as long as its session; answered as a handle
            // that cannot be released, as over the COM road.
            if (transaction.IsRoot()) {
                // Both refusals come before DropUse, so a refused release leaves the use count as
                // it was and can be repeated later.
                return static_cast<int>(NXRC_INVALID_HANDLE);
            }
            // A worker's commit is waited for; one that runs in another
            // call, or whose callback this is, cannot be.
            if (transaction.Session().CommitBlocksRelease(&transaction)) {
                return static_cast<int>(NXRC_COMMIT_IN_PROGRESS);
            }
            // With two uses held, the first release gets 1 and answers OK with the transaction
            // kept; the second gets 0 and destroys it.
            const LONG usesLeft = transaction.DropUse();
            if (usesLeft > 0) {
                return static_cast<int>(NXRC_OK);
            }
            // Below 0 the last release of another thread is ending it.
            return usesLeft == 0 && NXAbstractImpl::Destroy(transaction)
                       ? static_cast<int>(NXRC_OK)
                       : static_cast<int>(NXRC_INVALID_HANDLE);
        });
}

int NXSetDescription_SQL(NXTRNHDL_HDLS* prmTrnH, const NXChar* prmDescriptionP) {
    const NXStrArg description(prmDescriptionP);
    return NXWithHandle<NXTRNHDLImpl>(
        nxsqlfailure::NXSetDescription(prmTrnH, prmDescriptionP), prmTrnH,
        [&](NXTRNHDLImpl& transaction) { return transaction.NXSetDescription(description); });
}

// The user word is not used on this road: a progress call gets the
// transaction's handle instead.
int NXCommit_SQL(NXTRNHDL_HDLS* prmTrnH, NXCommitFlags prmFlags, int prmAsync,
                 NXProgressCallback prmProgressCallbackP, UserWord prmUserData) {
    return NXWithHandle<NXTRNHDLImpl>(
        nxsqlfailure::NXCommit(prmTrnH, prmFlags, prmAsync, prmProgressCallbackP, prmUserData),
        prmTrnH, [&](NXTRNHDLImpl& transaction) {
            // Any nonzero prmAsync selects the worker. NXRC_OK then means only that the commit was
            // started; its outcome is read later through NXGetAsyncCommitReturnCode_SQL.
            return transaction.NXCommit(prmFlags, prmAsync != 0, prmProgressCallbackP);
        });
}

// More than a query: once the transaction is no longer open, the poll also destroys what was
// opened beneath it, which the worker's commit leaves undone. It can therefore wait for workers of
// transactions below.
int NXAsyncCommitIsFinished_SQL(NXTRNHDL_HDLS* prmTrnH) {
    return NXWithHandle<NXTRNHDLImpl>(
        nxsqlfailure::NXAsyncCommitIsFinished(prmTrnH), prmTrnH,
        [](NXTRNHDLImpl& transaction) { return transaction.NXAsyncCommitIsFinished(); });
}

// The code is reset to NXRC_OK when a commit starts, so OK read before the poll answers 1 says
// nothing yet. The outcome is stored before the transaction turns idle, so after a 1 it is final.
int NXGetAsyncCommitReturnCode_SQL(NXTRNHDL_HDLS* prmTrnH) {
    return NXWithHandle<NXTRNHDLImpl>(
        nxsqlfailure::NXGetAsyncCommitReturnCode(prmTrnH), prmTrnH,
        [](NXTRNHDLImpl& transaction) { return transaction.NXGetAsyncCommitReturnCode(); });
}

// No catch-all: what the event callback throws reaches the caller.
void NXRollback_SQL(NXTRNHDL_HDLS* prmTrnH) {
    // The caller gets no result: an unknown handle, a root, a closed transaction or one with a
    // commit running is left untouched, and a rollback the server refuses leaves the transaction
    // open.
    if (const NXHandleRef<NXTRNHDLImpl> transaction = NXTRNHDLImpl::FromHandle(prmTrnH)) {
        transaction->NXRollback();
    }
}

// Scripts are not run on this road.
const NXChar* NXExecuteScript_SQL(NXTRNHDL_HDLS* prmTrnH, const NXChar* prmScriptP) {
    return nxsqlfailure::NXExecuteScript(prmTrnH, prmScriptP);
}

const ErrorInfo* NXGetLastErrors_SQL(NXTRNHDL_HDLS* prmTrnH, UINT* prmRetCountP) {
    return NXWithHandle<NXTRNHDLImpl>(
        nxsqlfailure::NXGetLastErrors(prmTrnH, prmRetCountP), prmTrnH,
        [&](NXTRNHDLImpl& transaction) -> const ErrorInfo* {
            // The list mixes warnings, errors and refused statements: one refusal and two server
            // errors give a count of 3. The array comes from the picked pool, not from the
            // transaction.
            const NXOutArray<ErrorInfo> errors =
                transaction.NXGetLastErrors(NXErrorRecordPools().PickOne());
            nxrow::Preset(prmRetCountP, static_cast<UINT>(errors.count));
            return errors.array;
        });
}

int NXHasWarnings_SQL(NXTRNHDL_HDLS* prmTrnH) {
    return NXWithHandle<NXTRNHDLImpl>(
        nxsqlfailure::NXHasWarnings(prmTrnH), prmTrnH,
        [](NXTRNHDLImpl& transaction) { return transaction.NXHasWarnings(); });
}

int NXHasErrors_SQL(NXTRNHDL_HDLS* prmTrnH) {
    return NXWithHandle<NXTRNHDLImpl>(
        nxsqlfailure::NXHasErrors(prmTrnH), prmTrnH,
        [](NXTRNHDLImpl& transaction) { return transaction.NXHasErrors(); });
}

const NXChar* NXGetTransactionName_SQL(NXTRNHDL_HDLS* prmTrnH) {
    // Static, so the name outlives the call and the lambda can use the pool without capturing it.
    static NXMemPoolV glbMemPoolV(kNXResultRingSize);
    return NXWithHandle<NXTRNHDLImpl>(
        nxsqlfailure::NXGetTransactionName(prmTrnH), prmTrnH, [](NXTRNHDLImpl& transaction) {
            return glbMemPoolV.PickOne().AllocString(transaction.Name());
        });
}

NXSESSION_HDLS* NXGetTransactionSession_SQL(NXTRNHDL_HDLS* prmTrnH) {
    return NXWithHandle<NXTRNHDLImpl>(
        nxsqlfailure::NXGetTransactionSession(prmTrnH), prmTrnH,
        [](NXTRNHDLImpl& transaction) { return transaction.NXGetTransactionSession(); });
}

// The flags are read from the server's list, not from those given at the start. A transaction
// listed as read-only and persistent answers 0x200 | 0x10000 = 0x10200. 0 can also mean that the
// server no longer lists it.
LONG NXGetFlags_SQL(NXTRNHDL_HDLS* prmTrnH) {
    return NXWithHandle<NXTRNHDLImpl>(
        nxsqlfailure::NXGetFlags(prmTrnH), prmTrnH,
        [](NXTRNHDLImpl& transaction) { return transaction.NXGetFlags(); });
}

// The unlock transaction is looked up first; an unknown one is passed on as
// none, which the lock refuses.
int NXLockDatabase_SQL(NXTRNHDL_HDLS* prmTrnH, NXTRNHDL_HDLS* prmUnlockTrnH, UINT prmTimeout) {
    // Kept in a local for the whole call, because the lambda passes on only the raw pointer.
    const NXHandleRef<NXTRNHDLImpl> unlock = NXTRNHDLImpl::FromHandle(prmUnlockTrnH);
    return NXWithHandle<NXTRNHDLImpl>(
        nxsqlfailure::NXLockDatabase(prmTrnH, prmUnlockTrnH, prmTimeout), prmTrnH,
        [&](NXTRNHDLImpl& transaction) {
            // The time-out is written to the server as a signed number, so 0xFFFFFFFF arrives as
            // -1.
            return transaction.NXLockDatabase(unlock.get(), prmTimeout);
        });
}

int NXLockTable_SQL(NXTRNHDL_HDLS* prmTrnH, NXTRNHDL_HDLS* prmUnlockTrnH, UINT prmTimeout,
                    const NXChar* prmTableToLockP) {
    const NXHandleRef<NXTRNHDLImpl> unlock = NXTRNHDLImpl::FromHandle(prmUnlockTrnH);
    // The name's address is passed on, never null, so the lock statement always carries a
    // ClassName and cannot turn into a lock of the whole database.
    const NXStrArg className(prmTableToLockP);
    return NXWithHandle<NXTRNHDLImpl>(
        nxsqlfailure::NXLockTable(prmTrnH, prmUnlockTrnH, prmTimeout, prmTableToLockP), prmTrnH,
        [&](NXTRNHDLImpl& transaction) {
            return transaction.NXLockTable(unlock.get(), prmTimeout, className);
        });
}

// Setting the word catches nothing: it cannot throw.
void NXTransactionSetUserData_SQL(NXTRNHDL_HDLS* prmTrnH, UserWord prmUserData) {
    if (const NXHandleRef<NXTRNHDLImpl> transaction = NXTRNHDLImpl::FromHandle(prmTrnH)) {
        transaction->NXTransactionSetUserData(prmUserData);
    }
}

UserWord NXTransactionGetUserData_SQL(NXTRNHDL_HDLS* prmTrnH) {
    return NXWithHandle<NXTRNHDLImpl>(
        nxsqlfailure::NXTransactionGetUserData(prmTrnH), prmTrnH,
        [](NXTRNHDLImpl& transaction) { return transaction.NXTransactionGetUserData(); });
}
