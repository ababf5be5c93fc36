// The SQL column of the signal catalogue rows and of the rows that list and
// create signal instances.
#include "NXMiddlewareRows.h"
#include "NXStrArg.h"
#include "session/NXSESSIONImpl.h"
#include "session/NXSessionShim.h"
#include "signal/NXSIGNALImpl.h"
#include "transaction/NXTRNHDLImpl.h"

namespace {

// The transaction a signal row is restricted to; an unknown handle counts as
// none.
NXTRNHDLImpl* RestrictingTransaction(NXTRNHDL_HDLS* handle) {
    return NXAbstractImpl::Find<NXTRNHDLImpl>(handle);
}

// Stores an array's count through the row's out-parameter and gives the array.
template <class T>
T* Deliver(const NXOutArray<T>& out, UINT* count) {
    nxrow::Preset(count, static_cast<UINT>(out.count));
    return out.array;
}

}  // namespace

const NXChar** NXGetAvailableSignals_SQL(NXSESSION_HDLS* prmSessionH, UINT* prmRetCountP) {
    static NXMemPoolV glbMemPoolV(kNXResultRingSize);
    return NXWithSession(nxsqlfailure::NXGetAvailableSignals(prmSessionH, prmRetCountP),
                         prmSessionH, [&](NXSESSIONImpl& session) {
                             return Deliver(session.NXGetAvailableSignals(glbMemPoolV.PickOne()),
                                            prmRetCountP);
                         });
}

const SvcArgInfo* NXGetSignalArgsInfo_SQL(NXSESSION_HDLS* prmSessionH, const NXChar* prmSignalNameP,
                                          UINT* prmRetCountP) {
    static NXMemPoolV glbMemPoolV(kNXResultRingSize);
    const SvcArgInfo* failure =
        nxsqlfailure::NXGetSignalArgsInfo(prmSessionH, prmSignalNameP, prmRetCountP);
    return NXWithSession(failure, prmSessionH, [&](NXSESSIONImpl& session) -> const SvcArgInfo* {
        const NXStrArg name(prmSignalNameP);
        return Deliver(session.NXGetSignalArgsInfo(glbMemPoolV.PickOne(), name), prmRetCountP);
    });
}

NXSIGNAL_HDLS** NXGetInstanciatedSignals_SQL(NXSESSION_HDLS* prmSessionH, UINT* prmRetCountP,
                                             NXTRNHDL_HDLS* prmRestrictToVersionH) {
    static NXMemPoolV glbMemPoolV(kNXResultRingSize);
    NXTRNHDLImpl* restrictTo = RestrictingTransaction(prmRestrictToVersionH);
    return NXWithSession(
        nxsqlfailure::NXGetInstanciatedSignals(prmSessionH, prmRetCountP, prmRestrictToVersionH),
        prmSessionH, [&](NXSESSIONImpl& session) {
            return Deliver(session.NXGetInstanciatedSignals(glbMemPoolV.PickOne(), restrictTo),
                           prmRetCountP);
        });
}

NXSIGNAL_HDLS* NXInstanciateSignal_SQL(NXSESSION_HDLS* prmSessionH, const NXChar* prmSignalNameP,
                                       const SvcArgVal* prmArgP, UINT prmArgC,
                                       LONG prmCheckInterval, NXTRNHDL_HDLS* prmVersionH) {
    NXTRNHDLImpl* version = RestrictingTransaction(prmVersionH);
    return NXWithSession(nxsqlfailure::NXInstanciateSignal(prmSessionH, prmSignalNameP, prmArgP,
                                                           prmArgC, prmCheckInterval, prmVersionH),
                         prmSessionH, [&](NXSESSIONImpl& session) {
                             return session.NXInstanciateSignal(NXStrArg(prmSignalNameP),
                                                                NXArrayOf(prmArgP, prmArgC),
                                                                prmCheckInterval, version);
                         });
}

// Setting the word catches nothing: it cannot throw.
void NXSignalSetUserData_SQL(NXSIGNAL_HDLS* prmSignalH, UserWord prmUserData) {
    if (NXSIGNALImpl* signal = NXAbstractImpl::Find<NXSIGNALImpl>(prmSignalH)) {
        signal->NXSignalSetUserData(prmUserData);
    }
}

UserWord NXSignalGetUserData_SQL(NXSIGNAL_HDLS* prmSignalH) {
    return NXWithHandle<NXSIGNALImpl>(
        nxsqlfailure::NXSignalGetUserData(prmSignalH), prmSignalH,
        [](NXSIGNALImpl& signal) { return signal.NXSignalGetUserData(); });
}
