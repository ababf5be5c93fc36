// The service rows: each one call of the service instance that the handle
// names.
#ifndef COMMIDDLEWARE_SERVICE_SERVICEROWCALLS_H_
#define COMMIDDLEWARE_SERVICE_SERVICEROWCALLS_H_

#include "core/ComFrame.h"
#include "service/APIService.h"
#include "transaction/APITransaction_COM.h"

template <>
struct ComRowCall<NXRow::NXCreateServiceInstance> {
    using Object = APITransaction_COM;
    static int Call(TempMemoryPool&, APITransaction_COM& transaction, NXTRNHDL_HDLS* prmTrnH,
                    const NXChar* prmServiceNameP, NXSERVICE_HDLS** prmRetServiceHP);
};

template <>
struct ComRowCall<NXRow::NXReleaseService> {
    using Object = APIService;
    static int Call(TempMemoryPool&, APIService& service, NXSERVICE_HDLS*);
};

template <>
struct ComRowCall<NXRow::NXGetServiceArgsDesc> {
    using Object = APIService;
    static const SvcArgInfo* Call(TempMemoryPool& pool, APIService& service, NXSERVICE_HDLS*,
                                  UINT* prmRetCountP);
};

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
template <>
struct ComRowCall<NXRow::NXStartService> {
    using Object = APIService;
    static int Call(TempMemoryPool&, APIService& service, NXSERVICE_HDLS*, const SvcArgVal* prmArgP,
                    UINT prmArgC);
};

template <>
struct ComRowCall<NXRow::NXKillService> {
    using Object = APIService;
    static int Call(TempMemoryPool&, APIService& service, NXSERVICE_HDLS*);
};

template <>
struct ComRowCall<NXRow::NXGetServiceStatus> {
    using Object = APIService;
    static NXSvcStatus Call(TempMemoryPool&, APIService& service, NXSERVICE_HDLS*);
};

template <>
struct ComRowCall<NXRow::NXGetCompletionPercentage> {
    using Object = APIService;
    static SHORT Call(TempMemoryPool&, APIService& service, NXSERVICE_HDLS*);
};

// The progress text kept by the calling thread, across services, until its
// next call: a run that tells no text leaves the previous one.
template <>
struct ComRowCall<NXRow::NXGetLastCompletionText> {
    using Object = APIService;
    static const NXChar* Call(TempMemoryPool& pool, APIService& service, NXSERVICE_HDLS*);
};

template <>
struct ComRowCall<NXRow::NXGetServiceReturnType> {
    using Object = APIService;
    static NXFieldType Call(TempMemoryPool&, APIService& service, NXSERVICE_HDLS*);
};

template <>
struct ComRowCall<NXRow::NXGetServiceReturnValue> {
    using Object = APIService;
    static const SvcArgVal* Call(TempMemoryPool& pool, APIService& service, NXSERVICE_HDLS*);
};

// The lock text kept as the progress text is.
template <>
struct ComRowCall<NXRow::NXGetLockStatusInfo> {
    using Object = APIService;
    static const NXChar* Call(TempMemoryPool& pool, APIService& service, NXSERVICE_HDLS*,
                              NXSvcLockStatus* prmRetStatusP);
};

#endif  // COMMIDDLEWARE_SERVICE_SERVICEROWCALLS_H_
