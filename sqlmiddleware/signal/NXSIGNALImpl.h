// NXSIGNALImpl: the SQL middleware's object behind a signal handle, one
// instance of a catalogue signal on the server.
//
// The handle knows the instance's signal and its id; everything else about
// the instance (suspended, send-event flag, check interval, raised state,
// argument values) lives on the server in the root scenario's SIGInstance
// and SIGInstanceParam tables and is read or written there at each call.  A
// signal handle is a child of the session that made it; releasing it leaves
// the server's instance alone, deleting it ends the instance too.
//
// The statements are the session's, shared by all its signal handles and run
// under the session's statement lock.  A server error gives its code (a
// warning is success) and reaches the session's event dispatch; a reader
// answers 0 then.
#ifndef SQLMIDDLEWARE_NXSIGNALIMPL_H_
#define SQLMIDDLEWARE_NXSIGNALIMPL_H_

#include <atomic>

#include "KCSmartPtr.h"
#include "KCString.h"
#include "NXApiTypes.h"
#include "NXRowMacros.h"
#include "SQLValue.h"
#include "WinTypes.h"
#include "condition/NXTakenConditions.h"
#include "core/NXAbstractImpl.h"
#include "core/NXMemPool.h"
#include "core/NXOutArray.h"
#include "session/NXSESSIONImpl.h"
#include "signal/NXSignal.h"

class NXServerRequest;
class NXTRNHDLImpl;

class NXSIGNALImpl : public NXAbstractImpl {
  public:
    static constexpr NXHandleKind kKind = NXHandleKind::Signal;

    // Registers the handle under `session`.
    NXSIGNALImpl(NXSESSIONImpl& session, NXSignal& signal, LONG instanceId);
    ~NXSIGNALImpl() override;

    NXSESSIONImpl& Session() const { return session_; }
    const NXSignal& Signal() const { return *signal_; }
    LONG InstanceId() const { return instanceId_; }

    // The signal's name in `pool`.
    const NXChar* NXGetSignalName(NXMemPool& pool) const;
    LONG NXGetSignalID() const { return instanceId_; }
    // Ends the instance on the server; the caller deletes the handle when
    // this answers 0.
    LONG NXDeleteSignal();
    // Asks the server to evaluate the instance now.  What the event
    // callback throws passes to the caller.
    void NXEvaluateSignalNow();

    // The setters change one column of the instance and nothing else of it.
    // Marks the instance suspended (true) or not.
    LONG NXSuspendSignal(bool suspend);
    LONG NXSetSignalSendEvent(bool sendEvent);
    // A negative interval is refused with -6 and not sent.
    LONG NXSetSignalCheckInterval(LONG interval);

    // The readers answer 1 or 0 (the interval itself), and -2 when the
    // server has no such instance any more.
    int NXIsSignalSuspended();
    int NXDoesSignalSendEvent();
    int NXIsSignalRaised();
    LONG NXGetSignalCheckInterval();

    // Replaces the instance's argument values; the check interval stays.
    // -2 without a word to the server for more values than the signal
    // declares, and the answers of RefusedArguments.
    LONG NXChangeSignalArguments(NXArray<SvcArgVal> args);
    // The instance's argument values in `pool`, one per value the server
    // holds (an instance made without its last, optional, arguments holds
    // fewer than the signal declares), each read from the server's text
    // into its declared type.  None when the server holds more values than
    // the signal declares.
    NXOutArray<RecordField> NXGetSignalArguments(NXMemPool& pool);

    UserWord NXSignalGetUserData() const { return userData_.load(); }
    void NXSignalSetUserData(UserWord word) { userData_.store(word); }

    // The statement that creates (instance id 0) or changes an instance of
    // `signal`: "CALL [name](" the arguments as SQL literals of their
    // declared types, separated by ", " ")", then " OPTIONS" when the
    // interval is not negative or the id is not 0, " SignalID:" and the id
    // when it is not 0, " SignalCheckInterval:" and the interval when it is
    // not negative.  An argument whose literal is empty is left out.  The
    // empty text when more arguments are given than the signal declares.
    // A condition value is the one `conditions` took for it.
    static KCString BuildCallRequest(const NXSignal& signal, NXArray<SvcArgVal> args,
                                     const NXTakenConditions& conditions, LONG checkInterval,
                                     LONG instanceId);

    // Whether `transaction` is the root scenario, where every instance lives.
    static bool IsRootScenario(const NXTRNHDLImpl& transaction);

    // What the arguments of an instantiation or a change are refused with
    // before any request: -2 for a count without an array, -6 for a value
    // that does not fit the argument of `signal` it is for (see
    // NXArgumentFits) or is an array, which the server's signal interface
    // over COM has no place for, so that neither road keeps one; else 0.  A
    // value beyond the declared arguments is left for the request to refuse.
    static LONG RefusedArguments(const NXSignal& signal, NXArray<SvcArgVal> args,
                                 const NXTakenConditions& conditions);

  private:
    // The columns of the instance that the setters change.
    enum class InstanceColumn { kSuspended, kSendEvent, kInterval };

    // Sets `column` to `value` with the session's instance update.
    LONG UpdateInstance(InstanceColumn column, const SQLValue& value);
    // Runs the session's select `which` for the instance, under the
    // session's statement lock, which the caller holds.
    bool QueryInstance(NXServerRequest& request, NXSESSIONImpl::PreparedStatement which);
    // Reads the column `name` of the instance with the session's instance
    // select; -2 when the instance has no row, 0 on failure.
    LONG ReadInstance(const char16_t* name);
    // Runs a procedure call on the instance.
    LONG CallOnInstance(const char16_t* procedure);

    NXSESSIONImpl& session_;
    // Counted, so that the definition outlives every handle made from it.
    const KCSmartPtr<NXSignal> signal_;
    const LONG instanceId_;
    std::atomic<UserWord> userData_{0};
};

#endif  // SQLMIDDLEWARE_NXSIGNALIMPL_H_
