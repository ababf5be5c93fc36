// The SQL column of the service rows and of the service's user-data rows.
#include "NXMiddlewareRows.h"
#include "NXStrArg.h"
#include "core/NXSqlShim.h"
#include "service/NXSERVICEImpl.h"
#include "transaction/NXTRNHDLImpl.h"

namespace {

// Runs `work` on the service behind `handle`, in the pattern of NXSqlShim.h.
template <class Result, class Work>
Result WithService(Result failure, NXSERVICE_HDLS* handle, Work&& work) noexcept {
    // The failure value is an ordinary argument, so it is worked out on every call, before the
    // handle is looked up and before the work writes to any out parameter. Its type alone fixes
    // Result, which is why work that yields a LONG or a return code casts to int. Because of
    // noexcept, an exception that got past NXWithHandle would end the process.
    return NXWithHandle<NXSERVICEImpl>(failure, handle, std::forward<Work>(work));
}

}  // namespace

int NXCreateServiceInstance_SQL(NXTRNHDL_HDLS* prmTrnH, const NXChar* prmServiceNameP,
                                NXSERVICE_HDLS** prmRetServiceHP) {
    const NXStrArg name(prmServiceNameP);
    // The handle to resolve here is the transaction's, since the service does not exist yet, so
    // WithService cannot be used. The lambda takes the name by reference, which holds because the
    // work is done before this function returns.
    return NXWithHandle<NXTRNHDLImpl>(
        nxsqlfailure::NXCreateServiceInstance(prmTrnH, prmServiceNameP, prmRetServiceHP), prmTrnH,
        [&](NXTRNHDLImpl& transaction) {
            return static_cast<int>(transaction.NXCreateServiceInstance(name, prmRetServiceHP));
        });
}

int NXReleaseService_SQL(NXSERVICE_HDLS* prmServiceH) {
    return WithService(
        nxsqlfailure::NXReleaseService(prmServiceH), prmServiceH, [](NXSERVICEImpl& service) {
            // Destroy can still decline after the handle has been found, and the caller then gets
            // the invalid-handle code. A release can block while the service's call runs, so a
            // caller should hold no lock that this call needs in order to end.
            return NXAbstractImpl::Destroy(service) ? static_cast<int>(NXRC_OK)
                                                    : static_cast<int>(NXRC_INVALID_HANDLE);
        });
}

const SvcArgInfo* NXGetServiceArgsDesc_SQL(NXSERVICE_HDLS* prmServiceH, UINT* prmRetCountP) {
    // The array lives in memory of this ring of pools, so the caller does not own it and must not
    // free it. The ring is made on the first call and shared by all threads and handles that come
    // through this function. Each function that returns pool memory has its own ring, so calls to
    // one do not use up the results of another.
    static NXMemPoolV glbMemPoolV(kNXResultRingSize);
    return WithService(nxsqlfailure::NXGetServiceArgsDesc(prmServiceH, prmRetCountP), prmServiceH,
                       [&](NXSERVICEImpl& service) -> const SvcArgInfo* {
                           const NXOutArray<SvcArgInfo> args =
                               service.NXGetServiceArgsDesc(glbMemPoolV.PickOne());
                           // Reached only when the handle was found and the description returned;
                           // otherwise the count stays as the failure expression left it.
                           nxrow::Preset(prmRetCountP, static_cast<UINT>(args.count));
                           return args.array;
                       });
}

int NXIsServiceBlockingMode_SQL(NXSERVICE_HDLS* prmServiceH) {
    return WithService(nxsqlfailure::NXIsServiceBlockingMode(prmServiceH), prmServiceH,
                       [](NXSERVICEImpl& service) { return service.NXIsServiceBlockingMode(); });
}

int NXIsServiceHasReturns_SQL(NXSERVICE_HDLS* prmServiceH) {
    return WithService(nxsqlfailure::NXIsServiceHasReturns(prmServiceH), prmServiceH,
                       [](NXSERVICEImpl& service) { return service.NXIsServiceHasReturns(); });
}

int NXIsServicePrivate_SQL(NXSERVICE_HDLS* prmServiceH) {
    return WithService(nxsqlfailure::NXIsServicePrivate(prmServiceH), prmServiceH,
                       [](NXSERVICEImpl& service) { return service.NXIsServicePrivate(); });
}

int NXCanExecuteService_SQL(NXSERVICE_HDLS* prmServiceH) {
    return WithService(nxsqlfailure::NXCanExecuteService(prmServiceH), prmServiceH,
                       [](NXSERVICEImpl& service) { return service.NXCanExecuteService(); });
}

