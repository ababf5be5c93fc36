// ZTXDelta and ZTXDeltaObject: net changes seen by a delta.
//
// An adapter's delta derives from ZTXDelta; it keeps its connection and a
// copy of the delta properties it was asked with.  Its iterators hand each
// change to the framework as a delta object (NewObject): the kind of change,
// the object before it (empty for a creation) and the object after it
// (empty for a deletion).  A delta object reads its values from the object
// after the change, or from the one before when there is none after.
#ifndef PLATFORM_ZTX_MODEL_ZTXDELTA_H_
#define PLATFORM_ZTX_MODEL_ZTXDELTA_H_

#include "ZTXCollection.h"
#include "ZTXObject.h"
#include "ZTXProperty.h"
#include "ZTXStatus.h"
#include "ZTXTypes.h"

class ZTXConnection;

class ZTX_API ZTXDeltaObject : public ZTXInternalObject {
  public:
    enum ZTXDeltaType : int {
        kNoChange = 0,
        kInserted = 1,
        kUpdated = 2,
        kDeleted = 3,
    };

    ZTXDeltaObject(ZTXDeltaType type, const ZTXObject& before, const ZTXObject& after);
    ~ZTXDeltaObject() override;

    ZTXDeltaType GetDeltaType() const { return type_; }
    const ZTXObject& GetBefore() const { return before_; }
    const ZTXObject& GetAfter() const { return after_; }

    using ZTXInternalObject::vGetData;
    ZTXData vGetData(unsigned attribute, unsigned first, unsigned count) const override;
    unsigned vGetCount(unsigned attribute) const override;

  private:
    const ZTXObject& Image() const { return after_.IsValid() ? after_ : before_; }

    ZTXDeltaType type_;
    ZTXObject before_;
    ZTXObject after_;
};

class ZTX_API ZTXDelta {
  public:
    ZTXDelta(ZTXConnection& connection, const ZTXCollection<ZTXProperty>& properties);
    virtual ~ZTXDelta();
    ZTXDelta(const ZTXDelta&) = delete;
    ZTXDelta& operator=(const ZTXDelta&) = delete;

    virtual ZTXStatus vDelete();
    virtual bool vHasDeleteSupport() const;
    virtual ZTXStatus vDeleteAll();
    virtual ZTXStatus vReset(ZTXCollection<ZTXProperty>& properties);
    virtual ZTXStatus vFlush();

    ZTXConnection& GetConnection() const { return connection_; }
    const ZTXCollection<ZTXProperty>& GetProperties() const { return properties_; }

    // A handle on a new delta object.
    ZTXObject NewObject(ZTXDeltaObject::ZTXDeltaType type, const ZTXObject& before,
                        const ZTXObject& after);

  private:
    ZTXConnection& connection_;
    ZTXCollection<ZTXProperty> properties_;
};

#endif  // PLATFORM_ZTX_MODEL_ZTXDELTA_H_
