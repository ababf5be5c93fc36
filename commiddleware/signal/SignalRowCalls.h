// The signal rows: each one call of the signal instance that the handle
// names.
#ifndef COMMIDDLEWARE_SIGNAL_SIGNALROWCALLS_H_
#define COMMIDDLEWARE_SIGNAL_SIGNALROWCALLS_H_

#include "core/ComFrame.h"
#include "session/APISession_COM.h"
#include "signal/APISignal.h"

// The session's own array, valid until its next call.
template <>
struct ComRowCall<NXRow::NXGetInstanciatedSignals> {
    using Object = APISession_COM;
    static NXSIGNAL_HDLS** Call(TempMemoryPool&, APISession_COM& session, NXSESSION_HDLS*,
                                UINT* prmRetCountP, NXTRNHDL_HDLS* prmRestrictToVersionH);
};

template <>
struct ComRowCall<NXRow::NXInstanciateSignal> {
    using Object = APISession_COM;
    static NXSIGNAL_HDLS* Call(TempMemoryPool&, APISession_COM& session, NXSESSION_HDLS*,
                               const NXChar* prmSignalNameP, const SvcArgVal* prmArgP, UINT prmArgC,
                               LONG prmCheckInterval, NXTRNHDL_HDLS* prmVersionH);
};

// A deletion the server refuses keeps the handle registered.
template <>
struct ComRowCall<NXRow::NXDeleteSignal> {
    using Object = APISignal;
    static int Call(TempMemoryPool&, APISignal& signal, NXSIGNAL_HDLS* prmSignalH);
};

template <>
struct ComRowCall<NXRow::NXReleaseSignal> {
    using Object = APISignal;
    static int Call(TempMemoryPool&, APISignal& signal, NXSIGNAL_HDLS*);
};

// The rows that answer the code of one operation.
template <int (APISignal::*Operation)()>
struct ComSignalCodeCall {
    using Object = APISignal;
    static int Call(TempMemoryPool&, APISignal& signal, NXSIGNAL_HDLS*) {
        return (signal.*Operation)();
    }
};
template <>
struct ComRowCall<NXRow::NXSuspendSignal> : ComSignalCodeCall<&APISignal::Suspend> {};
template <>
struct ComRowCall<NXRow::NXResumeSignal> : ComSignalCodeCall<&APISignal::Resume> {};

// The yes-or-no rows.
template <bool (APISignal::*Query)()>
struct ComSignalQueryCall {
    using Object = APISignal;
    static int Call(TempMemoryPool&, APISignal& signal, NXSIGNAL_HDLS*) {
        return (signal.*Query)() ? 1 : 0;
    }
};
template <>
struct ComRowCall<NXRow::NXIsSignalSuspended> : ComSignalQueryCall<&APISignal::IsSuspended> {};
template <>
struct ComRowCall<NXRow::NXDoesSignalSendEvent>
    : ComSignalQueryCall<&APISignal::GetSignalSendEvent> {};
template <>
struct ComRowCall<NXRow::NXIsSignalRaised> : ComSignalQueryCall<&APISignal::HasRaised> {};

template <>
struct ComRowCall<NXRow::NXEvaluateSignalNow> {
    using Object = APISignal;
    static void Call(TempMemoryPool&, APISignal& signal, NXSIGNAL_HDLS*);
};

template <>
struct ComRowCall<NXRow::NXGetSignalName> {
    using Object = APISignal;
    static const NXChar* Call(TempMemoryPool& pool, APISignal& signal, NXSIGNAL_HDLS*);
};

template <>
struct ComRowCall<NXRow::NXGetSignalID> {
    using Object = APISignal;
    static LONG Call(TempMemoryPool&, APISignal& signal, NXSIGNAL_HDLS*);
};

template <>
struct ComRowCall<NXRow::NXGetSignalCheckInterval> {
    using Object = APISignal;
    static LONG Call(TempMemoryPool&, APISignal& signal, NXSIGNAL_HDLS*);
};

template <>
struct ComRowCall<NXRow::NXSetSignalCheckInterval> {
    using Object = APISignal;
    static int Call(TempMemoryPool&, APISignal& signal, NXSIGNAL_HDLS*, LONG prmNewDuration);
};

template <>
struct ComRowCall<NXRow::NXGetSignalRootTransaction> {
    using Object = APISignal;
    static NXTRNHDL_HDLS* Call(TempMemoryPool&, APISignal& signal, NXSIGNAL_HDLS*);
};

template <>
struct ComRowCall<NXRow::NXGetSignalArguments> {
    using Object = APISignal;
    static const RecordField* Call(TempMemoryPool& pool, APISignal& signal, NXSIGNAL_HDLS*,
                                   UINT* prmRetCountP);
};

template <>
struct ComRowCall<NXRow::NXChangeSignalArguments> {
    using Object = APISignal;
    static int Call(TempMemoryPool&, APISignal& signal, NXSIGNAL_HDLS*, const SvcArgVal* prmArgP,
                    UINT prmArgC);
};

template <>
struct ComRowCall<NXRow::NXSetSignalSendEvent> {
    using Object = APISignal;
    static int Call(TempMemoryPool&, APISignal& signal, NXSIGNAL_HDLS*, int prmNewBoolVal);
};

#endif  // COMMIDDLEWARE_SIGNAL_SIGNALROWCALLS_H_
