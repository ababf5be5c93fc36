#include "VantService.h"

#include <atomic>
#include <deque>
#include <vector>

#include "NXApi.h"
#include "VantAdapter.h"
#include "VantConnection.h"
#include "VantObject.h"
#include "VantOutOfMemory.h"
#include "WinServices.h"
#include "ZTXStatusHelpers.h"

namespace {

constexpr char16_t kServiceSource[] = u"VantService";
constexpr char16_t kReturnValueName[] = u"ReturnValue";
constexpr ULONG kMandatoryFlags = ZTXParameter::kInput;
constexpr ULONG kOptionalFlags = ZTXParameter::kInput | ZTXParameter::kOptional;

std::atomic<DWORD> pollIntervalMs{VantService::kDefaultPollIntervalMs};

ZTXString ServiceText(const NXChar* text) {
    return text != nullptr ? ZTXString(text) : ZTXString();
}

// One argument as the service declares it.
struct ArgumentInfo {
    ZTXString name;
    bool mandatory;
    NXFieldType type;
    bool isArray;
};

std::vector<ArgumentInfo> ArgumentsOf(NXSERVICE_HDLS* handle) {
    UINT count = 0;
    const SvcArgInfo* described = NXGetServiceArgsDesc(handle, &count);
    // Copied at once: the client library reuses the memory of its results.
    std::vector<ArgumentInfo> arguments;
    for (UINT i = 0; described != nullptr && i < count; ++i) {
        arguments.push_back({ServiceText(described[i].name), described[i].mandatory != 0,
                             described[i].type, described[i].isArray != 0});
    }
    return arguments;
}

// Data type 7 is a string as 6 in every respect.
ZTX::DataType TypeOf(const ZTXData& value) {
    return value.GetType() == ZTX::kWideString ? ZTX::kString : value.GetType();
}

bool HasValue(const ZTXData& value) {
    return TypeOf(value) != ZTX::kEmpty && TypeOf(value) != ZTX::kNull;
}

// Whether an argument of client-API type `type` can take `value`: a
// reference takes a record id, an object or the condition text that
// selects one; any other type what reads as its framework type.
bool Takes(NXFieldType type, const ZTXData& value) {
    if (type == NXFT_OBJECT_REF) {
        const ZTX::DataType given = TypeOf(value);
        return given == ZTX::kInteger || given == ZTX::kObject || given == ZTX::kString;
    }
    const ZTX::DataType wanted = VantAdapter::NXTypeToZTXType(type);
    return TypeOf(value) != ZTX::kVector && TypeOf(value) != ZTX::kObject &&
           !value.TryAs(wanted).IsNull();
}

// The argument values of one start, with what they point into: the
// framework values whose texts and blobs the fields point into, the
// elements of arrays, and the conditions made for references, released at
// the end.
class ServiceArguments {
  public:
    ServiceArguments(const ZTXString& service, std::vector<ArgumentInfo> declared)
        : service_(service), declared_(std::move(declared)) {}
    ~ServiceArguments() {
        for (NXCONDITION_HDLS* condition : conditions_) {
            NXReleaseCondition(condition);
        }
    }
    ServiceArguments(const ServiceArguments&) = delete;
    ServiceArguments& operator=(const ServiceArguments&) = delete;

    // Fills one value per parameter but the return value's, in order;
    // a status that says why an argument is refused.
    ZTXStatus Fill(const ZTXCollection<ZTXParameter>& parameters) {
        for (const ZTXParameter& parameter : parameters) {
            if ((parameter.GetFlags() & ZTXParameter::kReturnValue) == 0) {
                given_.push_back(&parameter);
            }
        }
        if (given_.size() > declared_.size()) {
            return Refused(__LINE__, 7050, service_, static_cast<int>(declared_.size()),
                           static_cast<int>(given_.size()));
        }
        for (std::size_t i = 0; i < declared_.size(); ++i) {
            if (declared_[i].mandatory && (i >= given_.size() || !HasValue(given_[i]->Value()))) {
                return Refused(__LINE__, 7051, declared_[i].name, service_);
            }
        }
        values_.resize(given_.size());
        for (std::size_t i = 0; i < given_.size(); ++i) {
            ZTXStatus status = given_[i]->GetType() == ZTX::kVector
                                   ? FillArray(declared_[i], given_[i]->Value(), values_[i])
                                   : FillScalar(declared_[i], given_[i]->Value(), values_[i]);
            if (!status.IsSuccess()) {
                return status;
            }
        }
        return ZTXStatus();
    }

