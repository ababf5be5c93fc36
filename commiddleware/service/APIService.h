// APIService: one instance of a named server-side service, made in a
// transaction and run there with argument values.  Whether a start returns
// before the run ends is the server's blocking mode; a caller of a service
// that does not block polls the status until it says that the run ended.
//
// A dead instance (one that was killed) answers every query with its
// default.
#ifndef COMMIDDLEWARE_SERVICE_APISERVICE_H_
#define COMMIDDLEWARE_SERVICE_APISERVICE_H_

#include "KCSmartPtr.h"
#include "KCString.h"
#include "NXApiTypes.h"
#include "registry/APIBase.h"

class APIService : public APIBaseSpecific {
  public:
    APIService(NXTRNHDL_HDLS* transaction, const KCString& name)
        : name_(name), transaction_(transaction) {}

    // Null for a handle that names no registered service.
    static KCSmartPtr<APIService> GetAPIObject(NXSERVICE_HDLS* handle);
    // Unregisters every service made in `transaction`, as its release does.
    static void FreeServicesOf(NXTRNHDL_HDLS* transaction);

    // Null until the server made the instance.
    NXSERVICE_HDLS* GetHandle() const { return handle_; }
    const KCString& GetServiceName() const { return name_; }
    NXTRNHDL_HDLS* GetTransactionHandle() const { return transaction_; }
    // The code of the server call that made the instance.
    int GetLastError() const { return lastError_; }
    // Unregisters the handle; the object goes with its last reference.
    void FreeService();

    // Runs the service with `count` arguments; a negative count gives its
    // magnitude and asks for a record id -2 in front of them.
    virtual int Start(const SvcArgVal* arguments, INT count) = 0;
    // Stops the run of the instance's transaction; the server's code when
    // it has none to stop.
    virtual int Kill() = 0;
    // The argument descriptions, `count` set to their number; null (count
    // untouched) for a dead instance.  Read from the server once it answers
    // them; a read that failed gives none and is asked again next time.
    virtual const SvcArgInfo* GetServiceArgs(UINT& count) = 0;
    virtual bool IsBlocking() = 0;
    virtual bool IsServicePrivate() = 0;
    virtual bool IsServiceReturn() { return GetServiceReturnType() != 0; }
    virtual bool IsServiceExecutable() = 0;
    // The percentage done; `text` becomes the run's progress text when the
    // server gives one, else it is left.  After a start the server refused
    // it becomes the last text given for this instance, empty when none was.
    virtual SHORT GetPercentageCompleted(KCString& text) = 0;
    virtual NXSvcStatus GetStatus() = 0;
    virtual NXFieldType GetServiceReturnType() = 0;
    // The last return value read (type 0 before any); null for a dead
    // instance.
    virtual const SvcArgVal* GetReturnValue() = 0;
    // A lock status 0 to 3; `text` as for GetPercentageCompleted.
    virtual NXSvcLockStatus GetLockStatusInfo(KCString& text) = 0;

  protected:
    void SetLastError(int code) { lastError_ = code; }
    // Registers the instance under `handle`.
    void MarkAsValid(NXSERVICE_HDLS* handle);

  private:
    NXSERVICE_HDLS* handle_ = nullptr;
    const KCString name_;
    int lastError_ = 0;
    NXTRNHDL_HDLS* const transaction_;
};

#endif  // COMMIDDLEWARE_SERVICE_APISERVICE_H_
