// VantDeltaIterator: the net changes a delta (VantDelta) holds for one
// class and its descendents, as framework delta objects.
//
// Each step takes the next changed object of the delta's merger that is of
// the class or a descendent of it (objects of other classes, and of classes
// the connection has not loaded, are passed over) and pairs the object as
// it was with the object as it is:
//
//   made     no object before; the object found by its record id after;
//   changed  the image before (VantObjectImage: the recorded fields' old
//            values and the old primary key); the object found after;
//   deleted  the image before; no object after.
//
// An object no longer found on the server leaves the side after empty.  The
// image is held by the iterator's delta object alone: it is never a server
// object, whatever the buffering mode.
#ifndef VANTADAPTER_SRC_VANTDELTAITERATOR_H_
#define VANTADAPTER_SRC_VANTDELTAITERATOR_H_

#include "NXApiTypes.h"
#include "ZTXData.h"
#include "ZTXDelta.h"
#include "ZTXInternalIterator.h"
#include "ZTXObject.h"
#include "ZTXStatus.h"

class VantClass;
class VantDelta;

class VantDeltaIterator : public ZTXInternalIterator {
  public:
    VantDeltaIterator(VantDelta& delta, VantClass& iteratedClass);
    ~VantDeltaIterator() override;

    // The next changed object; 3051 at the end, and once the delta is gone.
    ZTXStatus vGetNext() override;
    // The current delta object's value: the object's after the change, or
    // before it for a deletion.  Empty before the first step.
    ZTXData vGetData(const ZTXString& attribute) const override;
    ZTXData vGetData(unsigned attribute) const override;
    // A new handle on the current delta object.
    ZTXObject vGetObject() const override;
    // Begins again from the first changed object.  Always success.
    ZTXStatus vReset() override;

    // The delta tells its iterators that it goes.
    void DeltaGone();

    // The framework's kind of change for a status of the client API.
    static ZTXDeltaObject::ZTXDeltaType DeltaTypeOf(INT status);

  private:
    // The image of the current changed object before its change, as an
    // object of `changedClass`.
    ZTXObject ImageBefore(VantClass& changedClass) const;
    // The object of record id `recordId` as it is now, or an empty handle.
    ZTXObject ObjectNow(LONG recordId) const;

    VantClass& class_;
    VantDelta* delta_;
    // The changed objects taken so far, whatever their class.
    int position_ = 0;
    ZTXObject current_;
};

#endif  // VANTADAPTER_SRC_VANTDELTAITERATOR_H_
