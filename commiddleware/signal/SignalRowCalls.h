// The signal rows: each one call of the signal instance that the handle
// names.
#ifndef COMMIDDLEWARE_SIGNAL_SIGNALROWCALLS_H_
#define COMMIDDLEWARE_SIGNAL_SIGNALROWCALLS_H_

#include "core/ComFrame.h"
#include "session/APISession_COM.h"
#include "signal/APISignal.h"

// The session's own array, valid until its next call.
COM_ROW_CALL(NXGetInstanciatedSignals, APISession_COM);

COM_ROW_CALL(NXInstanciateSignal, APISession_COM);

// A deletion the server refuses keeps the handle registered.
COM_ROW_CALL(NXDeleteSignal, APISignal);

COM_ROW_CALL(NXReleaseSignal, APISignal);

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

COM_ROW_CALL(NXEvaluateSignalNow, APISignal);
COM_ROW_CALL(NXGetSignalName, APISignal);
COM_ROW_CALL(NXGetSignalID, APISignal);
COM_ROW_CALL(NXGetSignalCheckInterval, APISignal);
COM_ROW_CALL(NXSetSignalCheckInterval, APISignal);
COM_ROW_CALL(NXGetSignalRootTransaction, APISignal);
COM_ROW_CALL(NXGetSignalArguments, APISignal);
COM_ROW_CALL(NXChangeSignalArguments, APISignal);
COM_ROW_CALL(NXSetSignalSendEvent, APISignal);

#endif  // COMMIDDLEWARE_SIGNAL_SIGNALROWCALLS_H_
