#include "service/APIService_COM.h"

#include <climits>
#include <cstdint>

#include "object/ComValueConversion.h"
#include "object/RegisteredConditions.h"
#include "registry/APIManager.h"
#include "registry/Shared.h"
#include "server/ComErrors.h"
#include "server/ConnectionLoss.h"
#include "service/ComServiceArguments.h"

namespace {

// The return type and value are answered without mapping their results, as
// a service's answer of "none" is no error, and a kill answers 0 whatever the
// server said.  A server that cannot be reached is an error all the same:
// left untold, its "none" would read as the service's, and a kill that never
// reached it as a run stopped.
void TellConnectionLoss(HRESULT hr) {
    if (IsConnectionLost(hr)) {
        MapResult(hr);
    }
}

constexpr LONG kHighestLockStatus = 3;

}  // namespace

int APIService_COM::Create(NXTRNHDL_HDLS* transactionH, IKvsTransaction* transaction,
                           const KCString& name, NXSERVICE_HDLS** made) {
    *made = nullptr;
    // No service bears an empty name: refused as a name that no service
    // bears, without asking the server.
    if (name.empty()) {
        return NXRC_UNDEFINED_ERROR;
    }
    KCSmartPtr<APIService_COM> service(new APIService_COM(transactionH, transaction, name));
    APIManager_COM::Instance().SetApiMgrP(*service);
    if (service->GetHandle() == nullptr) {
        return service->GetLastError();
    }
    *made = service->GetHandle();
    return NXRC_OK;
}

APIService_COM::APIService_COM(NXTRNHDL_HDLS* transactionH, IKvsTransaction* transaction,
                               const KCString& name)
    : APIService(transactionH, name) {
    com::Ptr<IKvsService> made;
    const int code =
        transaction != nullptr
            ? MapResult(ObjectResult(transaction->CreateService(name.c_str(), made.Out()), made))
            : NXRC_INVALID_HANDLE;
    SetLastError(code);
    if (code == NXRC_OK) {
        service_ = made.Get();
        if (service_.HasInterface()) {
            MarkAsValid(NewComHandle<NXSERVICE_HDLS>());
        }
    }
}

APIService_COM::~APIService_COM() {
    service_.Unlink();
}

com::Ptr<IKvsService> APIService_COM::Interface() {
    std::lock_guard<std::mutex> hold(lock_);
    return service_.GetPtr();
}

int APIService_COM::Start(const SvcArgVal* arguments, INT count) {
    com::Ptr<IKvsService> service = Interface();
    // A killed instance has nothing to run on; the server is not asked.
    if (!service) {
        return NXRC_INVALID_HANDLE;
    }
    // INT_MIN has no magnitude in 32 bits.
    if (count == INT_MIN) {
        return NXRC_UNDEFINED_ERROR;
    }
    const bool marked = count < 0;
    const auto given = static_cast<ULONG>(marked ? -count : count);
    if (given > 0 && arguments == nullptr) {
        return NXRC_UNDEFINED_ERROR;
    }
    TempMemoryPool pool;
    // A condition given twice is sent twice and released once, after the
    // call.
    ComConditionList conditions(RegisteredConditions::Instance(),
                                ComConditionList::Release::AfterCall);
    std::vector<VS_SvcArgValue> items;
    items.reserve(given + (marked ? 1 : 0));
    if (marked) {
        SvcArgVal mark{};
        mark.scalar.type = NXFT_RECORD_ID;
        mark.scalar.value.intValue = -2;
        // A record id always converts.
        static_cast<void>(ConvertArgIntoCOM(items.emplace_back(), mark, conditions, pool));
    }
    int refused = NXRC_OK;
    for (ULONG i = 0; i < given; ++i) {
        const int code = ConvertArgIntoCOM(items.emplace_back(), arguments[i], conditions, pool);
        if (code == NXRC_UNDEFINED_ERROR) {
            return code;
        }
        if (code != NXRC_OK) {
            refused = code;
        }
    }
    if (refused != NXRC_OK) {
        return refused;
    }
    const VS_SvcArgValueVector vector{static_cast<ULONG>(items.size()),
                                      items.empty() ? nullptr : items.data()};
    const int code = MapResult(service->Start(&vector));
    std::lock_guard<std::mutex> hold(lock_);
    startRefused_ = code != NXRC_OK;
    return code;
}

bool APIService_COM::StartRefused() {
    std::lock_guard<std::mutex> hold(lock_);
    return startRefused_;
}

int APIService_COM::Kill() {
    com::Ptr<IKvsService> service = Interface();
    if (!service) {
        return NXRC_OK;
    }
    // A kill that the server refuses (a run that never started, or has
    // ended) stopped nothing: the instance stays as it was, and the caller
    // hears why, as over SQL.  Any other answer lets go of the instance.
    const HRESULT hr = service->Kill();
    if (IsServerCode(hr)) {
        return MapResult(hr);
    }
    TellConnectionLoss(hr);
    std::lock_guard<std::mutex> hold(lock_);
    service_.Unlink();
    return NXRC_OK;
}

