#include "D4Delta.h"

#include <cstdint>
#include <limits>

#include "D4Adapter.h"
#include "D4Connection.h"
#include "D4Manager.h"
#include "ZTXCommFailureException.h"

namespace {

constexpr char16_t kDeltaSource[] = u"D4Delta";
constexpr char16_t kFreezePeriodServiceName[] = u"Subscriptions::retrievenewrequest";
constexpr char16_t kSubscriptionsManagerName[] = u"Subscriptions";
constexpr char16_t kPreviousRequestNumberName[] = u"PreviousRequestNumber";
constexpr char16_t kNewRequestNumberName[] = u"NewRequestNumber";
constexpr char16_t kNewCommitTimeFromName[] = u"NewCommitTimeFrom";
constexpr char16_t kNewCommitTimeToName[] = u"NewCommitTimeTo";
constexpr LONG kNoSubscription = 3058;
constexpr LONG kNotSetUp = 3105;
constexpr LONG kLargestRequest = std::numeric_limits<LONG>::max();
// Delta properties the delta keeps: readable and writable.
constexpr ULONG kPropertyFlags = ZTXProperty::kReadable | ZTXProperty::kWritable;

ZTXData InvalidRequest() {
    return ZTXData(D4Delta::kInvalidRequest, ZTX::kInteger);
}

void ThrowIfRefused(const ZTXStatus& status) {
    if (!status.IsSuccess()) {
        throw status;
    }
}

// The request a freeze closes after `last`; the largest number stays.
LONG RequestAfter(LONG last) {
    return last < kLargestRequest ? last + 1 : last;
}

// The delta's own properties from those of the framework's previous run:
// the subscription, the request number and the start of the period, each
// read as the type it has; every other property is dropped.
ZTXCollection<ZTXProperty> DefaultProperties(const ZTXCollection<ZTXProperty>& given) {
    ZTXCollection<ZTXProperty> properties;
    if (const ZTXProperty* found = given.GetP(D4Delta::subscriptionIDName)) {
        properties.Add(ZTXProperty(D4Delta::subscriptionIDName,
                                   ZTXData(std::u16string_view(found->Value().AsString())),
                                   kPropertyFlags, u""));
    }
    if (const ZTXProperty* found = given.GetP(D4Delta::requestNumberName)) {
        properties.Add(ZTXProperty(D4Delta::requestNumberName,
                                   ZTXData(found->Value().AsInteger(0), ZTX::kInteger),
                                   kPropertyFlags, u""));
    }
    if (const ZTXProperty* found = given.GetP(D4Delta::fromName)) {
        properties.Add(ZTXProperty(D4Delta::fromName,
                                   ZTXData(found->Value().AsDateTime(KCDateTime::minimum)),
                                   kPropertyFlags, u""));
    }
    return properties;
}

}  // namespace

const char16_t D4Delta::subscriptionIDName[] = u"SubscriptionID";
const char16_t D4Delta::requestNumberName[] = u"RequestNumber";
const char16_t D4Delta::fromName[] = u"From";
const char16_t D4Delta::toName[] = u"To";
const char16_t D4Delta::serverRequestNumberName[] = u"ServerRequestNumber";
const char16_t D4Delta::storeIDName[] = u"StoreID";
const char16_t D4Delta::commitTimeFromName[] = u"CommitTimeFrom";
const char16_t D4Delta::commitTimeToName[] = u"CommitTimeTo";

D4Delta::D4Delta(D4Connection& connection)
    : ZTXDelta(connection, ZTXCollection<ZTXProperty>()),
      serverRequestNumber_(InvalidRequest()),
      connection_(connection) {}

D4Delta::D4Delta(D4Connection& connection, const ZTXCollection<ZTXProperty>& properties)
    : ZTXDelta(connection, DefaultProperties(properties)),
      serverRequestNumber_(InvalidRequest()),
      connection_(connection) {
    service_ = connection.vCreateServiceInstance(kFreezePeriodServiceName);
    if (!service_) {
        throw ZTXStatus();
    }
    if (!Validate().IsSuccess()) {
        return;
    }
    // A freeze closes a request on the server for good: a number that
    // cannot be one of its requests is refused before.
    const ZTXProperty* given = properties.GetP(requestNumberName);
    if (given != nullptr) {
        ThrowIfRefused(CheckRequestNumber(given->Value(), kInvalidRequest, nullptr));
    }
    lastRequest_ = GetLastRequestNumber(GetSubscriptionID().AsString()).AsInteger(-1);
    // The client's number is at most the subscription's last request: its
    // walks end at the requests the subscription closes, whoever else
    // closes requests.  Past the one the freeze closes next, it is
    // refused.
    if (given != nullptr && lastRequest_ >= 0) {
        ThrowIfRefused(CheckRequestNumber(given->Value(), RequestAfter(lastRequest_), nullptr));
    }
}

