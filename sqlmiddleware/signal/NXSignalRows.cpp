// The SQL column of the signal catalogue rows and of the rows that list and
// create signal instances.
#include "NXMiddlewareRows.h"
#include "NXStrArg.h"
#include "session/NXSESSIONImpl.h"
#include "session/NXSessionShim.h"
#include "signal/NXSIGNALImpl.h"
#include "transaction/NXTRNHDLImpl.h"

namespace {

// The transaction a signal row is restricted to; none for none.
NXHandleRef<NXTRNHDLImpl> RestrictingTransaction(NXTRNHDL_HDLS* handle) {
    // A null handle and an unheld one both come out as null, so callers have to ask
    // IsUnheldTransaction before they take null to mean no restriction.
    return NXAbstractImpl::Find<NXTRNHDLImpl>(handle);
}

// Whether a signal row was given a transaction that no one holds (released,
// of another kind, never made): only a null handle means none, so that no
// signal is made or listed outside the transaction the caller named.
bool IsUnheldTransaction(NXTRNHDL_HDLS* handle) {
    return handle != nullptr && RestrictingTransaction(handle) == nullptr;
}

// Stores an array's count through the row's out-parameter and gives the array.
template <class T>
T* DeliverSignalArray(const NXOutArray<T>& out, UINT* count) {
    // The array's own result code is not passed on; the caller of a row sees the pointer and the
    // count.
    nxrow::Preset(count, static_cast<UINT>(out.count));
    return out.array;
}

}  // namespace

// The names lie in a pool from a static ring that belongs to this function, so calls of the other
// rows do not use it up. The ring has a fixed size and its pools come round again, so a caller
// that needs the names for long has to copy them.
const NXChar** NXGetAvailableSignals_SQL(NXSESSION_HDLS* prmSessionH, UINT* prmRetCountP) {
    static NXMemPoolV glbMemPoolV(kNXResultRingSize);
    // The failure value is an argument and so is worked out before the session is looked up.
    return NXWithSession(nxsqlfailure::NXGetAvailableSignals(prmSessionH, prmRetCountP),
                         prmSessionH, [&](NXSESSIONImpl& session) {
                             return DeliverSignalArray(
                                 session.NXGetAvailableSignals(glbMemPoolV.PickOne()),
                                 prmRetCountP);
                         });
}

const SvcArgInfo* NXGetSignalArgsInfo_SQL(NXSESSION_HDLS* prmSessionH, const NXChar* prmSignalNameP,
                                          UINT* prmRetCountP) {
    static NXMemPoolV glbMemPoolV(kNXResultRingSize);
    const SvcArgInfo* failure =
        nxsqlfailure::NXGetSignalArgsInfo(prmSessionH, prmSignalNameP, prmRetCountP);
    // The return type is spelled out because the array arrives as a plain SvcArgInfo*, while the
    // failure value is a pointer to const.
    return NXWithSession(failure, prmSessionH, [&](NXSESSIONImpl& session) -> const SvcArgInfo* {
        const NXStrArg name(prmSignalNameP);
        return DeliverSignalArray(session.NXGetSignalArgsInfo(glbMemPoolV.PickOne(), name),
                                  prmRetCountP);
    });
}

NXSIGNAL_HDLS** NXGetInstanciatedSignals_SQL(NXSESSION_HDLS* prmSessionH, UINT* prmRetCountP,
                                             NXTRNHDL_HDLS* prmRestrictToVersionH) {
    static NXMemPoolV glbMemPoolV(kNXResultRingSize);
    NXSIGNAL_HDLS** const failure =
        nxsqlfailure::NXGetInstanciatedSignals(prmSessionH, prmRetCountP, prmRestrictToVersionH);
    // Has to come before the session's work. An unheld handle would reach the session as null,
    // which its test for the root scenario lets pass, and the instances would be listed as if no
    // transaction had been named.
    if (IsUnheldTransaction(prmRestrictToVersionH)) {
        return failure;
    }
    // Kept in a local for the whole call, because the session's method gets the bare pointer out
    // of it.
    const NXHandleRef<NXTRNHDLImpl> restrictTo = RestrictingTransaction(prmRestrictToVersionH);
    return NXWithSession(failure, prmSessionH, [&](NXSESSIONImpl& session) {
        return DeliverSignalArray(
            session.NXGetInstanciatedSignals(glbMemPoolV.PickOne(), restrictTo.get()),
            prmRetCountP);
    });
}