    const SvcArgVal* Values() const { return values_.data(); }
    UINT Count() const { return static_cast<UINT>(values_.size()); }

  private:
    template <class... Arguments>
    static ZTXStatus Refused(unsigned line, LONG number, const Arguments&... arguments) {
        return VantAdapter::MessageStatus(ZTX::kError, kServiceSource, line, number, arguments...);
    }

    ZTXStatus FillScalar(const ArgumentInfo& argument, const ZTXData& value, SvcArgVal& filled) {
        filled.isArray = 0;
        filled.arrayType = NXFT_RECORD_ID;
        if (!HasValue(value)) {
            filled.scalar.type = NXFT_NULL;
            return ZTXStatus();
        }
        if (argument.isArray || !Takes(argument.type, value)) {
            return Refused(__LINE__, 7052, argument.name, service_);
        }
        const ZTXData& kept = Keep(value);
        filled.scalar.type = VantAdapter::ZTXTypeToNXType(TypeOf(kept));
        const ZTXStatus status = VantObject::ConvertDataToRecordField(kept, filled.scalar, nullptr);
        if (filled.scalar.type == NXFT_CONDITION && filled.scalar.value.condition != nullptr) {
            conditions_.push_back(filled.scalar.value.condition);
        }
        return status;
    }

    ZTXStatus FillArray(const ArgumentInfo& argument, const ZTXData& value, SvcArgVal& filled) {
        filled.isArray = 1;
        filled.arrayType = NXFT_RECORD_ID;
        filled.scalar.type = NXFT_NULL;
        if (!HasValue(value)) {
            return ZTXStatus();
        }
        if (TypeOf(value) != ZTX::kVector && TypeOf(value) != ZTX::kObject) {
            return ZTXError(kServiceSource, __LINE__, 3053);
        }
        if (!argument.isArray) {
            return Refused(__LINE__, 7052, argument.name, service_);
        }
        std::vector<FieldValue>& elements = elements_.emplace_back();
        for (unsigned i = 0; i < value.GetNbElement(); ++i) {
            RecordField element{NXFT_OBJECT_REF, {}, 0};
            VantObject::ConvertDataToRecordField(ZTXData(value.GetElement(i)), element, nullptr);
            if (element.type != NXFT_OBJECT_REF) {
                // An object the server has not made yet becomes a condition,
                // which an array of record ids cannot carry.
                if (element.type == NXFT_CONDITION && element.value.condition != nullptr) {
                    NXReleaseCondition(element.value.condition);
                }
                return Refused(__LINE__, 7053, argument.name, service_);
            }
            elements.push_back(element.value);
        }
        filled.arrayValues = elements.data();
        filled.arrayCount = static_cast<INT>(elements.size());
        return ZTXStatus();
    }

    // A copy of `value` that lives as long as the arguments.
    const ZTXData& Keep(const ZTXData& value) { return kept_.emplace_back(value); }

    ZTXString service_;
    std::vector<ArgumentInfo> declared_;
    std::vector<const ZTXParameter*> given_;
    std::vector<SvcArgVal> values_;
    // Deques: what the fields point into never moves.
    std::deque<ZTXData> kept_;
    std::deque<std::vector<FieldValue>> elements_;
    std::vector<NXCONDITION_HDLS*> conditions_;
};

// A call entered into a connection's service calls while it lives.
class EnteredCall {
  public:
    EnteredCall(VantServiceCalls& calls, NXSERVICE_HDLS* run)
        : calls_(calls), run_(run), entered_(calls.Enter(run)) {}
    ~EnteredCall() {
        if (entered_) {
            calls_.Leave(run_);
        }
    }
    EnteredCall(const EnteredCall&) = delete;
    EnteredCall& operator=(const EnteredCall&) = delete;

    bool IsEntered() const { return entered_; }

  private:
    VantServiceCalls& calls_;
    NXSERVICE_HDLS* run_;
    bool entered_;
};

}  // namespace

