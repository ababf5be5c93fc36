// NXSIGNALImpl: the SQL middleware's object behind a signal handle, one
// instance of a catalogue signal on the server.
//
// The handle knows the instance's signal and its id; everything else about
// the instance (suspended, send-event flag, check interval, argument values)
// lives on the server in the root scenario's SIGInstance table and is read
// or written there at each call.  A signal handle is a child of the session
// that made it; releasing it leaves the server's instance alone.
#ifndef SQLMIDDLEWARE_NXSIGNALIMPL_H_
#define SQLMIDDLEWARE_NXSIGNALIMPL_H_

#include "KCSmartPtr.h"
#include "KCString.h"
#include "NXApiTypes.h"
#include "NXRowMacros.h"
#include "WinTypes.h"
#include "core/NXAbstractImpl.h"
#include "signal/NXSignal.h"

class NXSESSIONImpl;

class NXSIGNALImpl : public NXAbstractImpl {
  public:
    static constexpr NXHandleKind kKind = NXHandleKind::Signal;

    // Registers the handle under `session`.
    NXSIGNALImpl(NXSESSIONImpl& session, NXSignal& signal, LONG instanceId);
    ~NXSIGNALImpl() override;

    NXSESSIONImpl& Session() const { return session_; }
    const NXSignal& Signal() const { return *signal_; }
    LONG InstanceId() const { return instanceId_; }

    // The caller's word, 0 at first.
    UserWord NXSignalGetUserData() const { return userData_; }
    void NXSignalSetUserData(UserWord word) { userData_ = word; }

    // Marks the instance suspended (true) or not on the server, changing
    // nothing else of it.  0, or the code of the server's error, which has
    // gone to the session's event dispatch.
    LONG NXSuspendSignal(bool suspend);

    // The statement that creates (instance id 0) or changes an instance of
    // `signal`: "CALL [name](" the arguments as SQL literals of their
    // declared types, separated by ", " ")", then " OPTIONS" when the
    // interval is not negative or the id is not 0, " SignalID:" and the id
    // when it is not 0, " SignalCheckInterval:" and the interval when it is
    // not negative.  An argument whose literal is empty is left out.  The
    // empty text when more arguments are given than the signal declares.
    static KCString BuildCallRequest(const NXSignal& signal, NXArray<SvcArgVal> args,
                                     LONG checkInterval, LONG instanceId);

  private:
    NXSESSIONImpl& session_;
    // Counted, so that the definition outlives every handle made from it.
    const KCSmartPtr<NXSignal> signal_;
    const LONG instanceId_;
    UserWord userData_ = 0;
};

#endif  // SQLMIDDLEWARE_NXSIGNALIMPL_H_
