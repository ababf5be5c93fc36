// The service proxy: a service instance whose operations are calls of the
// server's IKvsService.  The COM road starts no thread for a run: a start is
// one server call, and polling the status is one call each time.
//
// The proxy's own state (descriptions, return value) has a lock, so that
// threads sharing an instance read it whole.
#ifndef COMMIDDLEWARE_SERVICE_APISERVICE_COM_H_
#define COMMIDDLEWARE_SERVICE_APISERVICE_COM_H_

#include <mutex>
#include <vector>

#include "ComSupport.h"
#include "apartment/KCComGitPtr.h"
#include "core/TempMemoryPool.h"
#include "interfaces/VSInterfaces.h"
#include "service/APIService.h"

class APIService_COM final : public APIService {
  public:
    // Makes the service `name` in `transaction` (whose handle is
    // `transactionH`).  On 0 *made receives the registered instance's handle;
    // else it stays null and the server's mapped code is answered.
    static int Create(NXTRNHDL_HDLS* transactionH, IKvsTransaction* transaction,
                      const KCString& name, NXSERVICE_HDLS** made);

    ~APIService_COM() override;

    int Start(const SvcArgVal* arguments, INT count) override;
    int Kill() override;
    const SvcArgInfo* GetServiceArgs(UINT& count) override;
    bool IsBlocking() override;
    bool IsServicePrivate() override;
    bool IsServiceReturn() override;
    bool IsServiceExecutable() override;
    SHORT GetPercentageCompleted(KCString& text) override;
    NXSvcStatus GetStatus() override;
    NXFieldType GetServiceReturnType() override;
    const SvcArgVal* GetReturnValue() override;
    NXSvcLockStatus GetLockStatusInfo(KCString& text) override;

  private:
    APIService_COM(NXTRNHDL_HDLS* transactionH, IKvsTransaction* transaction, const KCString& name);

    // The interface for the calling thread; null once killed.
    com::Ptr<IKvsService> Interface();
    // True exactly when the server answers S_OK; a dead instance answers
    // false without a call.
    bool Ask(HRESULT (IKvsService::*query)());
    // Whether the server refused the last start.
    bool StartRefused();

    KCComGitPtr<IKvsService> service_;

    std::mutex lock_;
    // The server refused the last start: no run was made, and the instance
    // reads as failed at 0 percent until the next start, as over SQL, where
    // the server's own status would read as one never started.
    bool startRefused_ = false;
    // The last progress text the server gave for this instance: what a
    // refused start reads, since the entry point's own text may be another
    // instance's.
    KCString progressText_;
    bool descriptionsRead_ = false;
    std::vector<KCString> descriptionNames_;
    std::vector<SvcArgInfo> descriptions_;
    SvcArgVal returnValue_{};
    // Owns the texts and blob bytes of the return value.
    TempMemoryPool returnPool_;
};

#endif  // COMMIDDLEWARE_SERVICE_APISERVICE_COM_H_