ZTXStatus D4Delta::CheckRequestNumber(const ZTXData& given, LONG server,
                                      const ZTXString* condition) const {
    // The server's requests are numbered from 1 up to the one the freeze
    // closed, and the walk reads from the client's number on.  A number
    // beyond would list nothing and hand the server's number back, so the
    // changes between the client's last run and now would never be listed;
    // a number below 1, or a text that is no number and would be read as
    // 0, makes a walk that never starts.  Frozen requests lose nothing: the
    // next walk from the client's true number reads them.
    const ZTXData number = given.TryAs(ZTX::kInteger);
    const LONG highest = server == kInvalidRequest ? kLargestRequest : server;
    if (!number.IsNull() && !number.IsEmpty() && number.AsInteger(0) >= 1 &&
        number.AsInteger(0) <= highest) {
        return ZTXStatus();
    }
    const ZTXString text = given.AsString();
    ZTXStatus refused =
        server == kInvalidRequest
            ? ZTXErrorStr(kDeltaSource, __LINE__, kNotSetUp, D4Adapter::GetMessage(12102, text))
            : ZTXErrorStr(
                  kDeltaSource, __LINE__, kNotSetUp,
                  D4Adapter::GetMessage(12101, text, GetSubscriptionID().AsString(), server));
    if (condition != nullptr) {
        refused.SetContext(D4Adapter::GetMessage(12128), ZTXData(*condition));
    } else {
        refused.SetContext(D4Adapter::GetMessage(12103), ZTXData(requestNumberName));
    }
    return refused;
}

ZTXStatus D4Delta::Start(const ZTXData* requested, const ZTXString& condition) {
    const bool frozen = serverRequestNumber_.AsInteger(-1) != kInvalidRequest;
    ZTXData number;
    if (requested != nullptr) {
        const ZTXStatus refused = CheckStart(*requested, frozen, condition);
        if (!refused.IsSuccess()) {
            return refused;
        }
        number = requested->TryAs(ZTX::kInteger);
    }
    const ZTXData* start = requested != nullptr ? &number : nullptr;
    if (!frozen) {
        const ZTXStatus status = Freeze(start, condition);
        if (status.GetSeverity() != ZTX::kSuccess) {
            return status;
        }
    } else if (start != nullptr) {
        SetRequestNumber(*start);
    }
    return ZTXStatus();
}

ZTXStatus D4Delta::CheckStart(const ZTXData& requested, bool frozen,
                              const ZTXString& condition) const {
    // Held to the rules of the RequestNumber: a start the walk cannot begin
    // at, or one past the requests the server has, is refused.
    const LONG highest = frozen              ? serverRequestNumber_.AsInteger(-1)
                         : lastRequest_ >= 0 ? RequestAfter(lastRequest_)
                                             : kInvalidRequest;
    // Where the server's requests are known, the refusal names them, so
    // that the user learns what the condition may give.
    ZTXStatus refused = CheckRequestNumber(requested, highest, &condition);
    // A walk reads the requests after its start, or from its start on:
    // one from past the delta's own number would pass over the requests
    // between, and the layer lets go of the changes below the requests a
    // subscription's walk asks for, so no later run could read them.
    const ZTXProperty* own = GetProperties().GetP(requestNumberName);
    if (refused.IsSuccess() && own != nullptr &&
        requested.TryAs(ZTX::kInteger).AsInteger(0) > GetRequestNumber()) {
        refused = ZTXErrorStr(
            kDeltaSource, __LINE__, kNotSetUp,
            D4Adapter::GetMessage(12129, requested.AsString(), own->Value().AsString()));
        refused.SetContext(D4Adapter::GetMessage(12128), ZTXData(condition));
    }
    return refused;
}

D4Delta::~D4Delta() = default;

const ZTXData& D4Delta::Property(const char16_t* name) const {
    const ZTXProperty* found = GetProperties().GetP(name);
    return (found != nullptr ? *found : ZTXProperty::gInvalidElement()).Value();
}

const ZTXData& D4Delta::GetSubscriptionID() const {
    return Property(subscriptionIDName);
}

const ZTXData& D4Delta::GetRequestNumberData() const {
    return Property(requestNumberName);
}

LONG D4Delta::GetRequestNumber() const {
    return GetRequestNumberData().AsInteger(-1);
}

LONG D4Delta::GetServerRequestNumber() {
    return serverRequestNumber_.AsInteger(-1);
}

void D4Delta::SetRequestNumber(const ZTXData& value) {
    MutableProperties().Set(requestNumberName, ZTXData(value.AsInteger(-1), ZTX::kInteger));
}

void D4Delta::IncRequestNumber() {
    // The largest number stays: a walk then sees it does not move and
    // stops.
    const LONG request = GetRequestNumber();
    if (request < std::numeric_limits<LONG>::max()) {
        SetRequestNumber(ZTXData(request + 1, ZTX::kInteger));
    }
}

