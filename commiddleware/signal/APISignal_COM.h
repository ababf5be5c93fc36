// The signal proxy: a signal instance whose operations are calls of the
// server's IKvsSignalInstance.  The session instantiates signals and keeps
// its proxies in step with the server's instances through the functions
// here.
#ifndef COMMIDDLEWARE_SIGNAL_APISIGNAL_COM_H_
#define COMMIDDLEWARE_SIGNAL_APISIGNAL_COM_H_

#include <functional>
#include <mutex>
#include <vector>

#include "ComSupport.h"
#include "apartment/KCComGitPtr.h"
#include "core/TempMemoryPool.h"
#include "interfaces/VSInterfaces.h"
#include "signal/APISignal.h"

class APISignal_COM final : public APISignal {
  public:
    // The handle of the session's transaction that the server names, made
    // when the session has none of that name.
    using TransactionOf = std::function<NXTRNHDL_HDLS*(IKvsTransaction*, const KCString& name)>;

    // Instantiates the signal `name` in `session` (whose handle is
    // `sessionH`) with the arguments, each a scalar, and the check interval
    // (not negative), in `transaction` (null: the server's choice), with
    // `rootTransactionH` as its root, and resumes it.  The handle of the
    // registered proxy, or null, the code then kept for GetLastErrorCode:
    // -6 for an array or a negative interval, both refused unsent.
    static NXSIGNAL_HDLS* Instantiate(NXSESSION_HDLS* sessionH, IKvsSession* session,
                                      const KCString& name, const SvcArgVal* arguments, UINT count,
                                      LONG interval, NXTRNHDL_HDLS* rootTransactionH,
                                      IKvsTransaction* transaction);

    // Makes proxies of the session's server instances that none of its
    // registered signals stands for, and, when the listing succeeded, frees
    // the registered signals whose instance the server no longer has.  The
    // mapped code of the listing.
    static int LoadInstanciatedSignals(NXSESSION_HDLS* sessionH, IKvsSession* session,
                                       const TransactionOf& transactionOf);

    ~APISignal_COM() override;

    const RecordField* GetStartupArgV(UINT& count) override;
    int DeleteSignal() override;
    int Suspend() override;
    bool IsSuspended() override;
    int Resume() override;
    void EvaluateNow() override;
    int ChangeSignalArguments(const SvcArgVal* arguments, UINT count) override;
    int SetSignalSendEvent(bool sendEvent) override;
    bool GetSignalSendEvent() override;
    int SetCheckInterval(LONG interval) override;
    bool HasRaised() override;

  protected:
    void LoadAttributes() override;

  private:
    APISignal_COM(NXSESSION_HDLS* sessionH, IKvsSession* session, const KCString& name,
                  const SvcArgVal* arguments, UINT count, LONG interval,
                  NXTRNHDL_HDLS* rootTransactionH, IKvsTransaction* transaction);
    APISignal_COM(IKvsSignalInstance* instance, LONG signalId, NXSESSION_HDLS* sessionH,
                  TransactionOf transactionOf);

    com::Ptr<IKvsSignalInstance> Interface() const { return instance_.GetPtr(); }
    // The mapped code of an operation without arguments; -3 when the
    // interface cannot be had.
    int Run(HRESULT (IKvsSignalInstance::*operation)());
    // True exactly when the server answers S_OK; the result is not mapped.
    bool Ask(HRESULT (IKvsSignalInstance::*query)());

    KCComGitPtr<IKvsSignalInstance> instance_;
    const TransactionOf transactionOf_;

    std::mutex lock_;
    bool argumentsRead_ = false;
    std::vector<RecordField> arguments_;
    // Owns the texts and blob bytes of the arguments read.
    TempMemoryPool argumentsPool_;
};

#endif  // COMMIDDLEWARE_SIGNAL_APISIGNAL_COM_H_
