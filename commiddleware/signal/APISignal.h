// APISignal: one instance of a named server signal in a session.  The
// server checks it at an interval with the instance's argument values; it
// can be raised, suspended and resumed, and can send an event when raised.
//
// Its name, interval and root transaction are known from the start when this
// client instantiated it, and read from the server once otherwise.
// Registered signals take handles from the counter of every kind
// (NewComHandle), never reused.
#ifndef COMMIDDLEWARE_SIGNAL_APISIGNAL_H_
#define COMMIDDLEWARE_SIGNAL_APISIGNAL_H_

#include <mutex>
#include <vector>

#include "KCSmartPtr.h"
#include "KCString.h"
#include "NXApiTypes.h"
#include "registry/APIBase.h"

class APISignal : public APIBaseSpecific {
  public:
    // Null for a handle that names no registered signal.
    static KCSmartPtr<APISignal> GetAPIObject(NXSIGNAL_HDLS* handle);
    // The code of the latest instantiation; 0 since a signal was last made.
    static int GetLastErrorCode();
    // Whether a registered signal of `session` has the server id `id`.
    static bool Search(LONG id, NXSESSION_HDLS* session);
    // The handles of the registered signals of `session`, oldest first.
    static std::vector<NXSIGNAL_HDLS*> HandlesOf(NXSESSION_HDLS* session);
    // Unregisters every signal of `session`, as its release does.
    static void FreeSignalsOf(NXSESSION_HDLS* session);
    // The next handle value; distinct for every caller, whatever the thread.
    static NXSIGNAL_HDLS* GetNextNewHandle();

    // Null until registered.
    NXSIGNAL_HDLS* GetHandle() const { return handle_; }
    NXSESSION_HDLS* GetSession() const { return session_; }
    // -1 until known.
    LONG GetSignalId() const { return signalId_; }
    // Each reads the attributes first when they are not known.
    KCString GetSignalName();
    LONG GetCheckInterval();
    NXTRNHDL_HDLS* GetRootTransaction();
    // Unregisters the handle; the object goes with its last reference.
    void FreeHandle();

    // The arguments as last read from the server, `count` set to their
    // number.
    virtual const RecordField* GetStartupArgV(UINT& count) = 0;
    virtual int DeleteSignal() = 0;
    virtual int Suspend() = 0;
    virtual bool IsSuspended() = 0;
    virtual int Resume() = 0;
    virtual void EvaluateNow() = 0;
    virtual int ChangeSignalArguments(const SvcArgVal* arguments, UINT count) = 0;
    // The server's answer to the change.
    virtual int SetSignalSendEvent(bool sendEvent) = 0;
    virtual bool GetSignalSendEvent() = 0;
    // The server's answer to the change; the proxy keeps the interval only
    // once the server took it.
    virtual int SetCheckInterval(LONG interval) = 0;
    virtual bool HasRaised() = 0;

  protected:
    // A signal whose attributes the caller gave.
    APISignal(NXSESSION_HDLS* session, const KCString& name, LONG interval,
              NXTRNHDL_HDLS* rootTransaction);
    // A signal whose attributes are read from the server.
    APISignal(NXSESSION_HDLS* session, LONG signalId);

    // Reads the attributes while they are not known; called under the
    // attributes' lock.
    virtual void LoadAttributes() = 0;
    void SetAttributes(const KCString& name, LONG interval, NXTRNHDL_HDLS* rootTransaction);
    void StoreCheckInterval(LONG interval);
    bool AttributesKnown() const { return attributesKnown_; }
    void SetSignalId(LONG id) { signalId_ = id; }
    static void SetLastErrorCode(int code);
    // Registers the signal under the next handle.
    void MarkAsValid();

  private:
    // Threads that share a proxy of an existing instance read its
    // attributes whole.
    std::mutex attributesLock_;
    KCString name_;
    LONG signalId_ = -1;
    LONG interval_ = 0;
    NXTRNHDL_HDLS* rootTransaction_ = nullptr;
    NXSIGNAL_HDLS* handle_ = nullptr;
    NXSESSION_HDLS* const session_;
    bool attributesKnown_;
};

#endif  // COMMIDDLEWARE_SIGNAL_APISIGNAL_H_
