// D4Delta: the framework delta of the Tivano adapter, a subscription of the
// integration layer.
//
// Its delta properties name the subscription (SubscriptionID) and the last
// request of it that the client has processed (RequestNumber).  Made with
// properties, it freezes a new request on the server through the service
// "Subscriptions::retrievenewrequest", which closes a period of changes:
// ServerRequestNumber becomes the closed request's number, From and To its
// period.  When the closed request directly follows the client's, the
// client's number moves on to it at once; otherwise the walk of the
// NetChange iterator covers the gap request by request, and the start of
// the period is kept until the walk reaches the end.  vFlush hands the
// server's number back as RequestNumber for the next run.
//
// Made without properties it only makes delta objects (net lists).
#ifndef D4ADAPTER_SRC_D4DELTA_H_
#define D4ADAPTER_SRC_D4DELTA_H_

#include "D4Iterator.h"
#include "KCSmartPtr.h"
#include "ZTXDelta.h"
#include "ZTXService.h"

class D4Connection;

class D4Delta : public ZTXDelta, public D4RequestWalk {
  public:
    static const char16_t subscriptionIDName[];       // "SubscriptionID"
    static const char16_t requestNumberName[];        // "RequestNumber"
    static const char16_t fromName[];                 // "From"
    static const char16_t toName[];                   // "To"
    static const char16_t serverRequestNumberName[];  // "ServerRequestNumber"
    static const char16_t storeIDName[];              // "StoreID"
    static const char16_t commitTimeFromName[];       // "CommitTimeFrom"
    static const char16_t commitTimeToName[];         // "CommitTimeTo"

    // The invalid request number.
    static constexpr LONG kInvalidRequest = -1;

    // A delta that only makes delta objects.
    explicit D4Delta(D4Connection& connection);
    // A delta with the properties of the framework's previous run; with a
    // SubscriptionID it freezes a new request.  Raises a status when the
    // freezing service cannot be had (an empty one), when the RequestNumber
    // is no number from 1 on, or lies past the request after the
    // subscription's last (both before the freeze), when the freeze fails,
    // or, when the subscription's last request is not known, when the
    // RequestNumber lies beyond the request the freeze closed.
    D4Delta(D4Connection& connection, const ZTXCollection<ZTXProperty>& properties);
    ~D4Delta() override;

    // Gives the delta's properties back in `properties`.
    ZTXStatus vReset(ZTXCollection<ZTXProperty>& properties) override;
    // The server's request number becomes RequestNumber, then as vReset;
    // a delta that never froze leaves `properties` alone.
    ZTXStatus vFlush(ZTXCollection<ZTXProperty>& properties) override;

    // The property's value, or the invalid property's when there is none.
    const ZTXData& GetSubscriptionID() const;
    const ZTXData& GetRequestNumberData() const;
    void SetRequestNumber(const ZTXData& value);
    // An error 3058 when the delta has no SubscriptionID.
    ZTXStatus Validate() const;

    // D4RequestWalk
    ZTXDelta& GetDelta() override { return *this; }
    LONG GetRequestNumber() const override;
    LONG GetServerRequestNumber() override;
    void IncRequestNumber() override;
    // From keeps its value when the freeze found no gap.
    void UpdateFromField() override;

  private:
    // Raises error 3105, with a context naming the property, when the
    // given RequestNumber is no request the server knows: from 1 to
    // `server`, or from 1 on when `server` is the invalid request number.
    void CheckRequestNumber(const ZTXCollection<ZTXProperty>& given, LONG server) const;
    // Closes the subscription's open request, once the given RequestNumber
    // is known to be no further than the request it closes.
    ZTXStatus Freeze(const ZTXCollection<ZTXProperty>& given);
    // The last request of the subscription as the layer tells it, or the
    // invalid request number.
    ZTXData GetLastRequestNumber(const ZTXString& subscription);
    const ZTXData& Property(const char16_t* name) const;

    ZTXData serverRequestNumber_;
    ZTXData gapStart_;
    D4Connection& connection_;
    KCSmartPtr<ZTXService> service_;
};

#endif  // D4ADAPTER_SRC_D4DELTA_H_
