// D4Delta: the framework delta of the Tivano adapter, a subscription of the
// integration layer.
//
// Its delta properties name the subscription (SubscriptionID) and the last
// request of it that the client has processed (RequestNumber).  Before the
// first walk of its changes it freezes a new request on the server through
// the service "Subscriptions::retrievenewrequest", which closes a period
// of changes: ServerRequestNumber becomes the closed request's number,
// From and To its period.  The freeze waits for the first walk so that the
// walk's condition is checked before a request is closed for good.  When
// the closed request directly follows the client's, the client's number
// moves on to it at once; otherwise the walk of the NetChange iterator
// covers the gap request by request, and the start of the period is kept
// until the walk reaches the end.  vFlush hands the server's number back as
// RequestNumber for the next run.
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
    // A delta with the properties of the framework's previous run.  Raises
    // a status when the freezing service cannot be had (an empty one), or,
    // with a SubscriptionID, when the RequestNumber is no number from 1 on,
    // or lies past the request after the subscription's last.  Nothing is
    // closed on the server yet.
    D4Delta(D4Connection& connection, const ZTXCollection<ZTXProperty>& properties);
    ~D4Delta() override;

    // Readies the delta for a walk of its changes.  A request number that
    // the walk's condition gives (`requested`, as the condition writes it;
    // null when it gives none) takes the place of the RequestNumber for the
    // walk: it is held to the RequestNumber's rules and may not lie past
    // it, and a refusal names the condition, what it gave and, when they
    // are known, the requests of the server.  The first time, closes the subscription's open
    // request; when the subscription's last request is not known, a start
    // beyond the request closed is refused after that.  Nothing is closed
    // when the number is refused.
    ZTXStatus Start(const ZTXData* requested, const ZTXString& condition);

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
    // Error 3105 when `number` is no request the server knows: from 1 to
    // `server`, or from 1 on when `server` is the invalid request number.
    // Its context names the condition when `condition` is given, else the
    // delta property.
    ZTXStatus CheckRequestNumber(const ZTXData& number, LONG server,
                                 const ZTXString* condition) const;
    // Error 3105, naming the condition, when a start it requests breaks
    // the rules of Start.
    ZTXStatus CheckStart(const ZTXData& requested, bool frozen, const ZTXString& condition) const;
    // Closes the subscription's open request, for a walk that starts at
    // `requested` when given (as Start).
    ZTXStatus Freeze(const ZTXData* requested, const ZTXString& condition);
    // The last request of the subscription as the layer tells it, or the
    // invalid request number.
    ZTXData GetLastRequestNumber(const ZTXString& subscription);
    const ZTXData& Property(const char16_t* name) const;

    ZTXData serverRequestNumber_;
    ZTXData gapStart_;
    // The subscription's last request before the freeze; the invalid
    // request number when unknown.
    LONG lastRequest_ = kInvalidRequest;
    D4Connection& connection_;
    KCSmartPtr<ZTXService> service_;
};

#endif  // D4ADAPTER_SRC_D4DELTA_H_