bool VantServiceCalls::Enter(NXSERVICE_HDLS* run) {
    std::lock_guard<std::mutex> lock(lock_);
    if (closed_) {
        return false;
    }
    ++calls_;
    if (run != nullptr) {
        runs_.insert(run);
    }
    return true;
}

void VantServiceCalls::Leave(NXSERVICE_HDLS* run) {
    std::lock_guard<std::mutex> lock(lock_);
    --calls_;
    if (run != nullptr) {
        runs_.erase(runs_.find(run));
    }
    left_.notify_all();
}

void VantServiceCalls::Close() {
    std::set<NXSERVICE_HDLS*> running;
    {
        std::lock_guard<std::mutex> lock(lock_);
        closed_ = true;
        running.insert(runs_.begin(), runs_.end());
    }
    // Outside the lock: a kill waits for the server, and the runs it ends
    // leave meanwhile.
    for (NXSERVICE_HDLS* run : running) {
        NXKillService(run);
    }
    std::unique_lock<std::mutex> lock(lock_);
    left_.wait(lock, [this] { return calls_ == 0; });
}

VantService::VantService(const ZTXString& name, VantConnection& connection)
    : ZTXService(name, &connection) {
    // A failure leaves the handle null, which the connection takes for a
    // service the server does not have.
    NXCreateServiceInstance(connection.GetReadTrnHandle(), name.c_str(), &handle_);
}

VantService::~VantService() {
    Close();
}

void VantService::SetPollIntervalForTesting(DWORD milliseconds) {
    pollIntervalMs.store(milliseconds != 0 ? milliseconds : kDefaultPollIntervalMs);
}

bool VantService::IsBlocking() const {
    return handle_ != nullptr && NXIsServiceBlockingMode(handle_) != 0;
}

ZTXStatus VantService::Close() {
    if (handle_ != nullptr) {
        NXReleaseService(handle_);
        handle_ = nullptr;
    }
    return ZTXStatus();
}

const VantConnection& VantService::GetConnection() const {
    // The service holds a reference of its own on the connection.
    return static_cast<const VantConnection&>(*ZTXService::GetConnection());
}

ZTXStatus VantService::GetParamInfo(ZTXCollection<ZTXParameter>& parameters) const {
    if (handle_ == nullptr) {
        return ZTXError(kServiceSource, __LINE__, 3033);
    }
    for (const ArgumentInfo& argument : ArgumentsOf(handle_)) {
        parameters.Add(ZTXParameter(
            argument.name, argument.mandatory ? kMandatoryFlags : kOptionalFlags,
            argument.isArray ? ZTX::kVector : VantAdapter::NXTypeToZTXType(argument.type),
            ZTXData(0, ZTX::kNull)));
    }
    if (NXIsServiceHasReturns(handle_) != 0) {
        parameters.Add(ZTXParameter(kReturnValueName, ZTXParameter::kReturnValue,
                                    VantAdapter::NXTypeToZTXType(NXGetServiceReturnType(handle_)),
                                    ZTXData(0, ZTX::kNull)));
    }
    return ZTXStatus();
}

