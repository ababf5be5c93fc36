// The service rows: each one call of the service instance that the handle
// names.
#ifndef COMMIDDLEWARE_SERVICE_SERVICEROWCALLS_H_
#define COMMIDDLEWARE_SERVICE_SERVICEROWCALLS_H_

#include "core/ComFrame.h"
#include "service/APIService.h"
#include "transaction/APITransaction_COM.h"

COM_ROW_CALL(NXCreateServiceInstance, APITransaction_COM);
COM_ROW_CALL(NXReleaseService, APIService);
COM_ROW_CALL(NXGetServiceArgsDesc, APIService);

// The yes-or-no queries.
template <bool (APIService::*Query)()>
struct ComServiceQueryCall {
    using Object = APIService;
    static int Call(TempMemoryPool&, APIService& service, NXSERVICE_HDLS*) {
        return (service.*Query)() ? 1 : 0;
    }
};
template <>
struct ComRowCall<NXRow::NXIsServiceBlockingMode> : ComServiceQueryCall<&APIService::IsBlocking> {};
template <>
struct ComRowCall<NXRow::NXIsServiceHasReturns>
    : ComServiceQueryCall<&APIService::IsServiceReturn> {};
template <>
struct ComRowCall<NXRow::NXIsServicePrivate> : ComServiceQueryCall<&APIService::IsServicePrivate> {
};
template <>
struct ComRowCall<NXRow::NXCanExecuteService>
    : ComServiceQueryCall<&APIService::IsServiceExecutable> {};

// The count is the caller's signed count.
COM_ROW_CALL(NXStartService, APIService);

COM_ROW_CALL(NXKillService, APIService);
COM_ROW_CALL(NXGetServiceStatus, APIService);
COM_ROW_CALL(NXGetCompletionPercentage, APIService);

// The progress text kept by the calling thread, across services, until its
// next call: a run that tells no text leaves the previous one.
COM_ROW_CALL(NXGetLastCompletionText, APIService);

COM_ROW_CALL(NXGetServiceReturnType, APIService);
COM_ROW_CALL(NXGetServiceReturnValue, APIService);

// The lock text kept as the progress text is.
COM_ROW_CALL(NXGetLockStatusInfo, APIService);

#endif  // COMMIDDLEWARE_SERVICE_SERVICEROWCALLS_H_
