// NXSERVICEImpl: the SQL middleware's object behind a service handle, one
// instance of a service of the server's catalogue, made in a transaction
// and a child of it.
//
// The service runs in its transaction, blocking (the start returns when the
// call has ended) or not (the server answers at once with the call's number
// and reports its progress, run status and lock status through
// notifications).  The transaction runs one service call at a time and
// queues further non-blocking calls behind it; non-blocking calls run on
// the transaction's worker thread (NXTrnServiceCalls.cpp).  The state of
// the calls is kept in an NXServiceRun that the handle shares with them.
//
// A handle that is released while its call waits in the queue takes the
// call out of it; one released while its call runs waits for that call to
// end, unless the release comes from the thread that runs the call.
#ifndef SQLMIDDLEWARE_NXSERVICEIMPL_H_
#define SQLMIDDLEWARE_NXSERVICEIMPL_H_

#include <atomic>
#include <memory>

#include "KCSmartPtr.h"
#include "KCString.h"
#include "NXApiTypes.h"
#include "NXRowMacros.h"
#include "WinTypes.h"
#include "core/NXAbstractImpl.h"
#include "core/NXMemPool.h"
#include "core/NXOutArray.h"
#include "server/NXCatalogueRecords.h"
#include "service/NXServiceRun.h"

class NXTRNHDLImpl;

class NXSERVICEImpl : public NXAbstractImpl {
  public:
    static constexpr NXHandleKind kKind = NXHandleKind::Service;

    // Registers the handle under `transaction`.
    NXSERVICEImpl(NXTRNHDLImpl& transaction, NXService& service);
    ~NXSERVICEImpl() override;

    // The service behind a handle, kept while the reference is held; none
    // for an unknown handle and for a handle of another kind.
    static NXHandleRef<NXSERVICEImpl> FromHandle(NXSERVICE_HDLS* handle);

    NXTRNHDLImpl& Transaction() const { return transaction_; }
    const NXService& Service() const { return run_->Service(); }
    const std::shared_ptr<NXServiceRun>& Run() const { return run_; }

    // ---- Description ---------------------------------------------------

    // One description per declared argument, in the catalogue's order;
    // none, with code -3159, when the arguments cannot be read.
    NXOutArray<SvcArgInfo> NXGetServiceArgsDesc(NXMemPool& pool);
    int NXIsServiceBlockingMode() const;
    int NXIsServiceHasReturns() const;
    int NXIsServicePrivate() const;
    // 1 when the user may call the service in the handle's transaction: in
    // a version the version access decides, else the root access.  0 when
    // the access cannot be read.
    int NXCanExecuteService();
    // 0 for a service that returns nothing.
    NXFieldType NXGetServiceReturnType() const;

    // ---- Calls -----------------------------------------------------------
    //
    // A server error gives its code (a warning is success) and reaches the
    // session's event dispatch.

    // Starts a call with `args` for the first declared arguments; a count
    // whose 32 bits read negative asks for a blocking call with that many
    // arguments.  0, -2 (not begun here, arguments unreadable, too many or
    // missing values), -3 (the transaction has ended), -10 (a commit runs,
    // or a call runs and this one would block), or the call's error code.
    // A non-blocking call returns once the server has reported on it; one
    // that has to wait behind the running call returns 0 at once.
    LONG NXStartService(NXArray<SvcArgVal> args);
    // Asks the server, over a connection of its own, to stop the service
    // call that runs in the handle's transaction.  0 or the error's code;
    // while no connection can be had it gives up after the connection's
    // time-out (the option Timeout, else kKillConnectLimitMs).
    LONG NXKillService();
    // The run status of the current or last call, after the server's
    // pending notifications have been handled: 2 reads as 1 until the call
    // has read its return value.  3 when the server cannot be asked.
    NXSvcStatus NXGetServiceStatus();
    // 0 until the server reports progress.
    SHORT NXGetCompletionPercentage() const;
    const NXChar* NXGetLastCompletionText(NXMemPool& pool) const;
    // The last call's return value; null for a service that returns nothing.
    const SvcArgVal* NXGetServiceReturnValue(NXMemPool& pool) const;
    // The lock text; the lock status through `status` when it is given.
    const NXChar* NXGetLockStatusInfo(NXMemPool& pool, NXSvcLockStatus* status) const;

    UserWord NXServiceGetUserData() const { return userData_.load(); }
    void NXServiceSetUserData(UserWord word) { userData_.store(word); }

    // How long a kill tries to open its connection when the connection's
    // options name no time-out.
    static constexpr DWORD kKillConnectLimitMs = 30000;

  protected:
    // Forgets the calls that wait and waits for the one that runs, whose
    // callbacks may still look the handle up.
    void FinishPendingWork() override;

  private:
    NXTRNHDLImpl& transaction_;
    const std::shared_ptr<NXServiceRun> run_;
    std::atomic<UserWord> userData_{0};
};

#endif  // SQLMIDDLEWARE_NXSERVICEIMPL_H_