ZTXStatus VantService::vStart(bool asynchronous, ZTXCollection<ZTXParameter>& parameters) {
    return VantStatusOf(kServiceSource, __LINE__, [&]() -> ZTXStatus {
        if (handle_ == nullptr) {
            return ZTXError(kServiceSource, __LINE__, 3033);
        }
        if (asynchronous) {
            return ZTXError(kServiceSource, __LINE__, 3067);
        }
        const EnteredCall call(GetConnection().GetServiceCalls(), handle_);
        if (!call.IsEntered()) {
            return ZTXError(kServiceSource, __LINE__, 3018);
        }
        // The client API answers a query that meets a broken connection
        // with its default (no arguments, not blocking, no end yet, no
        // progress, no value), each of which would pass for the service's.
        const VantConnection::FailureWatch watch(&GetConnection());
        ServiceArguments arguments(GetName(), ArgumentsOf(handle_));
        if (const ZTXStatus lost = watch.Failure(); lost.IsError()) {
            return lost;
        }
        const ZTXStatus refused = arguments.Fill(parameters);
        if (!refused.IsSuccess()) {
            return refused;
        }

        SetState(ZTX::kServiceRunning);
        const int code = NXStartService(handle_, arguments.Values(), arguments.Count());
        // A blocking service has ended when the start returns.
        const NXSvcStatus ended = code == 0 && !IsBlocking()
                                      ? AwaitEnd([&] { return watch.Failure().IsError(); })
                                      : NXSS_FINISHED;
        // What a service wrote is not known here: it may be any object.
        GetConnection().GetChanges().WroteAny();
        const Progress last = ReadProgress();
        // Failed or killed: whatever the server holds as its return value is
        // not the run's.
        const std::optional<ZTXData> returned =
            code == 0 && ended == NXSS_FINISHED && NXIsServiceHasReturns(handle_) != 0
                ? ReturnValue()
                : std::nullopt;
        // Lost: neither how the run ended nor what it returned can be known.
        const ZTXStatus lost = watch.Failure();
        const bool runLost = lost.IsError() && code == 0;
        // The end goes before the last progress: a watcher that sees the
        // text a failure left there knows that the run is over and that the
        // text is its failure's, not a step of its progress.
        SetState(runLost || ended == NXSS_FAILED ? ZTX::kServiceStopped : ZTX::kServiceFinished);
        SetProgress(last.percent, last.text);
        if (runLost) {
            return lost;
        }
        if (ended == NXSS_FAILED) {
            return VantAdapter::MessageStatus(ZTX::kError, kServiceSource, __LINE__, 7054,
                                              GetName(), last.text);
        }
        if (returned.has_value() && parameters.GetNbElement() != 0) {
            parameters.GetAt(parameters.GetNbElement() - 1).Set(*returned);
        }
        return VantAdapter::AnalyseError(GetConnection(), kServiceSource, __LINE__, code, 3033);
    });
}

NXSvcStatus VantService::AwaitEnd(const std::function<bool()>& broken) {
    for (;;) {
        // A killed instance may answer "prepared" for good: the stop ended
        // the run as a failed run ends.
        if (GetState() == ZTX::kServiceStopped) {
            return NXSS_FAILED;
        }
        const NXSvcStatus status = NXGetServiceStatus(handle_);
        // A broken connection answers a status that never ends.
        if (status == NXSS_FINISHED || status == NXSS_FAILED || broken()) {
            return status;
        }
        ReportProgress();
        Sleep(pollIntervalMs.load());
    }
}

ZTXService::Progress VantService::ReadProgress() const {
    const int percent = NXGetCompletionPercentage(handle_);
    return {percent, ServiceText(NXGetLastCompletionText(handle_))};
}

void VantService::ReportProgress() {
    const Progress progress = ReadProgress();
    SetProgress(progress.percent, progress.text);
}

std::optional<ZTXData> VantService::ReturnValue() const {
    const SvcArgVal* returned = NXGetServiceReturnValue(handle_);
    if (returned == nullptr || returned->isArray != 0) {
        return std::nullopt;
    }
    // A service returns one value of its return type: a scalar.
    ZTXData value;
    VantObject::ConvertRecordFieldToData(returned->scalar, value);
    return value;
}

ZTXStatus VantService::vStop() {
    return VantStatusOf(kServiceSource, __LINE__, [&]() -> ZTXStatus {
        if (handle_ == nullptr) {
            return ZTXError(kServiceSource, __LINE__, 3033);
        }
        if (IsBlocking() || GetState() != ZTX::kServiceRunning) {
            return ZTXError(kServiceSource, __LINE__, 3066);
        }
        const EnteredCall call(GetConnection().GetServiceCalls(), nullptr);
        if (!call.IsEntered()) {
            return ZTXError(kServiceSource, __LINE__, 3018);
        }
        // The client API lets go of the instance whatever the server said:
        // a kill that never reached the server leaves the run going there.
        const VantConnection::FailureWatch watch(&GetConnection());
        const int code = NXKillService(handle_);
        SetState(ZTX::kServiceStopped);
        if (const ZTXStatus lost = watch.CommunicationFailure(); lost.IsError()) {
            return lost;
        }
        return VantAdapter::AnalyseError(GetConnection(), kServiceSource, __LINE__, code, 3066);
    });
}
