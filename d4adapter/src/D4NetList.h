// D4NetList: the net list of a class, the changes of its business objects
// within a period read from the integration layer's audit trail rather than
// from a subscription, as delta objects.
//
// The audit trail is queried through the layer's audit classes, made by
// ProgID: a period, a parameter per key attribute with its range, criteria
// that hold them, a reader over the records that meet the criteria, and the
// record status that tells each record's kind of change.
#ifndef D4ADAPTER_SRC_D4NETLIST_H_
#define D4ADAPTER_SRC_D4NETLIST_H_

#include <array>
#include <memory>
#include <vector>

#include "D4Iterator.h"
#include "D4Util.h"
#include "ZTXDelta.h"

class D4Class;

// The statuses of audit records: from -1 to 7.  Records with the statuses
// 5 to 7 are no change that a net list shows.
LONG retrieveStatus(IDispatch* recordStatus, IDispatch* record);
// The kind of change of a status: 0 and 3 deleted, 1 updated, 2 and 4
// inserted, -1 none.
ZTXDeltaObject::ZTXDeltaType mapToDeltaType(LONG status);
// The field of a native name: the text after its first ".", or the whole
// name.
ZTXString getFieldName(const ZTXString& nativeName);

// An "audit.AuditReader" of the layer.
class D4AuditReader {
  public:
    D4AuditReader() = default;
    // Looks up the reader's methods: "hintNextBufferSize" is required
    // though the adapter leaves the buffer to the reader, and
    // "getCurrentObject" and "getOriginalObject" may be missing.
    explicit D4AuditReader(IDispatchPtr reader);

    bool hasMoreElements();
    IDispatchPtr nextElement();
    // The record's business object after the change: the record itself
    // when the reader cannot say.
    IDispatchPtr getCurrentObject(IDispatch* record);
    // The record's business object before the change, from the reader or
    // else from the record's tuple.
    IDispatchPtr getOriginalObject(IDispatch* record);

  private:
    enum Method {
        kHintNextBufferSize,
        kHasMoreElements,
        kNextElement,
        kGetCurrentObject,
        kGetOriginalObject,
        kMethodCount
    };

    IDispatchPtr reader_;
    std::array<DISPID, kMethodCount> ids_{-1, -1, -1, -1, -1};
};

class D4NetListIterator : public D4IteratorBase {
  public:
    // `keyRanges` holds the lower bounds of the key's attributes in key
    // order, then their upper bounds; a null bound is open.  Without a key
    // (`keyNo` -1) the range of the class's first attribute is open.
    D4NetListIterator(D4Class& owner, ZTXData start, ZTXData end, int keyNo,
                      std::vector<ZTXData> keyRanges);

    // Builds the reader at the first step and after a reset.  A failed
    // step ends the walk until a reset.
    ZTXStatus vGetNext() override;
    ZTXStatus vReset() override;

  private:
    enum State { kNotStarted, kOnObject, kExhausted };

    // The reader of the records that the period and the key ranges choose.
    void Call();
    IDispatchPtr NewCriteria();
    // Whether the record is a change to show; if so it is the current
    // object.
    bool TakeRecord(IDispatch* record);

    D4Class& owner_;
    // Makes the delta objects; it has no properties and never reads.
    std::unique_ptr<ZTXDelta> delta_;
    ZTXData start_;
    ZTXData end_;
    int keyNo_;
    std::vector<ZTXData> keyRanges_;
    D4AuditReader reader_;
    IDispatchPtr recordStatus_;
    State state_ = kNotStarted;
};

#endif  // D4ADAPTER_SRC_D4NETLIST_H_