// A null `prmVersionH` is accepted and means the root scenario; a held transaction with another
// name gives null from the session. The new handle is a child of the session until it is released
// or deleted through the functions below.
NXSIGNAL_HDLS* NXInstanciateSignal_SQL(NXSESSION_HDLS* prmSessionH, const NXChar* prmSignalNameP,
                                       const SvcArgVal* prmArgP, UINT prmArgC,
                                       LONG prmCheckInterval, NXTRNHDL_HDLS* prmVersionH) {
    NXSIGNAL_HDLS* const failure = nxsqlfailure::NXInstanciateSignal(
        prmSessionH, prmSignalNameP, prmArgP, prmArgC, prmCheckInterval, prmVersionH);
    // Refused before anything is sent, so no instance is created for a transaction that cannot be
    // checked.
    if (IsUnheldTransaction(prmVersionH)) {
        return failure;
    }
    const NXHandleRef<NXTRNHDLImpl> version = RestrictingTransaction(prmVersionH);
    return NXWithSession(failure, prmSessionH, [&](NXSESSIONImpl& session) {
        return session.NXInstanciateSignal(NXStrArg(prmSignalNameP), NXArrayOf(prmArgP, prmArgC),
                                           prmCheckInterval, version.get());
    });
}

// ---- Signal instances ------------------------------------------------------------

namespace {

// Runs `work` on the signal behind `handle`, in the pattern of NXSqlShim.h.
template <class Result, class Work>
Result WithSignal(Result failure, NXSIGNAL_HDLS* handle, Work&& work) noexcept {
    // Because of noexcept, an exception that got past NXWithHandle would end the process. Work
    // whose exceptions must reach the caller, as in NXEvaluateSignalNow_SQL, therefore cannot go
    // through here.
    return NXWithHandle<NXSIGNALImpl>(failure, handle, std::forward<Work>(work));
}

}  // namespace

// The server comes first and the handle second, since the request needs the signal's name and the
// id that the handle holds.
int NXDeleteSignal_SQL(NXSIGNAL_HDLS* prmSignalH) {
    return WithSignal(nxsqlfailure::NXDeleteSignal(prmSignalH), prmSignalH,
                      [](NXSIGNALImpl& signal) {
                          // Kept in a local, so that the answer does not depend on `signal`, which
                          // must not be used after Destroy.
                          const LONG code = signal.NXDeleteSignal();
                          // A refused deletion leaves the handle to its
                          // instance, which still exists.
                          if (code == NXRC_OK) {
                              NXAbstractImpl::Destroy(signal);
                          }
                          return static_cast<int>(code);
                      });
}

// Sends no request. The session makes new handles each time it lists the instances, so several may
// stand for one instance, and releasing one leaves the others usable.
int NXReleaseSignal_SQL(NXSIGNAL_HDLS* prmSignalH) {
    return WithSignal(
        nxsqlfailure::NXReleaseSignal(prmSignalH), prmSignalH, [](NXSIGNALImpl& signal) {
            // A false from Destroy is reported as an invalid handle. The deletion above ignores
            // that answer, because its code tells how the server's instance fared.
            return NXAbstractImpl::Destroy(signal) ? static_cast<int>(NXRC_OK)
                                                   : static_cast<int>(NXRC_INVALID_HANDLE);
        });
}