const SvcArgInfo* APIService_COM::GetServiceArgs(UINT& count) {
    com::Ptr<IKvsService> service = Interface();
    if (!service) {
        return nullptr;
    }
    std::lock_guard<std::mutex> hold(lock_);
    if (!descriptionsRead_) {
        ComRetVal<VS_SvcArgInfoVector> read;
        const HRESULT hr = service->GetArgumentInfos(read.Out());
        MapResult(hr);
        // A read that failed tells nothing of the arguments: kept, it would
        // describe the service as one without any for the proxy's life.
        if (FAILED(hr)) {
            count = 0;
            return nullptr;
        }
        descriptionsRead_ = true;
        const VS_SvcArgInfoVector& got = read.Get();
        // A count without data is no description at all.
        const ULONG entries = got.data != nullptr ? got.count : 0;
        descriptionNames_.reserve(entries);
        for (ULONG i = 0; i < entries; ++i) {
            descriptionNames_.emplace_back(got.data[i].name);
        }
        for (ULONG i = 0; i < entries; ++i) {
            const VS_SvcArgInfo& item = got.data[i];
            const KCString& name = descriptionNames_[i];
            descriptions_.push_back({name.empty() ? nullptr : name.c_str(),
                                     item.mandatory != 0 ? 1 : 0, ConvertCOMTypeToAPI(item.type),
                                     item.isArray != 0 ? 1 : 0});
        }
    }
    count = static_cast<UINT>(descriptions_.size());
    return descriptions_.empty() ? nullptr : descriptions_.data();
}

bool APIService_COM::Ask(HRESULT (IKvsService::*query)()) {
    com::Ptr<IKvsService> service = Interface();
    if (!service) {
        return false;
    }
    const HRESULT hr = (service.Get()->*query)();
    MapResult(hr);
    return hr == S_OK;
}

bool APIService_COM::IsBlocking() {
    return Ask(&IKvsService::IsBlocking);
}

bool APIService_COM::IsServicePrivate() {
    return Ask(&IKvsService::IsPrivate);
}

bool APIService_COM::IsServiceReturn() {
    return Ask(&IKvsService::HasReturnValue);
}

bool APIService_COM::IsServiceExecutable() {
    return Ask(&IKvsService::IsExecutable);
}

SHORT APIService_COM::GetPercentageCompleted(KCString& text) {
    com::Ptr<IKvsService> service = Interface();
    if (!service) {
        return 0;
    }
    {
        std::lock_guard<std::mutex> hold(lock_);
        if (startRefused_) {
            text = progressText_;
            return 0;
        }
    }
    ComStringRetVal progress;
    SHORT percent = 0;
    MapResult(service->GetProgress(progress.Out(), &percent));
    if (progress.Get() != nullptr) {
        text = KCString(progress.Get());
        std::lock_guard<std::mutex> hold(lock_);
        progressText_ = text;
    }
    return percent;
}

NXSvcStatus APIService_COM::GetStatus() {
    com::Ptr<IKvsService> service = Interface();
    if (!service) {
        return NXSS_PREPARED;
    }
    if (StartRefused()) {
        return NXSS_FAILED;
    }
    LONG status = 0;
    MapResult(service->GetStatus(&status));
    return static_cast<NXSvcStatus>(status);
}

NXFieldType APIService_COM::GetServiceReturnType() {
    com::Ptr<IKvsService> service = Interface();
    if (!service) {
        return NXFT_NONE;
    }
    VS_FieldType type = VS_FT_NONE;
    const HRESULT hr = service->GetReturnType(&type);
    if (FAILED(hr)) {
        TellConnectionLoss(hr);
        return NXFT_NONE;
    }
    return ConvertCOMTypeToAPI(type);
}

const SvcArgVal* APIService_COM::GetReturnValue() {
    com::Ptr<IKvsService> service = Interface();
    if (!service) {
        return nullptr;
    }
    ComRetVal<_VS_FieldValue> value;
    const HRESULT hr = service->GetReturnValue(value.Out());
    TellConnectionLoss(hr);
    std::lock_guard<std::mutex> hold(lock_);
    if (SUCCEEDED(hr)) {
        returnPool_.FreeAll();
        RecordField converted{};
        ConvertCOMValueToAPI(converted, value.Get(), returnPool_);
        returnValue_ = SvcArgVal{};
        returnValue_.scalar = converted;
    }
    return &returnValue_;
}

NXSvcLockStatus APIService_COM::GetLockStatusInfo(KCString& text) {
    com::Ptr<IKvsService> service = Interface();
    if (!service) {
        return NXSvcLockStatus{};
    }
    ComStringRetVal lockText;
    LONG status = 0;
    MapResult(service->GetLockStatus(lockText.Out(), &status));
    if (lockText.Get() != nullptr) {
        text = KCString(lockText.Get());
    }
    return static_cast<NXSvcLockStatus>(status >= 0 && status <= kHighestLockStatus ? status : 0);
}