// The count goes on with its 32 bits: a negative count asks for a blocking
// call.
int NXStartService_SQL(NXSERVICE_HDLS* prmServiceH, const SvcArgVal* prmArgP, UINT prmArgC) {
    return WithService(
        nxsqlfailure::NXStartService(prmServiceH, prmArgP, prmArgC), prmServiceH,
        [&](NXSERVICEImpl& service) {
            // A caller's -2 arrives as the UINT 4294967294 and is passed on unchanged; read as 32
            // signed bits it asks for a blocking call with two arguments. Rejecting or clamping
            // large counts here would take blocking calls away.
            return static_cast<int>(service.NXStartService(NXArray<SvcArgVal>{prmArgP, prmArgC}));
        });
}

int NXKillService_SQL(NXSERVICE_HDLS* prmServiceH) {
    // A blocking start keeps its thread until the call has ended, so a kill of such a call has to
    // come from another thread.
    return WithService(
        nxsqlfailure::NXKillService(prmServiceH), prmServiceH,
        [](NXSERVICEImpl& service) { return static_cast<int>(service.NXKillService()); });
}

NXSvcStatus NXGetServiceStatus_SQL(NXSERVICE_HDLS* prmServiceH) {
    // More than a read of stored state: pending notifications are handled first, and the server
    // may have to be asked, so a tight polling loop has a cost.
    return WithService(nxsqlfailure::NXGetServiceStatus(prmServiceH), prmServiceH,
                       [](NXSERVICEImpl& service) { return service.NXGetServiceStatus(); });
}

SHORT NXGetCompletionPercentage_SQL(NXSERVICE_HDLS* prmServiceH) {
    return WithService(nxsqlfailure::NXGetCompletionPercentage(prmServiceH), prmServiceH,
                       [](NXSERVICEImpl& service) { return service.NXGetCompletionPercentage(); });
}

const NXChar* NXGetLastCompletionText_SQL(NXSERVICE_HDLS* prmServiceH) {
    static NXMemPoolV glbMemPoolV(kNXResultRingSize);
    // Having static storage, the ring is usable in the lambda below without being captured.
    return WithService(nxsqlfailure::NXGetLastCompletionText(prmServiceH), prmServiceH,
                       [](NXSERVICEImpl& service) {
                           return service.NXGetLastCompletionText(glbMemPoolV.PickOne());
                       });
}

NXFieldType NXGetServiceReturnType_SQL(NXSERVICE_HDLS* prmServiceH) {
    return WithService(nxsqlfailure::NXGetServiceReturnType(prmServiceH), prmServiceH,
                       [](NXSERVICEImpl& service) { return service.NXGetServiceReturnType(); });
}

const SvcArgVal* NXGetServiceReturnValue_SQL(NXSERVICE_HDLS* prmServiceH) {
    static NXMemPoolV glbMemPoolV(kNXResultRingSize);
    return WithService(nxsqlfailure::NXGetServiceReturnValue(prmServiceH), prmServiceH,
                       [](NXSERVICEImpl& service) {
                           return service.NXGetServiceReturnValue(glbMemPoolV.PickOne());
                       });
}

const NXChar* NXGetLockStatusInfo_SQL(NXSERVICE_HDLS* prmServiceH, NXSvcLockStatus* prmRetStatusP) {
    static NXMemPoolV glbMemPoolV(kNXResultRingSize);
    return WithService(nxsqlfailure::NXGetLockStatusInfo(prmServiceH, prmRetStatusP), prmServiceH,
                       [&](NXSERVICEImpl& service) {
                           // The status pointer goes on as the caller gave it, null included,
                           // since the service treats it as optional.
                           return service.NXGetLockStatusInfo(glbMemPoolV.PickOne(), prmRetStatusP);
                       });
}

// Setting the word catches nothing: it cannot throw.
void NXServiceSetUserData_SQL(NXSERVICE_HDLS* prmServiceH, UserWord prmUserData) {
    // An unknown handle, or one of another kind, is passed over silently, as there is no result to
    // report it with. The reference keeps the service alive until the word is stored.
    if (const NXHandleRef<NXSERVICEImpl> service = NXSERVICEImpl::FromHandle(prmServiceH)) {
        service->NXServiceSetUserData(prmUserData);
    }
}

UserWord NXServiceGetUserData_SQL(NXSERVICE_HDLS* prmServiceH) {
    // Unlike the setter this one needs a failure value, and a caller cannot tell it from a stored
    // word that happens to be equal.
    return WithService(nxsqlfailure::NXServiceGetUserData(prmServiceH), prmServiceH,
                       [](NXSERVICEImpl& service) { return service.NXServiceGetUserData(); });
}