// Suspending and resuming are one setter with opposite flags, so both change the same column and
// leave the send-event flag and the interval alone.
int NXSuspendSignal_SQL(NXSIGNAL_HDLS* prmSignalH) {
    return WithSignal(
        nxsqlfailure::NXSuspendSignal(prmSignalH), prmSignalH,
        [](NXSIGNALImpl& signal) { return static_cast<int>(signal.NXSuspendSignal(true)); });
}

// The session makes the same call with false for each new instance, so resuming one that was never
// suspended is a normal case.
int NXResumeSignal_SQL(NXSIGNAL_HDLS* prmSignalH) {
    return WithSignal(
        nxsqlfailure::NXResumeSignal(prmSignalH), prmSignalH,
        [](NXSIGNALImpl& signal) { return static_cast<int>(signal.NXSuspendSignal(false)); });
}

// Gives 1, 0 or, for an instance without a row, -2, so a caller must not take just any number
// other than 0 for yes.
int NXIsSignalSuspended_SQL(NXSIGNAL_HDLS* prmSignalH) {
    return WithSignal(nxsqlfailure::NXIsSignalSuspended(prmSignalH), prmSignalH,
                      [](NXSIGNALImpl& signal) { return signal.NXIsSignalSuspended(); });
}

int NXDoesSignalSendEvent_SQL(NXSIGNAL_HDLS* prmSignalH) {
    return WithSignal(nxsqlfailure::NXDoesSignalSendEvent(prmSignalH), prmSignalH,
                      [](NXSIGNALImpl& signal) { return signal.NXDoesSignalSendEvent(); });
}

// Raised is a state that can be read here but has no setter.
int NXIsSignalRaised_SQL(NXSIGNAL_HDLS* prmSignalH) {
    return WithSignal(nxsqlfailure::NXIsSignalRaised(prmSignalH), prmSignalH,
                      [](NXSIGNALImpl& signal) { return signal.NXIsSignalRaised(); });
}

// No catch-all: what the event callback throws reaches the caller.
void NXEvaluateSignalNow_SQL(NXSIGNAL_HDLS* prmSignalH) {
    // An unheld handle is passed over silently, as there is no result to report it with. The
    // reference lives until the block is left, also when the evaluation throws.
    if (const NXHandleRef<NXSIGNALImpl> signal = NXAbstractImpl::Find<NXSIGNALImpl>(prmSignalH)) {
        signal->NXEvaluateSignalNow();
    }
}

const NXChar* NXGetSignalName_SQL(NXSIGNAL_HDLS* prmSignalH) {
    static NXMemPoolV glbMemPoolV(kNXResultRingSize);
    // The lambda uses the ring without a capture, which works because the ring is static.
    return WithSignal(
        nxsqlfailure::NXGetSignalName(prmSignalH), prmSignalH,
        [](NXSIGNALImpl& signal) { return signal.NXGetSignalName(glbMemPoolV.PickOne()); });
}

// Comes from the handle without a request, so it says nothing about whether the instance still
// exists.
LONG NXGetSignalID_SQL(NXSIGNAL_HDLS* prmSignalH) {
    return WithSignal(nxsqlfailure::NXGetSignalID(prmSignalH), prmSignalH,
                      [](NXSIGNALImpl& signal) { return signal.NXGetSignalID(); });
}

LONG NXGetSignalCheckInterval_SQL(NXSIGNAL_HDLS* prmSignalH) {
    return WithSignal(nxsqlfailure::NXGetSignalCheckInterval(prmSignalH), prmSignalH,
                      [](NXSIGNALImpl& signal) { return signal.NXGetSignalCheckInterval(); });
}

// The result is a code and not the interval: 0 when the server took it, -6 for a negative
// duration.
int NXSetSignalCheckInterval_SQL(NXSIGNAL_HDLS* prmSignalH, LONG prmNewDuration) {
    return WithSignal(nxsqlfailure::NXSetSignalCheckInterval(prmSignalH, prmNewDuration),
                      prmSignalH, [&](NXSIGNALImpl& signal) {
                          return static_cast<int>(signal.NXSetSignalCheckInterval(prmNewDuration));
                      });
}

