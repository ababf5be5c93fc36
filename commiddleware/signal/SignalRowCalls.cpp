/*
 * Carries the signal rows to the object their handle stands for: the two rows about a whole
 * session go to the session, the others to one signal instance. Each unpacks its parameters, makes
 * a single call of that object and hands back the answer; names and arguments are converted
 * through the row's pool, and a count is written only when the caller gave a place for it.
 * Deletion goes one step further and releases the handle once the object reports success.
 */
#include "signal/SignalRowCalls.h"

#include "NXApi.h"
#include "core/CvtOut.h"

NXSIGNAL_HDLS** ComRowCall<NXRow::NXGetInstanciatedSignals>::Call(
    TempMemoryPool&, APISession_COM& session, NXSESSION_HDLS*, UINT* prmRetCountP,
    NXTRNHDL_HDLS* prmRestrictToVersionH) {
    // The count goes to a local first, so the session always has somewhere to write it, even for a
    // caller that passed null.
    UINT count = 0;
    NXSIGNAL_HDLS** signals = session.GetInstanciatedSignals(prmRestrictToVersionH, count);
    if (prmRetCountP != nullptr) {
        *prmRetCountP = count;
    }
    return signals;
}

NXSIGNAL_HDLS* ComRowCall<NXRow::NXInstanciateSignal>::Call(
    TempMemoryPool&, APISession_COM& session, NXSESSION_HDLS*, const NXChar* prmSignalNameP,
    const SvcArgVal* prmArgP, UINT prmArgC, LONG prmCheckInterval, NXTRNHDL_HDLS* prmVersionH) {
    return session.InstanciateSignal(KCString(prmSignalNameP), prmArgP, prmArgC, prmCheckInterval,
                                     prmVersionH);
}

int ComRowCall<NXRow::NXDeleteSignal>::Call(TempMemoryPool&, APISignal& signal,
                                            NXSIGNAL_HDLS* prmSignalH) {
    const int code = signal.DeleteSignal();
    // After the release only the local code is read, so nothing here depends on the proxy
    // outliving its handle.
    if (code == NXRC_OK) {
        NXReleaseSignal(prmSignalH);
    }
    return code;
}

int ComRowCall<NXRow::NXReleaseSignal>::Call(TempMemoryPool&, APISignal& signal, NXSIGNAL_HDLS*) {
    // Gives up the client's handle without asking for a deletion.
    signal.FreeHandle();
    return NXRC_OK;
}

void ComRowCall<NXRow::NXEvaluateSignalNow>::Call(TempMemoryPool&, APISignal& signal,
                                                  NXSIGNAL_HDLS*) {
    signal.EvaluateNow();
}

const NXChar* ComRowCall<NXRow::NXGetSignalName>::Call(TempMemoryPool& pool, APISignal& signal,
                                                       NXSIGNAL_HDLS*) {
    const KCString name = signal.GetSignalName();
    return CvtOut_CSTR(pool, name.c_str(), true);
}

LONG ComRowCall<NXRow::NXGetSignalID>::Call(TempMemoryPool&, APISignal& signal, NXSIGNAL_HDLS*) {
    return signal.GetSignalId();
}

LONG ComRowCall<NXRow::NXGetSignalCheckInterval>::Call(TempMemoryPool&, APISignal& signal,
                                                       NXSIGNAL_HDLS*) {
    return signal.GetCheckInterval();
}

int ComRowCall<NXRow::NXSetSignalCheckInterval>::Call(TempMemoryPool&, APISignal& signal,
                                                      NXSIGNAL_HDLS*, LONG prmNewDuration) {
    return signal.SetCheckInterval(prmNewDuration);
}

NXTRNHDL_HDLS* ComRowCall<NXRow::NXGetSignalRootTransaction>::Call(TempMemoryPool&,
                                                                   APISignal& signal,
                                                                   NXSIGNAL_HDLS*) {
    return signal.GetRootTransaction();
}

const RecordField* ComRowCall<NXRow::NXGetSignalArguments>::Call(TempMemoryPool& pool,
                                                                 APISignal& signal, NXSIGNAL_HDLS*,
                                                                 UINT* prmRetCountP) {
    // The conversion below needs the length even when the caller passed no count pointer, hence
    // the local.
    UINT count = 0;
    const RecordField* arguments = signal.GetStartupArgV(count);
    if (prmRetCountP != nullptr) {
        *prmRetCountP = count;
    }
    return CvtOutN(pool, arguments, &count);
}

int ComRowCall<NXRow::NXChangeSignalArguments>::Call(TempMemoryPool&, APISignal& signal,
                                                     NXSIGNAL_HDLS*, const SvcArgVal* prmArgP,
                                                     UINT prmArgC) {
    return signal.ChangeSignalArguments(prmArgP, prmArgC);
}

int ComRowCall<NXRow::NXSetSignalSendEvent>::Call(TempMemoryPool&, APISignal& signal,
                                                  NXSIGNAL_HDLS*, int prmNewBoolVal) {
    // Any value other than 0 switches the events on, so 2 or -1 counts as true.
    return signal.SetSignalSendEvent(prmNewBoolVal != 0);
}