void D4Delta::UpdateFromField() {
    // Without a gap the freeze has set From to the start of the closed
    // period already; an undefined gap start would lose it, and with it the
    // period of the next run.
    if (gapStart_.IsEmpty()) {
        return;
    }
    MutableProperties().Set(fromName, gapStart_);
}

ZTXStatus D4Delta::Validate() const {
    if (GetProperties().GetP(subscriptionIDName) != nullptr) {
        return ZTXStatus();
    }
    return ZTXErrorStr(kDeltaSource, __LINE__, kNoSubscription,
                       D4Adapter::GetMessage(12061, subscriptionIDName));
}

ZTXStatus D4Delta::Freeze(const ZTXData* requested, const ZTXString& condition) {
    // The walk starts at the requested request, else at the client's.
    const bool hasStart =
        requested != nullptr || GetProperties().GetP(requestNumberName) != nullptr;
    const ZTXData start = requested != nullptr ? *requested : GetRequestNumberData();
    ZTXCollection<ZTXParameter> parameters;
    bool asynchronous = false;
    ZTXStatus result =
        connection_.vGetServiceInfo(kFreezePeriodServiceName, asynchronous, parameters);
    if (result.GetSeverity() == ZTX::kSuccess) {
        const ZTXProperty* subscription = GetProperties().GetP(subscriptionIDName);
        if (subscription != nullptr) {
            parameters.Get(subscriptionIDName).Set(subscription->Value());
        }
        MutableProperties().Set(serverRequestNumberName, ZTXData(lastRequest_, ZTX::kInteger));
        if (lastRequest_ != kInvalidRequest) {
            parameters.Get(kPreviousRequestNumberName).Set(ZTXData(lastRequest_, ZTX::kInteger));
        } else if (hasStart) {
            parameters.Get(kPreviousRequestNumberName).Set(start);
        }
        const ZTXStatus frozen = service_->vStart(false, parameters);
        if (frozen.IsError()) {
            // The layer's reason comes in its own words, as a component
            // not reached; it is headed by the subscription the user gave,
            // which the layer may not know.
            ZTXStatus refused =
                ZTXErrorStr(kDeltaSource, __LINE__, kNotSetUp,
                            D4Adapter::GetMessage(12138, GetSubscriptionID().AsString()));
            refused.SetContext(D4Adapter::GetMessage(12103), ZTXData(subscriptionIDName));
            result.Add(refused);
        }
        result.Add(frozen);
    }
    if (result.GetSeverity() == ZTX::kSuccess) {
        serverRequestNumber_ = parameters.Get(kNewRequestNumberName).Value();
        const LONG server = serverRequestNumber_.AsInteger(-1);
        MutableProperties().Set(serverRequestNumberName, ZTXData(server, ZTX::kInteger));
        MutableProperties().Set(toName, parameters.Get(kNewCommitTimeToName).Value());
        if (requested != nullptr) {
            SetRequestNumber(*requested);
        }
        const LONG client = GetRequestNumber();
        if (server != kInvalidRequest && server == std::int64_t{client} + 1) {
            MutableProperties().Set(fromName, parameters.Get(kNewCommitTimeFromName).Value());
            if (client > 0) {
                IncRequestNumber();
            }
        } else {
            gapStart_ = parameters.Get(kNewCommitTimeFromName).Value();
        }
        // Without the subscription's last request, only the request just
        // closed tells where the server's requests end.
        if (lastRequest_ < 0 && hasStart) {
            result.Add(
                CheckRequestNumber(start, server, requested != nullptr ? &condition : nullptr));
        }
    }
    return result;
}

ZTXData D4Delta::GetLastRequestNumber(const ZTXString& subscription) {
    D4Manager* manager = connection_.GetManager(kSubscriptionsManagerName);
    if (manager == nullptr) {
        return InvalidRequest();
    }
    try {
        IDispatch* subscriptions = manager->GetInterface();
        const IDispatchPtr last = DispatchCall(
            subscriptions, GetIDsOfNames(subscriptions, "retrieveLastRequestNumber", false),
            IDispatchPtr_tag, subscription);
        const LONG number = DispatchCall(
            last.Get(), GetIDsOfNames(last.Get(), "getLastRequestNumber", false), long_tag);
        return ZTXData(number, ZTX::kInteger);
    } catch (const ZTXCommFailureException&) {
        throw;
    } catch (...) {
        return InvalidRequest();
    }
}

ZTXStatus D4Delta::vReset(ZTXCollection<ZTXProperty>& properties) {
    properties = ZTXCollection<ZTXProperty>();
    properties.Set(GetProperties());
    return ZTXStatus();
}

ZTXStatus D4Delta::vFlush(ZTXCollection<ZTXProperty>& properties) {
    if (serverRequestNumber_.AsInteger(-1) != kInvalidRequest) {
        SetRequestNumber(serverRequestNumber_);
        vReset(properties);
    }
    return ZTXStatus();
}