// Signal instances live in the root scenario: the session's root, unless
// the session was opened for a scenario of its own, whose root has another
// name and the root scenario no handle here.
NXTRNHDL_HDLS* NXGetSignalRootTransaction_SQL(NXSIGNAL_HDLS* prmSignalH) {
    return WithSignal(nxsqlfailure::NXGetSignalRootTransaction(prmSignalH), prmSignalH,
                      [](NXSIGNALImpl& signal) -> NXTRNHDL_HDLS* {
                          // The root may be null and is tested before its name is asked for. What
                          // the caller gets is the session's own root as a handle, not a new
                          // transaction.
                          NXTRNHDLImpl* root = signal.Session().RootTransaction();
                          return root != nullptr && NXSIGNALImpl::IsRootScenario(*root)
                                     ? root->AsHandle<NXTRNHDL_HDLS>()
                                     : nullptr;
                      });
}

// The count may be lower than the number of declared arguments, so a caller has to go by it and
// not by the signal's definition.
const RecordField* NXGetSignalArguments_SQL(NXSIGNAL_HDLS* prmSignalH, UINT* prmRetCountP) {
    static NXMemPoolV glbMemPoolV(kNXResultRingSize);
    return WithSignal(nxsqlfailure::NXGetSignalArguments(prmSignalH, prmRetCountP), prmSignalH,
                      [&](NXSIGNALImpl& signal) -> const RecordField* {
                          return DeliverSignalArray(
                              signal.NXGetSignalArguments(glbMemPoolV.PickOne()), prmRetCountP);
                      });
}

int NXChangeSignalArguments_SQL(NXSIGNAL_HDLS* prmSignalH, const SvcArgVal* prmArgP, UINT prmArgC) {
    return WithSignal(
        nxsqlfailure::NXChangeSignalArguments(prmSignalH, prmArgP, prmArgC), prmSignalH,
        [&](NXSIGNALImpl& signal) {
            // The whole list is replaced, so a caller passes the values that should stay as well.
            // A count without an array is refused with -2 and a value that does not fit with -6,
            // both before any request.
            return static_cast<int>(signal.NXChangeSignalArguments(NXArrayOf(prmArgP, prmArgC)));
        });
}

// Any number but 0 turns the flag on, so 1, 5 and -1 have the same effect.
int NXSetSignalSendEvent_SQL(NXSIGNAL_HDLS* prmSignalH, int prmNewBoolVal) {
    return WithSignal(nxsqlfailure::NXSetSignalSendEvent(prmSignalH, prmNewBoolVal), prmSignalH,
                      [&](NXSIGNALImpl& signal) {
                          return static_cast<int>(signal.NXSetSignalSendEvent(prmNewBoolVal != 0));
                      });
}

// Setting the word catches nothing: it cannot throw.
void NXSignalSetUserData_SQL(NXSIGNAL_HDLS* prmSignalH, UserWord prmUserData) {
    // The word is kept in the handle and not on the server: another handle of the same instance
    // has a word of its own, and releasing the handle loses it.
    if (const NXHandleRef<NXSIGNALImpl> signal = NXAbstractImpl::Find<NXSIGNALImpl>(prmSignalH)) {
        signal->NXSignalSetUserData(prmUserData);
    }
}

// Gives 0 until a word has been set. A caller that stores 0 cannot tell the two apart.
UserWord NXSignalGetUserData_SQL(NXSIGNAL_HDLS* prmSignalH) {
    return WithSignal(nxsqlfailure::NXSignalGetUserData(prmSignalH), prmSignalH,
                      [](NXSIGNALImpl& signal) { return signal.NXSignalGetUserData(); });
}
