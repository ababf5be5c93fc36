// ZTXDelta and ZTXDeltaObject: net changes seen by a delta.
//
// An adapter's delta derives from ZTXDelta; it keeps its connection and a
// copy of the delta properties it was asked with.  Its iterators hand each
// change to the framework as a delta object (NewObject): the kind of change,
// the object before it (empty for a creation) and the object after it
// (empty for a deletion).  A delta object is an object of the class of its
// images and reads its values from the object after the change, or from
// the one before when there is none after.
//
// Each connection also has a class of delta objects (GetDeltaClassP), for
// an iterator that reads changes as such rather than as objects of the
// changed class: its attributes are the kind of change, the names of the
// changed attributes, and the two images (GetDeltaData).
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

    // The attributes of the class of delta objects, by order.
    enum DeltaAttribute : unsigned {
        kTypeAttribute = 0,     // integer: the kind of change
        kChangedAttribute = 1,  // text: the names of the changed attributes
        kBeforeAttribute = 2,   // object: the image before, null without one
        kAfterAttribute = 3,    // object: the image after, null without one
    };

    ZTXDeltaType GetDeltaType() const { return type_; }
    const ZTXObject& GetBefore() const { return before_; }
    const ZTXObject& GetAfter() const { return after_; }

    // The change's value of an attribute of the class of delta objects; the
    // empty value for an order that class does not have.  The changed
    // attributes of an update are those whose values differ between the
    // images; of a creation or a deletion, those its one image holds a value
    // of; names are separated by ";" in the order of the class.
    ZTXData GetDeltaData(unsigned attribute) const;

    using ZTXInternalObject::vGetData;
    ZTXData vGetData(unsigned attribute, unsigned first, unsigned count) const override;
    unsigned vGetCount(unsigned attribute) const override;

  private:
    const ZTXObject& Image() const { return after_.IsValid() ? after_ : before_; }
    ZTXString ChangedAttributes() const;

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
    // Writes into `properties` what the framework keeps for the next run of
    // the delta.  The base leaves them as they are.
    virtual ZTXStatus vFlush(ZTXCollection<ZTXProperty>& properties);

    ZTXConnection& GetConnection() const { return connection_; }
    const ZTXCollection<ZTXProperty>& GetProperties() const { return properties_; }

    // The class of delta objects of `connection`, made at the first request
    // and held by the connection, which does not list it among its classes.
    static ZTXClass* GetDeltaClassP(ZTXConnection& connection);
    ZTXClass* GetDeltaClassP() const { return GetDeltaClassP(connection_); }

    // A handle on a new delta object.
    ZTXObject NewObject(ZTXDeltaObject::ZTXDeltaType type, const ZTXObject& before,
                        const ZTXObject& after);

  protected:
    // For a delta that moves its properties on as it is read.
    ZTXCollection<ZTXProperty>& MutableProperties() { return properties_; }

  private:
    ZTXConnection& connection_;
    ZTXCollection<ZTXProperty> properties_;
};

#endif  // PLATFORM_ZTX_MODEL_ZTXDELTA_H_
