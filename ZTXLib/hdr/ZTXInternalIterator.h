// ZTXInternalIterator: the base of every adapter iterator.
//
// It holds a counted reference to the class it iterates (null is held
// without counting).  NewIterator wraps it into a framework ZTXIterator,
// which owns it from then on and deletes it through the virtual destructor.
#ifndef ZTXLIB_HDR_ZTXINTERNALITERATOR_H_
#define ZTXLIB_HDR_ZTXINTERNALITERATOR_H_

#include "KCSmartPtr.h"
#include "ZTXAdapter.h"
#include "ZTXClass.h"
#include "ZTXData.h"
#include "ZTXIterator.h"
#include "ZTXObject.h"
#include "ZTXStatus.h"
#include "ZTXStatusHelpers.h"

class ZTXInternalIterator {
  public:
    explicit ZTXInternalIterator(ZTXClass* iteratedClass) : class_(iteratedClass) {}
    virtual ~ZTXInternalIterator() = default;
    ZTXInternalIterator(const ZTXInternalIterator&) = delete;
    ZTXInternalIterator& operator=(const ZTXInternalIterator&) = delete;

    // Moves to the next object; 3051 at the end.
    virtual ZTXStatus vGetNext() = 0;
    // The current object's value of the attribute named in the iterated
    // class.  A name the class does not have gives the empty value and 3071
    // on the global error list, never a read by an order that is no order.
    virtual ZTXData vGetData(const ZTXString& attribute) const {
        const int order = class_ ? class_->GetAttributeOrder(attribute) : -1;
        if (order < 0) {
            ZTXAdapter::gAddError(ZTXError(3071, attribute));
            return ZTXData();
        }
        return vGetData(static_cast<unsigned>(order));
    }
    virtual ZTXData vGetData(unsigned attribute) const = 0;
    // The current object; none by default.
    virtual ZTXObject vGetObject() const { return ZTXObject(); }
    virtual ZTXStatus vReset() = 0;

    ZTXIterator NewIterator() { return ZTXIterator(this); }
    ZTXClass* GetClassP() const { return class_.get(); }

  private:
    KCSmartPtr<ZTXClass> class_;
};

#endif  // ZTXLIB_HDR_ZTXINTERNALITERATOR_H_
