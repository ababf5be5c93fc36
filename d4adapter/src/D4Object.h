// D4Object: the framework object of one business object of the
// integration layer, read and written attribute by attribute through the
// DISPIDs that its class and attributes look up.
//
// An object may also be an image of a change (the object before or after
// it, in a delta): its kind of change then decides which state of the
// business object, and which of its vector elements, it shows.  Classes,
// iterators and operations make objects through D4Class::NewObject.
#ifndef D4ADAPTER_SRC_D4OBJECT_H_
#define D4ADAPTER_SRC_D4OBJECT_H_

#include <vector>

#include "D4Util.h"
#include "ZTXDelta.h"
#include "ZTXObject.h"

class D4Attribute;
class D4Class;

class D4Object : public ZTXInternalObject {
  public:
    using DeltaType = ZTXDeltaObject::ZTXDeltaType;
    // A plain object, no image of a change.
    static constexpr DeltaType kNoDelta = DeltaType(-1);

    // Makes the class look up its dispatch information on the business
    // object, which raises the status of a failure.
    D4Object(D4Class& owner, IDispatch* businessObject, bool isNew, DeltaType kind);
    ~D4Object() override;

    IDispatch* GetBusinessObject() const { return businessObject_.Get(); }
    DeltaType GetKind() const { return kind_; }

    bool vIsNew() const override { return new_; }
    bool vIsModified() const override { return modified_; }
    bool vIsReadable() const override { return true; }
    bool vIsWritable() const override;
    // Removes the business object through its manager; the removal waits
    // for the commit.  Refused with 3042 when the connection has no open
    // transaction.
    ZTXStatus vDelete() override;
    // Adds a new business object through its manager; an object read from
    // the layer has nothing to save, its writes reached it already.  Either
    // is no longer modified: its changes wait for the commit.  Refused with
    // 3042 when the connection has no open transaction.
    ZTXStatus vSave() override;

    using ZTXInternalObject::vAddVectorData;
    using ZTXInternalObject::vDelVectorData;
    using ZTXInternalObject::vGetCount;
    using ZTXInternalObject::vGetData;
    using ZTXInternalObject::vGetVectorData;
    using ZTXInternalObject::vSetData;
    // The elements of a vector attribute that the object shows.
    unsigned vGetCount(unsigned attribute) const override;
    // Of a vector, `count` visible elements from `first` on.
    ZTXData vGetData(unsigned attribute, unsigned first, unsigned count) const override;
    ZTXStatus vSetData(unsigned attribute, const ZTXData& value) override;
    ZTXObject vGetVectorData(unsigned attribute, unsigned keyNo,
                             const std::vector<ZTXData>& keyValues) override;
    ZTXStatus vAddVectorData(unsigned attribute, const ZTXObject& element, int position) override;
    ZTXStatus vDelVectorData(unsigned attribute, unsigned keyNo,
                             const std::vector<ZTXData>& keyValues) override;
    ZTXStatus vDelVectorData(unsigned attribute, int position) override;

    // The value of an attribute of a business object that no framework
    // object wraps yet.
    static ZTXData GetDataS(IDispatch* businessObject, D4Attribute& attribute);

  private:
    D4Class& Class() const;
    // The attribute of that index, or null.
    D4Attribute* Attribute(unsigned attribute) const;
    // The checks of the writing calls: 3021 without a business object,
    // 3071 without the attribute (or, with `vector`, when it is none) and
    // for a read-only attribute.
    ZTXStatus CheckWrite(unsigned attribute, bool vector) const;
    // 3042 with the text of `message` when the connection has no open
    // transaction, for the commit to write what a save or a delete hands
    // the manager; success otherwise.
    ZTXStatus CheckTransaction(LONG message) const;
    // A write that succeeded leaves the object modified until it is saved.
    ZTXStatus Written(const ZTXStatus& status);
    unsigned CountVisible(D4Attribute& attribute) const;
    ZTXData ReadVector(D4Attribute& attribute, unsigned first, unsigned count) const;

    IDispatchPtr businessObject_;
    bool new_;
    bool modified_ = false;
    DeltaType kind_;
};

#endif  // D4ADAPTER_SRC_D4OBJECT_H_
